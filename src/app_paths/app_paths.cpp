/*
 * Finds the application's home and data folders under the user's home and fills them once from a
 * folder of an earlier name. Both migrations go through copy_into_place, which copies into a
 * temporary sibling, adds a marker file and renames the result into place. Folders are judged by
 * what exists on disk and nothing is remembered between calls, so the order in which entries
 * appear in the target matters. Failures come back as Status or Result values.
 */
#include "app_paths/app_paths.h"

#include <sys/stat.h>

#include <set>

#include <fmt/format.h>
#include "core/file_io.h"
#include "types/json_io.h"

#include "core/crypto.h"
#include "core/env.h"
#include "core/time.h"
#include "core/unicode.h"
#include "storage/file_read.h"
#include "storage/os_error.h"

namespace tolvex::app_paths {
namespace fs = std::filesystem;
using storage::os_error_text;

namespace {

constexpr const char* kNoHome = "Unable to resolve home directory";
// Order is priority here and in the next list: the first folder that qualifies is migrated and the
// rest are left alone.
constexpr std::string_view kLegacyHomes[] = {".ravik", ".tovarine"};
constexpr std::string_view kLegacyDataFolders[] = {"com.brelomquastiverdune.tovarine",
                                                   "com.brelomquastiverdune.ravik", "com.quorvanel.tovarine"};
// One of these entries is enough for a folder to count as holding application data.
// copy_into_place moves them last for that reason.
constexpr std::string_view kMarkerEntries[] = {"workspaces.json", "settings.json", "workspaces", "models"};

std::optional<fs::path> user_home() {
  std::string home = env::home_dir();
  // An empty home would turn the later joins into paths relative to the working directory.
  if (home.empty()) return std::nullopt;
  return fs::path(home);
}

bool exists_any(const fs::path& p) { return storage::path_exists(p); }

// Compares whole path components, so "/a/bc" is not inside "/a/b"; a path is inside itself. Both
// paths must be canonical, since "..", "." and links are not resolved here.
bool is_within(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

struct CopyWalk {
  fs::path source_root;       // canonical
  std::set<fs::path> visited;  // canonical folders entered
};

// Walks the source depth first. Links that stay inside the source root are replaced by copies of
// what they point to, so the new folder does not depend on the old one. Entries that are neither
// files, folders nor links, such as sockets, are skipped without an error.
Status copy_tree(const fs::path& source, const fs::path& target, CopyWalk& walk) {
  std::error_code ec;
  // The namespace is spelled out because fs::path arguments also bring in
  // std::filesystem::copy_file, which would make the plain call ambiguous.
  if (fs::is_regular_file(fs::status(source, ec))) return app_paths::copy_file(source, target);
  fs::path canonical = fs::canonical(source, ec);
  if (!ec && !walk.visited.insert(canonical).second) return {};  // already copied: a cycle
  fs::create_directories(target, ec);
  if (ec) return Err(os_error_text(ec));
  fs::directory_iterator it(source, ec);
  if (ec) return Err(os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Err(os_error_text(ec));
    const fs::path& entry = it->path();
    fs::path dest = target / entry.filename();
    // symlink_status does not follow the link; status would report the kind of its target and the
    // checks below would never see a link.
    auto own = it->symlink_status(ec);
    if (ec) return Err(os_error_text(ec));
    if (fs::is_symlink(own)) {
      fs::path resolved = fs::canonical(entry, ec);
      if (ec) continue;  // dangling
      // A link out of the earlier folder would copy unrelated data (or the
      // whole home) into ours.
      if (!is_within(walk.source_root, resolved)) continue;
      auto st = fs::status(resolved, ec);
      if (ec) continue;
      if (fs::is_directory(st)) {
        // The resolved path is read, but the copy goes under the link's own name.
        TRY(copy_tree(resolved, dest, walk));
      } else if (fs::is_regular_file(st)) {
        TRY(app_paths::copy_file(resolved, dest));
      }
    } else if (fs::is_regular_file(own)) {
      TRY(app_paths::copy_file(entry, dest));
    } else if (fs::is_directory(own)) {
      TRY(copy_tree(entry, dest, walk));
    }
  }
  return {};
}

// A sibling shares the target's parent, so the final rename normally stays within one file system.
// The random part keeps parallel runs apart. For ".tolvex" the name starts with
// "..tolvex.migrating-".
fs::path temp_sibling(const fs::path& target) {
  return target.parent_path() / fmt::format(".{}.migrating-{}", target.filename().string(), crypto::uuid_v4());
}

// Copies source into a fresh sibling of target, writes the marker there and
// renames it into place, so a failed or interrupted copy never leaves a half
// filled target behind.
Status copy_into_place(const fs::path& source, const fs::path& target, std::string_view marker_source,
                       bool merge_into_existing) {
  fs::path temp = temp_sibling(target);
  auto cleanup = [&] {
    std::error_code ec;
    fs::remove_all(temp, ec);
  };
  if (auto st = copy_dir_recursive(source, temp); !st) {
    cleanup();
    return st;
  }
  // Written after the copy, so that a marker copied along from the source does not replace this
  // one.
  if (auto st = write_migration_sentinel(temp, marker_source); !st) {
    cleanup();
    return st;
  }
  std::error_code ec;
  fs::rename(temp, target, ec);  // replaces a missing or empty target
  if (!ec) return {};
  // The rename fails on a folder that is not empty. Only a caller that allows merging goes on from
  // here.
  if (!fs::is_directory(target) || !merge_into_existing) {
    cleanup();
    // Someone else's migration got there first: theirs is as good as ours.
    if (!merge_into_existing && storage::path_exists(target)) return {};
    return Err(os_error_text(ec));
  }
  // The target holds files already: move the copied entries in one by one,
  // the entries that mark a folder as migrated last.
  std::vector<fs::path> first, last;
  for (auto it = fs::directory_iterator(temp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto name = it->path().filename().string();
    // If the run stops before a marker entry has moved, has_existing_app_data is still false and
    // the next start tries again.
    bool marker = name == ".migration.json";
    for (auto m : kMarkerEntries) marker = marker || name == m;
    (marker ? last : first).push_back(it->path());
  }
  if (ec) {
    cleanup();
    return Err(os_error_text(ec));
  }
  first.insert(first.end(), last.begin(), last.end());
  for (const auto& entry : first) {
    fs::path dest = target / entry.filename();
    // A rename cannot replace a folder that has content, so two folders are merged by copying, and
    // files of the same name are overwritten. A link at dest does not count as a folder here.
    if (fs::is_directory(fs::symlink_status(dest, ec)) && fs::is_directory(entry)) {
      if (auto st = copy_dir_recursive(entry, dest); !st) {
        cleanup();
        return st;
      }
      continue;
    }
    fs::rename(entry, dest, ec);
    if (ec) {
      cleanup();
      return Err(os_error_text(ec));
    }
  }
  // Removes what the merge copied but did not move, along with the temporary folder.
  cleanup();
  return {};
}

}  // namespace

// Anything that exists at ".tolvex" ends the search, so the migration runs at most until the first
// success. With no earlier folder, the path is returned but not created.
Result<fs::path> app_home_dir() {
  auto home = user_home();
  if (!home) return Err(kNoHome);
  fs::path app_home = *home / ".tolvex";
  if (exists_any(app_home)) return app_home;
  for (auto legacy : kLegacyHomes) {
    fs::path from = *home / legacy;
    if (!exists_any(from)) continue;
    auto st = copy_into_place(from, app_home, legacy, false);
    // A concurrent first call may have won the rename; its copy is as good.
    if (!st && exists_any(app_home)) return app_home;
    if (!st) return Err(st.error());
    return app_home;
  }
  return app_home;
}

// May trigger the migration through app_home_dir; the folder itself is not created.
Result<fs::path> note_card_dir() { return TRY(app_home_dir()) / "note_card"; }

// Lists fixed paths without checking that they exist and without starting a migration.
Result<std::vector<fs::path>> workspace_root_candidates() {
  auto home = user_home();
  if (!home) return Err(kNoHome);
  return std::vector<fs::path>{*home / ".tolvex" / "workspace", *home / ".ravik" / "workspace",
                               *home / ".tovarine" / "workspace"};
}

Result<fs::path> app_data_dir() {
  // An empty or relative value is ignored, as the XDG convention demands, and ~/.local/share is
  // used.
  if (auto xdg = env::get("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
    return fs::path(*xdg) / kAppIdentifier;
  auto home = user_home();
  if (!home) return Err(kNoHome);
  return *home / ".local" / "share" / kAppIdentifier;
}

bool has_existing_app_data(const fs::path& folder) {
  for (auto entry : kMarkerEntries)
    if (exists_any(folder / entry)) return true;
  return false;
}

// Does nothing when the folder already holds data or no earlier folder does, so it can run at each
// start.
Status prepare_app_data_dir(const fs::path& data_folder) {
  if (has_existing_app_data(data_folder)) return {};
  // Earlier folders are looked for beside this one, so a root folder or a bare relative name has
  // no place to search.
  if (!data_folder.has_parent_path() || data_folder.parent_path() == data_folder) return {};
  fs::path parent = data_folder.parent_path();
  for (auto name : kLegacyDataFolders) {
    fs::path candidate = parent / name;
    if (!exists_any(candidate) || !has_existing_app_data(candidate)) continue;
    // Merging is allowed because data_folder may already hold files that are not marker entries.
    // The path becomes JSON text, which must be valid UTF-8, while file names may hold other
    // bytes.
    return copy_into_place(candidate, data_folder, unicode::to_valid_utf8(candidate.string()), true);
  }
  return {};
}

}  // namespace tolvex::app_paths

namespace tolvex::app_paths::detail {
struct MigrationMarker {
  std::string source;
  std::int64_t migrated_at_ms = 0;
};
}  // namespace tolvex::app_paths::detail

// Stands outside tolvex::app_paths because a member of a template in tolvex::types can only be
// defined in a namespace that encloses it.
TOLVEX_DECLARE_RECORD(tolvex::app_paths::detail::MigrationMarker);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::app_paths::detail::MigrationMarker>::schema() {
  using R = tolvex::app_paths::detail::MigrationMarker;
  static const RecordSchema schema = make_record_schema<R>(
      "MigrationMarker", {field<&R::source>("source"), field<&R::migrated_at_ms>("migratedAtMs")});
  return schema;
}

namespace tolvex::app_paths {
using detail::MigrationMarker;

// Creates the folder if needed and replaces the marker in one step, so a reader does not see half
// of it.
Status write_migration_sentinel(const fs::path& folder, std::string_view source) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err(os_error_text(ec));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  if (ms < 0) return Err("second time provided was later than self");
  // {"source":…,"migratedAtMs":…}, compact, no line break.
  std::string text = types::to_answer_form(MigrationMarker{std::string(source), ms});
  return core::write_string_atomically(folder / ".migration.json", text);
}

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
  CopyWalk walk;
  std::error_code ec;
  // Links are compared by their canonical paths, so the root must be canonical too, or a source
  // reached through a link would seem to lie elsewhere. A missing source fails here, before
  // anything is created.
  walk.source_root = fs::canonical(source, ec);
  if (ec) return Err(os_error_text(ec));
  return copy_tree(source, target, walk);
}

Status copy_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err(os_error_text(ec));
  }
  // Without overwrite_existing, a file already at the target would be an error and merging would
  // stop there.
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return Err(os_error_text(ec));
  return {};
}

}  // namespace tolvex::app_paths
