#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/env.h"
#include "core/fd.h"
#include "core/process.h"
#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "terminal/terminal_fixture.h"

namespace tolvex::terminal {
namespace {

using nlohmann::json;
using testing::TerminalProgram;

std::string error_of(const command_registry::CommandAnswer& answer) {
  EXPECT_FALSE(answer) << answer->text();
  return answer ? std::string() : std::string(answer.error());
}

// Checks that refuse an open before anything starts.
TEST(TerminalOpen, RefusesBadRequestsBeforeStarting) {
  TerminalProgram t;
  struct Case {
    json extra;
    std::string terminal_id;
    std::string error;
  };
  const Case cases[] = {
      {json::object(), "", "Terminal id is required"},
      {{{"kind", "Shell"}}, "t", "Unsupported terminal kind"},
      {{{"model", "claude-opus-5"}}, "t", "Shell terminals do not accept a Claude model"},
      {{{"kind", "claude"}, {"model", "claude-opus-4"}}, "t", "Unsupported Claude terminal model"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(t.open("w1", c.terminal_id, c.extra)), c.error) << c.extra;
  EXPECT_EQ(error_of(t.open("nope", "t")), "Unknown workspace");
  EXPECT_EQ(error_of(t.write("w1", "t", "x")), "Terminal session not found");
  EXPECT_EQ(error_of(t.close("w1", "t")), "Terminal session not found");
  // " shell " and a blank model are a shell; a terminal id of one space is one.
  EXPECT_TRUE(t.open("w1", " ", {{"kind", " shell "}, {"model", "  "}}));
}

TEST(TerminalOpen, ShellEchoesResizesAndAnswersTheLiveSession) {
  TerminalProgram t;
  auto opened = t.open("w1", "t1", {{"cols", 0}, {"rows", 1}});
  ASSERT_TRUE(opened) << opened.error();
  auto id = opened->to_value()->at("id").get<std::string>();
  EXPECT_EQ(id.size(), 36u);

  ASSERT_TRUE(t.write("w1", "t1", "stty size; echo hi$((1+1))\n"));
  ASSERT_TRUE(t.events->wait_for_output("t1", "hi2"));
  EXPECT_NE(t.events->output_of("t1").find("2 2"), std::string::npos) << t.events->output_of("t1");
  // Readline writes back the size it read each time it readies the terminal
  // for a prompt; the resize waits for the prompt's first bytes, which come
  // once that is over.
  ASSERT_TRUE(testing::eventually([&] {
    auto out = t.events->output_of("t1");
    auto end = out.find("hi2\r\n");
    return end != std::string::npos && out.size() > end + 5;
  })) << t.events->output_of("t1");
  ASSERT_TRUE(t.program->call("terminal_resize", {{"workspaceId", "w1"}, {"terminalId", "t1"}, {"cols", 100}, {"rows", 0}}));
  ASSERT_TRUE(t.write("w1", "t1", "stty size; echo sized$((3+3))\n"));
  ASSERT_TRUE(t.events->wait_for_output("t1", "sized6"));
  EXPECT_NE(t.events->output_of("t1").find("2 100"), std::string::npos);

  // Another open of the key answers the same session, whatever it asks for.
  auto again = t.open("w1", "t1", {{"kind", "claude"}, {"cols", 10}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->to_value()->at("id"), id);
  for (const auto& e : t.events->events()) EXPECT_EQ(e.payload["sessionId"], id);

  ASSERT_TRUE(t.close("w1", "t1"));
  EXPECT_EQ(error_of(t.write("w1", "t1", "echo late\n")), "Terminal session not found");
}

// A character split over two reads arrives whole; an invalid byte is dropped.
TEST(TerminalOutput, CharactersAreNeverSplitAndInvalidBytesGo) {
  TerminalProgram t;
  ASSERT_TRUE(t.open("w1", "t1"));
  ASSERT_TRUE(t.write("w1", "t1", "printf '\\360\\237'; sleep 0.3; printf '\\230\\200\\377end%s\\n' 7\n"));
  ASSERT_TRUE(t.events->wait_for_output("t1", "end7"));
  EXPECT_NE(t.events->output_of("t1").find("\xF0\x9F\x98\x80" "end7"), std::string::npos);
  bool whole = false;
  for (const auto& e : t.events->events())
    if (e.name == "terminal-output" && e.payload["data"].get<std::string>().find("\xF0\x9F\x98\x80") != std::string::npos)
      whole = true;
  EXPECT_TRUE(whole);
}

TEST(TerminalOpen, ChildGetsAUtf8Locale) {
  struct Case {
    std::optional<std::string> lc_all;
    std::optional<std::string> lang;
    std::string expected;
  };
  const Case cases[] = {
      {"C", "de_DE.UTF-8", "C.UTF-8"},
      {std::nullopt, "de_DE.UTF-8", "de_DE.UTF-8"},
      {std::nullopt, std::nullopt, "C.UTF-8"},
      {"en_GB.utf8", std::nullopt, "en_GB.utf8"},
  };
  for (const auto& c : cases) {
    TerminalProgram t;
    env::apply_overrides({{"LC_ALL", c.lc_all}, {"LANG", c.lang}, {"LC_CTYPE", std::nullopt}});
    ASSERT_TRUE(t.open("w1", "t1"));
    ASSERT_TRUE(t.write("w1", "t1", "echo \"L=$LANG/$LC_ALL/$LC_CTYPE=\"\n"));
    auto expected = "L=" + c.expected + "/" + c.expected + "/" + c.expected + "=";
    EXPECT_TRUE(t.events->wait_for_output("t1", expected)) << t.events->output_of("t1");
  }
}

// Closing ends the terminal's whole session: a job that ignores the hang-up too.
TEST(TerminalClose, EndsEveryProcessOfTheSession) {
  TerminalProgram t;
  ASSERT_TRUE(t.open("w1", "t1"));
  ASSERT_TRUE(t.write("w1", "t1", "(trap '' HUP; exec sleep 300) & echo J$((1+1))=$!=\n"));
  ASSERT_TRUE(t.events->wait_for_output("t1", "J2="));
  ASSERT_TRUE(testing::eventually([&] {
    auto out = t.events->output_of("t1");
    return out.find("=\r\n", out.find("J2=") + 3) != std::string::npos;
  }));
  auto out = t.events->output_of("t1");
  pid_t job = std::stoi(out.substr(out.find("J2=") + 3));
  ASSERT_TRUE(process::read_process_identity(job));
  auto events_before = t.events->events().size();
  ASSERT_TRUE(t.close("w1", "t1"));
  EXPECT_FALSE(process::read_process_identity(job));
  EXPECT_EQ(t.events->events().size(), events_before);
}

// The shell has the pty and nothing of ours: not a listening socket or a file
// the program holds, even opened without close-on-exec.
TEST(TerminalOpen, TheShellHoldsThePtyAndNothingOfOurs) {
  core::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  TerminalProgram t;
  core::UniqueFd file(::open((t.workspace.path() / "held.txt").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_TRUE(file);
  ASSERT_TRUE(t.open("w1", "t1"));
  ASSERT_TRUE(t.write("w1", "t1", "echo P$((1+1))=$$=\n"));
  ASSERT_TRUE(testing::eventually([&] {
    auto out = t.events->output_of("t1");
    auto at = out.find("P2=");
    return at != std::string::npos && out.find("=", at + 3) != std::string::npos;
  }));
  auto out = t.events->output_of("t1");
  pid_t shell = std::stoi(out.substr(out.find("P2=") + 3));
  auto fds_of = [](pid_t pid) {
    std::map<int, std::string> fds;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
      auto target = std::filesystem::read_symlink(entry.path(), ec);
      if (!ec) fds[std::stoi(entry.path().filename().string())] = target.string();
    }
    return fds;
  };
  std::set<std::string> ours;
  for (const auto& [fd, target] : fds_of(::getpid())) ours.insert(target);
  auto shell_fds = fds_of(shell);
  for (int fd : {0, 1, 2}) EXPECT_TRUE(shell_fds[fd].starts_with("/dev/pts/")) << fd << " -> " << shell_fds[fd];
  for (const auto& [fd, target] : shell_fds) EXPECT_FALSE(ours.contains(target)) << fd << " -> " << target;
  ASSERT_TRUE(t.close("w1", "t1"));
}

// When a shell ends by itself, no exit event and the terminal is gone.
TEST(TerminalOutput, ShellThatExitsLeavesNoTerminal) {
  TerminalProgram t;
  ASSERT_TRUE(t.open("w1", "t1"));
  ASSERT_TRUE(t.write("w1", "t1", "exit\n"));
  EXPECT_TRUE(testing::eventually([&] {
    auto w = t.write("w1", "t1", "");
    return !w && w.error() == "Terminal session not found";
  }));
  EXPECT_EQ(t.events->count("terminal-exit"), 0u);
}

TEST(TerminalTeardown, RemovalEndsOnlyThatWorkspacesTerminals) {
  TerminalProgram t({"w1", "w2"});
  for (auto [w, id] : {std::pair{"w1", "a"}, {"w1", "runtime-console"}, {"w1", "b:c"}, {"w2", "a"}})
    ASSERT_TRUE(t.open(w, id));
  {
    auto guard = begin_terminal_removal(t.registry());
    ASSERT_TRUE(guard);
    cleanup_terminal_sessions_for_workspace(t.registry(), "w1");
    cleanup_terminal_sessions_for_workspace(t.registry(), "w3");
  }
  for (auto id : {"a", "runtime-console", "b:c"}) EXPECT_EQ(error_of(t.write("w1", id, "")), "Terminal session not found");
  EXPECT_TRUE(t.write("w2", "a", ""));
}

TEST(TerminalTeardown, OpenWaitsForARemovalAndFailsAfterExit) {
  TerminalProgram t({"w1", "w2"});
  {
    auto guard = begin_terminal_removal(t.registry());
    ASSERT_TRUE(guard);
    std::optional<command_registry::CommandAnswer> late;
    std::thread opener([&] { late = t.open("w2", "t"); });
    t.program->state->workspaces.with([](auto& map) { map.erase("w2"); });
    guard->unlock();
    opener.join();
    ASSERT_TRUE(late);
    EXPECT_EQ(error_of(*late), "Unknown workspace");
  }
  ASSERT_TRUE(t.open("w1", "t"));
  cleanup_all_terminal_sessions(t.registry());
  EXPECT_TRUE(t.registry().sessions.with([](auto& map) { return map.empty(); }));
  EXPECT_EQ(error_of(t.open("w1", "t")), "Terminal lifecycle is shutting down");
  auto removal = begin_terminal_removal(t.registry());
  ASSERT_FALSE(removal);
  EXPECT_EQ(removal.error(), "Terminal lifecycle is shutting down");
}

}  // namespace
}  // namespace tolvex::terminal

namespace tolvex::terminal {
namespace {

// The real interactive Claude program in a terminal, offline against the
// model service: a typed prompt reaches the service with the chosen model,
// the reply is drawn, and "/exit" ends the terminal with one exit event.
TEST(ClaudeTerminal, RealClaudeRunsATurnAndEndsWithAnExitEvent) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  testing::ModelService model;
  model.set_fallback(testing::ModelReply::say({"Zebra", "fish"}));
  TerminalProgram t;
  const std::string key = "sk-ant-terminal-test-0123456789abcdefghij";
  json config = testing::interactive_claude_config(key, t.workspace.path());
  testing::write_file(t.home.home() / ".claude.json", testing::json_text(config));
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", key},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"}});
  t.program->state->app_settings.with([&](types::AppSettings& s) { s.claude_bin = claude.string(); });

