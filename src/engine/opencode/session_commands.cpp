/*
 * Runs the opencode program for a workspace's session commands (list, stats, export, import,
 * share, delete) and turns its output into typed results. Operations that take a workspace id
 * first resolve it to a folder; those given a session id check it before it becomes an argument or
 * part of a file name. Listing can skip the program when the disk shows no store, and deletion
 * falls back to removing files and database rows when the program cannot do it. Import and delete
 * also advance a process-wide counter, which opencode_store_changes() exposes.
 */
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "core/env.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "engine/opencode/cores.h"
#include "session_logs/paths.h"
#include "types/json_io.h"

namespace tolvex::engine::opencode {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Shared guard for ids that end up in the program's arguments and, for an export, in the default
// file name. Call it before either use.
Status refuse_unsafe_session_id(const std::string& session_id) {
  if (!is_safe_session_id(session_id)) return Err("[SESSION_NOT_FOUND] Invalid OpenCode session id");
  return {};
}

// Compares paths by their text alone, without touching the disk: "/a/b/../c" and "/a/c" count as
// one, but two links to the same folder do not. The first spelling is kept as given, and the list
// stays in insertion order. Linear search is enough for the handful of folders collected here.
void push_unique(std::vector<fs::path>& list, const fs::path& p) {
  auto normal = p.lexically_normal();
  for (const auto& existing : list)
    if (existing.lexically_normal() == normal) return;
  list.push_back(p);
}

// The folders opencode keeps its database and its session files in: the
// configured home, OPENCODE_HOME, its data folder, the user's
// ~/.local/share/opencode and the workspace's .opencode.
std::vector<fs::path> opencode_store_roots(const std::optional<EngineConfig>& config, const fs::path& workspace) {
  std::vector<fs::path> roots;
  // Unset and empty settings are both skipped. An empty path joined with "storage" would become a
  // relative one and point into the process's current folder.
  if (config && config->home_dir && !config->home_dir->empty()) push_unique(roots, *config->home_dir);
  if (auto home = env::get("OPENCODE_HOME"); home && !home->empty()) push_unique(roots, *home);
  push_unique(roots, opencode_data_folder());
  if (fs::path user_home = env::home_dir(); !user_home.empty())
    push_unique(roots, user_home / ".local" / "share" / "opencode");
  push_unique(roots, workspace / ".opencode");
  return roots;
}

// Whether OpenCode has kept nothing yet that a listing could show: its
// database is named by OPENCODE_DB or is opencode.db (opencode-<channel>.db
// for a build of another channel) in its data folder, and older releases
// kept sessions as files (storage/, sessions/) in the same folders a delete
// of ours falls back to. opencode answers such a store with an empty list,
// but only after setting up a whole new database (seconds of processor time),
// which a listing then leaves behind. Anything unreadable counts as kept,
// and so does a program that is not opencode's own compiled one: a script
// in its place may point it at another store.
bool opencode_store_absent(const std::optional<EngineConfig>& config, const fs::path& workspace,
                           const std::string& program) {
  // Reads the first four bytes of the program. A missing, unreadable or shorter file fails the
  // read and answers false, so the caller goes on to run the program.
  std::ifstream in(program, std::ios::binary);
  char magic[4] = {};
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the E would become part of the escape.
  if (!in.read(magic, sizeof magic) || std::string_view(magic, sizeof magic) != "\x7f" "ELF") return false;
  if (auto db = env::get("OPENCODE_DB"); db && !db->empty()) return false;
  // Beside the store's folders, older releases kept sessions in ~/.opencode.
  auto roots = opencode_store_roots(config, workspace);
  if (fs::path user_home = env::home_dir(); !user_home.empty()) push_unique(roots, user_home / ".opencode");
  for (const auto& root : roots) {
    std::error_code ec;
    // A root that does not exist leaves ec clear and is passed over; an error while looking counts
    // as a kept store.
    if (!fs::exists(root, ec)) {
      if (ec) return false;
      continue;
    }
    fs::directory_iterator it(root, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return false;
      const std::string name = it->path().filename().string();
      // "opencode.db" and "opencode-dev.db" both match, while "opencode.db-wal" does not. One
      // match in any root is enough to make the listing run the program.
      if (name == "storage" || name == "sessions" || (name.starts_with("opencode") && name.ends_with(".db")))
        return false;
    }
  }
  return true;
}

}  // namespace

