#pragma once
// The prompt commands: list, create, edit, delete and move the custom prompts
// of a workspace, and name its two prompt folders. The workspaces lock is held
// only to find the workspace and its folders; the file work runs after it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant_resources/prompts.h"
#include "core/result.h"
#include "core/sync.h"

namespace tolvex::assistant_resources {

using WorkspaceRegistry = core::Synchronized<storage::WorkspaceMap>;

// The workspace registry and the path of its file, whose folder is the data folder.
struct WorkspaceContext {
  std::shared_ptr<const WorkspaceRegistry> workspaces;
  std::filesystem::path storage_path;
};

struct PromptWrite {
  std::string workspace_id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  std::string content;
};

Result<std::vector<CustomPromptEntry>> prompts_list(const WorkspaceContext& context, const std::string& workspace_id);
Result<std::string> prompts_workspace_dir(const WorkspaceContext& context, const std::string& workspace_id);
Result<std::string> prompts_global_dir(const WorkspaceContext& context, const std::string& workspace_id);
Result<CustomPromptEntry> prompts_create(const WorkspaceContext& context, const std::string& scope,
                                         const PromptWrite& prompt);
Result<CustomPromptEntry> prompts_update(const WorkspaceContext& context, const std::string& path,
                                         const PromptWrite& prompt);
Status prompts_delete(const WorkspaceContext& context, const std::string& workspace_id, const std::string& path);
Result<CustomPromptEntry> prompts_move(const WorkspaceContext& context, const std::string& workspace_id,
                                       const std::string& path, const std::string& scope, RenameFn rename = nullptr);

}  // namespace tolvex::assistant_resources
