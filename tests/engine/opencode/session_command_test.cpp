/*
 * Checks how an OpenCodeSession turns a message into a command line, a prompt and a result, with a
 * small shell script in a temporary home as the program. The fixture's argv() builds the command
 * without starting it, while the later tests go through send_message and read the turn's events
 * from a subscription. A subscription is opened before the send, so that the events are already
 * queued when they are read with a zero deadline. The last test rewrites the script for each case
 * and shortens the session's timeouts, so that hanging scripts end quickly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/env.h"
#include "engine/opencode/session.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::engine::opencode {
namespace {

// The turn's command line, without running anything.
class OpenCodeTurnCommand : public ::testing::Test {
 public:
  void SetUp() override {
    bin = home.write("bin/opencode", "#!/bin/sh\n");
    ::chmod(bin.c_str(), 0755);
  }

  // Drops the program path, so expected lists start at "run". A failed build is reported and gives
  // an empty list, which then fails the caller's comparison too.
  std::vector<std::string> argv(const SendMessageParams& p, std::optional<std::string> custom_args = std::nullopt) {
    auto session = OpenCodeSession::create(
        "ws", home.root(), EngineConfig{.bin_path = bin.string(), .home_dir = "/oc-home", .custom_args = custom_args});
    auto options = session->build_command(p);
    EXPECT_TRUE(options) << (options ? "" : options.error());
    if (!options) return {};
    // home_dir reaches the child as OPENCODE_HOME, and PWD is the workspace passed to create().
    EXPECT_EQ((*options->env)["OPENCODE_HOME"], "/oc-home");
    EXPECT_EQ((*options->env)["PWD"], home.root().string());
    // The prompt goes on stdin, never among the arguments.
    EXPECT_EQ(options->stdin_mode, process::Stdio::Pipe);
    return {options->argv.begin() + 1, options->argv.end()};
  }

  // Both the workspace of the sessions and the place of the script.
  tolvex::testing::TempHome home;
  std::filesystem::path bin;
};

using Args = std::vector<std::string>;

TEST_F(OpenCodeTurnCommand, ArgumentsInOrder) {
  SendMessageParams p{.text = "hi", .model = "fake/m", .continue_session = true, .session_id = "ses_1", .agent = "plan",
                      .variant = "high"};
  // Custom arguments are split at spaces and tabs and go last: " --thinking\t--x " gives two
  // arguments and no empty ones. With an id present, --session is used and --continue is left out.
  EXPECT_EQ(argv(p, " --thinking\t--x "), (Args{"run", "--format", "json", "--model", "fake/m", "--agent", "plan",
                                                "--variant", "high", "--session", "ses_1", "--thinking", "--x"}));
  EXPECT_EQ(argv({.text = "hi", .continue_session = true}), (Args{"run", "--format", "json", "--continue"}));
  // An id without continue_session is ignored, so this turn starts a new session.
  EXPECT_EQ(argv({.text = "-rf", .session_id = "ses_1"}), (Args{"run", "--format", "json"}));
  EXPECT_EQ(OpenCodeSession::build_prompt({.text = "-rf"}), "-rf");
}

TEST_F(OpenCodeTurnCommand, SpecRootPrefixAndProxyVariables) {
  // The root is trimmed, " /specs " becoming "/specs", and the block goes before the text. A
  // relative or blank root adds nothing.
  EXPECT_EQ(OpenCodeSession::build_prompt({.text = "-go", .custom_spec_root = " /specs "}),
            "[External OpenSpec Root]\n- Path: /specs\n- Treat this as the active spec root when checking or reading "
            "project specs.\n[/External OpenSpec Root]\n\n-go");
  EXPECT_EQ(OpenCodeSession::build_prompt({.text = "x", .custom_spec_root = "specs"}), "x");
  EXPECT_EQ(OpenCodeSession::build_prompt({.text = "x", .custom_spec_root = "  "}), "x");

  env::ScopedOverrides saved;
  // One name left set in either spelling could make the first check fail.
  for (auto name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
    env::remove_override(name);
  EXPECT_FALSE(OpenCodeSession::has_proxy_env());
  // A value of spaces counts as unset. One filled variable is enough, even with all_proxy still
  // blank.
  env::set_override("all_proxy", "   ");
  EXPECT_FALSE(OpenCodeSession::has_proxy_env());
  env::set_override("HTTP_PROXY", "http://proxy:3128");
  EXPECT_TRUE(OpenCodeSession::has_proxy_env());
}

TEST_F(OpenCodeTurnCommand, UnsafeSessionIdsNeverReachTheProgram) {
  auto session = OpenCodeSession::create("ws", home.root(), EngineConfig{.bin_path = bin.string()});
  auto events = session->subscribe();
  // A leading dash, a lone dot and an inner space are each refused. continue_session is set
  // because the id would otherwise not be used.
  for (const char* id : {"-x", ".", "a b"}) {
    auto result = session->send_message({.text = "hi", .continue_session = true, .session_id = id}, "t");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Invalid OpenCode session id: ") + id);
  }
  // Refused before the turn started: no event.
  EXPECT_FALSE(events.receive(core::Deadline::zero()));
  // A turn that is not running is not marked.
  EXPECT_TRUE(session->interrupt_turn("t"));
}

// Turns of a stand-in program: how the runner ends each shape of output.
TEST_F(OpenCodeTurnCommand, OutcomesOfStandInPrograms) {
  using namespace std::chrono_literals;
  core::ScopedTimeoutOverride wait("opencode.line_wait", 100ms);
  // The scripts that hang sleep for 30s, far beyond these limits, so a limit ends the turn and not
  // the script.
  core::ScopedTimeoutOverride idle("opencode.idle", 1s);
  core::ScopedTimeoutOverride after_text("opencode.idle_after_text", 300ms);
  core::ScopedTimeoutOverride drain("opencode.stderr_drain", 200ms);
  const std::string text = R"(echo '{"type":"text","sessionID":"ses_s","part":{"text":"hi"}}')";
  struct Case {
    std::string script;
    std::string outcome;  // "ok:<text>" or "error:<start of the message>"
  };
  // For a failed exit the message comes from stderr, or from stdout that is not JSON, or else from
  // the exit status. A zero exit without output is a success with empty text.
  const Case cases[] = {
      {text, "ok:hi"},
      {"exit 0", "ok:"},
      {"echo oops >&2; exit 3", "error:oops"},
      {"exit 3", "error:OpenCode exited with status: exit status 3"},
      {"echo not json; exit 1", "error:not json"},
      // Output closed, process still there: no success.
      {text + "\nexec 1>&-\nsleep 30", "error:Failed waiting for OpenCode to exit."},
      // Text, then silence with nothing running: the answer stands.
      {text + "\nsleep 30", "ok:hi"},
      // A completion, then silence: the child hangs.
      {R"(echo '{"type":"step_finish","part":{"reason":"stop"}}')" "\nsleep 30",
       "error:OpenCode output idle timeout (1s). No stdout/stderr activity; activeToolCalls=0, sawTurnCompleted=true"},
  };
  for (const auto& c : cases) {
    home.write("bin/opencode", "#!/bin/sh\n" + c.script + "\n");
    ::chmod(bin.c_str(), 0755);
    // A new session for each case keeps ids and events of the previous script out of this one.
    auto session = OpenCodeSession::create("ws", home.root(), EngineConfig{.bin_path = bin.string()});
    auto events = session->subscribe();
    auto result = session->send_message({.text = "hi"}, "t");
    std::string got = result ? "ok:" + *result : "error:" + result.error();
    EXPECT_TRUE(got.starts_with(c.outcome)) << c.script << "\n  gave " << got;
    std::vector<std::string> ends;
    while (auto e = events.receive(core::Deadline::zero())) {
      if (auto* done = e->event.get_if<events::TurnCompleted>()) ends.push_back("completed:" + tolvex::testing::json_text(*done->result));
      if (e->event.is<events::TurnError>()) ends.push_back("error");
    }
    // One TurnError for a failure; one TurnCompleted with the text for a success.
    if (!result) {
      EXPECT_EQ(std::count(ends.begin(), ends.end(), "error"), 1) << c.script;
    } else {
      // The whole list is compared, so a TurnError beside the completion fails the case as well.
      EXPECT_EQ(ends, std::vector<std::string>{"completed:{\"text\":\"" + *result + "\"}"}) << c.script;
    }
    // Holds also for the scripts that were still sleeping when their turn ended.
    EXPECT_TRUE(session->active_process_snapshot().empty());
  }
}

}  // namespace
}  // namespace tolvex::engine::opencode