Result<std::vector<OpenCodeSessionEntry>> opencode_session_list_core(const OpenCodeEnv& env,
                                                                     const std::string& workspace_id) {
  // Tries three sources in order: the disk check, the JSON listing, then the plain table. Failing
  // to start the program ends the call at once, whereas a JSON run that exits with failure moves
  // on to the table.
  auto folder = TRY(env.workspace(workspace_id));
  auto config = env.engine_config();
  // A program that cannot be found is reported as before.
  auto program = TRY(resolve_opencode_bin(config));
  if (opencode_store_absent(config, folder, program)) return std::vector<OpenCodeSessionEntry>{};
  // The JSON form names each session's folder; the table is for a program without it.
  auto run = TRY(run_opencode(config, folder, {"session", "list", "--format", "json"}, "session list"));
  std::vector<OpenCodeSessionEntry> entries;
  auto listed = run.success() ? parse_json_value(run.out) : std::nullopt;
  // An empty list prints nothing at all.
  if (run.success() && unicode::trim(run.out).empty()) return entries;
  // Anything but a JSON array, including a failed run, leads to the table. That second run is the
  // checked one, so its failure is what the caller sees.
  if (listed && listed->is_array()) {
    entries = parse_opencode_session_list_json(run.out, *env.clock);
  } else {
    auto table = TRY(run_opencode_checked(config, folder, {"session", "list"}, "session list"));
    entries = parse_opencode_session_list(table.out, *env.clock);
  }
  // An unreadable time does not drop the session: the entry is returned without updated_at, and
  // the log keeps the label that could not be parsed. Entries with a blank label are not reported.
  for (const auto& e : entries)
    if (!unicode::trim(e.updated_label).empty() && !e.updated_at)
      log::warn("OpenCode session timestamp parse failed: session_id={}, updated_label={}", e.session_id,
                e.updated_label);
  return entries;
}

Result<std::vector<OpenCodeSessionEntry>> opencode_workspace_sessions(const OpenCodeEnv& env,
                                                                      const std::string& workspace_id) {
  auto folder = TRY(env.workspace(workspace_id));
  auto entries = TRY(opencode_session_list_core(env, workspace_id));
  // OpenCode lists its whole project (every folder of a repository); a
  // workspace shows the sessions that ran in its own folder.
  std::erase_if(entries, [&](const OpenCodeSessionEntry& e) {
    // An entry that names no folder is kept, since nothing shows that it belongs elsewhere.
    return e.directory && !session_logs::path_matches_workspace(*e.directory, folder);
  });
  return entries;
}

Result<std::string> opencode_stats(const OpenCodeEnv& env, const std::string& workspace_id,
                                   std::optional<std::uint32_t> days) {
  auto folder = TRY(env.workspace(workspace_id));
  std::vector<std::string> args{"stats"};
  // Without a day count the option is left out entirely, so the program applies its own default
  // range.
  if (days) args.insert(args.end(), {"--days", std::to_string(*days)});
  args.insert(args.end(), {"--project", ""});
  auto run = TRY(run_opencode_checked(env.engine_config(), folder, std::move(args), "stats"));
  auto text = unicode::trim(run.out);
  // A successful run that prints only whitespace is reported as an error, so callers never receive
  // blank statistics.
  if (text.empty()) return Err("opencode stats returned empty output");
  return std::string(text);
}

