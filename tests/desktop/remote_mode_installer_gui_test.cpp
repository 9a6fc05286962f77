// The CLI installer of the real program in remote mode: the page plans and
// runs it on the daemon's machine (a stand-in npm there), and the daemon's
// progress reaches the page as "cli-installer-event".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "remote_fixture.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// npm as the installer sees it; `npm install` exits as the status file says.
std::string installer_npm(const std::filesystem::path& status_file, const std::filesystem::path& prefix) {
  return "case \"$1\" in\n"
         "  --version) echo 10.2.0 ;;\n"
         "  config) echo '" + prefix.string() + "' ;;\n"
         "  install) echo 'added 1 package'; [ \"$(cat '" + status_file.string() +
         "')\" = 0 ] || { echo 'no space left' >&2; exit 1; } ;;\n"
         "esac\n";
}

TEST(RemoteModeInstaller, RunsOnTheDaemonWithProgressOnThePage) {
  RemoteFixture r;
  ASSERT_TRUE(r.f.program);
  ASSERT_TRUE(r.f.wait_for_page());
  // The stand-ins live only on the daemon's PATH (its profile), never on the
  // program's: a run the program made itself would find no npm.
  TempDir bin("tolvex-daemon-bin");
  const auto status_file = r.f.home.root() / "npm-status";
  write_file(status_file, "0");
  write_file(bin / "node", "#!/bin/sh\necho v20.11.0\n");
  write_file(bin / "npm", "#!/bin/sh\n" + installer_npm(status_file, r.f.home.root() / "npm-prefix"));
  for (const char* name : {"node", "npm"})
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  r.daemon_path_first({bin.path()});
  // Were a real npm found after all, it installs nothing anywhere that matters.
  ASSERT_TRUE(r.start_daemon({"NPM_CONFIG_PREFIX=" + (r.f.home.root() / "npm-prefix").string(),
                              "npm_config_offline=true"}));
  r.remote_mode(true);
  ASSERT_TRUE(r.listen_in_page({"cli-installer-event"}));

  const json install = {{"engine", "codex"}, {"action", "installLatest"}, {"strategy", "npmGlobal"}, {"runId", "r1"}};
  auto plan = r.page_answer("cli_install_plan", install);
  EXPECT_EQ(plan["backend"], "remote") << json_text(plan);
  EXPECT_EQ(plan["canRun"], true) << json_text(plan);
  EXPECT_EQ(plan, r.daemon_answer("cli_install_plan", install));

  auto ran = r.page_answer("cli_install_run", install);
  EXPECT_EQ(ran["ok"], true) << json_text(ran);
  EXPECT_EQ(ran["backend"], "remote");
  EXPECT_EQ(ran["stdoutSummary"], "added 1 package");
  // The run's answer comes after its last event; the page may still be
  // taking the events in.
  ASSERT_TRUE(pump_until([&] {
    auto events = r.page_events("cli-installer-event");
    return !events.empty() && events.back()["phase"] == "finished";
  })) << json_text(json(r.page_events("cli-installer-event")));
  auto events = r.page_events("cli-installer-event");
  EXPECT_EQ(events.front()["phase"], "started");
  for (const auto& e : events) {
    EXPECT_EQ(e["backend"], "remote") << json_text(e);
    EXPECT_EQ(e["runId"], "r1") << json_text(e);
  }

  // A failing npm: the answer says so and the page sees the run's error.
  write_file(status_file, "1");
  auto failed = r.page_answer("cli_install_run", install);
  EXPECT_EQ(failed["ok"], false) << json_text(failed);
  EXPECT_EQ(failed["details"], "CLI installer exited with a non-zero status.");
  EXPECT_TRUE(pump_until([&] {
    auto all = r.page_events("cli-installer-event");
    return all.size() > events.size() && all.back()["phase"] == "error";
  })) << json_text(json(r.page_events("cli-installer-event")));
}

}  // namespace
}  // namespace tolvex::testing
