// The two settings commands through a dispatcher, with the subsystems they
// call (daemon transition, session start and swap, engine sync, window)
// scripted, so the order of an update and its rollback can be seen.
#include "settings/commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <mutex>

#include "command_registry/dispatcher.h"
#include "core/env.h"
#include "settings/proxy.h"
#include "settings/settings_core.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using types::AppSettings;

class Log {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingTransition final : public SettingsTransition {
 public:
  explicit RecordingTransition(Log& log) : log_(log) { log_.add("begin"); }
  ~RecordingTransition() override { log_.add("end"); }
  void retire_for_settings(const AppSettings& s) override {
    log_.add("retire " + s.system_proxy_url.value_or("-"));
  }

 private:
  Log& log_;
};

class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest() {
    // Tokens go to the private fallback file, never to a desktop keyring.
    env::remove_override("DBUS_SESSION_BUS_ADDRESS");
    state_ = state::AppState::load(home_.data());
    {
      storage::WorkspaceMap map;
      for (std::string id : {"a", "b", "c"}) map[id] = types::WorkspaceEntry{.id = id, .name = id, .path = "/w/" + id};
      map["wt"] = types::WorkspaceEntry{.id = "wt", .name = "wt", .path = "/w/wt", .parent_id = "a"};
      state_->workspaces.set(std::move(map));
    }
  }

  // Registers the commands with scripted hooks; `fail_start` names a
  // workspace whose session cannot start.
  void start(std::string fail_start = "") {
    SettingsHooks hooks;
    hooks.begin_transition = [this] { return std::make_unique<RecordingTransition>(log_); };
    hooks.restart_sessions.start_session =
        [this, fail_start](const types::WorkspaceEntry& entry, const std::optional<types::WorkspaceEntry>& parent,
                           const AppSettings& s) -> Result<std::shared_ptr<backend::app_server::WorkspaceSession>> {
      log_.add("start " + entry.id + (parent ? " parent " + parent->id : "") + " " + s.system_proxy_url.value_or("-"));
      if (entry.id == fail_start) return Err("failed to spawn codex app-server for " + entry.id);
      return nullptr;
    };
    hooks.restart_sessions.replace_session = [this](const std::string& id,
                                                    std::shared_ptr<backend::app_server::WorkspaceSession>) -> Status {
      log_.add("replace " + id);
      return {};
    };
    hooks.sync_engine_configs = [this] { log_.add("sync " + state_->app_settings.get().codex_bin.value_or("-")); };
    command_registry::Binder binder;
    EXPECT_TRUE(register_settings(binder, SettingsDeps{.state = view(), .hooks = std::move(hooks)}));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    command_registry::CommandServices services;
    services.apply_window_appearance = [this](std::string_view label, const std::string& preference) {
      log_.add("window " + std::string(label) + " " + preference);
    };
    dispatcher_ = std::make_unique<command_registry::Dispatcher>(std::move(registry), std::move(services),
                                                                 testing::app_origin_options());
  }

  std::shared_ptr<SettingsState> view() {
    return std::make_shared<SettingsState>(SettingsState{.app_settings = state_->app_settings,
                                                         .settings_path = state_->settings_path,
                                                         .connect_lock = state_->remote_backend_connect_lock,
                                                         .writer = state_->settings_writer,
                                                         .workspaces = state_->workspaces,
                                                         .sessions = state_->sessions,
                                                         .load_problem = state_->settings_load_problem});
  }

  void connect(std::initializer_list<std::string> ids) {
    state_->sessions.with([&](auto& map) {
      for (const auto& id : ids) map[id] = nullptr;
    });
  }

  // The settings in memory as the front end holds them, with changes.
  json settings_with(const json& changes) {
    json s = types::to_parsed_value(state_->app_settings.get());
    for (auto it = changes.begin(); it != changes.end(); ++it) s[it.key()] = it.value();
    return s;
  }

  command_registry::CommandAnswer update(const json& changes) {
    return testing::call_command(*dispatcher_, "update_app_settings", {{"settings", settings_with(changes)}});
  }

  json file() { return testing::json_of(testing::read_file(state_->settings_path)); }

  env::ScopedOverrides saved_env_;
  testing::TempHome home_;
  std::shared_ptr<state::AppState> state_;
  Log log_;
  std::unique_ptr<command_registry::Dispatcher> dispatcher_;
};