fs::path downloads_folder() {
  // The lookup gets at most five seconds. If the tool is missing, fails, prints nothing or names
  // the home folder, the answer is Downloads under the home folder.
  if (auto run = process::run({.argv = {"xdg-user-dir", "DOWNLOAD"}}, core::Deadline::after(std::chrono::seconds(5)));
      run && run->status.success()) {
    // An unconfigured folder is answered as the home folder itself.
    auto named = unicode::trim(run->stdout_text);
    if (!named.empty() && fs::path(std::string(named)) != fs::path(env::home_dir())) return fs::path(std::string(named));
  }
  return fs::path(env::home_dir()) / "Downloads";
}

Result<OpenCodeExportedSession> opencode_export_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                                        const std::string& session_id,
                                                        const std::optional<std::string>& output_path) {
  auto folder = TRY(env.workspace(workspace_id));
  TRY(refuse_unsafe_session_id(session_id));
  auto run = TRY(run_opencode_checked(env.engine_config(), folder, {"export", session_id}, "export"));
  // The JSON object is cut out of the output, so text printed around it does not reach the file.
  // The cut text is written as it stands, without being parsed here.
  auto payload = extract_json_object_from_text(run.out);
  if (!payload) return Err("opencode export did not return JSON payload");
  // With no path given, id "abc" is written to opencode-abc.json in the downloads folder. The id
  // check above keeps this name from being built out of an unchecked id.
  fs::path target = output_path ? fs::path(*output_path) : downloads_folder() / ("opencode-" + session_id + ".json");
  if (auto written = core::replace_file_atomically(target, *payload, {.create_parent = true}); !written)
    return Err("Failed to write export file: " + written.error());
  return OpenCodeExportedSession{.file_path = unicode::to_valid_utf8(target.string()), .session_id = session_id};
}

Result<json> opencode_load_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                   const std::string& session_id) {
  auto folder = TRY(env.workspace(workspace_id));
  TRY(refuse_unsafe_session_id(session_id));
  auto run = TRY(run_opencode_checked(env.engine_config(), folder, {"export", session_id}, "export"));
  auto payload = extract_json_object_from_text(run.out);
  if (!payload) return Err("opencode export did not return JSON payload");
  // Unlike the file export, this one parses the payload, and anything other than an object gets
  // the same error as a missing payload.
  auto exported = types::parse_json_text(*payload);
  if (!exported || !exported->is_object()) return Err("opencode export did not return JSON payload");
  return std::move(*exported);
}

namespace {
// One counter for the whole process, shared by all workspaces; atomic because operations may
// finish on different threads.
std::atomic<std::uint64_t> store_changes{0};

// Counted whatever the outcome: a failed step may have changed the store too.
struct StoreChange {
  // Counting in the destructor covers early returns through TRY as well as success, and happens
  // when the operation ends, not when it starts.
  ~StoreChange() { store_changes.fetch_add(1); }
};
}  // namespace

// Compare two readings to see whether an import or delete ended in between: if 4 has become 5, one
// did. The number itself carries no other meaning, and an operation still running is not yet
// counted.
std::uint64_t opencode_store_changes() { return store_changes.load(); }

Result<OpenCodeImportedSession> opencode_import_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                                        const std::string& source) {
  auto folder = TRY(env.workspace(workspace_id));
  TRY(refuse_option_like(source, "import source"));
  // Created after the source check, so a refused source leaves the counter as it was, while a
  // failed run advances it.
  StoreChange change;
  auto run = TRY(run_opencode_checked(env.engine_config(), folder, {"import", source}, "import"));
  // Both streams are joined because the session id is searched for in either. The newline keeps
  // the end of one from running into the start of the other.
  std::string joined = run.out + "\n" + run.err;
  auto id = parse_imported_session_id(joined);
  return OpenCodeImportedSession{.output = std::string(unicode::trim(joined)), .session_id = id, .source = source};
}

