#pragma once
// The project memory's ten commands: settings, list and search, get, create,
// update, delete, diagnostics, reconcile and automatic capture. They run on
// the blocking pool one at a time and keep their files under the home
// folder's "project-memory", keyed by the workspace id the caller sends; no
// command looks the workspace up, so they serve workspaces of a remote
// backend too.
//
//   TRY(project_memory::register_project_memory(binder, {.home = app_paths::app_home_dir, .now = now_ms}));

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "project_memory/model.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::project_memory {

struct ProjectMemoryDeps {
  // The application's home folder (".tolvex").
  std::function<Result<std::filesystem::path>()> home;
  // Milliseconds since the epoch; read once per command.
  std::function<std::int64_t()> now;
};

struct ListQuery {
  std::string workspace_id;
  std::optional<std::string> query;
  std::optional<std::string> kind;
  std::optional<std::string> importance;
  std::optional<std::string> tag;
  std::optional<std::uint64_t> page;
  std::optional<std::uint64_t> page_size;
};

// The bodies, without the pool and the gate (the bindings add both).
Result<ProjectMemorySettings> get_settings(const ProjectMemoryDeps& deps);
Result<ProjectMemorySettings> update_settings(const ProjectMemoryDeps& deps, const ProjectMemorySettings& settings);
Result<ProjectMemoryListResult> list_memories(const ProjectMemoryDeps& deps, const ListQuery& query);
Result<std::optional<ProjectMemoryItem>> get_memory(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                                                    const std::string& memory_id);
Result<ProjectMemoryItem> create_memory(const ProjectMemoryDeps& deps, const CreateProjectMemoryInput& input);
Result<ProjectMemoryItem> update_memory(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                                        const std::string& memory_id, const UpdateProjectMemoryInput& patch);
Status delete_memory(const ProjectMemoryDeps& deps, const std::string& workspace_id, const std::string& memory_id);
Result<ProjectMemoryDiagnosticsResult> diagnose_memories(const ProjectMemoryDeps& deps,
                                                         const std::string& workspace_id);
Result<ProjectMemoryReconcileResult> reconcile_memories(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                                                        bool dry_run);
Result<std::optional<ProjectMemoryItem>> capture_auto(const ProjectMemoryDeps& deps, const AutoCaptureInput& input);

Status register_project_memory(command_registry::Binder& binder, ProjectMemoryDeps deps);

}  // namespace tolvex::project_memory
