// A function bound once answers the same bytes through the desktop's
// dispatcher and through the real tolvex_daemon; each front end words a
// parameter it cannot read its own way.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/env.h"
#include "engine/cli_engine.h"
#include "engine/manager.h"
#include "program/commands.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/log_trees.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::daemon {
namespace {

using nlohmann::json;
using tolvex::testing::json_of;

TEST(OneBinding, DispatcherAndDaemonAnswerTheSameBytes) {
  tolvex::testing::TempHome home;
  auto codex_home = home.root() / "codex";
  home.write("codex/config.toml", "model = \"o3\"\n");
  env::set_override("CODEX_HOME", codex_home.string());

  // Both programs start on the engine the settings name (the daemon's own
  // default is Codex, the desktop's Claude).
  // Two workspaces: files of its own, and one that Claude's sessions worked in.
  home.write("ws/notes.txt", "hello\n");
  home.write("ws/src/main.c", "int main(void) { return 0; }\n");
  home.write("ws/AGENTS.md", "be brief\n");
  home.write("ws/.claude/skills/review/SKILL.md", "---\ndescription: Reviews a change\n---\n");
  home.write("home/my-skills/Loose.md", "no header");
  const auto& trees = tolvex::testing::shared_agent_log_trees();
  std::filesystem::create_directories(home.home() / ".claude");
  std::filesystem::copy(trees.agent("claude").home / ".claude" / "projects", home.home() / ".claude" / "projects",
                        std::filesystem::copy_options::recursive);
  nlohmann::json workspaces = nlohmann::json::array(
      {{{"id", "w"}, {"name", "w"}, {"path", (home.root() / "ws").string()}},
       {{"id", "alpha"}, {"name", "alpha"}, {"path", trees.workspaces.at(0).string()}}});
  for (const char* dir : {"data", "daemon-data"}) {
    home.write(std::string(dir) + "/settings.json", R"({"defaultEngine":"claude","opencodeEnabled":false})");
    home.write(std::string(dir) + "/workspaces.json", tolvex::testing::json_text(workspaces));
  }
  auto state = state::AppState::load(home.data());
  state->engine_manager = std::make_shared<engine::EngineManager>(engine::CliEngines{});
  command_registry::CommandRegistry registry;
  ASSERT_TRUE(program::register_backend_commands(registry, state));
  command_registry::Dispatcher dispatcher(std::move(registry), command_registry::CommandServices{},
                                          tolvex::testing::app_origin_options());

  auto daemon = tolvex::testing::DaemonProcess::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::LineClient::connect(daemon->port());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"tok"})"),
            R"({"id":0,"result":{"channel":"control","ok":true}})");

  struct Case {
    const char* method;
    const char* params;
  };
  // In this order: the switch is written before the status is read again.
  const Case cases[] = {
      {"detect_engines", "{}"},
      {"get_active_engine", "null"},
      {"get_engine_status", R"({"engineType":"codex"})"},
      {"get_engine_models", R"({"engineType":"gemini","forceRefresh":false})"},
      {"get_codex_config_path", "{}"},
      {"get_codex_unified_exec_external_status", "{}"},
      {"set_codex_unified_exec_official_override", R"({"enabled":true})"},
      {"restore_codex_unified_exec_official_default", "null"},
      {"reload_codex_runtime_config", "{}"},
      {"get_app_settings", "{}"},
      {"update_app_settings", R"({"settings":{"theme":"dark","uiScale":1.234,"codexWarmTtlSeconds":0}})"},
      {"get_app_settings", "null"},
      // The passive reads of a workspace without an app-server, and a cancel
      // of no login.
      {"model_list", R"({"workspaceId":"w"})"},
      {"collaboration_mode_list", R"({"workspaceId":"w"})"},
      {"account_rate_limits", R"({"workspaceId":"w"})"},
      {"codex_login_cancel", R"({"workspaceId":"w"})"},
      {"list_workspace_files", R"({"workspaceId":"w"})"},
      {"read_workspace_file", R"({"workspaceId":"w","path":"src/main.c"})"},
      {"file_read", R"({"scope":"workspace","kind":"agents","workspaceId":"w"})"},
      {"list_workspace_sessions", R"({"workspaceId":"alpha","limit":3})"},
      {"skills_list", R"({"workspaceId":"w","customSkillRoots":["~/my-skills"," ~/my-skills "]})"},
  };
  int id = 1;
  for (const auto& c : cases) {
    auto page = tolvex::testing::call_command(dispatcher, c.method, json_of(c.params).is_object() ? json_of(c.params)
                                                                                                  : nlohmann::json::object());
    ASSERT_TRUE(page) << c.method << ": " << page.error();
    ++id;
    auto remote = client->answer_to(fmt::format(R"({{"id":{},"method":"{}","params":{}}})", id, c.method, c.params));
    EXPECT_EQ(remote, fmt::format(R"({{"id":{},"result":{}}})", id, page->text())) << c.method;
  }

  // The catalog's page held sessions, so the bytes compared were records.
  auto sessions = tolvex::testing::call_command(dispatcher, "list_workspace_sessions",
                                                json_of(R"({"workspaceId":"alpha","limit":3})"));
  ASSERT_TRUE(sessions) << sessions.error();
  EXPECT_FALSE(json_of(sessions->text())["data"].empty()) << sessions->text();

  // The same reading failure, in each front end's words.
  auto page = tolvex::testing::call_command(dispatcher, "set_codex_unified_exec_official_override",
                                            json_of(R"({"enabled":"yes"})"));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(),
            "invalid args `enabled` for command `set_codex_unified_exec_official_override`: "
            "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(client->answer_to(R"({"id":99,"method":"set_codex_unified_exec_official_override","params":{"enabled":"yes"}})"),
            R"({"error":{"message":"missing or invalid `enabled`"},"id":99})");
  // A whole record: the client hears the settings decoder's own message.
  auto null_settings = types::record_from_json_value<types::AppSettings>(nlohmann::json());
  ASSERT_FALSE(null_settings);
  auto refused = client->answer_to(R"({"id":100,"method":"update_app_settings","params":{}})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(json_of(*refused), nlohmann::json({{"error", {{"message", null_settings.error()}}}, {"id", 100}}));
}

