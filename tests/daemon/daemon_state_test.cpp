// Loading the daemon's state from its data folder.
#include <gtest/gtest.h>

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "support/temp_dir.h"

namespace tolvex::daemon {
namespace {

using tolvex::testing::TempHome;

DaemonConfig config_for(const std::filesystem::path& dir) {
  return DaemonConfig{.listen = "127.0.0.1:4999", .token = "tok", .data_dir = dir};
}

TEST(DaemonState, EngineNames) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {" Gemini ", "gemini"}, {"GEMINI", "gemini"}, {"opencode", "opencode"}, {"copilot", std::nullopt},
      {"", std::nullopt},     {std::nullopt, std::nullopt},
  };
  for (const auto& [text, engine] : cases) EXPECT_EQ(parse_engine_type_string(text), engine) << text.value_or("(none)");
}

TEST(DaemonState, LoadsSettingsAndWorkspacesFromTheDataFolder) {
  TempHome home;
  auto dir = home.root() / "daemon-data";
  home.write("daemon-data/settings.json", R"({"defaultEngine":" Gemini ","webServicePort":0})");
  home.write("daemon-data/workspaces.json", R"([{"id":"w1","name":"one","path":"/tmp/one"}])");
  std::vector<std::string> steps;
  auto hooks = daemon_startup_hooks(dir);
  hooks.apply_proxy_settings = [&](const types::AppSettings&) -> Status {
    steps.push_back("proxy");
    return Err("no proxy here");
  };
  std::string printed;
  hooks.print_error = [&](std::string_view line) { printed += line; };
  auto state = DaemonState::load(config_for(dir), nullptr, hooks);
  EXPECT_EQ(state->data_dir, dir);
  EXPECT_EQ(state->storage_path, dir / "workspaces.json");
  EXPECT_EQ(state->settings_path, dir / "settings.json");
  EXPECT_EQ(state->active_engine.get(), "gemini");
  EXPECT_EQ(state->workspaces.get().size(), 1u);
  auto web = state->web_service.get();
  EXPECT_FALSE(web.running);
  EXPECT_EQ(web.configured_port, 3080);
  EXPECT_EQ(web.rpc_endpoint, "127.0.0.1:4999");
  EXPECT_EQ(web.token, "tok");
  // The desktop's start-up steps ran, and a failing proxy step only printed.
  EXPECT_EQ(steps, std::vector<std::string>{"proxy"});
  EXPECT_EQ(printed, "[proxy] failed to apply persisted proxy settings: no proxy here\n");
}

TEST(DaemonState, UnreadableFilesFallBackToDefaults) {
  TempHome home;
  auto dir = home.root() / "d";
  home.write("d/settings.json", "{not json");
  home.write("d/workspaces.json", "[oops");
  auto state = DaemonState::load(config_for(dir), nullptr);
  EXPECT_TRUE(state->workspaces.get().empty());
  EXPECT_EQ(state->active_engine.get(), "codex");
  EXPECT_EQ(state->web_service.get().configured_port, 3080);

  // A missing folder too, and it is not created by loading.
  auto missing = home.root() / "none";
  auto empty = DaemonState::load(config_for(missing), nullptr);
  EXPECT_TRUE(empty->workspaces.get().empty());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace tolvex::daemon
