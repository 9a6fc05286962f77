/*
 * Points a registered workspace at a new folder and takes its Claude transcripts along. The old
 * path is looked up in the registry, both paths are encoded into transcript folders, the files are
 * moved one by one, and the registry entry is committed after them. A file that cannot be moved
 * stops neither the other moves nor the commit; its name is collected and reported last. Registry
 * lookups copy their result out of the callback, so the file work runs outside it.
 */
#include "shared_sessions/rehome.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <system_error>

#include "core/fd.h"
#include "core/file_io.h"
#include "engine/claude_history/paths.h"
#include "session_logs/paths.h"
#include "workspaces/workspace_snapshot.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::shared_sessions {

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw: a path that cannot be examined simply counts as no
// folder.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A copy into the folder under the source's name, complete before it has it.
Status copy_no_replace(const fs::path& source, const fs::path& folder) {
  core::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Err(core::last_os_error());
  auto out = TRY(core::NewFileWriter::create(folder));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is a retry, not a failed copy.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(core::last_os_error());
    if (n == 0) break;
    TRY(out.write(std::string_view(buffer, static_cast<std::size_t>(n))));
  }
  return out.commit(source.filename().string());
}

}  // namespace

Status move_file_no_replace(const fs::path& source, const fs::path& folder) {
  auto target = folder / source.filename();
  // RENAME_NOREPLACE makes the check for a taken name and the rename one atomic step, so no entry
  // can appear between the two.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only EXDEV, two different file systems, leads on to the copy. A taken name gives EEXIST and
  // ends here.
  if (errno != EXDEV) return Err(core::last_os_error());
  TRY(copy_no_replace(source, folder));
  if (::unlink(source.c_str()) != 0) return Err(core::last_os_error());
  return {};
}

// "/home/me/app/" gives "app": the empty segment after the last slash is skipped. "/" has no
// segment and comes back whole.
std::string rehomed_name(const std::string& path) {
  std::string last;
  std::size_t start = 0;
  // Runs one step past the last character, so a final segment without a separator is closed too.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) last = path.substr(start, i - start);
      start = i + 1;
    }
  }
  return last.empty() ? path : last;
}

bool conversation_workspace_path_missing(const workspaces::Registry& registry, const std::string& workspace_id) {
  auto path = registry.workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<std::string> {
    auto it = map.find(workspace_id);
    if (it == map.end()) return std::nullopt;
    return it->second.path;
  });
  return path && !is_folder(*path);
}

Status conversation_rehome_workspace(workspaces::Registry& registry, const std::string& workspace_id,
                                     const std::string& new_path) {
  if (!is_folder(new_path)) return Err("Selected path is not a folder.");
  // "." is a folder too, but stored it would name a different one for every
  // working folder the program starts in.
  TRY(workspaces::absolute_workspace_path(new_path));
  auto old_path = registry.workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<std::string> {
    auto it = map.find(workspace_id);
    if (it == map.end()) return std::nullopt;
    return it->second.path;
  });
  if (!old_path) return Err("Workspace not found.");
  // The same path leaves the entry's name untouched as well.
  if (*old_path == new_path) return {};
  auto projects = engine::claude_history::claude_projects_dir(std::nullopt);
  if (!projects) return Err("No projects directory.");
  auto old_folder = *projects / session_logs::encode_claude_project_path(*old_path);
  auto new_folder = *projects / session_logs::encode_claude_project_path(new_path);
  std::error_code ec;
  fs::create_directories(new_folder, ec);

  std::vector<std::string> not_moved;
  if (old_folder != new_folder && fs::is_directory(old_folder, ec)) {
    // Collected first and moved afterwards, so the folder does not change while it is being
    // iterated.
    std::vector<fs::path> transcripts;
    for (fs::directory_iterator it(old_folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      auto status = it->symlink_status(ec);
      if (ec) {
        ec.clear();
        continue;
      }
      // The status does not follow links: a link named "*.jsonl" is moved, a real directory of
      // that name is not.
      if (!fs::is_directory(status) && it->path().extension() == ".jsonl") transcripts.push_back(it->path());
    }
    for (const auto& file : transcripts)
      if (!move_file_no_replace(file, new_folder)) not_moved.push_back(file.filename().string());
  }

  // Only path and name change, on the entry as it is now.
  auto entry = registry.workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<types::WorkspaceEntry> {
    auto it = map.find(workspace_id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (entry) {
    entry->path = new_path;
    entry->name = rehomed_name(new_path);
    if (auto saved = workspaces::commit_workspace_changes(registry, {*entry}, {}); !saved)
      return Err("Failed to save workspaces: " + saved.error());
  }
  if (!not_moved.empty()) {
    std::string names;
    for (const auto& name : not_moved) names += (names.empty() ? "" : ", ") + name;
    return Err("Some transcripts were not moved: " + names);
  }
  return {};
}

}  // namespace tolvex::shared_sessions
