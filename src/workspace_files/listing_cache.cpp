// The process-wide cache of file-tree listings and the metadata signatures
// that decide whether a kept listing still describes the disk.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/path_place.h"
#include "core/unicode.h"
#include "workspace_files/files.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

namespace {

constexpr std::string_view kSignatureKind = "workspace-filetree";

std::string_view mode_text(WorkspaceListingCacheMode mode) {
  return mode == WorkspaceListingCacheMode::Initial ? "Initial" : "DirectoryChildren";
}

// Joins the key's fields into one map key, split by the control character 0x1f. The "p" before a
// path keeps an absent path apart from an empty one: root /w with no path and max 500 gives "/w",
// an empty field, "500", "Initial", while an empty path puts "p" in the second field.
std::string key_identity(const WorkspaceListingCacheKey& key) {
  std::string out = key.root;
  out.push_back('\x1f');
  if (key.requested_path) out += "p" + *key.requested_path;
  out.push_back('\x1f');
  out += std::to_string(key.max_entries);
  out.push_back('\x1f');
  out += mode_text(key.mode);
  return out;
}

// A kept listing with the signature it was stored under. A caller may serve the listing only while
// a freshly computed signature equals this one.
struct Held {
  WorkspaceFilesResponse listing;
  backend_budget::ScanCacheKeySignature signature;
};

// A bounded map with least-recently-used eviction. The mutex is held only to
// look up, store or remove; scans run outside it.
class ListingCache {
 public:
  // Returns a copy, so the caller can compare and change it after the lock is released, even if
  // another thread evicts the entry meanwhile. A hit also moves the entry to the front of the
  // order, which makes it the last to be evicted.
  std::optional<Held> find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    // Splicing relinks the node without copying it, so the iterator kept in index_ stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Replaces an entry in place when the id is known, so the size grows only for new ids. Two
  // threads that scanned the same folder at once both store, and the later one wins.
  void store(const std::string& id, Held held) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    if (it != index_.end()) {
      it->second->second = std::move(held);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.emplace_front(id, std::move(held));
    index_.emplace(id, order_.begin());
    while (order_.size() > kListingCacheCapacity) {
      // The index entry goes first, because its key is read from the list node that pop_back
      // destroys.
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

  void remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    if (it == index_.end()) return;
    order_.erase(it->second);
    index_.erase(it);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    index_.clear();
    order_.clear();
  }

 private:
  using Order = std::list<std::pair<std::string, Held>>;
  // Guards order_ and index_ together: each id in the index points at exactly one list node, front
  // most recently used, and every method changes both under this lock.
  std::mutex mutex_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> index_;
};

// Built on first use and shared by all callers in the process; the language makes that first
// construction thread-safe.
ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

// Resolves links and dots, so different spellings of one root share a cache entry. If the root
// can't be resolved, the text given is used instead of failing.
std::string root_text_of(const std::filesystem::path& root) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(root, ec);
  return unicode::to_valid_utf8((ec ? root : canonical).string());
}

}  // namespace

// For the children of src with a limit of 500 this gives
// "mode=DirectoryChildren;path=src;max=500;schema=workspace-files-v1". An absent path and an empty
// one read the same here; the mode tells the two kinds of listing apart.
std::string workspace_listing_key_text(WorkspaceListingCacheMode mode, const std::optional<std::string>& requested_path,
                                       std::uint64_t max_entries) {
  std::string out = "mode=";
  out += mode_text(mode);
  out += ";path=";
  out += requested_path.value_or("");
  out += ";max=" + std::to_string(max_entries) + ";schema=workspace-files-v1";
  return out;
}

backend_budget::ScanCacheKeySignature workspace_listing_cache_signature(
    const std::string& root, WorkspaceListingCacheMode mode, const std::optional<std::string>& requested_path,
    std::uint64_t max_entries, const std::string& source_signature) {
  std::string key = workspace_listing_key_text(mode, requested_path, max_entries);
  return backend_budget::ScanCacheKeySignature::make(root + "\n" + std::string(kSignatureKind) + "\n" + key,
                                                     std::string(kSignatureKind), source_signature, key);
}

