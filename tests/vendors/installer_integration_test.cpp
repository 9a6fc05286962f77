// One real installation: npm installs Claude Code from the registry into a
// temporary global prefix, and the doctor afterwards finds it working.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"
#include "types/json_io.h"
#include "vendors/installer.h"

namespace tolvex::vendors::installer {
namespace {

namespace fs = std::filesystem;

TEST(InstallerRealRun, NpmInstallsIntoATemporaryPrefixAndTheDoctorFindsIt) {
  testing::TempHome home;
  fs::path prefix = home.root() / "prefix";
  fs::create_directories(prefix);
  env::set_override("npm_config_prefix", prefix.string());
  // A cache that outlives the test, so later runs do not download again.
  env::set_override("npm_config_cache", std::string(TOLVEX_BINARY_DIR) + "/npm-cache");
  env::set_override("npm_config_update_notifier", "false");
  env::set_override("npm_config_fund", "false");
  env::set_override("npm_config_audit", "false");
  auto ping = process::run({.argv = {"npm", "ping"}}, core::Deadline::after(std::chrono::seconds(30)));
  if (!ping || !ping->status.success()) GTEST_SKIP() << "the npm registry cannot be reached";

  std::vector<CliInstallProgressEvent> events;
  std::mutex mutex;
  ProgressSink sink = [&](const CliInstallProgressEvent& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  };
  types::AppSettings settings;
  auto result = run_cli_install(CliInstallEngine::Claude, CliInstallAction::InstallLatest, CliInstallStrategy::NpmGlobal,
                                "real", settings, &sink);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->ok) << result->stderr_summary.value_or("");
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_TRUE(fs::exists(prefix / "bin" / "claude"));
  ASSERT_TRUE(result->doctor_result);
  EXPECT_TRUE(result->doctor_result->ok) << types::to_answer_form(*result->doctor_result);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().phase, CliInstallProgressPhase::Started);
  EXPECT_EQ(events.back().phase, CliInstallProgressPhase::Finished);
}

}  // namespace
}  // namespace tolvex::vendors::installer