TEST_F(SettingsCommandsTest, UiScaleOutsideItsRangeIsRefusedAndNothingIsSaved) {
  start();
  ASSERT_TRUE(update({{"theme", "light"}}));
  const std::string file_before = testing::read_file(state_->settings_path);
  const AppSettings memory_before = state_->app_settings.get();
  log_.take();
  for (double scale : {0.79, 2.61}) {
    auto answer = update({{"uiScale", scale}, {"theme", "dark"}});
    ASSERT_FALSE(answer) << scale;
    EXPECT_EQ(answer.error(), "uiScale must be within [0.8, 2.6]");
  }
  EXPECT_EQ(testing::read_file(state_->settings_path), file_before);
  EXPECT_EQ(state_->app_settings.get(), memory_before);
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"begin", "end", "begin", "end"}));

  for (double scale : {0.8, 2.6}) {
    auto answer = update({{"uiScale", scale}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(file()["uiScale"], scale);
  }
  // Not finite cannot travel as JSON; the core refuses it for the daemon.
  AppSettings nan = state_->app_settings.get();
  nan.ui_scale = std::numeric_limits<double>::quiet_NaN();
  auto refused = update_app_settings_core(nan, state_->app_settings, state_->settings_path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "uiScale must be a finite number");
}

TEST_F(SettingsCommandsTest, UpdateNormalisesClampsAndForcesTheCodexFeatureFields) {
  start();
  auto answer = update({{"codexUnifiedExecPolicy", "forceEnabled"},
                        {"experimentalCollabEnabled", true},
                        {"codexWarmTtlSeconds", 10},
                        {"codexMaxHotRuntimes", 20},
                        {"codexMaxWarmRuntimes", 40},
                        {"codexAutoCompactionThresholdPercent", 95},
                        {"webServiceToken", "  a-web-token-of-16+  "},
                        {"terminalShellPath", "   "},
                        {"customSkillDirectories", {" /s ", "/s", ""}},
                        {"theme", "Dark"}});
  ASSERT_TRUE(answer) << answer.error();
  json value = answer->to_value().value();
  const json expected = {{"codexUnifiedExecPolicy", "inherit"},
                         {"experimentalCollabEnabled", false},
                         {"codexWarmTtlSeconds", 7200},
                         {"codexMaxHotRuntimes", 8},
                         {"codexMaxWarmRuntimes", 16},
                         {"codexAutoCompactionThresholdPercent", 92},
                         {"webServiceToken", "a-web-token-of-16+"},
                         {"terminalShellPath", nullptr},
                         {"customSkillDirectories", {"/s"}},
                         {"theme", "system"}};
  json on_disk = file();
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    EXPECT_EQ(value[it.key()], it.value()) << it.key();
    if (it.key() != "webServiceToken") {
      EXPECT_EQ(on_disk[it.key()], it.value()) << it.key();
    }
  }
  EXPECT_EQ(on_disk["webServiceToken"], nullptr);  // the token lives in the credential store
  EXPECT_EQ(storage::read_settings(state_->settings_path)->web_service_token, "a-web-token-of-16+");
  // None of those is a restart field: no session restarts for them.
  connect({"a"});
  ASSERT_TRUE(update({{"codexUnifiedExecPolicy", "forceDisabled"}, {"experimentalCollabEnabled", true}}));
  for (const auto& line : log_.take()) EXPECT_FALSE(line.starts_with("start")) << line;
}

TEST_F(SettingsCommandsTest, GetAnswersANormalisedCopyAndSetsTheWindow) {
  start();
  state_->app_settings.with([](AppSettings& s) {
    s.ui_scale = 1.234;
    s.theme = "custom";
    s.custom_theme_preset_id = "vscode-solarized-light";
    s.web_service_token = "web-secret";
    s.codex_warm_ttl_seconds = 20000;
    s.experimental_collab_enabled = true;
  });
  auto answer = testing::call_command(*dispatcher_, "get_app_settings", json::object());
  ASSERT_TRUE(answer) << answer.error();
  json value = answer->to_value().value();
  EXPECT_EQ(value["uiScale"], 1.23);
  EXPECT_EQ(value["webServiceToken"], "web-secret");  // unmasked: the user opens the web service with it
  EXPECT_EQ(value["codexWarmTtlSeconds"], 14400);
  EXPECT_EQ(value["experimentalCollabEnabled"], false);
  EXPECT_EQ(state_->app_settings.get().ui_scale, 1.234);
  EXPECT_EQ(log_.take(), std::vector<std::string>{"window main light"});
}