// Describes a path by size and modification time without reading it. With label "root", 40 bytes
// and a time of 12 s plus 345678901 ns, the result is "root:present:40:12345". A path that can't
// be examined gives "root:missing", so creating or deleting it changes the text too.
std::string workspace_metadata_signature_part(std::string_view label, const std::filesystem::path& path) {
  std::string out(label);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return out + ":missing";
  std::int64_t ms = 0;
  // Times before 1970 stay at 0, so the number is never negative.
  if (st.st_mtim.tv_sec >= 0) ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  out += ":present:" + std::to_string(static_cast<std::uint64_t>(st.st_size)) + ":" + std::to_string(ms);
  return out;
}

// Covers the ignore files that can affect the requested folder: the root's two, then one for each
// folder on the way down. For "src/app" the labels end in root, exclude, src and src/app. A
// missing file still adds a part, so one that appears later is noticed.
std::vector<std::string> workspace_gitignore_signature_parts(const std::filesystem::path& root,
                                                             const std::optional<std::string>& requested_path) {
  std::vector<std::string> parts{workspace_metadata_signature_part("gitignore:root", root / ".gitignore"),
                                 workspace_metadata_signature_part("gitignore:exclude", root / ".git/info/exclude")};
  if (!requested_path) return parts;
  std::string prefix;
  std::string_view rest = *requested_path;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Doubled or trailing slashes yield empty pieces, which add no part.
    if (piece.empty()) continue;
    if (!prefix.empty()) prefix.push_back('/');
    prefix.append(piece);
    std::string label = "gitignore:" + prefix;
    std::replace(label.begin(), label.end(), '\\', '/');
    parts.push_back(workspace_metadata_signature_part(label, root / prefix / ".gitignore"));
  }
  return parts;
}

// Sorting first makes the hash independent of the order in which parts were collected.
std::string source_signature_of_parts(std::vector<std::string> parts) {
  std::sort(parts.begin(), parts.end());
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined.push_back('|');
    joined += parts[i];
  }
  return crypto::sha256_hex(joined);
}

// Built from a listing's own folders and ignore files, so checking a kept listing costs one stat
// for each of them rather than a new scan. Adding or removing an entry changes its folder's
// modification time.
std::string workspace_initial_listing_source_signature(const std::filesystem::path& root,
                                                       const WorkspaceFilesResponse& response) {
  std::vector<std::string> parts{
      "strategy=initial-directory-metadata-v2",
      std::string("scan-state=") + (response.scan_state == WorkspaceScanState::Partial ? "Partial" : "Complete"),
      std::string("limit-hit=") + (response.limit_hit ? "true" : "false"),
      workspace_metadata_signature_part("root", root)};
  for (const auto& dir : response.directories) parts.push_back(workspace_metadata_signature_part("dir:" + dir, root / dir));
  // Editing a file in place leaves its folder's time alone, so ignore files need parts of their
  // own.
  for (const auto& file : response.files)
    if (file == ".gitignore" || file.ends_with("/.gitignore"))
      parts.push_back(workspace_metadata_signature_part("gitignore:file:" + file, root / file));
  for (auto& part : workspace_gitignore_signature_parts(root, std::nullopt)) parts.push_back(std::move(part));
  return source_signature_of_parts(std::move(parts));
}

// Only the folder itself and the ignore files above and in it count; changes deeper down leave
// this listing valid.
std::string workspace_directory_source_signature(const std::filesystem::path& directory,
                                                 const std::string& requested_path, const std::filesystem::path& root) {
  std::vector<std::string> parts{"strategy=directory-metadata-v2",
                                 workspace_metadata_signature_part("directory", directory)};
  for (auto& part : workspace_gitignore_signature_parts(root, requested_path)) parts.push_back(std::move(part));
  return source_signature_of_parts(std::move(parts));
}

