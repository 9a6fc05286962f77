/*
 * Turns a workspace id, plus a prompt name, scope or path, into file operations on Markdown
 * prompts. Workspace lookups go through locked(), whose callbacks hand back copied folders, text
 * or a status, and the calls then build their paths from those. A path sent in for an edit, delete
 * or move has to exist and to pass ensure_path_within_roots before the file is changed. New text
 * is built by build_prompt_contents, so what is saved here is what discover_prompts_in can parse
 * later.
 */
#include "assistant_resources/prompt_commands.h"

#include <sys/stat.h>

#include <system_error>

#include "core/executor.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "types/workspace.h"

namespace tolvex::assistant_resources {

namespace {

// Runs fn over the map under the workspaces lock.
template <class F>
auto locked(const WorkspaceContext& context, F&& fn) -> decltype(fn(std::declval<const storage::WorkspaceMap&>())) {
  // A null registry becomes an ordinary error here, which the callers pass on through TRY instead
  // of dereferencing null.
  if (!context.workspaces) return Err("the application state is not loaded");
  // The result outlives the lock, so a callback must return copies and never a reference or
  // iterator into the map.
  return context.workspaces->with([&](const storage::WorkspaceMap& map) { return fn(map); });
}

// stat follows links, so a dangling link counts as absent. So does a path that cannot be examined,
// for example for lack of permission.
bool exists_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A folder that already exists is a success, so this can run before each use. The error code is
// tested because the call's bool is also false when there was nothing to create.
Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Err(core::os_error_text(ec));
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view text) {
  auto written = core::replace_file_atomically(path, text);
  if (!written) return Err(written.error());
  return {};
}

// Accepts exactly "global" or "workspace"; any other text, including other letter case, is an
// error. It only names the folder, which may not exist yet. The global scope can fail when no
// Codex home is found.
Result<std::filesystem::path> scope_folder(const std::filesystem::path& storage_path,
                                           const storage::WorkspaceMap& map, const types::WorkspaceEntry& entry,
                                           const std::string& scope) {
  if (scope == "global") {
    auto folder = default_prompts_dir_for_workspace(map, entry);
    if (!folder) return Err("Unable to resolve CODEX_HOME");
    return *folder;
  }
  if (scope == "workspace") return workspace_prompts_dir(storage_path, entry);
  return Err("Invalid scope.");
}

// File names may hold bytes that are not UTF-8, while the reply has to be valid text. For such a
// name the returned text differs from the bytes on disk.
std::string path_text(const std::filesystem::path& path) { return unicode::to_valid_utf8(path.string()); }

}  // namespace

// An unknown workspace gives an empty list here, where the other commands that look a workspace up
// report an error.
Result<std::vector<CustomPromptEntry>> prompts_list(const WorkspaceContext& context, const std::string& workspace_id) {
  struct Folders {
    std::optional<std::filesystem::path> workspace;
    std::optional<std::filesystem::path> global;
  };
  auto folders = TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Result<Folders> {
    Folders out;
    auto it = map.find(workspace_id);
    if (it == map.end()) return out;
    // A failure to work out the workspace folder only leaves that scope out; the global one is
    // still listed.
    if (auto dir = workspace_prompts_dir(context.storage_path, it->second)) out.workspace = *dir;
    out.global = default_prompts_dir_for_workspace(map, it->second);
    return out;
  }));
  // The folders are captured by value, so the job needs neither the lock nor the map.
  auto listed = core::run_blocking([folders]() -> Result<std::vector<CustomPromptEntry>> {
    std::vector<CustomPromptEntry> out;
    // Workspace prompts come before global ones, each set sorted by name. Nothing is merged: a
    // prompt "review" in both folders appears twice, told apart by its scope.
    for (const auto& [folder, label] : {std::pair{folders.workspace, "workspace"}, std::pair{folders.global, "global"}}) {
      if (!folder) continue;
      (void)create_folder(*folder);
      // A folder that could not be created is no error, because discovery returns an empty list
      // for one it cannot open.
      auto found = discover_prompts_in(*folder, std::string(label));
      out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return out;
  });
  // The job has no error return of its own, so a failure here comes from running it.
  if (!listed) return Err("prompt discovery failed");
  return listed;
}

