// The probes, doctors and launch preview against the real agent programs,
// reached through the dispatcher the way the front end calls them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_cli/probes.h"
#include "core/env.h"
#include "core/process.h"
#include "program/commands.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::backend {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSecret = "hunter2-secret";

struct AgentChecksTest : ::testing::Test {
  testing::TempHome home;
  fs::path workspace = home.root() / "ws";
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;
  // Loaded machines start node slowly; the bound itself is tested with fakes.
  core::ScopedTimeoutOverride slow_machine{agent_cli::kCliProbeTimeout.name(), std::chrono::seconds(90)};

  AgentChecksTest() {
    fs::create_directories(workspace);
    env::set_override("NPM_CONFIG_PREFIX", (home.root() / "npm").native());
    env::set_override("PATH", testing::plain_path_with_node());
    // A proxy that needs credentials: the reports must never show them. The
    // probes run offline, so nothing connects to it.
    env::set_override("HTTPS_PROXY", std::string("http://me:") + kSecret + "@127.0.0.1:9");
    env::set_override("NO_PROXY", "*");
    state = state::AppState::load(home.data());
    {
      storage::WorkspaceMap map;
      map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "ws", .path = workspace.string()};
      state->workspaces.set(std::move(map));
    }
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(program::register_backend_commands(registry, state));
    dispatcher = std::make_unique<command_registry::Dispatcher>(
        std::move(registry), command_registry::CommandServices{}, testing::app_origin_options());
  }

  json call(const std::string& command, const json& args) {
    auto answer = testing::call_command(*dispatcher, command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    if (!answer) return json();
    EXPECT_EQ(answer->text().find(kSecret), std::string::npos) << answer->text();
    return answer->to_value().value_or(json());
  }
};

TEST_F(AgentChecksTest, VersionsOfTheFourAgents) {
  for (const char* name : {"codex", "claude", "gemini", "opencode"}) {
    auto lookup = testing::find_peer(name);
    if (!lookup.path) {
      if (lookup.required) ADD_FAILURE() << lookup.why;
      continue;
    }
    auto version = agent_cli::check_cli_binary(lookup.path->native(), std::nullopt);
    ASSERT_TRUE(version) << name << ": " << version.error();
    ASSERT_TRUE(version->has_value()) << name;
    EXPECT_NE((*version)->find_first_of("0123456789"), std::string::npos) << name << ": " << **version;
  }
}

TEST_F(AgentChecksTest, CodexDoctor) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  auto report = call("codex_doctor", {{"codexBin", codex.native()}, {"codexArgs", "-c model=o3"}});
  EXPECT_EQ(report["ok"], true) << testing::json_text(report);
  EXPECT_EQ(report["appServerOk"], true);
  EXPECT_EQ(report["appServerProbeStatus"], "ok");
  EXPECT_TRUE(report["details"].is_null());
  EXPECT_TRUE(report["networkDiagnosis"].is_null());
  EXPECT_NE(report["version"].get<std::string>().find("codex"), std::string::npos);
  EXPECT_EQ(report["codexBin"], codex.native());
  EXPECT_EQ(report["resolvedBinaryPath"], codex.native());
  EXPECT_EQ(report["nodeOk"], true);
  EXPECT_EQ(report["proxyDiagnosis"]["category"], "proxyConfigured");
  EXPECT_EQ(report["proxyEnvSnapshot"]["HTTPS_PROXY"], "http://[redacted]@127.0.0.1:9");
  // Found through the configured path, not on this process's own PATH.
  EXPECT_EQ(report["environmentDiagnosis"]["category"], "environmentDrift");
  EXPECT_EQ(report["debug"]["codexFound"], codex.native());

  // Arguments Codex refuses: the probe fails and says why.
  report = call("codex_doctor", {{"codexBin", codex.native()}, {"codexArgs", "--no-such-flag"}});
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["appServerProbeStatus"], "failed");
  EXPECT_NE(report["details"].get<std::string>().find("no-such-flag"), std::string::npos);
  EXPECT_TRUE(report["networkDiagnosis"].is_object());
}

