// The daemon's command line and environment, read into its configuration.
#include <gtest/gtest.h>

#include <map>

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "core/env.h"
#include "core/process.h"

namespace tolvex::daemon {
namespace {

using Env = std::map<std::string, std::string>;

// Parses args with env as the only source of variables, through the lookup passed in. An absent
// name gives nullopt and a blank one gives its text, so cases can tell unset from blank.
ParsedCommandLine parse(std::vector<std::string> args, const Env& env = {}) {
  return parse_command_line(args, [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

// A parse that gave a configuration or the help yields "(no error)", so an unexpected success
// shows up as a plain text mismatch in the failing case.
std::string error_of(const ParsedCommandLine& parsed) {
  auto* e = std::get_if<ArgumentError>(&parsed);
  return e ? e->message : "(no error)";
}

TEST(DaemonCommandLine, Errors) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string message;
  };
  // Cases about other options carry this token, so a missing token cannot be the error they get.
  const Env token{{"TOLVEX_DAEMON_TOKEN", "t"}};
  // Port 65536 is one above the largest 16-bit port, 65535. "::1:80" is refused because an IPv6
  // address needs brackets before a port, as in "[::1]:9000". The --web-listen value is a bare IP
  // literal: a port, brackets or a leading space each make it invalid.
  const Case cases[] = {
      {{}, {}, "Missing --token (or set TOLVEX_DAEMON_TOKEN)."},
      {{"--token", "   "}, {}, "--token requires a non-empty value"},
      {{"--token"}, {}, "--token requires a value"},
      {{"--listen"}, token, "--listen requires a value"},
      {{"--listen", "localhost:4732"}, token, "invalid socket address syntax"},
      {{"--listen", "127.0.0.1"}, token, "invalid socket address syntax"},
      {{"--listen", "127.0.0.1:65536"}, token, "invalid socket address syntax"},
      {{"--listen", "::1:80"}, token, "invalid socket address syntax"},
      {{"--data-dir"}, token, "--data-dir requires a value"},
      {{"--data-dir", " "}, token, "--data-dir requires a non-empty value"},
      {{"--web-listen"}, token, "--web-listen requires a value"},
      {{"--web-listen", "localhost"}, token, "invalid IP address for --web-listen"},
      {{"--web-listen", "127.0.0.1:3080"}, token, "invalid IP address for --web-listen"},
      {{"--web-listen", "[::1]"}, token, "invalid IP address for --web-listen"},
      {{"--web-listen", " 0.0.0.0"}, token, "invalid IP address for --web-listen"},
      {{"--port", "1", "-h"}, token, "Unknown argument: --port"},
      // The first variable wins even when blank.
      {{}, {{"TOLVEX_DAEMON_TOKEN", "  "}, {"RAVIK_DAEMON_TOKEN", "r"}}, "Missing --token (or set TOLVEX_DAEMON_TOKEN)."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse(c.args, c.env)), c.message) << ::testing::PrintToString(c.args);
}

TEST(DaemonCommandLine, TokenListenAndDataFolder) {
  // std::get throws when the parse gave an error or the help, which fails the test at once. The
  // blanks around the token are trimmed, so "  abc  " becomes "abc".
  auto config = std::get<DaemonConfig>(parse({"--token", "  abc  "}, {{"HOME", "/h"}}));
  EXPECT_EQ(config.token, "abc");
  EXPECT_EQ(config.listen, "127.0.0.1:4732");
  EXPECT_EQ(config.data_dir, "/h/.local/share/tolvex_daemon");
  EXPECT_EQ(config.web_listen, "127.0.0.1") << "the web service stays on loopback unless asked";
  EXPECT_FALSE(config.web_any_port) << "port 0 means the default port unless asked";
  EXPECT_TRUE(std::get<DaemonConfig>(parse({"--web-any-port", "--token", "t"})).web_any_port);

  // Only an IP literal opens the web service wider; the last one given wins.
  for (const char* ip : {"0.0.0.0", "192.168.7.9", "::", "::1"}) {
    config = std::get<DaemonConfig>(parse({"--token", "t", "--web-listen", "127.0.0.2", "--web-listen", ip}));
    EXPECT_EQ(config.web_listen, ip);
    EXPECT_EQ(config.listen, "127.0.0.1:4732") << "the RPC port keeps its own address";
  }

  // Repeating --token keeps the last value, "b". XDG_DATA_HOME is trimmed to "/x" and wins over
  // HOME, and the program's folder is added to it.
  config = std::get<DaemonConfig>(parse({"--token", "a", "--token", "b", "--listen", "[::1]:9000"},
                                        {{"XDG_DATA_HOME", " /x "}, {"HOME", "/h"}}));
  EXPECT_EQ(config.token, "b");
  EXPECT_EQ(config.listen, "[::1]:9000");
  EXPECT_EQ(config.data_dir, "/x/tolvex_daemon");

  // A relative value is no value, as the XDG rule says.
  for (const char* relative : {"rel", "./rel", "rel/data"}) {
    config = std::get<DaemonConfig>(parse({"--token", "t"}, {{"XDG_DATA_HOME", relative}, {"HOME", "/h"}}));
    EXPECT_EQ(config.data_dir, "/h/.local/share/tolvex_daemon") << relative;
  }

  // The second variable supplies the token when the first is unset. With neither HOME nor
  // XDG_DATA_HOME, the data folder is relative to the current directory.
  config = std::get<DaemonConfig>(parse({}, {{"RAVIK_DAEMON_TOKEN", " r "}}));
  EXPECT_EQ(config.token, "r");
  EXPECT_EQ(config.data_dir, "./.local/share/tolvex_daemon");

  // A blank first variable still leaves room for --token.
  config = std::get<DaemonConfig>(parse({"--token", "c", "--data-dir", " /d "}, {{"TOLVEX_DAEMON_TOKEN", " "}}));
  EXPECT_EQ(config.token, "c");
  // A folder given by --data-dir is trimmed and used as it stands, with no tolvex_daemon part
  // added.
  EXPECT_EQ(config.data_dir, "/d");

  // No token is given here either: the help is returned before a missing token can become an
  // error.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"-h", "--bogus"})));
}

TEST(DaemonCommandLine, LoopbackAddresses) {
  EXPECT_TRUE(is_loopback_listen_address("127.0.0.1:1"));
  EXPECT_TRUE(is_loopback_listen_address("127.9.9.9:1"));
  EXPECT_TRUE(is_loopback_listen_address("[::1]:1"));
  // The wildcard addresses, here and in the IPv6 case below, accept connections on every
  // interface, so they do not count as loopback.
  EXPECT_FALSE(is_loopback_listen_address("0.0.0.0:1"));
  EXPECT_FALSE(is_loopback_listen_address("[::]:1"));
  EXPECT_FALSE(is_loopback_listen_address("192.168.1.2:1"));
}

// Once read, the token is in no child's environment.
TEST(DaemonCommandLine, ChildrenDoNotInheritTheToken) {
  env::ScopedOverrides restore;
  env::set_override("TOLVEX_DAEMON_TOKEN", "t1-secret");
  env::set_override("RAVIK_DAEMON_TOKEN", "t2-secret");
  forget_token_variables();
  // The child gets no environment of its own in this call, so what env prints is what a child
  // inherits by default.
  auto out = process::run({.argv = {"env"}}, core::Deadline::after(std::chrono::seconds(30)));
  ASSERT_TRUE(out) << out.error();
  // The shared ending of both names is searched for, so one check covers both variables, and a
  // name left behind with an empty value would fail it too.
  EXPECT_EQ(out->stdout_text.find("DAEMON_TOKEN"), std::string::npos);
}

}  // namespace
}  // namespace tolvex::daemon