// Creates the folder before naming it, so the returned path can be opened at once, even for a
// workspace without prompts.
Result<std::string> prompts_workspace_dir(const WorkspaceContext& context, const std::string& workspace_id) {
  auto folder = TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Result<std::filesystem::path> {
    auto entry = TRY(require_workspace_entry(map, workspace_id));
    return workspace_prompts_dir(context.storage_path, entry);
  }));
  TRY(create_folder(folder));
  return path_text(folder);
}

Result<std::string> prompts_global_dir(const WorkspaceContext& context, const std::string& workspace_id) {
  auto folder = TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Result<std::filesystem::path> {
    auto entry = TRY(require_workspace_entry(map, workspace_id));
    auto dir = default_prompts_dir_for_workspace(map, entry);
    if (!dir) return Err("Unable to resolve CODEX_HOME");
    TRY(create_folder(*dir));
    return *dir;
  }));
  return path_text(folder);
}

// The name is cleaned before it becomes a file name. With storage file /data/ws.json, workspace
// w1, scope "workspace" and name " review ", the file is /data/workspaces/w1/prompts/review.md.
Result<CustomPromptEntry> prompts_create(const WorkspaceContext& context, const std::string& scope,
                                         const PromptWrite& prompt) {
  auto name = TRY(sanitize_prompt_name(prompt.name));
  auto folder = TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Result<std::filesystem::path> {
    auto entry = TRY(require_workspace_entry(map, prompt.workspace_id));
    return scope_folder(context.storage_path, map, entry, scope);
  }));
  auto path = folder / (name + ".md");
  // The system calls stop at the first NUL, so a name holding one would be checked and written
  // under a shorter path than the one reported.
  TRY(core::refuse_nul_path(path.native()));
  // Must come before the write, which replaces the file at that path.
  if (exists_following_links(path)) return Err("Prompt already exists.");
  TRY(create_folder(folder));
  TRY(write_file(path, build_prompt_contents(prompt.description, prompt.argument_hint, prompt.content)));
  return CustomPromptEntry{.name = std::move(name),
                           .path = path_text(path),
                           .description = prompt.description,
                           .argument_hint = prompt.argument_hint,
                           .content = prompt.content,
                           .scope = scope};
}

// Rewrites a prompt in its own folder, so its scope cannot change here. Editing /p/a.md under the
// name "b" writes /p/b.md and then removes /p/a.md.
Result<CustomPromptEntry> prompts_update(const WorkspaceContext& context, const std::string& path,
                                         const PromptWrite& prompt) {
  auto name = TRY(sanitize_prompt_name(prompt.name));
  auto old_path = TRY(core::path_from_text(path));
  TRY(core::refuse_nul_path(name));
  // Tested before the root check, which needs an existing file and would otherwise report a
  // missing prompt as an invalid path.
  if (!exists_following_links(old_path)) return Err("Prompt not found.");
  TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Status {
    auto entry = TRY(require_workspace_entry(map, prompt.workspace_id));
    auto roots = TRY(prompt_roots_for_workspace(context.storage_path, map, entry));
    return ensure_path_within_roots(old_path, roots);
  }));
  if (!old_path.has_parent_path()) return Err("Unable to resolve prompt directory.");
  auto new_path = old_path.parent_path() / (name + ".md");
  // When the name is unchanged both steps guarded by this flag must be skipped: the file naturally
  // exists already, and the removal would delete the text just written.
  bool renamed = new_path.lexically_normal() != old_path.lexically_normal();
  if (renamed && exists_following_links(new_path)) return Err("Prompt with that name already exists.");
  // The new file is written before the old one goes, so a failed write leaves the old prompt in
  // place. If the removal fails, both files remain and the error is returned.
  TRY(write_file(new_path, build_prompt_contents(prompt.description, prompt.argument_hint, prompt.content)));
  if (renamed) {
    std::error_code ec;
    std::filesystem::remove(old_path, ec);
    if (ec) return Err(core::os_error_text(ec));
  }
  // The lock was released during the write, so the workspace is looked up again. A file that is
  // not under the workspace folder is reported as global.
  auto scope = TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Result<std::string> {
    auto entry = TRY(require_workspace_entry(map, prompt.workspace_id));
    auto workspace_dir = TRY(workspace_prompts_dir(context.storage_path, entry));
    return std::string(path_starts_with(new_path, workspace_dir) ? "workspace" : "global");
  }));
  return CustomPromptEntry{.name = std::move(name),
                           .path = path_text(new_path),
                           .description = prompt.description,
                           .argument_hint = prompt.argument_hint,
                           .content = prompt.content,
                           .scope = std::move(scope)};
}