TEST_F(SettingsCommandsTest, ThemeOnlyChangeRestartsNothingAndReachesTheWindow) {
  start();
  connect({"a", "b"});
  auto answer = update({{"theme", "custom"}, {"customThemePresetId", "vscode-tokyo-day"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"begin", "retire -", "end", "sync -", "window main light"}));
  ASSERT_TRUE(update({{"codexBin", "/opt/codex"}, {"codexArgs", "--x"}}));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"begin", "retire -", "end", "sync /opt/codex", "window main light"}));
}

TEST_F(SettingsCommandsTest, ProxyChangeRestartsEachConnectedSessionAfterTheTransition) {
  start();
  connect({"c", "wt"});
  auto answer = update({{"systemProxyEnabled", true}, {"systemProxyUrl", "http://proxy.local:3128"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"begin", "retire http://proxy.local:3128", "end",
                                                   "start c http://proxy.local:3128", "replace c",
                                                   "start wt parent a http://proxy.local:3128", "replace wt",
                                                   "sync -", "window main system"}));
  EXPECT_EQ(env::get("HTTPS_PROXY"), "http://proxy.local:3128");
  // The compaction settings are restart fields too; with no session nothing starts.
  state_->sessions.set({});
  ASSERT_TRUE(update({{"codexAutoCompactionEnabled", false}}));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"begin", "retire http://proxy.local:3128", "end", "sync -",
                                                   "window main system"}));
}

TEST_F(SettingsCommandsTest, FailedRestartRollsTheFileBack) {
  start("b");
  ASSERT_TRUE(update({{"theme", "dark"}}));
  const std::string file_before = testing::read_file(state_->settings_path);
  const AppSettings memory_before = state_->app_settings.get();
  const auto proxy_before = snapshot_current_proxy_env();
  connect({"a", "b", "c"});
  log_.take();
  auto answer = update({{"systemProxyEnabled", true}, {"systemProxyUrl", "http://proxy.local:3128"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "failed to spawn codex app-server for b");
  // The first workspace keeps its new session, the second and third their old
  // ones; engines and window are left alone.
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"begin", "retire http://proxy.local:3128", "end",
                                                   "start a http://proxy.local:3128", "replace a",
                                                   "start b http://proxy.local:3128", "begin", "retire -", "end"}));
  EXPECT_EQ(testing::read_file(state_->settings_path), file_before);
  EXPECT_EQ(state_->app_settings.get(), memory_before);
  EXPECT_EQ(snapshot_current_proxy_env(), proxy_before);
}

TEST_F(SettingsCommandsTest, FailedRollbackIsNamedInTheError) {
  // Settings loaded with the proxy on but no URL: they cannot be applied again.
  state_->app_settings.with([](AppSettings& s) { s.system_proxy_enabled = true; });
  start("a");
  connect({"a"});
  auto answer = update({{"systemProxyUrl", "http://proxy.local:3128"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "failed to spawn codex app-server for a (rollback failed: Proxy URL is required when network proxy is "
            "enabled.)");
  EXPECT_EQ(state_->app_settings.get().system_proxy_url, "http://proxy.local:3128");
}

TEST_F(SettingsCommandsTest, FailedSaveKeepsMemoryAndPutsTheProxyVariablesBack) {
  start();
  const auto proxy_before = snapshot_current_proxy_env();
  const AppSettings memory_before = state_->app_settings.get();
  testing::write_file(home_.root() / "not-a-folder", "x");
  state_->settings_path = home_.root() / "not-a-folder" / "settings.json";
  auto answer = update({{"systemProxyEnabled", true}, {"systemProxyUrl", "http://proxy.local:3128"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(snapshot_current_proxy_env(), proxy_before);
  EXPECT_EQ(state_->app_settings.get(), memory_before);

  auto missing = testing::call_command(*dispatcher_, "update_app_settings", json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `settings` for command `update_app_settings`: command update_app_settings missing required "
            "key settings");
}

TEST_F(SettingsCommandsTest, AnotherWritersChangeSurvivesAnUpdate) {
  start();
  ASSERT_TRUE(update({{"theme", "dark"}}));
  // Another program sharing the data folder saves a key this one holds stale.
  AppSettings other = storage::read_settings(state_->settings_path).value();
  AppSettings changed = other;
  changed.layout_mode = "swapped";
  ASSERT_TRUE(storage::update_settings(state_->settings_path, other, changed));
  auto answer = update({{"uiScale", 1.5}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(file()["layoutMode"], "swapped");
  EXPECT_EQ(file()["theme"], "dark");
  EXPECT_EQ(file()["uiScale"], 1.5);
  EXPECT_EQ(state_->app_settings.get().layout_mode, "swapped");
}

}  // namespace
}  // namespace tolvex::settings
