// The catalog's cached OpenCode listing after this program changed the store
// where the listing's key does not look: a fallback delete of a session file,
// an import. A small stand-in for opencode keeps its sessions as files in the
// workspace (the real one keeps them in its database only, and its own delete
// succeeds, so the fallback cannot be reached with it).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/env.h"
#include "engine/opencode/cores.h"
#include "session_management/opencode_listing.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::session_management {
namespace {

// Lists the files of .opencode/sessions, refuses its own delete (so the
// filesystem fallback runs) and imports a file as session ses_c.
constexpr std::string_view kFakeOpenCode = R"SH(
store=.opencode/sessions
case "$1 $2" in
  "session list")
    printf '['; sep=''
    for f in "$store"/*.json; do
      [ -e "$f" ] || continue
      printf '%s{"id":"%s","title":"t","updated":1700000000000,"directory":"%s"}' "$sep" "$(basename "$f" .json)" "$PWD"
      sep=','
    done
    printf ']\n';;
  "session delete") echo "no such command" >&2; exit 1;;
  import*) cp "$2" "$store/ses_c.json" && echo "Imported session: ses_c";;
esac
)SH";

TEST(OpenCodeListing, ADeleteOrAnImportOfOursIsSeenByTheNextListing) {
  testing::TempHome home;
  testing::FakeBin bin;
  auto program = bin.add("opencode", kFakeOpenCode);
  auto workspace = home.root() / "ws";
  home.write("ws/.opencode/sessions/ses_a.json", "{}");
  home.write("ws/.opencode/sessions/ses_b.json", "{}");
  home.write("export.json", "{}");
  engine::opencode::OpenCodeEnv env{
      .enabled = [] { return true; },
      .workspace_path = [workspace](const std::string&) -> std::optional<std::string> { return workspace.string(); },
      .config = [program] { return std::optional(engine::EngineConfig{.bin_path = program.string()}); }};
  clear_opencode_listing_cache();
  auto listed = [&] {
    std::vector<std::string> ids;
    auto rows = cached_opencode_sessions(env, "w");
    EXPECT_TRUE(rows && *rows) << (rows ? "" : rows.error());
    if (rows && *rows)
      for (const auto& row : **rows) ids.push_back(row.session_id);
    std::ranges::sort(ids);
    return ids;
  };
  ASSERT_EQ(listed(), (std::vector<std::string>{"ses_a", "ses_b"}));

  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"a delete that fell back to the session file",
       [&] {
         auto deleted = engine::opencode::opencode_delete_session_core(env, "w", "ses_a");
         ASSERT_TRUE(deleted) << deleted.error();
         EXPECT_EQ(deleted->method, "filesystem");
       },
       {"ses_b"}},
      {"an import",
       [&] { ASSERT_TRUE(engine::opencode::opencode_import_session(env, "w", (home.root() / "export.json").string())); },
       {"ses_b", "ses_c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    EXPECT_EQ(listed(), c.listed);
  }
}

// Where OpenCode has kept nothing yet (a new user, or one who only ever
// asked for its version) the listing is empty without starting the program,
// which would set up a whole new database to say so. Anything a listing could
// come from starts it again: a database of any channel, wherever it is named,
// the session files of an older release, and a script in the program's place.
// The stand-in is a compiled program, as opencode is, that fails whenever it
// is started (env, asked to run "session"): its error shows it ran.
TEST(OpenCodeListing, NothingKeptYetIsNoSessionsWithoutRunningOpenCode) {
  testing::TempHome home;
  testing::FakeBin bin;
  env::remove_override("OPENCODE_DB");
  const auto compiled = home.root() / "bin" / "opencode";
  std::filesystem::create_directories(compiled.parent_path());
  std::filesystem::copy_file("/usr/bin/env", compiled);
  const auto runs = home.root() / "runs";
  const auto script = bin.add("opencode", "echo run >> '" + runs.string() + "'\necho '[]'\n");
  auto workspace = home.root() / "ws";
  home.write("ws/.keep", "");
  // What a version probe of the real program leaves in its data folder.
  home.write("data/opencode/log/probe.log", "");
  std::filesystem::create_directories(home.data() / "opencode" / "repos");
  std::filesystem::path program = compiled;
  engine::opencode::OpenCodeEnv env{
      .enabled = [] { return true; },
      .workspace_path = [workspace](const std::string&) -> std::optional<std::string> { return workspace.string(); },
      .config = [&program, &home] {
        return std::optional(engine::EngineConfig{.bin_path = program.string(),
                                                  .home_dir = (home.root() / "opencode-home").string()});
      }};
  // "none" when nothing ran, else what the run answered.
  auto listing = [&]() -> std::string {
    clear_opencode_listing_cache();
    auto rows = cached_opencode_sessions(env, "w");
    if (!rows) return rows.error();
    EXPECT_TRUE(*rows);
    return *rows && (*rows)->empty() ? "none" : "rows";
  };
  const std::string ran = "opencode session list failed: ";

  EXPECT_EQ(listing(), "none");

  struct Case {
    const char* kept;
    std::function<void()> make;
    std::function<void()> undo;
  };
  auto kept_file = [&home](const char* kept, std::string write, std::string top) {
    return Case{kept, [&home, write] { home.write(write, "x"); },
                [&home, top] { std::filesystem::remove_all(home.root() / top); }};
  };
  const Case cases[] = {
      kept_file("the database", "data/opencode/opencode.db", "data/opencode/opencode.db"),
      kept_file("another channel's database", "data/opencode/opencode-dev.db", "data/opencode/opencode-dev.db"),
      kept_file("an older release's store", "data/opencode/storage/session/info/ses_1.json", "data/opencode/storage"),
      kept_file("session files in the user's folder", "home/.opencode/sessions/ses_1.json", "home/.opencode"),
      kept_file("session files in the workspace", "ws/.opencode/sessions/ses_1.json", "ws/.opencode"),
      kept_file("a database in the configured home", "opencode-home/opencode.db", "opencode-home"),
      {"a database named by OPENCODE_DB", [&] { env::set_override("OPENCODE_DB", (home.root() / "named.db").string()); },
       [] { env::remove_override("OPENCODE_DB"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    c.make();
    EXPECT_TRUE(listing().starts_with(ran));
    c.undo();
  }
  EXPECT_EQ(listing(), "none");

  // A script may point opencode at a store of its own: it is asked.
  program = script;
  EXPECT_EQ(listing(), "none");
  EXPECT_EQ(testing::read_file(runs), "run\n");
}

// Like the real opencode: sessions in a SQLite database (write-ahead log on)
// that every run writes, a version probe too, and a listing that reads them.
// While the gate file exists a listing waits before it prints.
constexpr std::string_view kSqliteOpenCode = R"PY(
import json, os, sqlite3, sys, time
db, runs, gate = sys.argv[1:4]
args = sys.argv[4:]
c = sqlite3.connect(db)
c.execute("UPDATE project SET time_updated = time_updated + 1")
c.commit()
if args[:2] == ["session", "list"]:
    with open(runs, "a") as f:
        f.write(os.getcwd() + "\n")
    while os.path.exists(gate):
        time.sleep(0.01)
    rows = [{"id": i, "title": t, "updated": u, "directory": os.getcwd()}
            for i, t, u in c.execute("SELECT id, title, time_updated FROM session ORDER BY id")]
    print(json.dumps(rows))
elif args == ["--version"]:
    print("1.0.0")
)PY";

void sql(const std::filesystem::path& db, const std::string& statement) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> handle(raw, &sqlite3_close);
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(raw, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

TEST(OpenCodeListing, OnlyAChangeOfTheSessionsListsAgainAndRequestsMeanwhileShareOneRun) {
  testing::TempHome home;
  testing::FakeBin bin;
  auto db = home.data() / "opencode" / "opencode.db";
  std::filesystem::create_directories(db.parent_path());
  sql(db,
      "PRAGMA journal_mode=WAL; CREATE TABLE project (id TEXT, time_updated INTEGER);"
      "INSERT INTO project VALUES ('global', 1);"
      "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, time_updated INTEGER);"
      "INSERT INTO session VALUES ('ses_a', 'first', 1);");
  auto runs = home.root() / "runs";
  auto gate = home.root() / "gate";
  home.write("fake_opencode.py", std::string(kSqliteOpenCode));
  auto program = bin.add("opencode", "exec python3 '" + (home.root() / "fake_opencode.py").string() + "' '" +
                                         db.string() + "' '" + runs.string() + "' '" + gate.string() + "' \"$@\"\n");
  home.write("ws/.keep", "");
  engine::opencode::OpenCodeEnv env{
      .enabled = [] { return true; },
      .workspace_path = [&home](const std::string&) -> std::optional<std::string> { return (home.root() / "ws").string(); },
      .config = [program] { return std::optional(engine::EngineConfig{.bin_path = program.string()}); }};
  clear_opencode_listing_cache();
  auto run_count = [&] { return std::ranges::count(testing::read_file(runs), '\n'); };
  auto titles = [&] {
    std::vector<std::string> out;
    auto rows = cached_opencode_sessions(env, "w");
    EXPECT_TRUE(rows && *rows) << (rows ? "" : rows.error());
    if (rows && *rows)
      for (const auto& row : **rows) out.push_back(row.title);
    return out;
  };

  EXPECT_EQ(titles(), std::vector<std::string>{"first"});
  // Another run of opencode (the engines' version probe) rewrites its
  // database, but no session changed.
  ASSERT_EQ(std::system((program.string() + " --version > /dev/null").c_str()), 0);
  EXPECT_EQ(titles(), std::vector<std::string>{"first"});
  EXPECT_EQ(run_count(), 1);
  // A session renamed and one added (a turn elsewhere) are listed.
  sql(db, "UPDATE session SET title = 'renamed' WHERE id = 'ses_a'; INSERT INTO session VALUES ('ses_b', 'second', 2);");
  EXPECT_EQ(titles(), (std::vector<std::string>{"renamed", "second"}));
  EXPECT_EQ(run_count(), 2);

  // Three requests while one listing runs: one opencode, the same rows.
  sql(db, "INSERT INTO session VALUES ('ses_c', 'third', 3);");
  home.write("gate", "");
  std::vector<std::vector<std::string>> answers(3);
  std::vector<std::thread> requests;
  requests.emplace_back([&] { answers[0] = titles(); });
  ASSERT_TRUE(testing::eventually([&] { return run_count() == 3; }));
  for (int i = 1; i < 3; ++i) requests.emplace_back([&, i] { answers[i] = titles(); });
  ASSERT_TRUE(testing::eventually([&] { return opencode_listing_waiters() == 2 || run_count() > 3; }));
  std::filesystem::remove(gate);
  for (auto& r : requests) r.join();
  EXPECT_EQ(run_count(), 3);
  for (const auto& answer : answers) EXPECT_EQ(answer, (std::vector<std::string>{"renamed", "second", "third"}));
}

// A session written for one folder while another folder is being listed is
// in the first folder's next listing: a listing is kept only when the store
// stood still while it was read.
TEST(OpenCodeListing, ASessionWrittenWhileAnotherFolderIsListedIsListed) {
  testing::TempHome home;
  testing::FakeBin bin;
  auto db = home.data() / "opencode" / "opencode.db";
  std::filesystem::create_directories(db.parent_path());
  sql(db,
      "PRAGMA journal_mode=WAL; CREATE TABLE project (id TEXT, time_updated INTEGER);"
      "INSERT INTO project VALUES ('global', 1);"
      "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, time_updated INTEGER);"
      "INSERT INTO session VALUES ('ses_a', 'first', 1);");
  auto runs = home.root() / "runs";
  auto gate = home.root() / "gate";
  home.write("fake_opencode.py", std::string(kSqliteOpenCode));
  auto program = bin.add("opencode", "exec python3 '" + (home.root() / "fake_opencode.py").string() + "' '" +
                                         db.string() + "' '" + runs.string() + "' '" + gate.string() + "' \"$@\"\n");
  home.write("a/.keep", "");
  home.write("b/.keep", "");
  engine::opencode::OpenCodeEnv env{
      .enabled = [] { return true; },
      .workspace_path = [&home](const std::string& id) -> std::optional<std::string> { return (home.root() / id).string(); },
      .config = [program] { return std::optional(engine::EngineConfig{.bin_path = program.string()}); }};
  clear_opencode_listing_cache();
  auto run_count = [&] { return std::ranges::count(testing::read_file(runs), '\n'); };
  auto titles = [&](const char* folder) {
    std::vector<std::string> out;
    auto rows = cached_opencode_sessions(env, folder);
    EXPECT_TRUE(rows && *rows) << (rows ? "" : rows.error());
    if (rows && *rows)
      for (const auto& row : **rows) out.push_back(row.title);
    return out;
  };

  EXPECT_EQ(titles("b"), std::vector<std::string>{"first"});
  EXPECT_EQ(titles("b"), std::vector<std::string>{"first"});
  EXPECT_EQ(run_count(), 1);
  // Folder a is being listed when a turn in folder b writes a session.
  home.write("gate", "");
  std::thread listing_a([&] { titles("a"); });
  ASSERT_TRUE(testing::eventually([&] { return run_count() == 2; }));
  sql(db, "INSERT INTO session VALUES ('ses_b', 'second', 2);");
  std::filesystem::remove(gate);
  listing_a.join();
  EXPECT_EQ(titles("b"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(titles("a"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(run_count(), 4);
  // Nothing changed since: both are kept.
  EXPECT_EQ(titles("b"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(titles("a"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(run_count(), 4);
}

}  // namespace
}  // namespace tolvex::session_management
