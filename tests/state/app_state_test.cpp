/*
 * Checks what AppState::load makes of a data folder whose two JSON files are present, missing or
 * malformed, and which folders asset_roots then derives from the state and the environment. The
 * tests put their files in place before loading, because the state is filled from them at that
 * point. The files are read independently, and one that cannot be parsed gives defaults or an
 * empty list instead of a failed load.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

#include "app_paths/app_paths.h"
#include "storage/settings_store.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::state {
namespace {

namespace fs = std::filesystem;

TEST(AppStateLoadTest, ReadsTheTwoFilesOfTheDataFolder) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "settings.json", R"({"codexBin": "/opt/codex", "runtimeOrphanSweepOnLaunch": false})");
  testing::write_file(dir.path() / "workspaces.json",
                      R"([{"id": "w1", "name": "one", "path": "/tmp/one", "kind": "main", "settings": {}}])");
  auto state = AppState::load(dir.path());
  EXPECT_EQ(state->storage_path, dir.path() / "workspaces.json");
  EXPECT_EQ(state->settings_path, dir.path() / "settings.json");
  EXPECT_EQ(state->data_dir(), dir.path());
  EXPECT_EQ(state->workspaces.get().size(), 1u);
  EXPECT_EQ(state->app_settings.get().codex_bin, "/opt/codex");
  EXPECT_TRUE(state->sessions.get().empty());
  EXPECT_EQ(state->remote_backend.get(), nullptr);
  // What hangs off the state is the start-up steps' to set.
  EXPECT_EQ(state->runtime_manager, nullptr);
  EXPECT_EQ(state->engine_manager, nullptr);
}

TEST(AppStateLoadTest, AnEmptyDataFolderGivesDefaults) {
  testing::TempHome home;
  auto state = AppState::load(*app_paths::app_data_dir());
  EXPECT_EQ(state->data_dir(), *app_paths::app_data_dir());
  EXPECT_TRUE(state->workspaces.get().empty());
  EXPECT_EQ(state->app_settings.get(), storage::default_settings());
}

TEST(AppStateLoadTest, MalformedFilesFallBackAndAreKept) {
  testing::TempHome home;
  auto data = *app_paths::app_data_dir();
  testing::write_file(data / "settings.json", "{ not json");
  testing::write_file(data / "workspaces.json", "[oops");
  auto state = AppState::load(data);
  EXPECT_EQ(state->app_settings.get(), storage::default_settings());
  EXPECT_TRUE(state->workspaces.get().empty());
  EXPECT_EQ(testing::read_file(data / "settings.json"), "{ not json");  // loading does not rewrite it
  EXPECT_EQ(testing::read_file(data / "workspaces.json"), "[oops");

  // Only this file is mended; settings.json is still malformed, so the load also shows that broken
  // settings do not cost the user the workspaces.
  testing::write_file(data / "workspaces.json",
                      R"([{"id": "w1", "name": "one", "path": "/tmp/one", "kind": "main", "settings": {}}])");
  state = AppState::load(data);
  ASSERT_EQ(state->workspaces.get().size(), 1u);
  // The file holds a list, while the state looks workspaces up by their id.
  EXPECT_EQ(state->workspaces.get().at("w1").path, "/tmp/one");
}

TEST(AssetRootsTest, WorkspacesHomesAndAgentHomes) {
  testing::TempHome home;
  // The folder has a name of its own, so finding it among the roots shows that the variable was
  // followed and not a default location.
  env::set_override("CODEX_HOME", (home.root() / "codex-home").string());
  testing::TempDir dir;
  testing::write_file(dir.path() / "workspaces.json",
                      R"([{"id": "w1", "name": "one", "path": "/tmp/one", "kind": "main", "settings": {}}])");
  auto state = AppState::load(dir.path());
  auto roots = asset_roots(*state);
  // Holds roots by reference, so after the reassignment below it searches the new list. It
  // compares whole paths: a root does not match through a folder above or below it.
  auto has = [&](const fs::path& p) { return std::find(roots.begin(), roots.end(), p) != roots.end(); };
  EXPECT_TRUE(has("/tmp/one"));
  EXPECT_TRUE(has(dir.path()));
  EXPECT_TRUE(has(home.home() / ".tolvex"));
  EXPECT_TRUE(has(home.root() / "codex-home"));
  EXPECT_TRUE(has(home.home() / ".claude"));
  EXPECT_TRUE(has(home.home() / ".gemini"));
  EXPECT_FALSE(has(home.home()));  // never the whole home folder
  // GEMINI_CLI_HOME names the folder that holds .gemini.
  env::set_override("GEMINI_CLI_HOME", (home.root() / "g").string());
  // The same state gives a different answer without a new load, since the environment is consulted
  // on each call.
  roots = asset_roots(*state);
  EXPECT_TRUE(has(home.root() / "g/.gemini"));
  EXPECT_FALSE(has(home.root() / "g"));
}

}  // namespace
}  // namespace tolvex::state