TEST_F(AgentChecksTest, ClaudeDoctor) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  auto report = call("claude_doctor", {{"claudeBin", claude.native()}});
  EXPECT_EQ(report["ok"], true) << testing::json_text(report);
  EXPECT_NE(report["version"].get<std::string>().find_first_of("0123456789"), std::string::npos);
  EXPECT_EQ(report["fallbackRetried"], false);
  EXPECT_EQ(report["appServerOk"], false);
  EXPECT_TRUE(report["networkDiagnosis"].is_null());
  EXPECT_EQ(report["debug"]["claudeFound"], claude.native());
  EXPECT_TRUE(report["debug"]["codexFound"].is_null()) << "a Claude path does not feed the Codex search";

  auto missing = call("claude_doctor", json::object());
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["details"], "not_found");
  EXPECT_EQ(missing["environmentDiagnosis"]["category"], "notFound");
}

// Runs `codex <launch arguments> --help` as the preview says the launch would.
void expect_codex_accepts(const json& preview) {
  ASSERT_EQ(preview["ok"], true) << testing::json_text(preview);
  std::vector<std::string> argv = {preview["resolvedExecutable"].get<std::string>()};
  for (const auto& a : preview["launchArguments"]) argv.push_back(a.get<std::string>());
  argv.push_back("--help");
  auto e = env::snapshot();
  if (preview["pathEnvUsed"].is_string()) e["PATH"] = preview["pathEnvUsed"].get<std::string>();
  auto out = process::run({.argv = argv, .env = e}, testing::hang_deadline());
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->status.success()) << out->stderr_text;
}

TEST_F(AgentChecksTest, PreviewedLaunchArgumentsAreAcceptedByCodex) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  auto global = call("codex_preview_launch_profile",
                     {{"codexBin", codex.native()}, {"codexArgs", "-c 'model=\"gpt-5\"' --config sandbox_mode=read-only"}});
  EXPECT_EQ(global["scope"], "global");
  EXPECT_EQ(global["executableSource"], "draft");
  expect_codex_accepts(global);

  state->app_settings.with([](types::AppSettings& s) {
    s.codex_unified_exec_policy = types::CodexUnifiedExecPolicy::ForceEnabled;
  });
  auto draft = call("codex_preview_launch_profile", {{"codexBin", codex.native()},
                                                     {"codexArgs", "-c features.unified_exec=false -c 'model=\"o3\"'"},
                                                     {"workspaceId", " w1 "},
                                                     {"useWorkspaceDraft", true}});
  EXPECT_EQ(draft["scope"], "workspace");
  EXPECT_EQ(draft["workspaceId"], "w1");
  EXPECT_EQ(draft["argumentsSource"], "workspace");
  EXPECT_EQ(draft["codexArgs"], "-c 'model=\"o3\"' -c features.unified_exec=true");
  expect_codex_accepts(draft);

  auto unknown = testing::call_command(*dispatcher, "codex_preview_launch_profile", {{"workspaceId", "nope"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "workspace not found: nope");
}

TEST_F(AgentChecksTest, RemoteModeForwardsTheArgumentsAsGiven) {
  json calls = json::array();
  command_registry::RemoteLink link;
  link.active = [] { return true; };
  link.call = [&](std::string_view method, const json& params) -> Result<json> {
    calls.push_back({{"method", method}, {"params", params}});
    if (method == "claude_doctor") return Err("daemon says no");
    return json{{"from", "daemon"}};
  };
  command_registry::CommandRegistry registry;
  ASSERT_TRUE(program::register_backend_commands(registry, state, nullptr, link));
  command_registry::Dispatcher remote(std::move(registry), command_registry::CommandServices{},
                                      testing::app_origin_options());

  auto answer = testing::call_command(remote, "codex_doctor", {{"codexBin", "/x/codex"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->text(), R"({"from":"daemon"})");
  ASSERT_TRUE(testing::call_command(remote, "codex_preview_launch_profile", {{"workspaceId", " w1 "}}));
  auto failed = testing::call_command(remote, "claude_doctor", json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "daemon says no");
  EXPECT_EQ(calls, (json::array({
                       {{"method", "codex_doctor"}, {"params", {{"codexBin", "/x/codex"}, {"codexArgs", nullptr}}}},
                       {{"method", "codex_preview_launch_profile"},
                        {"params",
                         {{"codexBin", nullptr}, {"codexArgs", nullptr}, {"workspaceId", " w1 "},
                          {"useWorkspaceDraft", false}}}},
                       {{"method", "claude_doctor"}, {"params", {{"claudeBin", nullptr}}}},
                   })));
}

}  // namespace
}  // namespace tolvex::backend