// The engine registry answers and the instruction-file methods as a remote
// client sees them: statuses from a fresh detection, no models for a
// switched-off engine, a switch that looks for the program, and both forms of
// the file request record.
TEST(DaemonEngineRegistry, AnswersFromADetectionAndTakesBothFileRequestForms) {
  tolvex::testing::TempHome home;
  env::set_override("CODEX_HOME", (home.root() / "codex").string());
  home.write("codex/config.toml", "");
  home.write("daemon-data/settings.json",
             R"({"defaultEngine":"codex","geminiEnabled":false,"claudeBin":")" +
                 (home.root() / "missing" / "claude").string() + R"("})");
  auto daemon = tolvex::testing::DaemonProcess::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::LineClient::connect(daemon->port());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"tok"})"),
            R"({"id":0,"result":{"channel":"control","ok":true}})");

  struct Case {
    const char* method;
    const char* params;
    // The result must hold these members (a JSON object), equal it (anything
    // else), or the call fails with this error text.
    const char* result;
    const char* error;
  };
  // In this order: nothing has detected the engines before the first call.
  const Case cases[] = {
      {"get_engine_status", R"({"engineType":"codex"})", R"({"engineType":"codex"})", nullptr},
      {"get_engine_status", R"({"engineType":"gemini"})", R"({"engineType":"gemini","installed":false})", nullptr},
      {"get_engine_models", R"({"engineType":"gemini"})", "[]", nullptr},
      {"switch_engine", R"({"engineType":"claude"})", nullptr, "Claude is not installed"},
      {"get_active_engine", "{}", R"("codex")", nullptr},
      {"file_read", R"(["global","agents",null])", R"({"exists":false})", nullptr},
      {"file_write", R"(["global","agents",null,"be brief"])", R"({"ok":true})", nullptr},
      {"file_read", R"({"scope":"global","kind":"agents"})", R"({"exists":true,"content":"be brief"})", nullptr},
      {"file_read", R"(["global","agents"])", nullptr, "invalid length 2, expected struct FileReadRequest with 3 elements"},
      {"file_read", R"(["Global","agents",null])", nullptr, nullptr},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.method, c.params));
    auto line = client->call(fmt::format(R"({{"id":{},"method":"{}","params":{}}})", id++, c.method, c.params));
    ASSERT_TRUE(line);
    auto answer = json_of(*line);
    if (!c.result) {
      ASSERT_TRUE(answer.contains("error")) << *line;
      if (c.error) {
        EXPECT_EQ(answer["error"]["message"], c.error) << *line;
      }
      continue;
    }
    ASSERT_TRUE(answer.contains("result")) << *line;
    auto expected = json_of(c.result);
    if (!expected.is_object()) {
      EXPECT_EQ(answer["result"], expected) << *line;
      continue;
    }
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(answer["result"][key], value) << key << " " << *line;
  }
  EXPECT_EQ(tolvex::testing::read_file(home.root() / "codex" / "AGENTS.md"), "be brief");
}

}  // namespace
}  // namespace tolvex::daemon
