/*
 * Keeps shared sessions on disk and answers questions about them. The path helpers turn a
 * workspace id and a session id into the places of meta.json and log.jsonl, and the reading and
 * writing functions go through them. A write takes the lock file beside its target first, while
 * reads take none and rely on meta.json being replaced whole. Text read from meta.json passes
 * through parse_meta, and what is written to it through normalize_meta, so unsupported engines
 * drop out in both directions. The log only grows, and loading searches it backwards for the
 * newest usable snapshot.
 */
#include "shared_sessions/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/crypto.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::shared_sessions {

namespace fs = std::filesystem;

namespace {

// Shared by the locks of meta.json and log.jsonl. With a 25 ms poll and the 5 s wait, a blocked
// writer looks about 200 times before it gives up.
constexpr storage::LockFileScheme kStoreLockScheme{
    .wait = &kSharedStoreLockWait,
    .poll = std::chrono::milliseconds(25),
    .write_pid = true,
    .timeout_message = "Timed out waiting for shared session file lock: {}",
};

// Counted in Unicode scalars, not bytes, and without the "..." that is added to a cut title.
constexpr std::size_t kTitleScalars = 32;

// Explicit ASCII ranges do not depend on the locale, and they reject the bytes of multibyte
// characters. Leaving out '/' and '.' keeps an accepted id to a single path component.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A string member of an object item, or none.
const std::string* member_string(const nlohmann::json& item, const char* key) {
  if (!item.is_object()) return nullptr;
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return nullptr;
  // Points into the item's own string without a copy, so it holds only while the item lives
  // unchanged.
  return &it->get_ref<const std::string&>();
}

// Every key must name an engine; the reading's own message otherwise.
Status check_binding_keys(const SharedSessionMeta& meta) {
  // The key is wrapped as a JSON string so that the ordinary EngineType reader judges it and
  // supplies the error.
  for (const auto& [key, binding] : meta.bindings_by_engine)
    TRY(types::record_from_json_value<EngineType>(nlohmann::json(key)));
  return {};
}

// The key check has to come before normalize_meta, which erases unknown keys silently. In the
// other order a meta with a misspelt engine would load with that binding gone, and the next update
// would write the loss to disk.
Result<SharedSessionMeta> parse_meta(std::string_view text) {
  auto meta = TRY(types::record_from_json_text<SharedSessionMeta>(text));
  TRY(check_binding_keys(meta));
  normalize_meta(meta);
  return meta;
}

// The caller must already hold the lock of this path. The meta is taken by value, so normalizing
// changes the written copy and not the caller's.
Status write_meta_unlocked(const fs::path& path, SharedSessionMeta meta) {
  normalize_meta(meta);
  return core::replace_file_atomically(path, types::to_file_form(meta), {.create_parent = true});
}

// The log read backwards: blocks from the end, whole lines out of them, the
// first that parses wins. Holds at most one line and one block.
Result<std::optional<SharedSessionSnapshotEntry>> last_snapshot(const fs::path& path) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A session without a log simply has no snapshot yet, which is not an error.
    if (errno == ENOENT) return std::optional<SharedSessionSnapshotEntry>();
    return Err(core::last_os_error());
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return Err(core::last_os_error());
  constexpr off_t kBlock = 64 * 1024;
  // The size is taken once, so entries appended during the search are not seen.
  off_t pos = st.st_size;
  std::string tail;  // bytes after pos not yet split into a whole line
  // Gives none for a blank, torn or otherwise unparsable line, which sends the search on to the
  // line before it instead of failing the load.
  auto try_line = [](std::string_view line) -> std::optional<SharedSessionSnapshotEntry> {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (unicode::trim(line).empty()) return std::nullopt;
    auto entry = types::record_from_json_text<SharedSessionSnapshotEntry>(line);
    if (!entry) return std::nullopt;
    return std::move(*entry);
  };
  while (true) {
    for (auto nl = tail.rfind('\n'); nl != std::string::npos; nl = tail.rfind('\n')) {
      if (auto entry = try_line(std::string_view(tail).substr(nl + 1))) return entry;
      // Drops the rejected line together with its newline. For "A\nB\n" the empty piece after the
      // last newline goes first, leaving "A\nB", and then B is tried.
      tail.resize(nl);
    }
    // At the start of the file the remaining bytes are the first line, which has no newline before
    // it.
    if (pos == 0) return try_line(tail);
    // A log of 150000 bytes is read as 84464 to 150000, then 18928 to 84464, then 0 to 18928,
    // stopping as soon as a line parses.
    off_t start = std::max<off_t>(0, pos - kBlock);
    std::string block(static_cast<std::size_t>(pos - start), '\0');
    std::size_t got = 0;
    // pread may return fewer bytes than asked for, or be interrupted, so the block is filled in a
    // loop at explicit offsets.
    while (got < block.size()) {
      ssize_t n = ::pread(fd.get(), block.data() + got, block.size() - got, start + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Err(core::last_os_error());
      // The file became shorter after fstat. The resize below then keeps the unread zero bytes out
      // of the tail.
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    block.resize(got);
    // The block lies before the tail in the file, so it goes in front. A line cut by the block
    // border, or a character cut in two, is whole again before it is parsed.
    tail.insert(0, block);
    pos = start;
  }
}

}  // namespace

// The pointer leads into this meta's map. It stays good when other bindings are added, but not
// after its own entry is erased, as normalize_meta may do, and it never refers to a copy of the
// meta.
SharedEngineBinding* SharedSessionMeta::binding(EngineType engine) {
  auto it = bindings_by_engine.find(std::string(engine::engine_wire_name(engine)));
  return it == bindings_by_engine.end() ? nullptr : &it->second;
}

const SharedEngineBinding* SharedSessionMeta::binding(EngineType engine) const {
  auto it = bindings_by_engine.find(std::string(engine::engine_wire_name(engine)));
  return it == bindings_by_engine.end() ? nullptr : &it->second;
}

// Clamping matters because a negative time cast to unsigned would become a huge number and sort
// first in the listing.
std::uint64_t now_millis(const core::Clock& clock) {
  auto ms = clock.now_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// " shared: ab-1 " gives "ab-1", while "shared:a/b" and a bare "ab-1" fail. The result is the
// plain id that the path helpers take, and shared_thread_id puts the prefix back.
Result<std::string> parse_shared_session_id(std::string_view thread_id) {
  auto invalid = [&] { return Err("Invalid shared session thread id: " + std::string(thread_id)); };
  auto trimmed = unicode::trim(thread_id);
  if (!trimmed.starts_with(kSharedThreadPrefix)) return invalid();
  auto id = unicode::trim(trimmed.substr(kSharedThreadPrefix.size()));
  if (id.empty() || id == "." || id == ".." || !std::all_of(id.begin(), id.end(), is_id_char)) return invalid();
  return std::string(id);
}

std::string shared_thread_id(std::string_view session_id) {
  return std::string(kSharedThreadPrefix) + std::string(session_id);
}

// Joins the id as given, with no check of its own. The character rule for session ids is kept by
// parse_shared_session_id, not by these path helpers.
Result<fs::path> workspace_shared_sessions_dir(std::string_view workspace_id) {
  return TRY(app_paths::app_home_dir()) / "shared-sessions" / std::string(workspace_id);
}

Result<fs::path> shared_session_dir(std::string_view workspace_id, std::string_view session_id) {
  return TRY(workspace_shared_sessions_dir(workspace_id)) / std::string(session_id);
}

Result<fs::path> shared_session_meta_path(std::string_view workspace_id, std::string_view session_id) {
  return TRY(shared_session_dir(workspace_id, session_id)) / "meta.json";
}

Result<fs::path> shared_session_log_path(std::string_view workspace_id, std::string_view session_id) {
  return TRY(shared_session_dir(workspace_id, session_id)) / "log.jsonl";
}

// The lock belongs to the path, so meta.json and log.jsonl of one session have separate locks: a
// log append does not wait for a meta update.
Result<storage::LockFile> acquire_shared_store_lock(const fs::path& path) {
  return storage::LockFile::acquire(storage::lock_path_appending(path), kStoreLockScheme);
}

void normalize_meta(SharedSessionMeta& meta) {
  for (auto it = meta.bindings_by_engine.begin(); it != meta.bindings_by_engine.end();) {
    auto engine = engine::engine_from_wire_name(it->first);
    if (!engine || !is_supported_engine(*engine)) {
      // erase returns the next entry, so the loop must not advance again on this branch.
      it = meta.bindings_by_engine.erase(it);
      continue;
    }
    // The map key wins over the engine stored inside the binding: an entry under Codex's key that
    // says Claude becomes Codex.
    it->second.engine = *engine;
    ++it;
  }
  if (!is_supported_engine(meta.selected_engine)) meta.selected_engine = EngineType::Claude;
}

Result<SharedSessionMeta> read_shared_session_meta(std::string_view workspace_id, std::string_view session_id) {
  auto path = TRY(shared_session_meta_path(workspace_id, session_id));
  return parse_meta(TRY(core::read_file_bytes(path)));
}

// Replaces the whole record without reading the old one, so changes made since the caller's read
// are lost. A change to an existing session belongs in update_shared_session_meta.
Status write_shared_session_meta(const SharedSessionMeta& meta) {
  auto path = TRY(shared_session_meta_path(meta.workspace_id, meta.id));
  auto lock = TRY(acquire_shared_store_lock(path));
  return write_meta_unlocked(path, meta);
}

Result<SharedSessionMeta> update_shared_session_meta(std::string_view workspace_id, std::string_view session_id,
                                                     const std::function<Status(SharedSessionMeta&)>& change) {
  auto path = TRY(shared_session_meta_path(workspace_id, session_id));
  // Taken before the read and kept in a local until after the write, so no other writer that uses
  // this lock can slip in between. The change also runs under it, and must not call a function
  // that locks the same meta.json, which would wait for this very lock.
  auto lock = TRY(acquire_shared_store_lock(path));
  auto meta = TRY(parse_meta(TRY(core::read_file_bytes(path))));
  TRY(change(meta));
  TRY(write_meta_unlocked(path, meta));
  // write_meta_unlocked normalized its own copy, so this one is normalized too, to return what the
  // file holds.
  normalize_meta(meta);
  return meta;
}

Status append_shared_session_log_entry(std::string_view workspace_id, std::string_view session_id,
                                       const SharedSessionSnapshotEntry& entry) {
  auto path = TRY(shared_session_log_path(workspace_id, session_id));
  auto lock = TRY(acquire_shared_store_lock(path));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Err(core::os_error_text(ec));
  // The closing newline is what last_snapshot splits on.
  return core::append_to_file(path, types::to_answer_form(entry) + "\n");
}

// The meta must be readable, while a missing log leaves the snapshot empty. The two files are read
// one after the other without a lock, so a writer in between can make them differ by a turn.
Result<MetaAndSnapshot> load_meta_and_snapshot(std::string_view workspace_id, std::string_view session_id) {
  MetaAndSnapshot out{.meta = TRY(read_shared_session_meta(workspace_id, session_id))};
  auto path = TRY(shared_session_log_path(workspace_id, session_id));
  out.snapshot = TRY(last_snapshot(path));
  return out;
}

SharedSessionSummary summary_of(const SharedSessionMeta& meta) {
  SharedSessionSummary row{.engine_source = meta.selected_engine,
                           .id = meta.id,
                           .selected_engine = meta.selected_engine,
                           .selected_engine_label = std::string(engine::engine_product_name(meta.selected_engine)),
                           .thread_id = shared_thread_id(meta.id),
                           .title = meta.title,
                           .updated_at = meta.updated_at};
  // The ids come in the map's key order, by engine wire name, and include pending placeholders.
  for (const auto& [key, binding] : meta.bindings_by_engine) row.native_thread_ids.push_back(binding.native_thread_id);
  return row;
}

Result<std::vector<SharedSessionSummary>> list_workspace_shared_sessions(std::string_view workspace_id) {
  auto dir = TRY(workspace_shared_sessions_dir(workspace_id));
  std::error_code ec;
  // A workspace that has no folder yet gives an empty list.
  if (!fs::exists(fs::symlink_status(dir, ec))) return std::vector<SharedSessionSummary>{};
  std::vector<SharedSessionSummary> rows;
  fs::directory_iterator it(dir, ec);
  if (ec) return Err(core::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Err(core::os_error_text(ec));
    // The link itself is examined, not its target, so a symbolic link to a folder is skipped just
    // like a plain file.
    auto status = it->symlink_status(ec);
    if (ec) return Err(core::os_error_text(ec));
    if (!fs::is_directory(status)) continue;
    auto name = unicode::to_valid_utf8(it->path().filename().string());
    auto meta = read_shared_session_meta(workspace_id, name);
    if (!meta) continue;
    rows.push_back(summary_of(*meta));
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so the error
  // has to be looked for here too.
  if (ec) return Err(core::os_error_text(ec));
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  return rows;
}

// Kind and role must match exactly. An item with role "User" is not counted here, although
// extract_first_user_title accepts it.
std::uint64_t count_user_turns(const std::vector<nlohmann::json>& items) {
  std::uint64_t count = 0;
  for (const auto& item : items) {
    auto* kind = member_string(item, "kind");
    auto* role = member_string(item, "role");
    if (kind && role && *kind == "message" && *role == "user") ++count;
  }
  return count;
}

// Takes the first user item that has usable text, whatever its kind, and skips blank ones. "Fix
// the build\r\nthanks" gives "Fix the build". A first line of 32 scalars stays whole, and one of
// 40 becomes its first 32 and "...".
std::optional<std::string> extract_first_user_title(const std::vector<nlohmann::json>& items) {
  for (const auto& item : items) {
    auto* role = member_string(item, "role");
    if (!role) continue;
    auto trimmed_role = unicode::trim(*role);
    if (trimmed_role.empty() || unicode::to_lower(trimmed_role) != "user") continue;
    auto* text = member_string(item, "text");
    if (!text) continue;
    auto body = unicode::trim(*text);
    if (body.empty()) continue;
    auto line = body.substr(0, body.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = unicode::trim(line);
    if (line.empty()) continue;
    if (unicode::scalar_count(line) <= kTitleScalars) return std::string(line);
    return std::string(unicode::truncate_scalars(line, kTitleScalars)) + "...";
  }
  return std::nullopt;
}

// For Codex and the seed "abc" this gives "codex-pending-shared-abc". The prefixes are the ones
// binding_uses_established_native_thread tests for, so the two must change together.
std::string engine_binding_thread_id(EngineType engine, std::string_view seed) {
  return std::string(engine == EngineType::Codex ? kCodexPendingPrefix : kClaudePendingPrefix) + std::string(seed);
}

Result<std::string> validate_shared_native_thread_id(std::string_view id) {
  auto trimmed = unicode::trim(id);
  if (trimmed.empty()) return Err("Shared session native thread id cannot be empty");
  return std::string(trimmed);
}

// Tells a real native thread from a placeholder. For Codex any nonblank id without the pending
// prefix counts. Claude's must also contain a colon, so "42" is established for Codex but not for
// Claude.
bool binding_uses_established_native_thread(EngineType engine, std::string_view id) {
  auto trimmed = unicode::trim(id);
  if (trimmed.empty()) return false;
  switch (engine) {
    case EngineType::Codex:
      return !trimmed.starts_with(kCodexPendingPrefix);
    case EngineType::Claude:
      return !trimmed.starts_with(kClaudePendingPrefix) && trimmed.find(':') != std::string_view::npos;
    case EngineType::Gemini:
    case EngineType::OpenCode:
      return false;
  }
  return false;
}


// The one place that decides which engines take part; normalize_meta and check_supported_engine
// both follow it.
bool is_supported_engine(EngineType engine) { return engine == EngineType::Claude || engine == EngineType::Codex; }

Status check_supported_engine(EngineType engine) {
  if (is_supported_engine(engine)) return {};
  return Err("Unsupported shared session engine: " + std::string(engine::engine_wire_name(engine)));
}

}  // namespace tolvex::shared_sessions

namespace tolvex::types {

// The quoted names are the keys inside meta.json, so renaming one breaks the match with files
// already on disk. The static schema is built once, on first use, and the returned reference stays
// valid.
const RecordSchema& RecordTraits<tolvex::shared_sessions::SharedEngineBinding>::schema() {
  using R = tolvex::shared_sessions::SharedEngineBinding;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedEngineBinding", {field<&R::engine>("engine", Presence::Required),
                              field<&R::native_thread_id>("nativeThreadId", Presence::Required),
                              field<&R::created_at>("createdAt", Presence::Required),
                              field<&R::last_used_at>("lastUsedAt", Presence::Required),
                              field<&R::last_synced_turn_seq>("lastSyncedTurnSeq", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<tolvex::shared_sessions::SharedSessionMeta>::schema() {
  using R = tolvex::shared_sessions::SharedSessionMeta;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedSessionMeta", {field<&R::id>("id", Presence::Required),
                            field<&R::workspace_id>("workspaceId", Presence::Required),
                            field<&R::title>("title", Presence::Required),
                            field<&R::created_at>("createdAt", Presence::Required),
                            field<&R::updated_at>("updatedAt", Presence::Required),
                            field<&R::selected_engine>("selectedEngine", Presence::Required),
                            field<&R::last_turn_seq>("lastTurnSeq", Presence::Required),
                            field<&R::bindings_by_engine>("bindingsByEngine", Presence::Required)});
  return schema;
}

// Lines already in the log carry these keys. After a rename they would no longer match, and
// last_snapshot passes over lines that do not parse without reporting them.
const RecordSchema& RecordTraits<tolvex::shared_sessions::SharedSessionSnapshotEntry>::schema() {
  using R = tolvex::shared_sessions::SharedSessionSnapshotEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedSessionSnapshotEntry", {field<&R::kind>("kind", Presence::Required),
                                     field<&R::created_at>("createdAt", Presence::Required),
                                     field<&R::selected_engine>("selectedEngine", Presence::Required),
                                     field<&R::last_turn_seq>("lastTurnSeq", Presence::Required),
                                     field<&R::items>("items", Presence::Required)});
  return schema;
}

// Summaries are built by summary_of from a meta and are not stored by this code, so these keys
// shape answers rather than files.
const RecordSchema& RecordTraits<tolvex::shared_sessions::SharedSessionSummary>::schema() {
  using R = tolvex::shared_sessions::SharedSessionSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedSessionSummary", {field<&R::engine_source>("engineSource"),
                               field<&R::id>("id"),
                               field<&R::native_thread_ids>("nativeThreadIds"),
                               field<&R::selected_engine>("selectedEngine"),
                               field<&R::selected_engine_label>("selectedEngineLabel"),
                               field<&R::thread_id>("threadId"),
                               field<&R::thread_kind>("threadKind"),
                               field<&R::title>("title"),
                               field<&R::updated_at>("updatedAt")});
  return schema;
}

}  // namespace tolvex::types
