#pragma once
// Applying an approved file change of a refused Claude tool call inside the
// workspace. Every file operation walks the path by descriptors from the
// workspace folder with O_NOFOLLOW, so nothing is read, written or removed
// through a link or outside the workspace.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tolvex::engine::claude {

// One approval handled by the application.
struct SyntheticApprovalSummaryEntry {
  std::string summary;
  std::string status;  // "completed" or "failed"
  std::optional<std::string> path;
  std::optional<std::string> kind;  // "add", "modified", "delete"
};

struct StructuredEdit {
  std::string old_text;
  std::string new_text;
  bool replace_all = false;
};

enum class DeleteMode {
  File,         // a file (or link) only
  EmptyFolder,  // rmdir
  Recursive,    // rm -r
};

struct WriteAction { std::string path, content; };
struct TouchAction { std::string path; };
struct EditAction { std::string path, old_text, new_text; bool replace_all = false; };
struct MultiEditAction { std::string path; std::vector<StructuredEdit> edits; };
struct CreateDirectoryAction { std::string path; };
struct DeleteAction { std::string path; DeleteMode mode = DeleteMode::File; bool force = false; };
using LocalFileAction =
    std::variant<WriteAction, TouchAction, EditAction, MultiEditAction, CreateDirectoryAction, DeleteAction>;

struct SingleFileCommand {
  std::string operation;  // "rm", "rmdir", "unlink", "mkdir", "touch"
  std::string path;
  bool recursive = false;  // rm -r
  bool force = false;      // rm -f
};

// The first key of an object that holds a non-blank string, trimmed.
std::optional<std::string> extract_first_non_empty_string(const nlohmann::json& value,
                                                          std::initializer_list<std::string_view> keys);
std::optional<SingleFileCommand> parse_single_path_file_command(std::string_view command);
bool command_can_apply_as_local_file_action(std::string_view command);
// The workspace-relative form of a tool's path, or the error text.
Result<std::string> resolve_workspace_relative_tool_path(const std::filesystem::path& workspace, std::string_view raw);
Result<LocalFileAction> resolve_local_file_action(const std::filesystem::path& workspace, std::string_view tool_name,
                                                  const nlohmann::json& input);
Result<SyntheticApprovalSummaryEntry> apply_local_file_action(const std::filesystem::path& workspace,
                                                              const LocalFileAction& action);

inline constexpr std::size_t kMaxApprovedWriteBytes = 400000;

}  // namespace tolvex::engine::claude