// A missing file counts as success before the workspace is even looked up, so a repeated delete
// does no harm.
Status prompts_delete(const WorkspaceContext& context, const std::string& workspace_id, const std::string& path) {
  auto target = TRY(core::path_from_text(path));
  if (!exists_following_links(target)) return {};  // already gone
  TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Status {
    auto entry = TRY(require_workspace_entry(map, workspace_id));
    auto roots = TRY(prompt_roots_for_workspace(context.storage_path, map, entry));
    return ensure_path_within_roots(target, roots);
  }));
  std::error_code ec;
  // A file that vanished since the check sets no error code, so that also ends as a success.
  std::filesystem::remove(target, ec);
  if (ec) return Err(core::os_error_text(ec));
  return {};
}

// Keeps the file name and changes only the folder. The source is checked against both roots, while
// the target folder comes from the scope and not from the caller's path.
Result<CustomPromptEntry> prompts_move(const WorkspaceContext& context, const std::string& workspace_id,
                                       const std::string& path, const std::string& scope, RenameFn rename) {
  auto from = TRY(core::path_from_text(path));
  if (!exists_following_links(from)) return Err("Prompt not found.");
  auto roots = TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Result<std::vector<std::filesystem::path>> {
    auto entry = TRY(require_workspace_entry(map, workspace_id));
    return prompt_roots_for_workspace(context.storage_path, map, entry);
  }));
  TRY(ensure_path_within_roots(from, roots));
  auto file_name = from.filename().string();
  // A path that ends in a separator has an empty file name.
  if (file_name.empty() || !unicode::is_valid_utf8(file_name)) return Err("Invalid prompt path.");
  auto folder = TRY(locked(context, [&](const storage::WorkspaceMap& map) -> Result<std::filesystem::path> {
    auto entry = TRY(require_workspace_entry(map, workspace_id));
    return scope_folder(context.storage_path, map, entry, scope);
  }));
  auto to = folder / file_name;
  // Has to precede the next test: a prompt moved to its own scope would find itself there and be
  // reported as a name clash.
  if (to.lexically_normal() == from.lexically_normal()) return Err("Prompt is already in that scope.");
  // A rename silently replaces an existing target, so the clash must be caught first.
  if (exists_following_links(to)) return Err("Prompt with that name already exists.");
  TRY(create_folder(folder));
  TRY(move_file(from, to, rename));
  // The entry is rebuilt from the moved file. If it cannot be read, the move still succeeds, with
  // empty content and no description or hint.
  auto text = core::read_file_bytes(to);
  auto parsed = parse_frontmatter(text ? *text : std::string());
  auto stem = to.stem().string();
  return CustomPromptEntry{.name = unicode::is_valid_utf8(stem) ? stem : std::string(),
                           .path = path_text(to),
                           .description = std::move(parsed.description),
                           .argument_hint = std::move(parsed.argument_hint),
                           .content = std::move(parsed.body),
                           .scope = scope};
}

}  // namespace tolvex::assistant_resources