WorkspaceFilesResponse list_workspace_files_inner_with_refresh(const std::filesystem::path& root,
                                                               std::uint64_t max_entries, bool force_refresh) {
  std::string root_text = root_text_of(root);
  std::filesystem::path resolved(root_text);
  WorkspaceListingCacheKey key{root_text, std::nullopt, max_entries, WorkspaceListingCacheMode::Initial};
  std::string id = key_identity(key);
  auto& cache = listing_cache();
  // Removing the entry first makes the lookup below find nothing, so a forced refresh scans again
  // and reports Miss, not Invalidated.
  if (force_refresh) cache.remove(id);
  auto signature_of = [&](const std::string& source) {
    return workspace_listing_cache_signature(root_text, WorkspaceListingCacheMode::Initial, std::nullopt, max_entries,
                                             source);
  };
  auto held = cache.find(id);
  if (held) {
    // The signature is recomputed from the kept listing against the disk as it is now.
    auto now = signature_of(workspace_initial_listing_source_signature(resolved, held->listing));
    if (now == held->signature) {
      set_cache_state(held->listing, backend_budget::ScanCacheState::Hit);
      return std::move(held->listing);
    }
  }
  InitialScan scan = scan_workspace_files(resolved, ScanLimits{.max_entries = max_entries});
  // Stored before the state is set, as the state describes this one call and is set again on each
  // return.
  cache.store(id, Held{scan.response, signature_of(scan.source_signature)});
  set_cache_state(scan.response,
                  held ? backend_budget::ScanCacheState::Invalidated : backend_budget::ScanCacheState::Miss);
  return std::move(scan.response);
}

Result<WorkspaceFilesResponse> list_workspace_directory_children_inner_with_refresh(const std::filesystem::path& root,
                                                                                    std::string_view path,
                                                                                    std::uint64_t max_entries,
                                                                                    bool force_refresh) {
  std::string requested;
  // An empty path means the root itself and skips the normaliser, which has an error for empty
  // input.
  if (!path.empty())
    requested = TRY(normalize_workspace_relative_path(path, "Directory path cannot be empty.", "Invalid directory path."));
  std::error_code ec;
  auto canonical_root = std::filesystem::canonical(root, ec);
  if (ec) return Err("Failed to resolve workspace root: " + core::os_error_text(ec));
  auto directory = std::filesystem::canonical(canonical_root / normalized_relative_to_pathbuf(requested), ec);
  if (ec) return Err("Failed to resolve directory path: " + core::os_error_text(ec));
  // Checked after links are resolved, since a link inside the workspace may lead out of it or into
  // .git.
  TRY(require_inside(canonical_root, directory, "Invalid directory path.", "Cannot access .git directory."));
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) return Err("Failed to read directory metadata: " + std::string(core::last_os_error()));
  if (!S_ISDIR(st.st_mode)) return Err("Path is not a directory.");
  // Listed through the folder opened along the checked path, taking no link:
  // one swapped for a link to `.git` or out of the workspace since the check
  // is refused, not listed.
  auto opened = core::open_resolved(canonical_root, directory, O_RDONLY | O_DIRECTORY);
  // Only a link met on the way is refused here; after other open failures -1 is passed on in place
  // of a descriptor.
  if (!opened && opened.error().os_errno() == ELOOP) return Err("Invalid directory path.");

  std::string root_text = unicode::to_valid_utf8(canonical_root.string());
  WorkspaceListingCacheKey key{root_text, requested, max_entries, WorkspaceListingCacheMode::DirectoryChildren};
  std::string id = key_identity(key);
  auto& cache = listing_cache();
  if (force_refresh) cache.remove(id);
  // Taken before the folder is listed. A change made during listing then leaves the entry with the
  // older signature, so the next call sees a mismatch and lists again.
  auto signature = workspace_listing_cache_signature(
      root_text, WorkspaceListingCacheMode::DirectoryChildren, requested, max_entries,
      workspace_directory_source_signature(directory, requested, canonical_root));
  auto held = cache.find(id);
  if (held && held->signature == signature) {
    set_cache_state(held->listing, backend_budget::ScanCacheState::Hit);
    return std::move(held->listing);
  }
  auto listing =
      list_workspace_directory_children_uncached(canonical_root, opened ? opened->get() : -1, requested, max_entries);
  cache.store(id, Held{listing, signature});
  set_cache_state(listing, held ? backend_budget::ScanCacheState::Invalidated : backend_budget::ScanCacheState::Miss);
  return listing;
}

void clear_workspace_listing_cache() { listing_cache().clear(); }

}  // namespace tolvex::workspace_files
