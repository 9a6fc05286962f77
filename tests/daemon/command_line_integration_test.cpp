// The daemon program: its command line, its start-up line and its listener.
#include <gtest/gtest.h>

#include "core/env.h"
#include "core/process.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex {
namespace {

using testing::DaemonProcess;

// Runs the daemon binary to its end and returns its exit status and both output texts. The
// binary's path goes in front of args as argv[0], so callers pass only the options. A run that
// fails adds a test failure and yields an empty Output, so the caller's checks still execute.
process::Output run_daemon(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
  args.insert(args.begin(), DaemonProcess::binary().string());
  auto environment = env::snapshot();
  // Both token variables are dropped before the caller's pairs are applied. A token set in the
  // shell that runs the tests would otherwise satisfy the missing-token case, while a case can
  // still pass one through env.
  environment.erase("TOLVEX_DAEMON_TOKEN");
  environment.erase("RAVIK_DAEMON_TOKEN");
  for (auto& [k, v] : env) environment[k] = v;
  auto run = process::run({.argv = std::move(args), .env = std::move(environment)},
                          testing::hang_deadline());
  EXPECT_TRUE(run) << run.error();
  return run ? *run : process::Output{};
}

TEST(DaemonProgram, BadArgumentsEndWithStatusTwoAndTheHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "Missing --token (or set TOLVEX_DAEMON_TOKEN)."},
      {{"--token", "t", "--listen", "localhost:4732"}, "invalid socket address syntax"},
      {{"--token", "t", "--listen"}, "--listen requires a value"},
      {{"--port", "1", "-h"}, "Unknown argument: --port"},
  };
  for (const auto& c : cases) {
    auto out = run_daemon(c.args);
    EXPECT_EQ(out.status.code, 2) << ::testing::PrintToString(c.args);
    // rfind with position 0 can match only at the start, so this is a prefix test: the message, a
    // blank line, then the help.
    EXPECT_EQ(out.stderr_text.rfind(c.message + "\n\nUSAGE:\n", 0), 0u) << out.stderr_text;
    EXPECT_EQ(out.stdout_text, "");
  }
}

TEST(DaemonProgram, HelpGoesToStandardOutput) {
  // Reading stops at -h, so the unknown option after it is no error. With the order reversed, as
  // in the --port case above, the unknown option is met first and the status is 2.
  auto out = run_daemon({"-h", "--bogus"});
  EXPECT_EQ(out.status.code, 0);
  EXPECT_EQ(out.stdout_text.rfind("USAGE:\n  tolvex_daemon [--listen <addr>] [--data-dir <path>] [--token <token>]\n", 0),
            0u)
      << out.stdout_text;
}

TEST(DaemonProgram, ServesAndASecondOneOnTheSameAddressCannotBind) {
  auto daemon = DaemonProcess::start();
  ASSERT_TRUE(daemon);
  auto client = testing::LineClient::connect(daemon->port());
  ASSERT_TRUE(client);
  // The answers to these two calls show that the first daemon is serving before the second one
  // tries its address.
  EXPECT_EQ(client->call(R"({"id":1,"method":"auth","params":"test-token"})"),
            R"({"id":1,"result":{"channel":"control","ok":true}})");
  EXPECT_EQ(client->call(R"({"id":2,"method":"ping"})"), R"({"id":2,"result":{"ok":true}})");

  auto second = run_daemon({"--listen", daemon->host(), "--token", "t"});
  EXPECT_NE(second.status.code, 0);
  // The text after the colon is left unchecked; only the prefix with the address is compared.
  EXPECT_EQ(second.stderr_text.rfind("failed to bind " + daemon->host() + ": ", 0), 0u) << second.stderr_text;
}

TEST(DaemonProgram, WarnsAboutAnAddressBeyondLoopback) {
  testing::TempDir dir;
  auto child = process::Child::spawn({.argv = {DaemonProcess::binary().string(), "--listen", "0.0.0.0:0", "--token",
                                               "t", "--data-dir", dir.path().string()},
                                      .stdout_mode = process::Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  process::LineReader err((*child)->take_stderr());
  bool listening = false, warned = false;
  // Reading stops at the warning, so the listening line has to come before it: printed after, it
  // would go unread and listening would stay false.
  while (auto line = err.next_line(testing::hang_deadline())) {
    // Port 0 prints as bound: the system's port.
    const std::string head = "tolvex_daemon listening on 0.0.0.0:";
    const std::string tail = " (data dir: " + dir.path().string() + ")";
    if (line->starts_with(head) && line->ends_with(tail) && !line->starts_with(head + "0 ")) listening = true;
    if (line->find("not a loopback address") != std::string::npos) {
      warned = true;
      break;
    }
  }
  EXPECT_TRUE(listening);
  EXPECT_TRUE(warned);
  (*child)->kill();
}

}  // namespace
}  // namespace tolvex
