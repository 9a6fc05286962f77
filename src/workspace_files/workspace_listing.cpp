/*
 * Turns raw path lists into the answer for a workspace tree: it orders the lists, labels the
 * folders, hashes the content, measures the size and attaches the two reports. The folder entries
 * are built from the path lists first, then go with those lists into the response builder, which
 * hashes them before it moves them into the answer. Incoming paths take a separate way, cleaned
 * and checked as text before they become a filesystem path. Nothing here reads the disk or keeps
 * changing state between calls; the record schemas at the end are built once and fix the JSON
 * field names.
 */
#include "workspace_files/workspace_listing.h"

#include <algorithm>

#include "core/crypto.h"
#include "core/unicode.h"
#include "types/json_io.h"
#include "types/json_writer.h"

namespace tolvex::workspace_files {

namespace {

// Appends to the caller's buffer, so one string grows through the whole version text. An empty
// list gives `[]`, and the comma goes before every item but the first, so none trails.
void append_string_array(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    types::append_json_string(out, items[i]);
  }
  out.push_back(']');
}

// `std::unique` drops only neighbouring duplicates, so the sort has to come first.
void sort_dedup(std::vector<std::string>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// The result is a view into `path` and lives no longer than it. "src/app" gives "app", a path
// without a slash gives itself, and "src/" gives an empty name.
std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The text is written by hand with its keys in alphabetical order, at the top level and inside
// each entry, so equal input gives equal bytes and the same hash. Key names, key order and enum
// names are all part of the hash: changing one changes every version. Lists are hashed in the
// order given, so the same paths in another order give another version.
std::string listing_source_version(const ListingLists& lists, WorkspaceScanState scan_state, bool limit_hit,
                                   const std::vector<WorkspaceDirectoryEntry>& entries) {
  std::string text = "{\"directories\":";
  append_string_array(text, lists.directories);
  text += ",\"directoryEntries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i) text.push_back(',');
    text += "{\"child_state\":";
    types::append_json_string(text, types::enum_string(e.child_state));
    text += ",\"has_more\":";
    text += e.has_more ? "true" : "false";
    text += ",\"path\":";
    types::append_json_string(text, e.path);
    // The key is left out when there is no special kind, rather than written as null.
    if (e.special_kind) {
      text += ",\"special_kind\":";
      types::append_json_string(text, types::enum_string(*e.special_kind));
    }
    text.push_back('}');
  }
  text += "],\"files\":";
  append_string_array(text, lists.files);
  text += ",\"gitignoredDirectories\":";
  append_string_array(text, lists.gitignored_directories);
  text += ",\"gitignoredFiles\":";
  append_string_array(text, lists.gitignored_files);
  text += ",\"limitHit\":";
  text += limit_hit ? "true" : "false";
  text += ",\"scanState\":";
  types::append_json_string(text, types::enum_string(scan_state));
  text.push_back('}');
  return crypto::sha256_hex(text);
}

WorkspaceFilesResponse workspace_files_response(const ListingReport& report, ListingLists lists,
                                                WorkspaceScanState scan_state, bool limit_hit,
                                                std::vector<WorkspaceDirectoryEntry> entries) {
  // Must run before the initializer below, which moves the lists and entries away; hashing
  // afterwards would see emptied vectors.
  std::string version = listing_source_version(lists, scan_state, limit_hit, entries);
  WorkspaceFilesResponse response{.files = std::move(lists.files),
                                  .directories = std::move(lists.directories),
                                  .gitignored_files = std::move(lists.gitignored_files),
                                  .gitignored_directories = std::move(lists.gitignored_directories),
                                  .scan_state = scan_state,
                                  .limit_hit = limit_hit,
                                  .directory_entries = std::move(entries),
                                  .listing_budget = std::nullopt,
                                  .source_version = version,
                                  .payload_budget = std::nullopt};
  // Measured while both reports are still unset, so the size covers the lists, entries and version
  // but not the contents of the reports that carry the number.
  std::uint64_t payload_bytes = types::to_answer_form(response).size();
  // A folder that is in `directories` and also has an entry counts twice: 2 files, 1 directory and
  // its 1 entry give 4.
  std::uint64_t returned = response.files.size() + response.directories.size() + response.gitignored_files.size() +
                           response.gitignored_directories.size() + response.directory_entries.size();
  // Either sign is enough: a scan can be partial without having hit the entry limit. `truncated`
  // below follows the limit alone.
  bool partial = scan_state == WorkspaceScanState::Partial || limit_hit;
  response.listing_budget = WorkspaceFileListingBudgetMetadata{.depth = report.depth,
                                                               .max_entries = report.max_entries,
                                                               .returned_entries = returned,
                                                               .payload_bytes = payload_bytes,
                                                               .source_version = version,
                                                               .scan_state = scan_state,
                                                               .limit_hit = limit_hit,
                                                               .cache_state = report.cache_state,
                                                               .requested_path = report.requested_path,
                                                               .partial = partial,
                                                               .page_cursor = std::nullopt};
  response.payload_budget = backend_budget::PayloadBudgetMetadata{.command = report.command,
                                                                  .surface_id = report.surface_id,
                                                                  .item_count = returned,
                                                                  .estimated_bytes = payload_bytes,
                                                                  .partial = partial,
                                                                  .truncated = limit_hit,
                                                                  .cache_state = report.cache_state,
                                                                  .evidence_class = "measured"};
  return response;
}

// Lets a finished response be relabelled without rebuilding it. The version and the byte count
// stay valid, since neither takes in the cache state. A report that is not set is left unset.
void set_cache_state(WorkspaceFilesResponse& response, backend_budget::ScanCacheState state) {
  if (response.listing_budget) response.listing_budget->cache_state = state;
  if (response.payload_budget) response.payload_budget->cache_state = state;
}

// Each list is handled by itself, so a path found in two lists stays in both. Run this before the
// version is computed, because the hash depends on order.
void sort_and_dedup_workspace_lists(ListingLists& lists) {
  sort_dedup(lists.files);
  sort_dedup(lists.directories);
  sort_dedup(lists.gitignored_files);
  sort_dedup(lists.gitignored_directories);
}

// Takes a single folder name, not a path, and compares it exactly, including case.
bool is_special_dependency_dir_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {"node_modules", "bower_components", ".pnpm-store", ".yarn",
                                                "vendor",       "Pods",             "Carthage",    ".venv",
                                                "venv",         "env",              "__pypackages__", ".cargo",
                                                ".m2",          ".ivy2"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Besides the exact names, any name that begins with `cmake-build-` counts, such as
// "cmake-build-debug".
bool is_special_build_artifact_dir_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "target",   "build",      "dist",       "out",        "bin",         "obj",          "coverage",
      ".next",    ".nuxt",      ".turbo",     ".cache",     ".gradle",     ".angular",     ".dart_tool",
      ".svelte-kit", "CMakeFiles", "__pycache__", ".mypy_cache", ".pytest_cache", ".parcel-cache", ".tox"};
  return name.starts_with("cmake-build-") || std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Only the last component decides: "web/node_modules" is a dependency folder, but
// "node_modules/react" gets no kind from its parent.
std::optional<WorkspaceDirectorySpecialKind> special_kind_of_path(std::string_view path) {
  std::string_view name = last_component(path);
  if (is_special_dependency_dir_name(name)) return WorkspaceDirectorySpecialKind::Dependency;
  if (is_special_build_artifact_dir_name(name)) return WorkspaceDirectorySpecialKind::BuildArtifact;
  return std::nullopt;
}

// Derives each folder's state from the listed paths alone. With files {"src/a.cpp"} and
// directories {"docs", "src"}, "src" is Loaded and "docs" is Empty; if the limit was hit, "src"
// becomes Partial with more to come and "docs" becomes Unknown, since its children may have been
// cut off.
std::vector<WorkspaceDirectoryEntry> build_initial_directory_entries(const std::vector<std::string>& directories,
                                                                     const std::vector<std::string>& files,
                                                                     bool limit_hit) {
  // Folders that hold a listed path directly; both lists are sorted, so one
  // pass over each finds every parent.
  std::vector<std::string_view> parents;
  // The parents are views into the strings of `files` and `directories`, so neither list may
  // change while they are in use.
  parents.reserve(files.size() + directories.size());
  for (const auto* list : {&files, &directories})
    for (const auto& path : *list) {
      auto slash = std::string_view(path).rfind('/');
      // A path without a slash sits at the root and adds no parent; one that ends in a slash is
      // skipped too.
      if (slash != std::string_view::npos && slash + 1 < path.size()) parents.push_back(std::string_view(path).substr(0, slash));
    }
  // Sorted paths do not give sorted parents: "a/b/c" then "a/d" yields "a/b" then "a". The binary
  // search below needs this order; repeated parents do it no harm.
  std::sort(parents.begin(), parents.end());
  std::vector<WorkspaceDirectoryEntry> entries;
  entries.reserve(directories.size());
  for (const auto& dir : directories) {
    WorkspaceDirectoryEntry entry{.path = dir};
    // Special folders stay Unknown, with `has_more` false, even when some of their children are
    // listed.
    if (auto kind = special_kind_of_path(dir)) {
      entry.special_kind = kind;
      entry.child_state = WorkspaceDirectoryChildState::Unknown;
    } else {
      bool has_child = std::binary_search(parents.begin(), parents.end(), std::string_view(dir));
      entry.child_state = has_child ? (limit_hit ? WorkspaceDirectoryChildState::Partial
                                                 : WorkspaceDirectoryChildState::Loaded)
                                    : (limit_hit ? WorkspaceDirectoryChildState::Unknown
                                                 : WorkspaceDirectoryChildState::Empty);
      entry.has_more = has_child && limit_hit;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The requested folder comes first, followed by its child folders in the order given.
std::vector<WorkspaceDirectoryEntry> build_directory_child_entries(const std::string& requested_path, bool any_file,
                                                                   const std::vector<std::string>& directories,
                                                                   bool limit_hit) {
  std::vector<WorkspaceDirectoryEntry> entries;
  entries.reserve(directories.size() + 1);
  WorkspaceDirectoryEntry self{.path = requested_path};
  // The limit is tested first, so a cut-off listing that found nothing is reported as Partial, not
  // Empty.
  self.child_state = limit_hit ? WorkspaceDirectoryChildState::Partial
                     : (any_file || !directories.empty()) ? WorkspaceDirectoryChildState::Loaded
                                                          : WorkspaceDirectoryChildState::Empty;
  self.has_more = limit_hit;
  self.special_kind = special_kind_of_path(requested_path);
  entries.push_back(std::move(self));
  // Only the requested folder was listed, so nothing is claimed about what its children hold.
  for (const auto& dir : directories)
    entries.push_back(WorkspaceDirectoryEntry{.path = dir,
                                              .child_state = WorkspaceDirectoryChildState::Unknown,
                                              .special_kind = special_kind_of_path(dir),
                                              .has_more = false});
  return entries;
}

// Works on text alone and never asks the disk whether the path exists. " \src\app/ " becomes
// "src/app". Repeated slashes and later "." components inside the path are kept in the result.
Result<std::string> normalize_workspace_relative_path(std::string_view path, std::string_view empty_message,
                                                      std::string_view invalid_message) {
  std::string text(unicode::trim(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  std::size_t first = text.find_first_not_of('/');
  // Empty text, blanks and text made only of slashes all end here. Past this point a non-slash
  // character exists, so the search for the last one below cannot fail.
  if (first == std::string::npos) return Err(std::string(empty_message));
  // The system calls would stop at a NUL and act on a shorter path.
  if (text.find('\0') != std::string::npos) return Err(std::string(invalid_message));
  std::size_t last = text.find_last_not_of('/');
  text = text.substr(first, last - first + 1);
  std::size_t start = 0;
  bool first_component = true;
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    std::string_view piece = std::string_view(text).substr(start, slash == std::string::npos ? text.npos : slash - start);
    if (!piece.empty()) {
      // "." past the first component is passed over as a path does.
      if (piece == ".." || (piece == "." && first_component)) return Err(std::string(invalid_message));
      first_component = false;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string_view t = text;
  // Matches `.git` as a whole component at the start, middle or end, so ".gitignore" and ".github"
  // remain reachable.
  if (t == ".git" || t.starts_with(".git/") || t.find("/.git/") != std::string_view::npos || t.ends_with("/.git"))
    return Err(std::string("Cannot access .git directory."));
  return text;
}

// Expects text that has already been normalized: it has no checks of its own, and a ".." would go
// straight into the path. Empty text gives an empty path.
std::filesystem::path normalized_relative_to_pathbuf(std::string_view normalized) {
  std::filesystem::path out;
  std::size_t start = 0;
  while (start <= normalized.size()) {
    auto slash = normalized.find('/', start);
    auto piece = normalized.substr(start, slash == std::string_view::npos ? normalized.npos : slash - start);
    // Empty pieces are skipped because appending one would add a trailing separator; "src//app"
    // thus becomes "src/app".
    if (!piece.empty()) out /= std::string(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace tolvex::workspace_files

namespace tolvex::types {

using workspace_files::WorkspaceDirectoryEntry;
using workspace_files::WorkspaceFileListingBudgetMetadata;
using workspace_files::WorkspaceFilesResponse;

// The static is built on the first call, which C++ makes thread-safe, and the returned reference
// stays valid afterwards. The same holds for the two schemas below.
const RecordSchema& RecordTraits<WorkspaceDirectoryEntry>::schema() {
  using R = WorkspaceDirectoryEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceDirectoryEntry",
      {field<&R::path>("path", Presence::Required), field<&R::child_state>("child_state", Presence::Required),
       field<&R::special_kind>("special_kind", Presence::Default, Emit::SkipNone),
       field<&R::has_more>("has_more")});
  return schema;
}

// The JSON names are camelCase here and differ from the members, so renaming a member leaves the
// JSON as it is, while editing a string changes it.
const RecordSchema& RecordTraits<WorkspaceFileListingBudgetMetadata>::schema() {
  using R = WorkspaceFileListingBudgetMetadata;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceFileListingBudgetMetadata",
      {field<&R::depth>("depth"), field<&R::max_entries>("maxEntries", Presence::Required),
       field<&R::returned_entries>("returnedEntries", Presence::Required),
       field<&R::payload_bytes>("payloadBytes", Presence::Required),
       field<&R::source_version>("sourceVersion", Presence::Required),
       field<&R::scan_state>("scanState", Presence::Required), field<&R::limit_hit>("limitHit", Presence::Required),
       field<&R::cache_state>("cacheState", Presence::Required), field<&R::requested_path>("requestedPath"),
       field<&R::partial>("partial", Presence::Required), field<&R::page_cursor>("pageCursor")});
  return schema;
}

// Names mix both styles: the lists and scan fields use underscores, the version and the reports
// camelCase. The version hash writes its own key names, so a name changed here does not alter
// `source_version`.
const RecordSchema& RecordTraits<WorkspaceFilesResponse>::schema() {
  using R = WorkspaceFilesResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceFilesResponse",
      {field<&R::files>("files", Presence::Required), field<&R::directories>("directories", Presence::Required),
       field<&R::gitignored_files>("gitignored_files"), field<&R::gitignored_directories>("gitignored_directories"),
       field<&R::scan_state>("scan_state"), field<&R::limit_hit>("limit_hit"),
       field<&R::directory_entries>("directory_entries"),
       field<&R::listing_budget>("listingBudget", Presence::Default, Emit::SkipNone),
       field<&R::source_version>("sourceVersion", Presence::Default, Emit::SkipNone),
       field<&R::payload_budget>("payloadBudget", Presence::Default, Emit::SkipNone)});
  return schema;
}

}  // namespace tolvex::types
