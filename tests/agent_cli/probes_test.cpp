// Failure shapes that the real agent programs do not show on demand, with
// small fake programs.
#include "agent_cli/probes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "agent_cli/doctor.h"
#include "core/env.h"
#include "core/process.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::agent_cli {
namespace {

namespace fs = std::filesystem;
using OptText = std::optional<std::string>;

// The fake programs' folder comes first on PATH, so a fake `codex` or `node` wins over an
// installed one, while the system folders stay for tools the scripts call, such as sleep and
// touch. Both members are built before the constructor body runs, which needs the folder of `bin`.
struct ProbeTest : ::testing::Test {
  testing::TempHome home;
  testing::FakeBin bin;
  ProbeTest() {
    env::set_override("NPM_CONFIG_PREFIX", "/opt/npm");
    env::set_override("PATH", bin.dir().native() + ":/usr/bin:/bin");
  }
  // Returns the full path. Using a name again replaces the earlier program, which NodeProbe relies
  // on.
  std::string fake(std::string_view name, std::string_view body) { return bin.add(name, body).native(); }
};

TEST_F(ProbeTest, VersionAndHelpChecks) {
  struct Case {
    std::string name, body;
    // Three outcomes: a version text, an empty optional for a program that works but names no
    // version, and an error.
    Result<OptText> expected;
  };
  // A failing version call is forgiven when --help succeeds (help-only). When both fail, the
  // version call's message is the one reported, "no version" and not "help broke". Stderr or
  // stdout can supply that text, and with neither the error is a bare "failed". The byte \377 is
  // not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"plain", "echo ' tool 1.2.3 '", OptText("tool 1.2.3")},
      {"silent", "exit 0", OptText()},
      {"help-only", "[ \"$1\" = --help ] && exit 0\necho 'unknown flag' >&2\nexit 2", OptText()},
      {"both-fail", "[ \"$1\" = --help ] && { echo 'help broke' >&2; exit 3; }\necho 'no version' >&2\nexit 2",
       std::unexpected(std::string("failed: no version"))},
      {"stdout-only", "echo 'said on stdout'\nexit 1", std::unexpected(std::string("failed: said on stdout"))},
      {"mute-failure", "exit 1", std::unexpected(std::string("failed"))},
      {"latin1", "printf 'tool \\377 2.0\\n'", OptText("tool \xEF\xBF\xBD 2.0")},
  };
  for (const auto& c : cases) {
    auto path = fake(c.name, c.body);
    EXPECT_EQ(check_cli_binary(path, std::nullopt), c.expected) << c.name;
    // A bare name looked up on a given PATH must end in the same result as the full path.
    EXPECT_EQ(check_cli_binary(c.name, bin.dir().native()), c.expected) << c.name << " by name on PATH";
  }
  EXPECT_EQ(check_cli_binary((home.root() / "nowhere").native(), std::nullopt),
            std::unexpected(std::string("not_found")));
  // "plain" was written to the fake folder by the loop above, and that folder is still on the
  // inherited PATH.
  EXPECT_EQ(check_cli_binary("plain", std::string("/usr/bin")), std::unexpected(std::string("not_found")))
      << "the given PATH replaces the inherited one";
}

TEST_F(ProbeTest, AHangingProbeIsKilledWithItsGroup) {
  const auto pids = home.root() / "pids";
  // `$$` is the script's own pid, our child; `$!` is the sleep it started, the grandchild. `wait`
  // keeps the script from ending by itself.
  auto path = fake("hang", "sleep 300 &\necho \"$$ $!\" > '" + pids.native() + "'\nwait");
  core::ScopedTimeoutOverride short_wait(kCliProbeTimeout.name(), std::chrono::seconds(2));
  EXPECT_EQ(check_cli_binary(path, std::nullopt), std::unexpected(std::string("timeout")));
  ASSERT_TRUE(fs::exists(pids));
  std::istringstream in(testing::read_file(pids));
  pid_t child = 0, grandchild = 0;
  in >> child >> grandchild;
  // Our child is reaped (no zombie left); the orphaned grandchild dies with the group.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child))) << "child " << child << " not reaped";
  auto deadline = core::Deadline::after(std::chrono::seconds(20));
  // Polls for at most 20 seconds, far less than the 300 the sleep would run, so its end shows the
  // kill reached it.
  while (process::pid_alive(grandchild) && !deadline.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(process::pid_alive(grandchild));

  // The same hanging program under a second probe, which words its timeout as a sentence instead
  // of the bare "timeout".
  EXPECT_EQ(run_codex_app_server_probe_once(resolve_codex_launch_context(path), std::nullopt),
            std::unexpected(std::string("Timed out while checking `codex app-server --help`.")));
}

TEST_F(ProbeTest, CodexInstallationMessages) {
  auto failing = fake("codex-failing", "exit 1");
  // The blanks are trimmed for starting the program but kept in the message, which quotes the
  // setting as it was given. A silent failure gets the hint about Terminal.
  EXPECT_EQ(check_codex_installation("  " + failing + " "),
            std::unexpected("Codex CLI at '  " + failing + " ' failed to start. Try running `codex --version` in Terminal."));
  auto missing = (home.root() / "no/codex").native();
  EXPECT_EQ(check_codex_installation(missing),
            std::unexpected("Codex CLI not found at '" + missing + "'. Please check the Codex binary path is correct."));
  auto chatty = fake("codex-chatty", "echo boom; exit 1");
  // "failed" appears twice because the check's own error, "failed: boom", is put whole behind this
  // message's "failed: ".
  EXPECT_EQ(check_codex_installation(chatty), std::unexpected("Codex CLI at '" + chatty + "' failed: failed: boom"));

  // A blank setting counts as none, so `codex` is searched for by name. This has to come before
  // the fake `codex` below exists; names such as codex-failing do not match.
  auto result = check_codex_installation(std::string(" "));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("CODEX_CLI_NOT_FOUND: ")) << result.error();

  fake("codex", "echo 'codex-cli 9.9.9'");
  EXPECT_EQ(check_codex_installation(std::nullopt), Result<OptText>(OptText("codex-cli 9.9.9")));
}

