// The daemon's remote Claude terminals in this process: request records, ids
// and lease tokens, the replay buffer's bound, and sessions of a stand-in
// program under a real pseudo-terminal (detach, take-over, time-out, close).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/claude_pty_manager.h"
#include "bin/tolvex_daemon/server/claude_pty_methods.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "core/crypto.h"
#include "core/process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

TEST(ClaudePtyRequests, RecordsAreReadFromExactObjectsOrArrays) {
  struct Case {
    const char* params;
    bool ok;
  };
  const Case open_cases[] = {
      {R"({"workspaceId":"w","terminalId":"t","cols":80,"rows":24})", true},
      {R"({"workspaceId":"w","terminalId":"t","cols":80,"rows":24,"model":null})", true},
      {R"(["w","t",0,65535,"claude-opus-5"])", true},
      {R"(["w","t",0,65535])", false},
      {R"({"workspaceId":"w","terminalId":"t","cols":80,"rows":24,"extra":1})", false},
      {R"({"workspaceId":"w","terminalId":"t","rows":24})", false},
      {R"({"workspaceId":"w","terminalId":"t","cols":70000,"rows":24})", false},
      {R"({"workspaceId":"w","terminalId":"t","cols":-1,"rows":24})", false},
      {R"({"workspaceId":"w","terminalId":"t","cols":1.5,"rows":24})", false},
      {R"({"workspaceId":1,"terminalId":"t","cols":80,"rows":24})", false},
      {R"({"workspaceId":"w","terminalId":"t","cols":80,"rows":24,"model":5})", false},
      {"null", false},
  };
  for (const auto& c : open_cases) {
    auto parsed = parse_claude_pty_open(json_of(c.params));
    EXPECT_EQ(bool(parsed), c.ok) << c.params;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), "Invalid Claude terminal request");
    }
  }
  auto attach = parse_claude_pty_attach(json_of(R"(["s","k",18446744073709551615])"));
  ASSERT_TRUE(attach);
  EXPECT_EQ(attach->after_seq, UINT64_MAX);
  EXPECT_FALSE(parse_claude_pty_attach(json_of(R"({"sessionId":"s","leaseToken":"k"})")));
  EXPECT_FALSE(parse_claude_pty_write(json_of(R"({"sessionId":"s","leaseToken":"k","dataB64":null})")));
  EXPECT_TRUE(parse_claude_pty_resize(json_of(R"({"sessionId":"s","leaseToken":"k","cols":0,"rows":0})")));
  EXPECT_FALSE(parse_claude_pty_close(json_of(R"(["s"])")));
}

TEST(ClaudePtyRequests, IdentifiersTokensAndTheReplayBound) {
  struct Case {
    std::string id;
    bool ok;
  };
  const Case ids[] = {
      {std::string(256, 'a'), true},  {std::string(257, 'a'), false}, {"  padded  ", true},
      {" ", false},                   {"tab\there", false},            {"next\xC2\x85line", false},
      {"del\x7F", false},             {"caf\xC3\xA9", true},
  };
  for (const auto& c : ids) {
    auto status = validate_claude_pty_identifier("terminalId", c.id);
    EXPECT_EQ(bool(status), c.ok) << c.id;
    if (!status) {
      EXPECT_EQ(status.error(), "Invalid Claude terminal terminalId");
    }
  }

  auto token = generate_lease_token();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(lease_token_matches(token, token));
  auto last = token;
  last.back() = last.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(lease_token_matches(last, token));
  EXPECT_FALSE(lease_token_matches(token + "0", token));
  EXPECT_FALSE(lease_token_matches("", token));

  // 5 MiB of 8 KiB reads keep only the newest 4 MiB.
  ClaudePtyReplayBuffer buffer;
  const std::string chunk(8192, 'x');
  for (std::uint64_t seq = 1; seq <= 640; ++seq) buffer.push({seq, crypto::base64_encode(chunk)}, chunk.size());
  auto frames = buffer.after(0);
  EXPECT_EQ(frames.size(), 512u);
  EXPECT_EQ(frames.front().seq, 129u);
  EXPECT_EQ(frames.back().seq, 640u);
  EXPECT_EQ(frames.front().data_b64.size(), 10924u);
  EXPECT_EQ(buffer.after(639).size(), 1u);
  EXPECT_TRUE(buffer.after(640).empty());
}

