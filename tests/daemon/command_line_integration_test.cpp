// The daemon's command line, through the built program.
#include <gtest/gtest.h>

#include "core/process.h"

namespace tolvex {
namespace {

process::Output run_daemon(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(TOLVEX_BINARY_DIR) + "/src/tolvex_daemon");
  auto run = process::run({.argv = std::move(args)}, core::Deadline::after(std::chrono::seconds(60)));
  EXPECT_TRUE(run) << run.error();
  return run ? *run : process::Output{};
}

// Until the server is built in, every start fails, so nothing mistakes the
// program for a listening daemon.
TEST(DaemonCommandLine, StartWithoutTheServerFails) {
  const std::vector<std::string> starts[] = {
      {},
      {"--listen", "127.0.0.1:4732"},
      {"--listen", "[::1]:9000", "--token", "t", "--data-dir", "/tmp/x"},
  };
  for (const auto& args : starts) {
    auto out = run_daemon(args);
    EXPECT_EQ(out.status.code, 1) << ::testing::PrintToString(args);
    EXPECT_NE(out.stderr_text.find("the RPC server is not part of this build"), std::string::npos) << out.stderr_text;
    EXPECT_EQ(out.stdout_text, "");
  }
}

TEST(DaemonCommandLine, BadArgumentsEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--listen", "localhost:4732"}, "Invalid --listen address 'localhost:4732'"},
      {{"--listen", "127.0.0.1"}, "Invalid --listen address '127.0.0.1'"},
      {{"--listen", "127.0.0.1:65536"}, "Invalid --listen address"},
      {{"--listen", "127.0.0.1:"}, "Invalid --listen address"},
      {{"--listen", "::1:80"}, "Invalid --listen address"},
      {{"--listen"}, "--listen requires a value"},
      {{"--port", "1"}, "Unknown argument: --port"},
  };
  for (const auto& c : cases) {
    auto out = run_daemon(c.args);
    EXPECT_EQ(out.status.code, 2) << ::testing::PrintToString(c.args);
    EXPECT_NE(out.stderr_text.find(c.message), std::string::npos) << out.stderr_text;
  }
}

TEST(DaemonCommandLine, HelpSucceeds) {
  auto out = run_daemon({"--help"});
  EXPECT_EQ(out.status.code, 0);
  EXPECT_EQ(out.stdout_text.rfind("Usage: tolvex_daemon", 0), 0u) << out.stdout_text;
}

}  // namespace
}  // namespace tolvex
