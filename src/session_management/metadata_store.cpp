/*
 * Keeps one JSON metadata file per workspace and defines the keys under which a session's data is
 * stored in it. Reads go straight to the file without a lock; changes go through a single function
 * that locks, reads, applies a callback and writes the file back. The key functions exist because
 * a session can be named in several forms, so code that stores or erases an entry has to cover
 * them all.
 */
#include "session_management/metadata_store.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "storage/json_store.h"
#include "types/json_io.h"

namespace tolvex::session_management {

namespace fs = std::filesystem;

namespace {

// "codex" is missing from the first list because a session id without a known prefix is taken as
// Codex; stable keys do spell it out, so the second list has it.
constexpr std::array<std::string_view, 4> kPrefixedEngines{"claude", "gemini", "opencode", "shared"};
constexpr std::array<std::string_view, 5> kEngineNames{"codex", "claude", "gemini", "opencode", "shared"};

// The id becomes a file name, so it must stay one path segment: separators or ".." could lead out
// of the metadata directory. "a..b" is a plain name and passes.
bool is_plain_segment(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find('/') == std::string_view::npos && id.find('\\') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// std::unique removes equal neighbours, so the keys must be sorted first.
void sort_unique(std::vector<std::string>& keys) {
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// A missing file is a success holding none, which callers can tell apart from an empty file and
// from a failed read.
Result<std::optional<std::string>> read_metadata_bytes(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::optional<std::string>();
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return Err("failed to read " + path.string() + ": " + bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

// Without a file the result is a default record, so a workspace's first change starts from there.
Result<WorkspaceSessionCatalogMetadata> parse_metadata(const fs::path& path, const std::optional<std::string>& bytes) {
  if (!bytes) return WorkspaceSessionCatalogMetadata{};
  auto record = types::record_from_json_text<WorkspaceSessionCatalogMetadata>(*bytes);
  if (!record) return Err("failed to parse " + path.string() + ": " + record.error());
  return std::move(*record);
}

// A file that does not parse stays where it is (changes keep failing until
// someone repairs it); a copy is kept beside it so a later repair by hand or a
// removal loses nothing. One copy per distinct content.
void keep_copy_of_unparsable(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  const std::string prefix = path.filename().string() + ".corrupt-";
  // With the error code overload, a directory that cannot be opened gives an empty loop rather
  // than an exception, and the copy is still tried.
  for (const auto& sibling : fs::directory_iterator(path.parent_path(), ec)) {
    if (!sibling.path().filename().string().starts_with(prefix)) continue;
    auto other = core::read_file_bytes(sibling.path());
    if (other && *other == bytes) return;
  }
  fs::path copy = path;
  // Appends to the file name without a separator, giving for example
  // "w1.json.corrupt-1700000000000", which begins with the prefix searched for above.
  copy += ".corrupt-" + std::to_string(now_millis());
  // A failed copy is logged and not returned; the caller reports the parse error in both cases.
  if (auto written = core::write_string_atomically(copy, bytes); !written)
    log::warn("[session_management] could not keep a copy of {}: {}", path.string(), written.error());
  else
    log::warn("[session_management] {} does not parse; a copy is kept as {}", path.string(), copy.string());
}

}  // namespace

// "/data/workspaces.json" and "w1" give "/data/session-management/workspaces/w1.json". A bare
// "workspaces.json" has no parent directory and is an error.
Result<fs::path> catalog_metadata_path(const fs::path& storage_path, std::string_view workspace_id) {
  if (!storage_path.has_parent_path()) return Err("storage path has no parent: " + storage_path.string());
  if (!is_plain_segment(workspace_id)) return Err("invalid workspace_id");
  return storage_path.parent_path() / "session-management" / "workspaces" / (std::string(workspace_id) + ".json");
}

// Takes no lock, so the record may be out of date once returned. Do not change it and write it
// back; use change_catalog_metadata for that.
Result<WorkspaceSessionCatalogMetadata> read_catalog_metadata(const fs::path& storage_path,
                                                              std::string_view workspace_id) {
  auto path = TRY(catalog_metadata_path(storage_path, workspace_id));
  auto bytes = TRY(read_metadata_bytes(path));
  return parse_metadata(path, bytes);
}

// The caller must already hold the storage lock of this path, as change_catalog_metadata does.
Status write_catalog_metadata_unlocked(const fs::path& path, const WorkspaceSessionCatalogMetadata& record) {
  return core::write_string_atomically(path, types::to_file_form(record));
}

// Reading, changing and writing happen under one lock, so two changes at the same time cannot
// overwrite each other's result. The callback runs with the lock held and should stay short.
Status change_catalog_metadata(const fs::path& storage_path, std::string_view workspace_id,
                               const std::function<Status(WorkspaceSessionCatalogMetadata&)>& change) {
  auto path = TRY(catalog_metadata_path(storage_path, workspace_id));
  std::error_code ec;
  // A workspace's first change may find no directory yet, so it is made before the lock and the
  // write need it.
  fs::create_directories(path.parent_path(), ec);
  return storage::with_storage_lock(path, [&]() -> Status {
    auto bytes = TRY(read_metadata_bytes(path));
    auto record = parse_metadata(path, bytes);
    if (!record) {
      // The bytes are present here, because parsing does not fail when there is no file.
      keep_copy_of_unparsable(path, *bytes);
      return Err(std::move(record).error());
    }
    // An error from the callback returns before the write, so the file stays as it was even if the
    // record in memory was partly changed.
    TRY(change(*record));
    return write_catalog_metadata_unlocked(path, *record);
  });
}

Result<std::map<std::string, CodexProviderBinding>> read_codex_provider_bindings(const fs::path& storage_path,
                                                                                  std::string_view workspace_id) {
  return TRY(read_catalog_metadata(storage_path, workspace_id)).codex_provider_binding_by_session_id;
}

Result<std::map<std::string, std::string>> read_workspace_session_folder_assignments(const fs::path& storage_path,
                                                                                     std::string_view workspace_id) {
  return TRY(read_catalog_metadata(storage_path, workspace_id)).folder_id_by_session_id;
}

// "claude:abc" gives "claude" and "abc", and "claude:" gives "claude" with an empty id. The colon
// must follow the engine name directly, so "claudex" is a Codex id.
CatalogIdentity parse_catalog_identity(std::string_view session_id) {
  for (auto engine : kPrefixedEngines) {
    if (session_id.size() > engine.size() && session_id.starts_with(engine) && session_id[engine.size()] == ':')
      return {engine, session_id.substr(engine.size() + 1)};
    if (session_id.size() == engine.size() + 1 && session_id.starts_with(engine) && session_id.back() == ':')
      return {engine, {}};
  }
  return {"codex", session_id};
}

// Expects engine, workspace and session id split at the first two colons; later colons belong to
// the id. "codex:w1:abc" is stable, "claude:abc" and "codex: :abc" are not.
bool is_stable_catalog_metadata_key(std::string_view key) {
  auto first = key.find(':');
  if (first == std::string_view::npos) return false;
  auto second = key.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  auto engine = key.substr(0, first);
  if (std::ranges::find(kEngineNames, engine) == kEngineNames.end()) return false;
  return !unicode::trim(key.substr(first + 1, second - first - 1)).empty() &&
         !unicode::trim(key.substr(second + 1)).empty();
}

std::string metadata_stable_key_for_session_id(std::string_view workspace_id, std::string_view session_id) {
  // A key that is already stable keeps the workspace written in it; workspace_id is not consulted.
  // Otherwise "abc" in "w1" becomes "codex:w1:abc".
  if (is_stable_catalog_metadata_key(session_id)) return std::string(unicode::trim(session_id));
  auto identity = parse_catalog_identity(session_id);
  std::string key(identity.engine);
  key += ':';
  key += workspace_id;
  key += ':';
  key += identity.raw_id;
  return key;
}

std::vector<std::string> folder_assignment_keys_for_session(std::string_view session_id, std::string_view engine) {
  std::string id(unicode::trim(session_id));
  if (id.empty()) return {};
  std::vector<std::string> keys{id};
  // Codex ids occur with and without the prefix, so both forms are returned; other engines have
  // the one form. A bare "codex:" adds no second key, which would be empty.
  if (ascii_lower(unicode::trim(engine)) == "codex") {
    constexpr std::string_view kPrefix = "codex:";
    if (id.starts_with(kPrefix)) {
      if (id.size() > kPrefix.size()) keys.push_back(id.substr(kPrefix.size()));
    } else {
      keys.push_back(std::string(kPrefix) + id);
    }
  }
  sort_unique(keys);
  return keys;
}

// For "abc" of Codex in "w1" this gives "abc", "codex:abc" and "codex:w1:abc". Sorting also drops
// the repeat that arises when the id passed in is itself a stable key.
std::vector<std::string> catalog_metadata_lookup_keys_for_session(std::string_view workspace_id,
                                                                  std::string_view session_id,
                                                                  std::string_view engine) {
  std::vector<std::string> keys{metadata_stable_key_for_session_id(workspace_id, session_id)};
  for (auto& key : folder_assignment_keys_for_session(session_id, engine)) keys.push_back(std::move(key));
  sort_unique(keys);
  return keys;
}

void remove_folder_assignment_for_session(WorkspaceSessionCatalogMetadata& record, std::string_view workspace_id,
                                          std::string_view session_id, std::string_view engine) {
  // An assignment may sit under one of several forms, so they are all erased; a key that is not
  // there is no error.
  for (const auto& key : catalog_metadata_lookup_keys_for_session(workspace_id, session_id, engine))
    record.folder_id_by_session_id.erase(key);
}

std::int64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// A blank id is a success with nothing done. The engine prefix is added if the id lacks it, so the
// keys match those used when the data was stored.
Status forget_session_metadata(const fs::path& storage_path, std::string_view workspace_id, std::string_view engine,
                               std::string_view session_id) {
  std::string id(unicode::trim(session_id));
  if (id.empty()) return {};
  std::string engine_name = ascii_lower(unicode::trim(engine));
  if (engine_name != "codex" && parse_catalog_identity(id).engine != engine_name) id = engine_name + ":" + id;
  auto path = TRY(catalog_metadata_path(storage_path, workspace_id));
  std::error_code ec;
  // Without this check, the change below would write a new file for a workspace that has no
  // metadata.
  if (!fs::exists(path, ec)) return {};
  auto keys = catalog_metadata_lookup_keys_for_session(workspace_id, id, engine_name);
  return change_catalog_metadata(storage_path, workspace_id, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
    for (const auto& key : keys) {
      m.archived_at_by_session_id.erase(key);
      m.folder_id_by_session_id.erase(key);
      m.auto_session_by_session_id.erase(key);
    }
    return {};
  });
}

}  // namespace tolvex::session_management