// Records what the manager sends, by connection.
class RecordingSink final : public ClaudePtyEventSink {
 public:
  struct Note {
    std::string connection;
    std::string method;
    json params;
  };
  void emit_output(const std::string& connection_id, const json& params) override {
    std::lock_guard lock(mutex_);
    notes_.push_back({connection_id, "claude-pty-output", params});
  }
  void emit_exit(const std::optional<std::string>& connection_id, const json& params) override {
    std::lock_guard lock(mutex_);
    notes_.push_back({connection_id.value_or(""), "claude-pty-exit", params});
  }
  std::vector<Note> notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  // The decoded output a connection received.
  std::string output_to(const std::string& connection) const {
    std::string out;
    for (const auto& n : notes())
      if (n.connection == connection && n.method == "claude-pty-output")
        out += crypto::base64_decode(n.params.at("dataB64").get<std::string>()).value_or("<bad>");
    return out;
  }
  std::vector<json> exits() const {
    std::vector<json> out;
    for (const auto& n : notes())
      if (n.method == "claude-pty-exit") out.push_back(n.params);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Note> notes_;
};

struct ManagerFixture {
  testing::TempDir dir;
  fs::path program;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<ClaudePtyManager> manager = ClaudePtyManager::create(sink, false);

  // The stand-in echoes each typed line and ends with code 3 on "quit".
  ManagerFixture() {
    program = dir.write("bin/claude",
                        "#!/bin/sh\nprintf 'ready\\n'\nwhile read line; do\n"
                        "  [ \"$line\" = quit ] && exit 3\n  printf 'got:%s\\n' \"$line\"\ndone\n");
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(dir / "ws");
  }
  Result<ClaudePtySessionReply> open(const std::string& connection, const std::string& terminal = "t1") {
    return manager->open({.workspace_id = "w1", .terminal_id = terminal, .cols = 80, .rows = 24}, connection,
                         dir / "ws", program.string());
  }
  Status type(const ClaudePtySessionReply& s, const std::string& connection, const std::string& text) {
    return manager->write({s.session_id, s.lease_token, crypto::base64_encode(text)}, connection);
  }
};

TEST(ClaudePtySessions, OutputIsNumberedReplayedAndEndsWithOneExit) {
  ManagerFixture f;
  auto s = f.open("c1");
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->replay.empty());
  ASSERT_TRUE(testing::eventually([&] { return f.sink->output_to("c1").find("ready") != std::string::npos; }));
  ASSERT_TRUE(f.type(*s, "c1", "hello\r"));
  ASSERT_TRUE(testing::eventually([&] { return f.sink->output_to("c1").find("got:hello") != std::string::npos; }));

  // The lease guards every request; a bad size or input changes nothing.
  EXPECT_EQ(f.manager->write({s->session_id, s->lease_token + "0", ""}, "c1").error(),
            "Claude terminal capability rejected");
  EXPECT_EQ(f.manager->write({"nope", s->lease_token, ""}, "c1").error(), "Claude terminal session not found");
  EXPECT_EQ(f.manager->write({s->session_id, s->lease_token, "aGk"}, "c1").error(),
            "Claude terminal input is not valid base64");
  EXPECT_EQ(f.manager->write({s->session_id, s->lease_token, crypto::base64_encode(std::string(65537, 'a'))}, "c1")
                .error(),
            "Claude terminal input is too large");
  EXPECT_TRUE(f.manager->write({s->session_id, s->lease_token, ""}, "c1"));

  // A second connection takes the session over: the first is refused and hears nothing more.
  auto seen = f.manager->attach({s->session_id, s->lease_token, 0}, "c2");
  ASSERT_TRUE(seen);
  EXPECT_EQ(f.manager->write({s->session_id, s->lease_token, ""}, "c1").error(),
            "Claude terminal is attached elsewhere");
  std::string replayed;
  std::uint64_t expected = 1;
  for (const auto& frame : seen->replay) {
    EXPECT_EQ(frame.seq, expected++);
    replayed += *crypto::base64_decode(frame.data_b64);
  }
  EXPECT_EQ(replayed, f.sink->output_to("c1"));
  EXPECT_EQ(seen->current_seq, expected - 1);
  EXPECT_TRUE(f.manager->attach({s->session_id, s->lease_token, seen->current_seq}, "c2")->replay.empty());

  ASSERT_TRUE(f.type(*s, "c2", "quit\r"));
  ASSERT_TRUE(testing::eventually([&] { return f.sink->exits().size() == 1; }));
  auto notes = f.sink->notes();
  EXPECT_EQ(notes.back().connection, "c2");
  EXPECT_EQ(notes.back().params, (json{{"workspaceId", "w1"}, {"terminalId", "t1"}, {"sessionId", s->session_id},
                                       {"reason", "eof"}, {"exitCode", 3}}));
  for (const auto& n : notes)
    if (n.connection == "c1") {
      EXPECT_EQ(n.method, "claude-pty-output");
    }
  // Ended: writes find no session, a close succeeds, an attach still sees the end.
  EXPECT_EQ(f.type(*s, "c2", "x").error(), "Claude terminal session not found");
  EXPECT_TRUE(f.manager->close({s->session_id, s->lease_token}, "c1"));
  auto late = f.manager->attach({s->session_id, s->lease_token, 0}, "c3");
  ASSERT_TRUE(late && late->exit);
  EXPECT_EQ(late->exit->exit_code, 3u);
  EXPECT_EQ(f.sink->exits().size(), 1u);
  EXPECT_EQ(f.manager->live_session_count(), 0u);
}