  auto opened = t.open("w1", "c1", {{"kind", "claude"}, {"model", "claude-opus-5"}, {"cols", 120}, {"rows", 40}});
  ASSERT_TRUE(opened) << opened.error();
  auto id = opened->to_value()->at("id");
  // Keys typed before the program draws its prompt box may go to its start-up
  // screens; its prompt mark says it is ready.
  ASSERT_TRUE(t.events->wait_for_output("c1", "\xE2\x9D\xAF")) << t.events->output_of("c1");
  ASSERT_TRUE(t.write("w1", "c1", "say hi"));
  ASSERT_TRUE(t.write("w1", "c1", "\r"));
  ASSERT_TRUE(model.wait_for_model_requests(1, testing::hang_deadline())) << t.events->output_of("c1");
  EXPECT_EQ(model.model_requests().front().model, "claude-opus-5");
  EXPECT_TRUE(t.events->wait_for_output("c1", "Zebrafish")) << t.events->output_of("c1");

  ASSERT_TRUE(t.write("w1", "c1", "/exit"));
  ASSERT_TRUE(t.write("w1", "c1", "\r"));
  ASSERT_TRUE(testing::eventually([&] { return t.events->count("terminal-exit") == 1; })) << t.events->output_of("c1");
  for (const auto& e : t.events->events()) {
    if (e.name == "terminal-exit") {
      EXPECT_EQ(e.payload, (json{{"workspaceId", "w1"}, {"terminalId", "c1"}, {"sessionId", id}, {"reason", "eof"}}));
    }
  }
  EXPECT_TRUE(testing::eventually([&] { return t.registry().sessions.with([](auto& map) { return map.empty(); }); }));
}

}  // namespace
}  // namespace tolvex::terminal