Result<OpenCodeSharedSession> opencode_share_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                                     const std::string& session_id) {
  auto folder = TRY(env.workspace(workspace_id));
  TRY(refuse_unsafe_session_id(session_id));
  // Sharing goes through the run command with a short message in the existing session, so it is a
  // turn of that session and not a plain lookup.
  auto run = TRY(run_opencode_checked(env.engine_config(), folder,
                                      {"run", "--session", session_id, "--share", "--format", "json", "share this session"},
                                      "share"));
  auto url = extract_first_url(run.out + "\n" + run.err);
  if (!url) return Err("Share URL not found in opencode output");
  return OpenCodeSharedSession{.session_id = session_id, .url = *url};
}

// ---- deletion ----

Result<OpenCodeDeletedSession> opencode_delete_session_core(const OpenCodeEnv& env, const std::string& workspace_id,
                                                            const std::string& session_id) {
  auto folder = TRY(env.workspace(workspace_id, "[WORKSPACE_NOT_CONNECTED] Workspace not found"));
  // "." or "-x" would reach the program as something else than an id, and
  // a file name built from them as something else than a session.
  TRY(refuse_unsafe_session_id(std::string(unicode::trim(session_id))));
  auto config = env.engine_config();
  // The built command is discarded; the call is here for its error. If the command cannot be
  // built, deletion stops before the file fallback can remove anything.
  TRY(build_opencode_command(config));
  StoreChange change;
  // The result is kept without TRY so that both failures, not starting and exiting with an error,
  // reach the fallback. They differ in what is logged.
  auto run = run_opencode(config, folder, {"session", "delete", session_id}, "session delete");
  if (run && run->success()) return OpenCodeDeletedSession{.method = "cli"};
  if (!run)
    log::warn("opencode session delete command unavailable, fallback to filesystem delete: session_id={}, error={}",
              session_id, run.error());
  else
    log::warn("opencode session delete failed, fallback to filesystem delete: session_id={}, stderr={}", session_id,
              unicode::trim(run->err));
  TRY(delete_opencode_session_files(folder, session_id, config));
  return OpenCodeDeletedSession{.method = "filesystem"};
}

Result<bool> delete_path_if_exists(const fs::path& path) {
  std::error_code ec;
  // Looks at the path itself without following a link, so a symbolic link is removed as a link and
  // its target stays.
  auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return false;
  if (fs::is_directory(status))
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
  // Something else may remove the path between the check and the removal; that counts as nothing
  // deleted, not as a failure.
  if (ec == std::errc::no_such_file_or_directory) return false;
  if (ec) return Errf("[IO_ERROR] Failed to delete OpenCode session path {}: {}", path.string(), ec.message());
  return true;
}

