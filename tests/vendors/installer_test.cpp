/*
 * Checks the CLI installer from its text helpers up to the plan and run commands, with no real
 * package manager involved. The fixture puts a shell script in place of npm, and FAKE_NPM_MODE,
 * set before a run, chooses how it behaves. The script's output lines come back twice: as progress
 * events in the recording emitter and as summaries in the command's answer. In remote mode the
 * same commands go to a captured call instead, whose error a test can set.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

#include "core/process.h"
#include "event_sink/event_sink.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"
#include "types/app_settings.h"
#include "vendors/installer.h"

namespace tolvex::vendors::installer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(InstallerText, RedactionAndSummaries) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Masking goes word by word. TOKEN=x is replaced whole, while a key ending in a colon or a flag
  // such as --token masks the word after it; a plain "token" masks nothing. In a URL only the part
  // before the host's @ is hidden, so an @ in the path or in a mail address stays. Runs of blanks
  // shrink to one space and line breaks are kept.
  const Case cases[] = {
      {"a  TOKEN=x b", "a [REDACTED] b"},
      {"token apikey: keep", "token apikey: [REDACTED]"},
      {"Authorization: Bearer abc next", "[REDACTED] [REDACTED] [REDACTED] next"},
      {"run --token s3cret --verbose", "run --token [REDACTED] --verbose"},
      {"token: abc password=pw secret=s //reg/:_authToken=x", "token: [REDACTED] [REDACTED] [REDACTED] [REDACTED]"},
      {"GET https://user:pw@registry.example/p?x=1 200", "GET https://[REDACTED]@registry.example/p?x=1 200"},
      {"mail a@b.c https://host/a@b", "mail a@b.c https://host/a@b"},
      {"line one  \n\tline   two\n", "line one\nline two\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_sensitive_output(c.in), c.out) << c.in;

  // Output of nothing but whitespace yields no summary at all, not an empty string.
  EXPECT_FALSE(summarize_output(" \n\t "));
  EXPECT_EQ(summarize_output(std::string(4001, 'x')), std::string(4000, 'x') + "\n... output truncated ...");
  std::string wide;
  // Each é takes two bytes in UTF-8, so this is 8000 bytes but 4000 characters. It comes back
  // whole because the limit counts characters; counting bytes could also cut a character in half.
  for (int i = 0; i < 4000; ++i) wide += "é";
  EXPECT_EQ(summarize_output(wide), wide);
  // The limit for a progress chunk is 1000 characters: 1001 are cut and marked, exactly 1000 pass
  // unchanged.
  EXPECT_EQ(summarize_progress_chunk(std::string(1001, 'y')), std::string(1000, 'y') + " ...");
  EXPECT_EQ(summarize_progress_chunk(std::string(1000, 'y')), std::string(1000, 'y'));

  EXPECT_EQ(normalize_run_id("  r1 ", CliInstallEngine::Claude), "r1");
  // A blank id is replaced by a generated one that starts with the engine's name.
  EXPECT_TRUE(normalize_run_id(" ", CliInstallEngine::Codex).starts_with("codex-"));
  EXPECT_EQ(manual_fallback_for(CliInstallEngine::Claude), "npm install -g @anthropic-ai/claude-code@latest");
  // Only the run id is set, so the text shows the defaults of the other fields. Absent optionals
  // are written as null, not left out.
  CliInstallProgressEvent bare{.run_id = "r"};
  EXPECT_EQ(types::to_answer_form(bare),
            R"({"runId":"r","engine":"codex","action":"installLatest","strategy":"npmGlobal","backend":"local",)"
            R"("phase":"started","stream":null,"message":null,"exitCode":null,"durationMs":null})");
}

// Keeps each event for later inspection. Both methods take the lock, so events may arrive from
// another thread while the test reads.
struct RecordingEmitter final : event_sink::FrontendEmitter {
  std::mutex mutex;
  std::vector<json> events;
  Status emit(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mutex);
    EXPECT_EQ(name, "cli-installer-event");
    // The payload is a view, so it is parsed into an owned value before the call returns.
    events.push_back(testing::json_of(payload));
    return {};
  }
  // Returns a copy made under the lock, which lets a test index the events without holding it.
  std::vector<json> taken() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// npm as the installer sees it: node and npm answer, and `npm install`
// behaves as FAKE_NPM_MODE says.
constexpr const char* kFakeNpm = R"sh(
case "$1" in
  --version) echo 10.2.0 ;;
  config) echo "${FAKE_NPM_PREFIX:-undefined}" ;;
  install)
    case "$FAKE_NPM_MODE" in
      ok)
        echo "added 1 package in 2s"
        printf 'caf\351 au lait\n'
        echo "npm http fetch GET https://me:pw@registry.example/pkg token=abc"
        echo "   "
        exit 0 ;;
      flood)
        i=0; while [ $i -lt 3000 ]; do echo "warn $i xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" >&2; i=$((i+1)); done
        echo "done"
        exit 1 ;;
      hang)
        sleep 300 & echo $! > "$FAKE_PID"; wait ;;
    esac ;;
esac
)sh";

// The program is declared last because its constructor already runs the wiring callback, which
// reads the emitter. The remote call keeps a pointer to the fixture and uses the call log and the
// error each time it runs, so a test can change the error between commands.
struct InstallerRunTest : ::testing::Test {
  testing::TempHome home;
  testing::FakeBin bin;
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  json remote_calls = json::array();
  Error remote_error;
  testing::ProgramDispatcher program{home, [this](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.emitter = emitter;
    wiring.remote.call = [this](std::string_view method, const json& params) -> Result<json> {
      // Logged before the error check, so refused calls are recorded too.
      remote_calls.push_back({{"method", method}, {"params", params}});
      if (!remote_error.empty()) return std::unexpected(remote_error);
      return json{{"ok", true}};
    };
  }};

  InstallerRunTest() {
    bin.add("node", "echo v20.11.0");
    bin.add("npm", kFakeNpm);
  }
  command_registry::CommandAnswer call(const std::string& command, json args) {
    return program.call(command, args);
  }
  // The default id has spaces around it so that the events can show it trimmed. If the command
  // fails, a null value is returned; indexing that by key gives null, so the test goes on to
  // report mismatches instead of throwing.
  json run(const char* mode, const char* run_id = " run-1 ") {
    env::set_override("FAKE_NPM_MODE", mode);
    auto answer = call("cli_install_run",
                       {{"engine", "codex"}, {"action", "updateLatest"}, {"strategy", "npmGlobal"}, {"runId", run_id}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->to_value().value() : json();
  }
};

TEST_F(InstallerRunTest, PlanBlockersAndWarnings) {
  // A strategy that cannot run still gets a plan as its answer, with the reason under blockers and
  // the npm command as preview.
  auto plan = call("cli_install_plan", {{"engine", "claude"}, {"action", "installLatest"}, {"strategy", "cliSelfUpdate"}});
  ASSERT_TRUE(plan) << plan.error();
  auto value = plan->to_value().value();
  EXPECT_EQ(value["platform"], "linux");
  EXPECT_EQ(value["canRun"], false);
  EXPECT_EQ(value["blockers"][0], "cliSelfUpdate is reserved for a future release; Phase 1 only supports npmGlobal.");
  EXPECT_EQ(value["commandPreview"], json({"npm", "install", "-g", "@anthropic-ai/claude-code@latest"}));

  // A prefix this user can write (npm printing "undefined" included) blocks nothing.
  env::set_override("FAKE_NPM_PREFIX", home.root().string());
  plan = call("cli_install_plan", {{"engine", "codex"}, {"action", "installLatest"}, {"strategy", "npmGlobal"}});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->to_value().value()["blockers"], json::array());
  EXPECT_EQ(plan->to_value().value()["canRun"], true);

  // A prefix the running user may not write: a read-only file system stands
  // in, since permission bits do not stop root.
  for (const char* ro : {"/proc/1", "/sys"}) {
    // Skips a path the current user can write. If both are writable, this check is simply not
    // made; otherwise the first read-only one is enough.
    if (::access(ro, W_OK) == 0) continue;
    env::set_override("FAKE_NPM_PREFIX", ro);
    plan = call("cli_install_plan", {{"engine", "codex"}, {"action", "installLatest"}, {"strategy", "npmGlobal"}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->to_value().value()["blockers"],
              json({std::string("npm global prefix appears read-only: ") + ro +
                    ". The installer will not use sudo or admin elevation."}));
    break;
  }

  // Strategy names must match exactly, case included. A wrong one fails as an invalid argument,
  // before there is a plan.
  for (const char* bad : {"NpmGlobal", "npm", ""}) {
    auto refused = call("cli_install_plan", {{"engine", "codex"}, {"action", "installLatest"}, {"strategy", bad}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("invalid args `strategy` for command `cli_install_plan`")) << refused.error();
  }
}

TEST_F(InstallerRunTest, SuccessfulRunStreamsMaskedLinesAndRunsTheDoctor) {
  auto result = run("ok");
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_TRUE(result["details"].is_null());
  EXPECT_TRUE(result["doctorResult"].is_object());
  // The script prints the single byte octal 351, which is not valid UTF-8 there; it becomes
  // U+FFFD, the bytes EF BF BD. The line of blanks at the end leaves no trace in the summary.
  EXPECT_EQ(result["stdoutSummary"],
            "added 1 package in 2s\ncaf\xEF\xBF\xBD au lait\nnpm http fetch GET https://[REDACTED]@registry.example/pkg "
            "[REDACTED]");
  EXPECT_TRUE(result["stderrSummary"].is_null());

  auto events = emitter->taken();
  // Five events: started, three lines with text, and finished. The blank line sends none.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.front()["phase"], "started");
  EXPECT_EQ(events.front()["message"], "npm install -g @openai/codex@latest");
  EXPECT_EQ(events.front()["durationMs"], 0);
  EXPECT_EQ(events[1]["stream"], "stdout");
  EXPECT_EQ(events[2]["message"], "caf\xEF\xBF\xBD au lait");
  EXPECT_EQ(events[3]["message"], "npm http fetch GET https://[REDACTED]@registry.example/pkg [REDACTED]");
  EXPECT_EQ(events.back()["phase"], "finished");
  EXPECT_EQ(events.back()["exitCode"], 0);
  for (const auto& e : events) EXPECT_EQ(e["runId"], "run-1");
}

// A non-zero exit is still an answered command, with ok false and no doctor result, unlike a
// timeout, which is an error.
TEST_F(InstallerRunTest, StderrFloodAndFailureStatus) {
  auto result = run("flood");
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["exitCode"], 1);
  EXPECT_EQ(result["details"], "CLI installer exited with a non-zero status.");
  EXPECT_TRUE(result["doctorResult"].is_null());
  EXPECT_EQ(result["stdoutSummary"], "done");
  // 3000 lines of more than 50 characters are far beyond the 4000 kept, so the summary is cut.
  EXPECT_TRUE(result["stderrSummary"].get<std::string>().ends_with("\n... output truncated ..."));
  auto events = emitter->taken();
  // Truncation does not touch the events: started, 3000 warnings, "done" and the final error make
  // 3003. Only the last one's place is checked, since two streams have no fixed order between
  // them.
  ASSERT_EQ(events.size(), 3003u);
  EXPECT_EQ(events.back()["phase"], "error");
  EXPECT_EQ(events.back()["message"], "CLI installer exited with a non-zero status.");
}

TEST_F(InstallerRunTest, HangIsKilledWithItsChildren) {
  testing::TempDir scratch;
  env::set_override("FAKE_PID", (scratch / "pid").string());
  env::set_override("FAKE_NPM_MODE", "hang");
  // The limit has to be long enough for the script to write its pid file, or the read below finds
  // nothing.
  core::ScopedTimeoutOverride shorter(kInstallerTimeout.name(), std::chrono::milliseconds(1500));
  auto answer = call("cli_install_run", {{"engine", "claude"}, {"action", "installLatest"}, {"strategy", "npmGlobal"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "CLI installer timed out.");
  // The killed group's last member may end a moment after the answer.
  pid_t left_behind = std::stoi(scratch.read("pid"));
  // Polls every 10 ms and stops at the hang deadline, so a surviving process fails the check below
  // instead of blocking the test.
  for (auto until = testing::hang_deadline(); process::pid_alive(left_behind) && !until.expired();)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(process::pid_alive(left_behind));
  auto events = emitter->taken();
  // The hanging script prints nothing, so only the started and error events exist. No run id was
  // passed, hence the generated claude- prefix.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["phase"], "error");
  EXPECT_EQ(events[1]["message"], "CLI installer timed out.");
  EXPECT_TRUE(events[0]["runId"].get<std::string>().starts_with("claude-"));
}

TEST_F(InstallerRunTest, BlockedRunSendsNothingAndRemoteModeForwards) {
  auto blocked = call("cli_install_run", {{"engine", "codex"}, {"action", "installLatest"}, {"strategy", "cliSelfUpdate"}});
  ASSERT_TRUE(blocked);
  auto value = blocked->to_value().value();
  EXPECT_EQ(value["ok"], false);
  EXPECT_EQ(value["details"], "cliSelfUpdate is reserved for a future release; Phase 1 only supports npmGlobal.");
  // The blocker is found before the started event, so the front end hears nothing and learns the
  // reason from details alone.
  EXPECT_TRUE(emitter->taken().empty());

  // Changes the live state that the bound commands share, so the calls after this go to the
  // fixture's remote call.
  program.state->app_settings.with([](types::AppSettings& s) { s.backend_mode = types::BackendMode::Remote; });
  auto forwarded = call("cli_install_run", {{"engine", "codex"}, {"action", "installLatest"}, {"strategy", "npmGlobal"}});
  ASSERT_TRUE(forwarded);
  // The run id that was not given travels as an explicit null.
  EXPECT_EQ(remote_calls[0],
            testing::json_of(R"({"method": "cli_install_run", "params": {"engine": "codex", "action": "installLatest",
                                 "strategy": "npmGlobal", "runId": null}})"));
  // The remote client marks what the daemon does not serve; the text alone
  // decides nothing.
  const json plan = {{"engine", "codex"}, {"action", "installLatest"}, {"strategy", "npmGlobal"}};
  // The Unsupported kind is what selects the advice to update the daemon. The two errors after it
  // are assigned as plain text and must come through unchanged, even the one with "unsupported" in
  // its wording.
  remote_error = Error(ErrorKind::Unsupported, "unknown method: cli_install_plan");
  EXPECT_EQ(call("cli_install_plan", plan).error(),
            "Remote daemon does not support CLI installer RPC. Update the daemon or switch backend mode to local.");
  remote_error = "connection refused";
  EXPECT_EQ(call("cli_install_plan", plan).error(), "connection refused");
  remote_error = "workspace \"unsupported\" not found";
  EXPECT_EQ(call("cli_install_plan", plan).error(), "workspace \"unsupported\" not found");
}

}  // namespace
}  // namespace tolvex::vendors::installer
