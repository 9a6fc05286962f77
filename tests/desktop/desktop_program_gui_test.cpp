// The desktop program in this process: what its setup hands the shell, and
// how it leaves.
#include <gtest/gtest.h>

#include <string>

#include "app_paths/app_paths.h"
#include "core/crypto.h"
#include "core/sync.h"
#include "state/app_state.h"
#include "program_fixture.h"

namespace tolvex::testing {
namespace {

std::filesystem::path write_png(const std::filesystem::path& file, const std::string& bytes) {
  write_file(file, bytes);
  return file;
}

TEST(DesktopProgram, AssetRootsFollowTheStateAndItsWorkspaces) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  // A 1x1 PNG, loaded by the page as the front end shows local pictures.
  const std::string png =
      *crypto::base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
  int attempt = 0;
  auto load = [&](const std::filesystem::path& file) {
    // A fresh query each time, so no answer comes from the page's cache.
    auto url = asset_url(file) + "?n=" + std::to_string(++attempt);
    return f.program->shell()
        .run_script("main", "return await new Promise(function (done) { var i = new Image();"
                            " i.onload = function () { done('loaded'); }; i.onerror = function () { done('refused'); };"
                            " i.src = " + nlohmann::json(url).dump() + "; });")
        .value_or("script failed");
  };
  auto data = f.program->state()->data_dir();
  auto home = *app_paths::app_home_dir();
  TempDir workspace, elsewhere;
  const auto in_data = write_png(data / "pictures" / "a.png", png);
  const auto in_home = write_png(home / "b.png", png);
  const auto hidden = write_png(data / ".private" / "c.png", png);
  const auto in_workspace = write_png(workspace / "shot.png", png);
  const auto outside = write_png(elsewhere / "d.png", png);

  EXPECT_EQ(load(in_data), "loaded");
  EXPECT_EQ(load(in_home), "loaded");
  EXPECT_EQ(load(hidden), "refused");
  EXPECT_EQ(load(outside), "refused");
  EXPECT_EQ(load(in_workspace), "refused") << "not a workspace yet";

  auto set_workspaces = [&](bool with) {
    f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
      map.clear();
      if (with) map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "shots", .path = workspace.path().string()};
    });
    f.program->sync_asset_roots();
  };
  set_workspaces(true);
  EXPECT_EQ(load(in_workspace), "loaded");
  EXPECT_EQ(load(outside), "refused");
  set_workspaces(false);
  EXPECT_EQ(load(in_workspace), "refused") << "a removed workspace's files are no longer served";
  EXPECT_EQ(load(in_data), "loaded");
}

TEST(DesktopProgram, ExitStepsThatNeedTheWindowsRunWhileTheLoopServes) {
  // A step of the clean-up asks the window system something: it is answered
  // (the loop still runs), and the loop ends after the clean-up.
  auto shell = std::make_shared<std::atomic<desktop::Shell*>>(nullptr);
  auto answers = std::make_shared<core::Synchronized<std::vector<std::string>>>();
  auto steps = program::default_program_steps();
  for (auto phase : {program::ExitPhase::Sessions, program::ExitPhase::Terminals}) {
    steps.exit.push_back({phase, "ask the windows", [shell, answers](program::ProgramContext&) {
                            auto visible = shell->load()->is_visible("main");
                            answers->with([&](auto& a) { a.push_back(visible ? "answered" : visible.error()); });
                          }});
  }
  ProgramFixture f(std::move(steps));
  ASSERT_TRUE(f.program);
  *shell = &f.program->shell();
  f.program->shell().request_exit(3);
  f.program->shell().request_exit(5);  // while the first runs: changes nothing
  EXPECT_EQ(f.program->run(), 3);
  EXPECT_EQ(answers->get(), (std::vector<std::string>{"answered", "answered"}));
}

}  // namespace
}  // namespace tolvex::testing
