/*
 * Supplies the ids, hashes, path forms and git facts that the walk and the stale check build on.
 * Paths from the walk and from git status go through the same normalisation, so a changed path can
 * be looked up among the scanned records. Both git readers open the repository anew through one
 * helper and answer absent or empty values when it does not open, so a missing repository is not
 * an error.
 */
#include <git2.h>

#include <algorithm>

#include "core/crypto.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "git_utils/handles.h"
#include "git_utils/repository.h"
#include "git_utils/rule_files.h"
#include "project_map_relations/scan.h"
#include "types/workspace.h"

namespace tolvex::project_map_relations {

namespace fs = std::filesystem;

std::string stable_hash(std::string_view bytes) { return crypto::to_hex(crypto::sha256(bytes).substr(0, 8)); }

std::string content_hash(std::string_view bytes) { return crypto::sha256_hex(bytes); }

// Names that differ just in ASCII case share an id: "Src/App.ts" and "src/app.ts" give the same
// one.
std::string stable_file_id(std::string_view relative_path) {
  return "file-" + stable_hash(core::ascii_lower(relative_path));
}

std::string normalize_path(std::string_view path) {
  std::string out = unicode::to_valid_utf8(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Works part by part: "src\./a/../b/" keeps src, skips ".", adds a, takes it back, adds b and
// skips the empty end, giving "src/b".
std::optional<std::string> normalize_requested_scan_path(std::string_view text) {
  std::string path(unicode::trim(text));
  if (path.empty()) return std::nullopt;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.front() == '/') return std::nullopt;
  // These are views into `path`, which must stay unchanged until `out` is joined.
  std::vector<std::string_view> kept;
  std::string_view rest(path);
  while (true) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      // Checked at each step, so "a/../../b" is refused although a name follows the climb.
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (kept.empty()) return std::nullopt;
  std::string out;
  for (auto part : kept) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

namespace {

// The repository at exactly the workspace's git root, its work tree that
// folder and its index taken only when it is a regular file of a sane size. A
// repository above the folder is not the workspace's (as for every git read).
git_utils::Repository discover(const std::optional<fs::path>& git_root) {
  if (!git_root) return nullptr;
  auto repository = git_utils::open_repository_no_search(*git_root);
  return repository ? std::move(*repository) : nullptr;
}

}  // namespace

std::optional<fs::path> workspace_git_root(const types::WorkspaceEntry& entry) {
  auto root = git_utils::resolve_git_root(entry);
  if (!root) return std::nullopt;
  return fs::path(*root);
}

GitMetadata git_metadata(const std::optional<fs::path>& git_root) {
  GitMetadata out;
  auto repo = discover(git_root);
  if (!repo) return out;
  // The common directory: a linked worktree answers its main repository's.
  fs::path common = fs::path(git_repository_commondir(repo.get())).lexically_normal();
  // "/repo/.git/" ends in a slash and so has no file name; dropping the slash first makes the
  // parent below "/repo" and not "/repo/.git".
  if (!common.has_filename()) common = common.parent_path();
  if (common.has_parent_path() && common.parent_path() != common)
    out.common_root = unicode::to_valid_utf8(common.parent_path().string());
  git_oid oid;
  if (git_reference_name_to_id(&oid, repo.get(), "HEAD") == 0) {
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof(hex), &oid);
    out.commit_hash = hex;
  }
  return out;
}

std::vector<std::string> git_status_changed_paths(const std::optional<fs::path>& git_root, const fs::path& folder) {
  std::vector<std::string> out;
  auto repo = discover(git_root);
  if (!repo || git_repository_is_bare(repo.get())) return out;
  const char* workdir = git_repository_workdir(repo.get());
  if (!workdir) return out;
  // A status would read ignore files that are pipes or links.
  if (!git_utils::refuse_unreadable_rule_files(repo.get())) return out;
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  // Without the recursion a new folder would come back as one entry instead of its files.
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repo.get(), &options) != 0) return out;
  git_utils::StatusList list(raw);
  const fs::path base = fs::path(workdir);
  std::error_code ec;
  // Both sides are resolved before they are compared by text: a workspace reached through a link
  // would otherwise seem to lie outside its own work tree.
  fs::path start = fs::weakly_canonical(folder, ec);
  if (ec) start = folder;
  fs::path work = fs::weakly_canonical(base, ec);
  if (ec) work = base;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (!entry || (entry->status & GIT_STATUS_IGNORED)) continue;
    // The work tree side is the newer state; a change that is only staged has just the other
    // delta.
    const git_diff_delta* delta = entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
    if (!delta) continue;
    const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    if (!path || !unicode::is_valid_utf8(path)) continue;
    // With the work tree at "/r" and the folder "/r/app", "app/x.ts" becomes "x.ts" and "lib/y.ts"
    // becomes "../lib/y.ts", which is skipped. Nothing on disk is asked, so deleted files stay in
    // the list.
    fs::path rel = (work / path).lexically_relative(start);
    if (rel.empty() || *rel.begin() == "..") continue;
    out.push_back(normalize_path(rel.generic_string()));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tolvex::project_map_relations
