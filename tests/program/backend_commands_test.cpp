/*
 * Runs the backend commands through a dispatcher against a temporary home, then compares the
 * answers, the exact error texts and the files left on disk. The fixture registers the commands
 * around one shared state and gives them a remote link that records what it is asked and returns a
 * fixed answer. Tests go in by command name and JSON arguments, so argument parsing is exercised
 * along with the file work. Local and remote mode differ by a setting in the shared state, which a
 * test may change after the commands are registered.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "program/commands.h"
#include "program/context.h"
#include "core/channel.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/temp_dir.h"

namespace tolvex::program {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// gtest builds a new fixture for each test, so files and state do not carry over. The member order
// matters: home comes first because the two paths are derived from it, and dispatcher comes last
// so that it is destroyed before what its commands use.
struct BackendCommandsTest : ::testing::Test {
  testing::TempHome home;
  fs::path workspace = home.root() / "ws";
  // The constructor creates the workspace folder but not this one, so the first global read meets
  // a missing folder.
  fs::path codex_home = home.root() / "codex";
  std::shared_ptr<state::AppState> state;
  // Forwarded calls in order, each as an object with "method" and "params". It stays empty while
  // commands run locally.
  json remote_calls = json::array();
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  BackendCommandsTest() {
    fs::create_directories(workspace);
    // Set before the state is loaded and the commands are registered, so both steps run with the
    // temporary Codex home in place.
    env::set_override("CODEX_HOME", codex_home.string());
    state = state::AppState::load(home.data());
    {
      // The only known workspace is "w1"; an id such as "nope" must fail the lookup.
      storage::WorkspaceMap map;
      map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "ws", .path = workspace.string()};
      state->workspaces.set(std::move(map));
    }
    ProgramContext context;
    context.state = state;
    auto link = remote_link(context);
    // The lambda keeps a pointer to the fixture and must not run after it is gone. No test file
    // holds the text "remote", so an answer with that content came over this link.
    link.call = [this](std::string_view method, const json& params) -> Result<json> {
      remote_calls.push_back({{"method", method}, {"params", params}});
      return json{{"exists", true}, {"content", "remote"}, {"truncated", false}};
    };
    command_registry::CommandRegistry registry;
    // EXPECT rather than ASSERT: the fatal gtest macros return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(register_backend_commands(registry, state, nullptr, link));
    // The registry is moved away here, so every command has to be registered before this point.
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                testing::app_origin_options());
  }

  command_registry::CommandAnswer call(const std::string& command, json args = json::object()) {
    return testing::call_command(*dispatcher, command, args);
  }
  // An answer's value, parsed back.
  static json value_of(const command_registry::CommandAnswer& answer) {
    EXPECT_TRUE(answer);
    // A failed or unparsable answer becomes JSON null. Indexing that null by key gives null again,
    // so the caller's comparison fails without an exception.
    return answer ? answer->to_value().value_or(json()) : json();
  }
};

TEST_F(BackendCommandsTest, FileReadAndWriteFollowThePolicy) {
  auto missing = call("file_read", {{"scope", "workspace"}, {"kind", "agents"}, {"workspaceId", "w1"}});
  ASSERT_TRUE(missing) << missing.error();
  // Compared as text, so the key order counts too. A missing file is a successful answer with
  // exists false, not an error.
  EXPECT_EQ(missing->text(), R"({"exists":false,"content":"","truncated":false})");

  ASSERT_TRUE(call("file_write", {{"scope", "workspace"}, {"kind", "agents"}, {"workspaceId", "w1"}, {"content", "# A"}}));
  EXPECT_EQ(testing::read_file(workspace / "AGENTS.md"), "# A");

  // Global config.toml: a missing Codex home reads as no file, writing creates it.
  auto config = call("file_read", {{"scope", "global"}, {"kind", "config"}, {"workspaceId", "ignored"}});
  ASSERT_TRUE(config);
  EXPECT_EQ(value_of(config)["exists"], false);
  ASSERT_TRUE(call("file_write", {{"scope", "global"}, {"kind", "config"}, {"content", "model = \"x\"\n"}}));
  EXPECT_EQ(testing::read_file(codex_home / "config.toml"), "model = \"x\"\n");

  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // The first two rows fix the order of the checks. Workspace scope with kind config and no id
  // reports the missing id; the same call with "w1" gets past that and reports the kind. The last
  // two rows fail while the arguments are parsed.
  const Case errors[] = {
      {"file_read", {{"scope", "workspace"}, {"kind", "config"}}, "workspaceId is required"},
      {"file_read", {{"scope", "workspace"}, {"kind", "config"}, {"workspaceId", "w1"}},
       "config.toml is only supported for global scope"},
      {"file_read", {{"scope", "workspace"}, {"kind", "agents"}, {"workspaceId", "nope"}}, "workspace not found"},
      {"file_read", {{"scope", "planet"}, {"kind", "agents"}},
       "invalid args `scope` for command `file_read`: unknown variant `planet`, expected `workspace` or `global`"},
      {"file_write", {{"scope", "global"}, {"kind", "agents"}},
       "invalid args `content` for command `file_write`: command file_write missing required key content"},
  };
  for (const auto& c : errors) {
    auto a = call(c.command, c.args);
    // Stops at the first row that succeeds, because error() has a meaning only for a failed
    // answer.
    ASSERT_FALSE(a) << c.command;
    EXPECT_EQ(a.error(), c.error);
  }
}

TEST_F(BackendCommandsTest, WorkspaceClaudeMdFallsBackToTheClaudeFolder) {
  testing::write_file(workspace / ".claude/CLAUDE.md", "nested");
  auto read = call("file_read", {{"scope", "workspace"}, {"kind", "claude"}, {"workspaceId", "w1"}});
  ASSERT_TRUE(read);
  EXPECT_EQ(value_of(read)["content"], "nested");
  // The save must land in the file the read found. Otherwise the workspace would end up with a
  // second CLAUDE.md at its root, which the last check rules out.
  ASSERT_TRUE(call("file_write", {{"scope", "workspace"}, {"kind", "claude"}, {"workspaceId", "w1"}, {"content", "new"}}));
  EXPECT_EQ(testing::read_file(workspace / ".claude/CLAUDE.md"), "new");
  EXPECT_FALSE(fs::exists(workspace / "CLAUDE.md"));
}

TEST_F(BackendCommandsTest, RemoteModeForwardsWithoutLocalChecks) {
  // Switched after registration, so the commands have to look the mode up at each call.
  state->app_settings.with([](types::AppSettings& s) { s.backend_mode = types::BackendMode::Remote; });
  // In local mode this call would fail with "workspaceId is required"; here it has to reach the
  // link.
  auto read = call("file_read", {{"scope", "workspace"}, {"kind", "auth"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(value_of(read)["content"], "remote");
  ASSERT_EQ(remote_calls.size(), 1u);
  EXPECT_EQ(remote_calls[0]["method"], "file_read");
  // The id the caller left out is sent as an explicit null.
  EXPECT_EQ(remote_calls[0]["params"], (json{{"scope", "workspace"}, {"kind", "auth"}, {"workspaceId", nullptr}}));
}

TEST_F(BackendCommandsTest, UnifiedExecSwitchAndConfigPath) {
  auto set = call("set_codex_unified_exec_official_override", {{"enabled", true}});
  ASSERT_TRUE(set) << set.error();
  // Answers keep the record's key order.
  EXPECT_EQ(set->text(), R"({"configPath":")" + (codex_home / "config.toml").string() +
                             R"(","hasExplicitUnifiedExec":true,"explicitUnifiedExecValue":true,"officialDefaultEnabled":true})");
  // There was no config file before, so the whole text comes from this one command.
  EXPECT_EQ(testing::read_file(codex_home / "config.toml"), "[features]\nunified_exec = true\n");
  auto restored = call("restore_codex_unified_exec_official_default");
  ASSERT_TRUE(restored);
  EXPECT_EQ(value_of(restored)["hasExplicitUnifiedExec"], false);
  // Null means that no explicit value is set, which differs from an explicit false.
  EXPECT_EQ(value_of(restored)["explicitUnifiedExecValue"], nullptr);
  EXPECT_EQ(call("get_codex_config_path"), json((codex_home / "config.toml").string()));
}

}  // namespace
}  // namespace tolvex::program

namespace tolvex::program {
namespace {

TEST_F(BackendCommandsTest, ClientStoresAndInputHistoryAnswerInsideTheCall) {
  // A store that was not written yet reads as null, not as an error or an empty object.
  EXPECT_EQ(call("client_store_read", {{"store", "layout"}}), json(nullptr));
  ASSERT_TRUE(call("client_store_write", {{"store", "layout"}, {"data", {{"a", 1}}}}));
  // A patch merges by key: {"a":1} patched with {"b":2} reads back with both keys, where a write
  // would have replaced the data.
  ASSERT_TRUE(call("client_store_patch", {{"store", "layout"}, {"patch", {{"b", 2}}}}));
  EXPECT_EQ(call("client_store_read", {{"store", "layout"}}), (json{{"a", 1}, {"b", 2}}));
  auto bad = call("client_store_read", {{"store", "App"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid client store name: App");
  auto not_object = call("client_store_patch", {{"store", "layout"}, {"patch", json::array()}});
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error(), "client_store_patch expects an object patch");

  EXPECT_EQ(call("client_panel_lock_password_read"), json(nullptr));
  // The leading space and the newline must come back unchanged, so the password may not be
  // trimmed.
  ASSERT_TRUE(call("client_panel_lock_password_write", {{"password", " pw\n"}}));
  EXPECT_EQ(call("client_panel_lock_password_read"), json(" pw\n"));

  auto recorded = call("input_history_record", {{"fragments", {"git status"}}});
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_EQ(*recorded, (json{{"counts", {{"git status", 1}}}, {"items", {"git status"}}}));
  EXPECT_EQ(call("input_history_read"), *recorded);
  ASSERT_TRUE(call("input_history_clear"));
  // A bare string is refused rather than taken as a list of one.
  auto wrong = call("input_history_record", {{"fragments", "git status"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid args `fragments` for command `input_history_record`: invalid type: string \"git status\", "
            "expected a sequence");
}

}  // namespace
}  // namespace tolvex::program

namespace tolvex::program {
namespace {

TEST_F(BackendCommandsTest, OrgConfigFilesByKindOnly) {
  auto claude_home = home.root() / "claude-home";
  fs::create_directories(claude_home);
  // The folder exists but is empty, so the read below reports a missing file rather than a missing
  // folder.
  env::set_override("CLAUDE_HOME", claude_home.string());
  auto missing = call("org_config_file_read", {{"kind", "claude-md"}});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(value_of(missing)["exists"], false);
  // The kind is a name from a fixed set, not a path: text shaped like a path is refused as an
  // unknown kind.
  auto bad = call("org_config_file_read", {{"kind", "../../etc/passwd"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Unsupported org config file kind: ../../etc/passwd");
}

}  // namespace
}  // namespace tolvex::program