TEST(ClaudePtySessions, DetachedSessionsTimeOutAndClosesAreForTheAttachedConnection) {
  ManagerFixture f;
  auto kept = f.open("c1", "kept");
  auto lost = f.open("c1", "lost");
  ASSERT_TRUE(kept && lost);
  f.manager->detach_connection("c1");
  // Detached, nobody may close it until it is attached again.
  EXPECT_EQ(f.manager->close({kept->session_id, kept->lease_token}, "c1").error(),
            "Claude terminal is attached elsewhere");
  ASSERT_TRUE(f.manager->attach({kept->session_id, kept->lease_token, 0}, "c2"));

  auto now = std::chrono::steady_clock::now();
  f.manager->reap_at(now + std::chrono::seconds(899));
  EXPECT_EQ(f.manager->live_session_count(), 2u);
  f.manager->reap_at(now + std::chrono::seconds(901));
  EXPECT_EQ(f.manager->live_session_count(), 1u);
  auto gone = f.manager->attach({lost->session_id, lost->lease_token, 0}, "c2");
  ASSERT_TRUE(gone && gone->exit);
  EXPECT_EQ(gone->exit->reason, "detached_timeout");
  // Nobody was attached, so nobody was told.
  EXPECT_EQ(f.sink->notes().back().connection, "");

  ASSERT_TRUE(f.manager->close({kept->session_id, kept->lease_token}, "c2"));
  auto exits = f.sink->exits();
  ASSERT_EQ(exits.size(), 2u);
  EXPECT_EQ(exits.back(), (json{{"workspaceId", "w1"}, {"terminalId", "kept"}, {"sessionId", kept->session_id},
                                {"reason", "closed"}}));
  // Tombstones go 300 s after their end.
  f.manager->reap_at(std::chrono::steady_clock::now() + std::chrono::seconds(301));
  EXPECT_EQ(f.manager->session_count(), 0u);
  EXPECT_EQ(f.manager->attach({kept->session_id, kept->lease_token, 0}, "c2").error(),
            "Claude terminal session not found");
}

TEST(ClaudePtySessions, OpenRefusesWhatItCannotRun) {
  ManagerFixture f;
  struct Case {
    ClaudePtyOpenRequest request;
    fs::path workspace;
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {{.workspace_id = "", .terminal_id = "t"}, f.dir / "ws", f.program.string(), "Invalid Claude terminal workspaceId"},
      {{.workspace_id = "w", .terminal_id = "t"}, f.dir / "missing", f.program.string(),
       "Claude terminal workspace is unavailable"},
      {{.workspace_id = "w", .terminal_id = "t"}, f.dir / "ws", (f.dir / "bin").string(),
       "Claude CLI not found on daemon host"},
      {{.workspace_id = "w", .terminal_id = "t", .model = "claude-opus-4"}, f.dir / "ws", f.program.string(),
       "Unsupported Claude terminal model"},
  };
  for (const auto& c : cases) {
    auto opened = f.manager->open(c.request, "c1", c.workspace, c.program);
    ASSERT_FALSE(opened) << c.error;
    EXPECT_EQ(opened.error(), c.error);
  }
  EXPECT_EQ(f.manager->session_count(), 0u);
}

// A terminal method whose manager call throws (here the notice of a close)
// answers that the worker stopped, not the exception's own text.
TEST(ClaudePtySessions, AManagerCallThatThrowsIsAStoppedWorker) {
  class ThrowingSink final : public ClaudePtyEventSink {
   public:
    std::atomic<bool> armed{false};
    void emit_output(const std::string&, const json&) override {}
    void emit_exit(const std::optional<std::string>&, const json&) override {
      if (armed) throw std::runtime_error("std::bad_alloc");
    }
  };
  ManagerFixture f;
  auto sink = std::make_shared<ThrowingSink>();
  auto manager = ClaudePtyManager::create(sink, false);
  MethodBindings methods;
  ASSERT_TRUE(register_claude_pty_methods(methods, nullptr, manager));
  auto opened = manager->open({.workspace_id = "w1", .terminal_id = "t1", .cols = 80, .rows = 24}, "c1",
                              f.dir / "ws", f.program.string());
  ASSERT_TRUE(opened) << opened.error();
  sink->armed = true;
  auto closed = handle_rpc_request(
      methods, {.method = "claude_pty_close",
                .params = json{{"sessionId", opened->session_id}, {"leaseToken", opened->lease_token}},
                .connection_id = "c1"});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Claude terminal worker stopped unexpectedly");
}

}  // namespace
}  // namespace tolvex::daemon