namespace {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// Deletes the session row; its messages and parts go with it by cascade.
Result<bool> delete_session_row(const fs::path& db_path, const std::string& id) {
  sqlite3* raw = nullptr;
  // Opened without the create flag, so a missing database is an error and no empty one is left
  // behind.
  int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Takes ownership before rc is checked, because SQLite usually hands out a handle even when
  // opening fails, and that handle must be closed too.
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  if (rc != SQLITE_OK)
    return Errf("[IO_ERROR] Failed to open OpenCode datastore {}: {}", db_path.string(),
                raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  // Waits up to 5000 ms for a lock held by another connection, such as a running opencode, before
  // giving up.
  sqlite3_busy_timeout(db.get(), 5000);
  // SQLite applies this setting per connection and usually starts with it off. Without it the
  // delete would remove the session row and leave its dependent rows behind.
  if (sqlite3_exec(db.get(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
    return Errf("[IO_ERROR] Failed to enable OpenCode datastore foreign_keys {}: {}", db_path.string(),
                sqlite3_errmsg(db.get()));
  sqlite3_stmt* stmt_raw = nullptr;
  rc = sqlite3_prepare_v2(db.get(), "DELETE FROM session WHERE id = ?1", -1, &stmt_raw, nullptr);
  // Declared after db so that it is destroyed first: sqlite3_close refuses a connection that still
  // has an open statement.
  std::unique_ptr<sqlite3_stmt, StatementCloser> stmt(stmt_raw);
  if (rc == SQLITE_OK) rc = sqlite3_bind_text(stmt.get(), 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  // Each step runs only if the one before returned SQLITE_OK, so rc holds the first failure. A
  // finished DELETE gives SQLITE_DONE, the one value accepted below.
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE)
    return Errf("[IO_ERROR] Failed to delete OpenCode session {} in {}: {}", id, db_path.string(),
                sqlite3_errmsg(db.get()));
  // Counts rows the statement deleted directly, not those removed by cascade. False means this
  // database had no such session, which is not an error.
  return sqlite3_changes(db.get()) > 0;
}

}  // namespace

Status delete_opencode_session_files(const std::string& workspace_path, const std::string& raw_id,
                                     const std::optional<EngineConfig>& config) {
  // The trimmed id is what gets checked and then used for every path and row below.
  std::string id(unicode::trim(raw_id));
  if (!is_safe_session_id(id)) return Err("[SESSION_NOT_FOUND] Invalid OpenCode session id");
  std::optional<fs::path> home_dir;
  if (config && config->home_dir && !config->home_dir->empty()) home_dir = *config->home_dir;
  std::optional<fs::path> opencode_home;
  if (auto v = env::get("OPENCODE_HOME"); v && !v->empty()) opencode_home = *v;
  fs::path user_home = env::home_dir();
  fs::path workspace(workspace_path);

  // Older session folders come first, then the store roots. Removal is not a transaction: an error
  // partway returns at once, and what was already deleted stays deleted.
  std::vector<fs::path> session_folders;
  if (home_dir) push_unique(session_folders, *home_dir / "sessions");
  if (opencode_home) push_unique(session_folders, *opencode_home / "sessions");
  if (!user_home.empty()) push_unique(session_folders, user_home / ".opencode" / "sessions");
  push_unique(session_folders, workspace / ".opencode" / "sessions");
  std::vector<fs::path> candidates;
  for (const auto& folder : session_folders) {
    // A session may be a folder or a single file: id "abc" gives sessions/abc and
    // sessions/abc.json.
    push_unique(candidates, folder / id);
    push_unique(candidates, folder / (id + ".json"));
  }
  bool found = false;
  // TRY stands left of || on purpose. With found first, a hit would short-circuit the rest and
  // leave the session's other copies in place.
  for (const auto& candidate : candidates) found = TRY(delete_path_if_exists(candidate)) || found;

  for (const auto& root : opencode_store_roots(config, workspace)) {
    std::error_code ec;
    // The existence check lets roots without a database pass, since opening a missing one would
    // fail the whole deletion.
    if (fs::exists(root / "opencode.db", ec)) found = TRY(delete_session_row(root / "opencode.db", id)) || found;
    fs::path storage = root / "storage";
    if (!fs::is_directory(storage, ec)) continue;
    fs::directory_iterator it(storage, ec);
    if (ec) return Errf("[IO_ERROR] Failed to read OpenCode storage directory {}: {}", storage.string(), ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return Errf("[IO_ERROR] Failed to read OpenCode storage entry under {}: {}", storage.string(), ec.message());
      // Plain files directly in storage are skipped. Inside each folder there, the id is looked up
      // by name: for "abc", storage/message/abc and storage/message/abc.json.
      if (!it->is_directory(ec)) continue;
      found = TRY(delete_path_if_exists(it->path() / id)) || found;
      found = TRY(delete_path_if_exists(it->path() / (id + ".json"))) || found;
    }
  }
  // Reached after every place was searched without error, so the caller can tell an unknown
  // session from a failed removal.
  if (!found) return Err("[SESSION_NOT_FOUND] OpenCode session file not found: " + id);
  return {};
}

}  // namespace tolvex::engine::opencode
