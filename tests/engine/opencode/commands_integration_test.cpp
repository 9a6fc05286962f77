/*
 * Drives the opencode_* commands through the program dispatcher and checks the JSON or the error
 * text that comes back. One fixture runs the real opencode on a temporary home, with turns that
 * first create the sessions to be listed, exported and deleted. The other puts shell scripts in
 * place of opencode and the terminal, to produce hangs and failures on demand. In both, the
 * dispatcher's state carries the enabled switch, the workspaces and the engine configuration, so a
 * test sets these up before it calls a command. Changing the configured program redirects later
 * calls.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/manager.h"
#include "engine/opencode/cores.h"
#include "engine/opencode/opencode_fixture.h"
#include "engine/opencode/session.h"
#include "core/process.h"
#include "support/git_repo.h"
#include "support/sqlite_read.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::engine::opencode::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::json_of;
using tolvex::testing::read_file;
using tolvex::testing::write_file;

// Gives an empty string for a file that is not there yet, so a poll can begin before the child has
// written anything. The error_code overload keeps the existence check from throwing.
std::string read_file_or_empty(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) ? read_file(path) : std::string();
}

// The opencode_* commands through the program's command table, against the
// real opencode.
class OpenCodeCommandsTest : public OpenCodePeer {
 public:
  void SetUp() override {
    OpenCodePeer::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function. Without this
    // check the set-up would go on with an empty program path.
    if (IsSkipped() || HasFatalFailure()) return;
    program_dispatcher.emplace(home);
    auto& state = *program_dispatcher->state;
    // The commands refuse to run while this switch is off, so it has to be on before any of them
    // is called.
    state.app_settings.with([](auto& s) { s.opencode_enabled = true; });
    state.engine_manager = std::make_shared<EngineManager>();
    use_program(program);
    // The list caches live outside the fixture. Left uncleared, they could let agents or commands
    // read in an earlier test answer this one, and the run counts checked below would be off.
    clear_opencode_list_caches();
  }

  // Replaces the whole engine configuration, so a call without home_dir also drops one set
  // earlier. Commands called afterwards use the new program.
  void use_program(const fs::path& bin, std::optional<std::string> home_dir = std::nullopt) {
    program_dispatcher->state->engine_manager->set_engine_config(
        EngineType::OpenCode, EngineConfig{.bin_path = bin.string(), .home_dir = std::move(home_dir)});
  }

  void add_workspace(const std::string& id, const fs::path& folder) {
    fs::create_directories(folder);
    // The folder gets the fixture's configuration, so opencode finds the fake models there. When
    // the folder is setup.work itself, the text is read in full before the file is written again,
    // so it comes out unchanged.
    write_file(folder / "opencode.json", read_file(setup.work / "opencode.json"));
    program_dispatcher->state->workspaces.with([&](auto& map) {
      map[id] = types::WorkspaceEntry{.id = id, .name = id, .path = folder.string()};
    });
  }

  // A refused command is recorded as a failure and gives a null json, so the test carries on. A
  // caller that indexes the answer should first assert its size.
  json call(const std::string& command, const json& args) {
    auto answer = program_dispatcher->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? std::string() : std::string(answer.error()));
    if (!answer) return json();
    return json_of(answer->text());
  }

  // The mirror of call(): an answer is the failure here, and the empty string returned then cannot
  // equal an expected message.
  std::string call_error(const std::string& command, const json& args) {
    auto answer = program_dispatcher->call(command, args);
    EXPECT_FALSE(answer) << command << " answered " << (answer ? answer->text() : "");
    return answer ? std::string() : std::string(answer.error());
  }

  // One real turn in the folder; its OpenCode session id.
  std::string run_turn(const fs::path& folder) {
    // Talks to the session class directly and not through the dispatcher. The child still inherits
    // the fixture's environment, so the session lands in the same store that the commands read.
    auto session = OpenCodeSession::create("turns", folder, EngineConfig{.bin_path = program.string()});
    auto text = session->send_message(SendMessageParams{.text = "say hi"}, "t");
    EXPECT_TRUE(text) << (text ? "" : text.error());
    return session->get_session_id().value_or("");
  }

  fs::path db() const { return home.data() / "opencode" / "opencode.db"; }

  std::optional<tolvex::testing::ProgramDispatcher> program_dispatcher;
};

TEST_F(OpenCodeCommandsTest, SwitchedOffRefusesBeforeAnyChild) {
  program_dispatcher->state->app_settings.with([](auto& s) { s.opencode_enabled = false; });
  // The workspace "nope" does not exist, yet the answer names the switch. That shows the switch is
  // checked before the workspace is looked up.
  for (const char* command : {"opencode_session_list", "opencode_agents_list", "opencode_lsp_symbols"})
    EXPECT_EQ(call_error(command, json{{"workspaceId", "nope"}, {"query", "x"}}),
              "OpenCode CLI is disabled in CLI validation settings");
}

TEST_F(OpenCodeCommandsTest, SessionsOfTwoFoldersOfOneRepository) {
  // Both folders belong to one committed repository, which makes them one project to opencode.
  // With two separate repositories the filtering by folder would have nothing to filter.
  tolvex::testing::GitRepo repo;
  repo.write("README", "x\n");
  repo.commit_all("first");
  add_workspace("ws-a", repo.path() / "a");
  add_workspace("ws-b", repo.path() / "b");
  std::string in_a = run_turn(repo.path() / "a");
  std::string in_b = run_turn(repo.path() / "b");
  // The rest of the test is built on these two ids. run_turn gives "" when there is none, so stop
  // here and do not pass an empty id on.
  ASSERT_TRUE(in_a.starts_with("ses_") && in_b.starts_with("ses_"));

  // OpenCode lists its whole project; each workspace sees its own folder's sessions.
  auto all = opencode_session_list_core(OpenCodeEnv{.enabled = [] { return true; },
                                                    .workspace_path = [&](const std::string&) {
                                                      return std::optional<std::string>((repo.path() / "a").string());
                                                    },
                                                    .config = [&] { return std::optional(EngineConfig{.bin_path = program.string()}); }},
                                        "ws-a");
  ASSERT_TRUE(all) << all.error();
  // The core function answers with both sessions, although its workspace path is folder a. The
  // command below answers with one, so the narrowing to a folder happens after this step.
  EXPECT_EQ(all->size(), 2u);
  auto listed_a = call("opencode_session_list", {{"workspaceId", "ws-a"}});
  ASSERT_EQ(listed_a.size(), 1u) << listed_a;
  EXPECT_EQ(listed_a[0]["sessionId"], in_a);
  EXPECT_EQ(listed_a[0]["title"], "Fake session");
  EXPECT_TRUE(listed_a[0]["updatedAt"].is_number_integer());
  // The label must be derivable from the timestamp sent along with it, so the two fields cannot
  // drift apart.
  EXPECT_EQ(listed_a[0]["updatedLabel"], format_updated_label(listed_a[0]["updatedAt"].get<std::int64_t>(), core::Clock::real()));
  auto listed_b = call("opencode_session_list", {{"workspaceId", "ws-b"}});
  ASSERT_EQ(listed_b.size(), 1u);
  EXPECT_EQ(listed_b[0]["sessionId"], in_b);

  EXPECT_NE(call("opencode_stats", {{"workspaceId", "ws-a"}, {"days", 7}}).get<std::string>().find("Sessions"),
            std::string::npos);

  // Export to the Downloads stand-in, then import the file again.
  auto exported = call("opencode_export_session", {{"workspaceId", "ws-a"}, {"sessionId", in_a}});
  // The export picks its own file name, built from the session id, in the Downloads folder of the
  // temporary home.
  fs::path file = home.home() / "Downloads" / ("opencode-" + in_a + ".json");
  EXPECT_EQ(exported, (json{{"filePath", file.string()}, {"sessionId", in_a}}));
  EXPECT_EQ(json_of(read_file(file))["info"]["id"], in_a);
  auto imported = call("opencode_import_session", {{"workspaceId", "ws-a"}, {"source", file.string()}});
  // The session is still in the store when it is imported, and it comes back under its own id, not
  // as a copy with a new one.
  EXPECT_EQ(imported["sessionId"], in_a);
  EXPECT_EQ(imported["source"], file.string());

  // Ids that would read as something else reach neither the program nor the files.
  auto rows_before = tolvex::testing::sqlite_rows(db(), "select count(*) from session");
  // "-x" would be read as an option and "a/b" or "." as a path. The refusal has to come before the
  // id is used, and the unchanged row count below shows that nothing was deleted or imported on
  // the way.
  for (const char* bad : {".", "-x", "a/b"})
    EXPECT_EQ(call_error("opencode_delete_session", {{"workspaceId", "ws-b"}, {"sessionId", bad}}),
              "[SESSION_NOT_FOUND] Invalid OpenCode session id");
  EXPECT_EQ(call_error("opencode_import_session", {{"workspaceId", "ws-a"}, {"source", "-x"}}),
            "Invalid import source: it must not begin with \"-\"");
  EXPECT_EQ(tolvex::testing::sqlite_rows(db(), "select count(*) from session"), rows_before);

  // 1.19.5 no longer shares: the run ends well and prints no link.
  EXPECT_EQ(call_error("opencode_share_session", {{"workspaceId", "ws-b"}, {"sessionId", in_b}}),
            "Share URL not found in opencode output");

  // "cli" says that opencode itself did the deleting. The other method, "filesystem", is reached
  // further down.
  EXPECT_EQ(call("opencode_delete_session", {{"workspaceId", "ws-b"}, {"sessionId", in_b}}),
            (json{{"deleted", true}, {"method", "cli"}}));
  EXPECT_TRUE(call("opencode_session_list", {{"workspaceId", "ws-b"}}).empty());
  // in_b is already gone, but the missing workspace is what gets reported, so the workspace is
  // resolved before the session.
  EXPECT_EQ(call_error("opencode_delete_session", {{"workspaceId", "nope"}, {"sessionId", in_b}}),
            "[WORKSPACE_NOT_CONNECTED] Workspace not found");

  // A program that cannot start: the session goes from a copy of the store,
  // its messages and parts with it.
  fs::path copy = home.root() / "copy";
  fs::create_directories(copy);
  // SQLite in WAL mode may hold the latest commits in the -wal file, so copying only the main file
  // could lose the turn just run. The empty suffix is the database itself, and the side files are
  // copied only if they exist.
  for (const char* suffix : {"", "-wal", "-shm"})
    if (fs::exists(db().string() + suffix)) fs::copy_file(db().string() + suffix, copy / (std::string("opencode.db") + suffix));
  fs::path broken = home.root() / "broken" / "opencode";
  // The script is given mode 0644. Without an execute bit it cannot be started, which is the
  // failure that leads to deletion from the store.
  write_file(broken, "#!/bin/sh\n");
  ::chmod(broken.c_str(), 0644);
  // The second argument sets the engine's home folder to the copy, so the deletion works on
  // copy/opencode.db and leaves the fixture's store alone.
  use_program(broken, copy.string());
  // Counts the session's parts in a given store. A failed query gives "?", which cannot be taken
  // for the "0" expected after the deletion.
  auto parts = [&](const fs::path& store) {
    auto rows = tolvex::testing::sqlite_rows(store, "select count(*) from part where session_id = '" + in_a + "'");
    return rows && !rows->empty() ? rows->front().front().value_or("") : std::string("?");
  };
  // The turn must have left parts behind, or the count of zero after the deletion would prove
  // nothing.
  ASSERT_NE(parts(copy / "opencode.db"), "0");
  EXPECT_EQ(call("opencode_delete_session", {{"workspaceId", "ws-a"}, {"sessionId", in_a}}),
            (json{{"deleted", true}, {"method", "filesystem"}}));
  EXPECT_EQ(parts(copy / "opencode.db"), "0");
  auto rows = tolvex::testing::sqlite_rows(copy / "opencode.db", "select count(*) from session where id = '" + in_a + "'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->front().front(), "0");
  // Deleting the same session again is an error and not a quiet success, so a caller can tell that
  // nothing was removed.
  EXPECT_EQ(call_error("opencode_delete_session", {{"workspaceId", "ws-a"}, {"sessionId", in_a}}),
            "[SESSION_NOT_FOUND] OpenCode session file not found: " + in_a);
}

// A stdio MCP server that answers initialize and an empty tool list.
constexpr const char* kMcpServer = R"(import sys, json
for line in sys.stdin:
    m = json.loads(line)
    if 'id' not in m: continue
    r = {"protocolVersion": m['params'].get('protocolVersion', '2024-11-05'), "capabilities": {"tools": {}},
         "serverInfo": {"name": "notes", "version": "1"}} if m['method'] == 'initialize' else {"tools": []}
    print(json.dumps({"jsonrpc": "2.0", "id": m['id'], "result": r}), flush=True)
)";

TEST_F(OpenCodeCommandsTest, McpServersTogglesAndStatusSnapshot) {
  add_workspace("ws-1", setup.work);
  write_file(home.root() / "mcp.py", kMcpServer);
  auto config = json_of(read_file(setup.work / "opencode.json"));
  // opencode gives a server 5 s to answer unless told otherwise; a loaded
  // machine may take longer to start python, and "connected" is asserted.
  const auto patient_ms = std::chrono::duration_cast<std::chrono::milliseconds>(tolvex::testing::kHangBound.get()).count();
  // The three servers cover three outcomes: notes starts and answers, fs names a program that does
  // not exist, and github is switched off in the configuration.
  config["mcp"] = {{"notes",
                    {{"type", "local"}, {"command", {"python3", (home.root() / "mcp.py").string()}}, {"timeout", patient_ms}}},
                   {"fs", {{"type", "local"}, {"command", {"/nonexistent/server"}}}},
                   {"github", {{"type", "local"}, {"command", {"python3", "x"}}, {"enabled", false}}}};
  write_file(setup.work / "opencode.json", tolvex::testing::json_text(config));

  auto status = call("opencode_mcp_status", {{"workspaceId", "ws-1"}});
  EXPECT_NE(status["text"].get<std::string>().find("notes"), std::string::npos);
  // The name is trimmed before it is stored, so " notes " switches off notes. The toggle belongs
  // to the product's own state: in the snapshot below the server is disabled and still reported as
  // connected.
  call("opencode_mcp_toggle", {{"workspaceId", "ws-1"}, {"serverName", " notes "}, {"enabled", false}});
  // The session id is the thread id without its "opencode:" prefix, and the provider is the part
  // of the model before the slash. No credentials have been written in this home, hence the
  // provider is not connected.
  auto snapshot = call("opencode_status_snapshot", {{"workspaceId", "ws-1"}, {"threadId", "opencode:ses_1"},
                                                    {"model", "anthropic/claude-x"}});
  EXPECT_EQ(snapshot["sessionId"], "ses_1");
  EXPECT_EQ(snapshot["provider"], "anthropic");
  EXPECT_EQ(snapshot["providerHealth"]["connected"], false);
  // Rows are in name order, and enabled and status are separate facts. fs is enabled but in error,
  // while github is disabled in the configuration and so has no known status.
  EXPECT_EQ(snapshot["mcpServers"],
            json::array({{{"name", "fs"}, {"enabled", true}, {"status", "error"}, {"permissionHint", nullptr}},
                         {{"name", "github"}, {"enabled", false}, {"status", "unknown"}, {"permissionHint", "git"}},
                         {{"name", "notes"}, {"enabled", false}, {"status", "connected"}, {"permissionHint", nullptr}}}));
  // The global switch leaves the states of single servers alone: notes keeps the false it was
  // given earlier, and servers that were never toggled are not listed.
  auto off = call("opencode_mcp_toggle", {{"workspaceId", "ws-1"}, {"globalEnabled", false}});
  EXPECT_EQ(off, (json{{"workspaceId", "ws-1"}, {"mcpEnabled", false}, {"serverStates", {{"notes", false}}},
                       {"managedToggles", true}}));
  // The toggles are kept by workspace id outside the fixture. After clearing, a toggle call that
  // changes nothing reports the default, which is on, and nothing is left for another test that
  // uses "ws-1".
  clear_mcp_toggle_state("ws-1");
  EXPECT_EQ(call("opencode_mcp_toggle", {{"workspaceId", "ws-1"}})["mcpEnabled"], true);
}

TEST_F(OpenCodeCommandsTest, ProvidersCredentialsAgentsCommandsAndLsp) {
  add_workspace("ws-1", setup.work);
  // The picker lists OpenCode's own catalogue of providers, not the tests' empty one.
  env::remove_override("OPENCODE_MODELS_PATH");
  // The picker draws on pipes and ends on the interrupt byte. A busy machine
  // may take longer to draw it all than the shipped bound, past which the
  // list is only the built-in one.
  core::ScopedTimeoutOverride patient(kPickerTimeout.name(), tolvex::testing::kHangBound.get());
  auto catalog = call("opencode_provider_catalog", {{"workspaceId", "ws-1"}});
  // The built-in fallback has only 13 entries, so more than a hundred shows that the picker itself
  // was read.
  ASSERT_GT(catalog.size(), 100u);
  EXPECT_EQ(catalog[0]["category"], "popular");
  EXPECT_EQ(catalog[0]["recommended"], true);
  auto has = [&](const std::string& id) {
    return std::any_of(catalog.begin(), catalog.end(), [&](const json& o) { return o["id"] == id; });
  };
  // "fake" exists only through the workspace's own opencode.json, so finding it shows that the
  // project's configuration reaches the catalogue.
  EXPECT_TRUE(has("anthropic") && has("fake") && has("llama"));

  write_file(home.data() / "opencode" / "auth.json",
             R"({"anthropic":{"type":"api","key":"sk-x"},"github-copilot":{"type":"oauth","refresh":"r","access":"a","expires":0}})");
  // The third credential comes from the environment. With the two in auth.json it makes the count
  // of 3 and puts "openai" in the list.
  env::set_override("OPENAI_API_KEY", "x");
  // The query is trimmed and lower-cased to "github-copilot", and it matches the credential listed
  // as "github copilot", although one has a hyphen and the other a space.
  auto health = call("opencode_provider_health", {{"workspaceId", "ws-1"}, {"provider", " GitHub-Copilot "}});
  EXPECT_EQ(health, (json{{"provider", "github-copilot"}, {"connected", true}, {"credentialCount", 3}, {"matched", true},
                          {"authenticatedProviders", {"anthropic", "github copilot", "openai"}}, {"error", nullptr}}));

  // Through a wrapper that counts its runs: the lists are kept for a while.
  // Each run may take seconds on a loaded machine, so the time they are kept
  // is one only a hang outlasts: what is looked at is that they are kept.
  core::ScopedTimeoutOverride kept(kListCacheTtl.name(), tolvex::testing::kHangBound.get());
  fs::path wrapper = home.root() / "wrap" / "opencode";
  fs::path count = home.root() / "runs.txt";
  // Each run adds its first argument as a line to runs.txt, then exec hands all arguments to the
  // real program. The output stays genuine while the runs can be counted.
  write_file(wrapper, "#!/bin/sh\necho \"$1\" >> '" + count.string() + "'\nexec '" + program.string() + "' \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  use_program(wrapper);
  auto agents = call("opencode_agents_list", json::object());
  auto build = std::find_if(agents.begin(), agents.end(), [](const json& a) { return a["id"] == "build"; });
  // Checked with an assertion because the iterator is dereferenced on the next line.
  ASSERT_NE(build, agents.end());
  EXPECT_EQ((*build)["isPrimary"], true);
  EXPECT_EQ(call("opencode_agents_list", json::object()), agents);
  auto commands = call("opencode_commands_list", json::object());
  auto run = std::find_if(commands.begin(), commands.end(), [](const json& c) { return c["name"] == "run"; });
  ASSERT_NE(run, commands.end());
  EXPECT_EQ((*run)["description"], "run opencode with a message");
  call("opencode_commands_list", json::object());
  // One agents call takes two runs, "agent" and "debug", and one commands call takes a single
  // "--help". Both lists were asked for twice, so three lines and not six show that the second
  // answers came from the cache.
  EXPECT_EQ(read_file(count), "agent\ndebug\n--help\n");
  // refresh goes past the cache for this list only: "agent" and "debug" are run once more, and
  // "--help" is not.
  call("opencode_agents_list", json{{"refresh", true}});
  EXPECT_EQ(read_file(count), "agent\ndebug\n--help\nagent\ndebug\n");
  use_program(program);

  write_file(setup.work / "a.py", "x = 1\n");
  // No findings are an empty object for diagnostics but an empty array for symbols, so a reader of
  // these answers has to accept both shapes.
  EXPECT_EQ(call("opencode_lsp_diagnostics", {{"workspaceId", "ws-1"}, {"filePath", "a.py"}}),
            (json{{"filePath", "a.py"}, {"result", json::object()}}));
  EXPECT_EQ(call("opencode_lsp_symbols", {{"workspaceId", "ws-1"}, {"query", "x"}}),
            (json{{"query", "x"}, {"result", json::array()}}));
  // 1.19.5 has no references query: the failure quotes its help.
  auto refused = call_error("opencode_lsp_references",
                            {{"workspaceId", "ws-1"}, {"fileUri", "file:///a.py"}, {"line", 0}, {"character", 0}});
  EXPECT_TRUE(refused.starts_with("opencode debug lsp references failed: ")) << refused;
  // A path with a leading dash would reach opencode as an option, here its help switch, so it is
  // refused by name first.
  EXPECT_EQ(call_error("opencode_lsp_diagnostics", {{"workspaceId", "ws-1"}, {"filePath", "--help"}}),
            "Invalid filePath: it must not begin with \"-\"");
}

// Programs of our own in place of opencode and the terminal.
class OpenCodeStandInsTest : public ::testing::Test {
 public:
  // Needs no installed opencode, so nothing is skipped here. The configured program does not exist
  // yet; each test writes its own script to that path before it calls a command.
  void SetUp() override {
    program_dispatcher.emplace(home);
    auto& state = *program_dispatcher->state;
    state.app_settings.with([](auto& s) { s.opencode_enabled = true; });
    state.engine_manager = std::make_shared<EngineManager>();
    state.engine_manager->set_engine_config(EngineType::OpenCode, EngineConfig{.bin_path = bin.string()});
    // Both quote kinds in the workspace's path.
    fs::create_directories(folder);
    state.workspaces.with([&](auto& map) { map["ws-1"] = types::WorkspaceEntry{.id = "ws-1", .name = "w", .path = folder.string()}; });
  }

  // The body follows a shell header, and the file is made executable, since it is started directly
  // by its path.
  void write_program(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }

  // Declared before bin and folder because their initialisers call home.root(), and members are
  // initialised in the order of declaration. It also outlives the dispatcher, which is destroyed
  // first.
  TempHome home;
  fs::path bin = home.root() / "bin" / "opencode";
  fs::path folder = home.root() / "it's \"q\"";
  std::optional<tolvex::testing::ProgramDispatcher> program_dispatcher;
};

TEST_F(OpenCodeStandInsTest, AChildPastItsLimitIsEndedWithItsGroup) {
  // The pid file appears (whole, by a rename) only once the grandchild was
  // started. A loaded machine may reach the limit before the stand-in got
  // that far; then nothing of it is left and the call is tried again with a
  // longer limit, so the test never guesses how soon a child starts.
  fs::path pidfile = home.root() / "pid";
  // The script starts a sleep in the background as the grandchild, records its own pid with $$,
  // then waits. The wait keeps it running past the limit, so the call can end only by the timeout.
  write_program(bin, "sleep 300 &\necho $$ > '" + pidfile.string() + ".new' && mv '" + pidfile.string() + ".new' '" +
                         pidfile.string() + "'\nwait\n");
  std::chrono::seconds limit{1};
  for (;; limit *= 2) {
    // The override lasts for one pass and is undone before the next one sets a doubled limit: 1 s,
    // 2 s, 4 s and so on. The error text below has to name the limit then in force.
    core::ScopedTimeoutOverride shorter("opencode.command", limit);
    auto answer = program_dispatcher->call("opencode_mcp_status", {{"workspaceId", "ws-1"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "opencode mcp list timed out after " + std::to_string(limit.count()) + "s");
    if (fs::exists(pidfile)) break;
    // Without this bound, a script that never gets as far as its pid file would keep the loop
    // doubling for ever.
    ASSERT_LT(limit, tolvex::testing::kHangBound.get()) << "the stand-in never started its grandchild";
  }
  // The recorded pid is also used as the group id below, which holds because the child leads its
  // own group. kill with signal 0 sends nothing and fails once no member is left, so it covers the
  // sleeping grandchild too.
  pid_t pid = std::stoi(read_file(pidfile));
  EXPECT_FALSE(process::pid_alive(pid));
  // Its last members are reaped by init a moment later.
  EXPECT_TRUE(eventually([&] { return ::kill(-pid, 0) == -1; })) << "the group outlived the limit";
}

TEST_F(OpenCodeStandInsTest, ACatalogWithoutAUsableProgramIsTheBuiltInList) {
  write_program(bin, "echo broken >&2\nexit 1\n");
  auto answer = program_dispatcher->call("opencode_provider_catalog", {{"workspaceId", "ws-1"}});
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> ids;
  for (const auto& option : json_of(answer->text())) ids.push_back(option["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"opencode-zen", "anthropic", "github-copilot", "google", "openai",
                                           "fastrouter", "io-net", "llama", "modelscope", "nvidia", "z-ai", "zenmux",
                                           "iflow"}));
  // The fallback covers a failing program only. A workspace that is not known remains an error.
  EXPECT_EQ(program_dispatcher->call("opencode_provider_catalog", {{"workspaceId", "nope"}}).error(),
            "Workspace not found");
}

TEST_F(OpenCodeStandInsTest, ConnectRunsTheSignInInATerminal) {
  fs::path marker = home.root() / "marker";
  // The marker collects, in order, the working folder, all that arrives on standard input, and the
  // arguments. One file then shows the cd, the typed text and the command line.
  write_program(bin, "pwd > '" + marker.string() + "'\ncat >> '" + marker.string() + "'\necho \" $*\" >> '" +
                         marker.string() + "'\n");
  fs::path terminals = home.root() / "terminals";
  // Stands in for the terminal: it drops the -e and runs the rest with an empty standard input.
  // That ends the "cat" in the command line, which otherwise waits for typing, and so lets the
  // pipeline finish.
  write_program(terminals / "x-terminal-emulator", "[ \"$1\" = -e ] && shift\nexec \"$@\" </dev/null\n");
  // Put in front so that this emulator is found before an installed one. The old PATH stays behind
  // it because the scripts need pwd, cat and the shell.
  env::set_override("PATH", terminals.string() + ":" + env::get("PATH").value_or("/usr/bin:/bin"));
  auto answer = program_dispatcher->call("opencode_provider_connect", {{"workspaceId", "ws-1"}, {"providerId", "Z.AI"}});
  ASSERT_TRUE(answer) << answer.error();
  auto value = json_of(answer->text());
  EXPECT_EQ(value["started"], true);
  EXPECT_EQ(value["providerId"], "Z.AI");
  // "Z.AI" becomes the search text "zhipu", sent with a carriage return as if typed, after which
  // cat passes on the keyboard. The id in the answer keeps the caller's spelling, and both paths
  // are quoted because the folder's name holds quotes.
  EXPECT_EQ(value["command"], "cd " + shell_quote(folder.string()) + " && { printf \"%s\\r\" 'zhipu'; cat; } | " +
                                  shell_quote(bin.string()) + " auth login");
  // The command answers once the terminal has been started, not when it is done, so the marker is
  // polled for its last line.
  ASSERT_TRUE(eventually([&] { return read_file_or_empty(marker).ends_with("auth login\n"); }));
  EXPECT_EQ(read_file(marker), folder.string() + "\nzhipu\r auth login\n");

  // A PATH of one folder without an emulator makes the launch fail. The call gives no provider id,
  // and the error is about the launch, so the id may be left out.
  env::set_override("PATH", home.root().string());
  auto missing = program_dispatcher->call("opencode_provider_connect", {{"workspaceId", "ws-1"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to launch Terminal auth flow: ")) << missing.error();
}

}  // namespace
}  // namespace tolvex::engine::opencode::testing