TEST_F(ProbeTest, AppServerProbe) {
  const auto started = home.root() / "started";
  // Leaves its mark before looking at the arguments, so the `started` file shows any start at all,
  // even one with wrong arguments.
  auto path = fake("codex-probe", "touch '" + started.native() + "'\n[ \"$*\" = \"--x app-server --help\" ] || " +
                                      "{ echo \"bad args: $*\" >&2; exit 2; }");
  auto status = probe_codex_app_server(path, std::string("--x \"open"));
  EXPECT_EQ(status.status, "failed");
  EXPECT_EQ(status.details, "Invalid Codex args: missing closing quote");
  EXPECT_FALSE(fs::exists(started)) << "nothing is started for arguments that do not split";

  status = probe_codex_app_server(path, std::string("--x -c instructions=mine"));
  EXPECT_EQ(status.status, "failed");
  // The fake's complaint echoes what it was given: the user's arguments arrive unchanged and in
  // order, ahead of `app-server --help`.
  EXPECT_EQ(status.details, "bad args: --x -c instructions=mine app-server --help");
  // With nothing printed, a fixed sentence takes the place of the program's own words.
  auto silent = fake("codex-silent-fail", "exit 4");
  EXPECT_EQ(probe_codex_app_server(silent, std::nullopt).details,
            "`codex app-server --help` exited with a non-zero status.");

  auto ok = fake("codex-ok", "exit 0");
  status = probe_codex_app_server(ok, std::nullopt);
  EXPECT_EQ(status.status, "ok");
  EXPECT_TRUE(status.succeeded);
  EXPECT_FALSE(status.fallback_retried);
  EXPECT_EQ(status.details, std::nullopt);
}

TEST_F(ProbeTest, NodeProbe) {
  // A clean exit without a version is not ok, yet it carries no details either, unlike a missing
  // node or one that fails.
  fake("node", "exit 0");
  auto silent = agent_cli::probe_node_runtime(bin.dir().native());
  EXPECT_FALSE(silent.ok);
  EXPECT_EQ(silent.version, std::nullopt);
  EXPECT_EQ(silent.details, std::nullopt);
  // The folder "empty" is not created, so no node can be found there.
  EXPECT_EQ(agent_cli::probe_node_runtime((home.root() / "empty").native()).details, "Node not found on PATH.");
  fake("node", "echo 'v0.0.1'");
  // Without a PATH argument the inherited one is used, where the fake folder comes first.
  auto answered = agent_cli::probe_node_runtime(std::nullopt);
  EXPECT_TRUE(answered.ok);
  EXPECT_EQ(answered.version, "v0.0.1");
  fake("node", "exit 9");
  EXPECT_EQ(agent_cli::probe_node_runtime(std::nullopt).details, "Node failed to start.");
}

TEST_F(ProbeTest, DoctorsWithOddPrograms) {
  // Only a first argument of --help succeeds. In the app-server probe the first argument is
  // `app-server`, so that probe fails although the program itself passes its check without a
  // version.
  auto codex = fake("codex", "[ \"$1\" = --help ] && exit 0\nexit 1");
  types::AppSettings settings;
  // The reports as they are written.
  auto report = testing::json_of(types::to_answer_form(agent_cli::run_codex_doctor_with_settings(codex, std::nullopt, settings)));
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["appServerOk"], false);
  EXPECT_TRUE(report["version"].is_null());
  EXPECT_TRUE(report["details"].is_null());
  EXPECT_TRUE(report["appServerProbeStatus"].is_null());
  EXPECT_EQ(report["networkDiagnosis"]["category"], "unknown");
  EXPECT_EQ(report["networkDiagnosis"]["proxy"], report["proxyDiagnosis"]);
  EXPECT_EQ(report["codexBin"], codex);

  fake("claude", "[ \"$1\" = --help ] && exit 0\nexit 1");
  // Argument and setting are both blank but differ in length, which shows the source of each
  // value: the report repeats the setting's three spaces, while the program that runs is plain
  // `claude`.
  settings.claude_bin = "   ";
  report = testing::json_of(types::to_answer_form(agent_cli::run_claude_doctor_with_settings(std::string(" "), settings)));
  EXPECT_EQ(report["codexBin"], "   ");
  EXPECT_EQ(report["resolvedBinaryPath"], "claude");
  // Here a missing version is the text "unknown", where the codex report has null.
  EXPECT_EQ(report["version"], "unknown");
  EXPECT_EQ(report["fallbackRetried"], true);
  EXPECT_EQ(report["ok"], true);
  EXPECT_TRUE(report["networkDiagnosis"].is_null());
  // Counts the keys of the written report, so adding or dropping a field shows up here.
  EXPECT_EQ(report.size(), 19u);
}

}  // namespace
}  // namespace tolvex::agent_cli
