#include "state/app_state.h"

#include <gtest/gtest.h>

#include "app_paths/app_paths.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::state {
namespace {

namespace fs = std::filesystem;

// Hooks that record the order in which loading calls them.
struct Recorder {
  std::vector<std::string> steps;
  std::string stderr_text;

  StartupHooks hooks(const fs::path& data_dir) {
    StartupHooks h;
    h.app_data_dir = [this, data_dir]() -> Result<fs::path> {
      steps.push_back("data_dir");
      return data_dir;
    };
    h.prepare_app_data_dir = [this](const fs::path&) -> Status {
      steps.push_back("prepare");
      return {};
    };
    h.read_workspaces = [this](const fs::path& p) -> Result<storage::WorkspaceMap> {
      steps.push_back("workspaces:" + p.filename().string());
      storage::WorkspaceMap map;
      map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "one", .path = "/tmp/one"};
      return map;
    };
    h.read_settings = [this](const fs::path& p) -> Result<types::AppSettings> {
      steps.push_back("settings:" + p.filename().string());
      types::AppSettings s;
      s.runtime_orphan_sweep_on_launch = false;
      s.codex_bin = "/opt/codex";
      return s;
    };
    h.apply_proxy_settings = [this](const types::AppSettings&) -> Status {
      steps.push_back("proxy");
      return {};
    };
    h.print_error = [this](std::string_view line) { stderr_text += line; };
    return h;
  }
};

TEST(AppStateLoadTest, StepsRunInTheirFixedOrder) {
  testing::TempDir dir;
  Recorder rec;
  auto state = AppState::load(rec.hooks(dir.path()));
  EXPECT_EQ(rec.steps, (std::vector<std::string>{"data_dir", "prepare", "workspaces:workspaces.json",
                                                 "settings:settings.json", "proxy"}));
  EXPECT_EQ(state->storage_path, dir.path() / "workspaces.json");
  EXPECT_EQ(state->settings_path, dir.path() / "settings.json");
  EXPECT_EQ(state->data_dir(), dir.path());
  EXPECT_EQ(state->workspaces.get().size(), 1u);
  EXPECT_EQ(state->app_settings.get().codex_bin, "/opt/codex");
  EXPECT_EQ(state->active_engine.get(), engine::EngineType::Claude);
  EXPECT_EQ(types::to_answer_form(state->active_engine.get()), "\"claude\"");
  EXPECT_TRUE(state->sessions.get().empty());
  EXPECT_EQ(state->remote_backend.get(), nullptr);
  EXPECT_TRUE(rec.stderr_text.empty());
}

TEST(AppStateLoadTest, FailuresFallBackAndOnlyTwoAreReported) {
  testing::TempDir dir;
  Recorder rec;
  auto hooks = rec.hooks(dir.path());
  hooks.prepare_app_data_dir = [](const fs::path&) -> Status { return Err("disk full"); };
  hooks.read_workspaces = [](const fs::path&) -> Result<storage::WorkspaceMap> { return Err("malformed"); };
  hooks.read_settings = [](const fs::path&) -> Result<types::AppSettings> { return Err("malformed"); };
  hooks.apply_proxy_settings = [](const types::AppSettings&) -> Status {
    return Err("Proxy URL is required when network proxy is enabled.");
  };
  auto state = AppState::load(hooks);
  EXPECT_EQ(rec.stderr_text,
            "[storage] failed to prepare app data dir migration: disk full\n"
            "[proxy] failed to apply persisted proxy settings: Proxy URL is required when network proxy is enabled.\n");
  EXPECT_TRUE(state->workspaces.get().empty());
  EXPECT_EQ(state->app_settings.get(), types::AppSettings{});
}

TEST(AppStateLoadTest, NoDataFolderFromTheShellMeansTheCurrentFolder) {
  StartupHooks hooks;
  hooks.app_data_dir = []() -> Result<fs::path> { return Err("no path service"); };
  auto state = AppState::load(hooks);
  EXPECT_EQ(state->data_dir(), fs::current_path());
}

TEST(AppStateLoadTest, DefaultHooksStartFromAnEmptyDataFolderQuietly) {
  testing::TempHome home;
  std::string printed;
  auto hooks = default_startup_hooks();
  hooks.print_error = [&](std::string_view line) { printed += line; };
  auto state = AppState::load(hooks);
  EXPECT_EQ(state->data_dir(), *app_paths::app_data_dir());
  EXPECT_TRUE(state->workspaces.get().empty());
  EXPECT_EQ(state->app_settings.get(), types::AppSettings{});
  EXPECT_EQ(printed, "");
}

TEST(AppStateLoadTest, DefaultHooksReadTheDataFolderAndKeepAMalformedSettingsFile) {
  testing::TempHome home;
  auto data = *app_paths::app_data_dir();
  testing::write_file(data / "settings.json", "{ not json");
  testing::write_file(data / "workspaces.json",
                      R"([{"id": "w1", "name": "one", "path": "/tmp/one", "kind": "main", "settings": {}}])");
  std::string printed;
  auto hooks = default_startup_hooks();
  hooks.print_error = [&](std::string_view line) { printed += line; };
  auto state = AppState::load(hooks);
  EXPECT_EQ(state->app_settings.get(), types::AppSettings{});
  EXPECT_EQ(testing::read_file(data / "settings.json"), "{ not json");  // loading does not rewrite it
  ASSERT_EQ(state->workspaces.get().size(), 1u);
  EXPECT_EQ(state->workspaces.get().at("w1").path, "/tmp/one");
  EXPECT_EQ(printed, "");
}

TEST(AssetRootsTest, WorkspacesHomesAndAgentHomes) {
  testing::TempHome home;
  env::set_override("CODEX_HOME", (home.root() / "codex-home").string());
  testing::TempDir dir;
  Recorder rec;
  auto state = AppState::load(rec.hooks(dir.path()));
  auto roots = asset_roots(*state);
  auto has = [&](const fs::path& p) { return std::find(roots.begin(), roots.end(), p) != roots.end(); };
  EXPECT_TRUE(has("/tmp/one"));
  EXPECT_TRUE(has(dir.path()));
  EXPECT_TRUE(has(home.home() / ".tolvex"));
  EXPECT_TRUE(has(home.root() / "codex-home"));
  EXPECT_TRUE(has(home.home() / ".claude"));
  EXPECT_FALSE(has(home.home()));  // never the whole home folder
}

}  // namespace
}  // namespace tolvex::state
