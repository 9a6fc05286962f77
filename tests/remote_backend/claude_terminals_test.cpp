// The desktop side of remote Claude terminals: cutting frames into whole
// characters, and telling a complete attach replay from one with a hole.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "remote_backend/claude_terminal_client.h"
#include "remote_backend/claude_terminals.h"
#include "support/json_text.h"

namespace tolvex::remote_backend {
namespace {

using testing::json_of;

claude_pty::PtyNotification frame(const std::string& session, std::uint64_t seq, std::size_t bytes) {
  return {.method = "claude-pty-output",
          .session_id = session,
          .params = {{"sessionId", session}, {"seq", seq}, {"dataB64", crypto::base64_encode(std::string(bytes, 'x'))}}};
}

std::vector<std::uint64_t> held_seqs(const claude_pty::HeldOutput& held, const std::string& session) {
  std::vector<std::uint64_t> out;
  for (const auto* n : held.notices(session)) out.push_back(claude_pty::HeldOutput::seq_of(*n).value_or(0));
  return out;
}

// Output held while terminals open is bounded over all of them, not per
// terminal; the one holding most gives up its oldest frames; a frame comes
// once per seq however many times it is sent.
TEST(RemoteClaudeHeldOutput, OneBoundForAllTerminals) {
  claude_pty::HeldOutput held(100);
  for (std::uint64_t seq = 1; seq <= 4; ++seq) held.hold(frame("A", seq, 20));
  held.hold(frame("A", 2, 20));  // again
  held.hold({.method = "claude-pty-exit", .session_id = "A", .params = {{"sessionId", "A"}}});
  for (std::uint64_t seq = 1; seq <= 3; ++seq) held.hold(frame("B", seq, 10));
  EXPECT_EQ(held.bytes(), 90u) << "A, holding most, gave up its oldest frame";
  EXPECT_EQ(held_seqs(held, "A"), (std::vector<std::uint64_t>{2, 3, 4, 0}));
  EXPECT_EQ(held_seqs(held, "B"), (std::vector<std::uint64_t>{1, 2, 3}));
  auto taken = held.take("B");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 3u);
  EXPECT_EQ(held.bytes(), 60u);
  EXPECT_TRUE(held.holds("B")) << "what comes meanwhile joins the hold";
  EXPECT_FALSE(held.take("B")) << "an empty hold ends";
  EXPECT_FALSE(held.holds("B"));

  // Many terminals each under the bound still share it.
  for (int s = 0; s < 10; ++s) held.hold(frame("C" + std::to_string(s), 1, 30));
  EXPECT_LE(held.bytes(), 100u);
  held.end_holds_if([](const std::string&) { return true; });
  EXPECT_EQ(held.bytes(), 0u);

  // A long hold of frames, each told from the ones before it by its seq.
  claude_pty::HeldOutput big;
  for (std::uint64_t seq = 1; seq <= 50000; ++seq) big.hold(frame("S", seq % 25000 + 1, 1));
  EXPECT_EQ(big.notices("S").size(), 25000u);
}

TEST(RemoteClaudeTerminalText, FramesBecomeWholeCharacters) {
  struct Case {
    std::vector<std::string> frames;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"plain"}, {"plain"}},
      // A four-byte character cut after two bytes comes whole with the next frame.
      {{"a\xF0\x9F", "\x98\x80z"}, {"a", "\xF0\x9F\x98\x80z"}},
      {{"\xE2", "\x82", "\xAC"}, {"", "", "\xE2\x82\xAC"}},
      // Bytes that can never be text are replaced, not held back.
      {{"x\xFFy"}, {"x\xEF\xBF\xBDy"}},
      {{"\xC3(", "ok"}, {"\xEF\xBF\xBD(", "ok"}},
      {{"\xED\xA0"}, {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {{"end\xC3"}, {"end"}},
  };
  for (const auto& c : cases) {
    std::string carry;
    std::vector<std::string> texts;
    for (const auto& f : c.frames) texts.push_back(decode_terminal_utf8(carry, f));
    EXPECT_EQ(texts, c.texts) << c.frames.front();
  }
}

TEST(RemoteClaudeTerminalText, AttachReplayMustBeWholeAndContiguous) {
  struct Case {
    const char* result;
    std::uint64_t after;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"currentSeq":130,"replay":[{"seq":120},{"seq":121},{"seq":122},{"seq":123},{"seq":124},{"seq":125},
          {"seq":126},{"seq":127},{"seq":128},{"seq":129},{"seq":130}]})", 0, ""},
      {R"({"currentSeq":5,"replay":[]})", 5, ""},
      {R"({"currentSeq":7,"replay":[{"seq":6},{"seq":7}]})", 5, ""},
      {R"({"currentSeq":7,"replay":[{"seq":7}]})", 5,
       "Remote Claude terminal replay gap after seq 5: currentSeq=7, replay=7..7; reopen the terminal"},
      {R"({"currentSeq":7,"replay":[]})", 5,
       "Remote Claude terminal replay gap after seq 5: currentSeq=7, replay=none..none; reopen the terminal"},
      {R"({"currentSeq":4,"replay":[]})", 5,
       "Remote Claude terminal replay gap after seq 5: currentSeq=4, replay=none..none; reopen the terminal"},
      {R"({"currentSeq":8,"replay":[{"seq":6},{"seq":8}]})", 5,
       "Remote Claude terminal replay gap after seq 5: currentSeq=8, replay=6..8; reopen the terminal"},
      {R"({"replay":[]})", 0, "Remote Claude terminal attach response is missing currentSeq"},
      {R"({"currentSeq":-1,"replay":[]})", 0, "Remote Claude terminal attach response is missing currentSeq"},
      {R"({"currentSeq":1,"replay":{}})", 0, "Remote Claude terminal replay must be an array"},
      {R"({"currentSeq":1})", 0, "Remote Claude terminal replay must be an array"},
      {R"({"currentSeq":1,"replay":[{"seq":"1"}]})", 0, "Remote Claude terminal replay frame is missing seq"},
  };
  for (const auto& c : cases) {
    auto status = validate_claude_pty_attach_replay(json_of(c.result), c.after);
    EXPECT_EQ(status ? std::string() : status.error(), c.error) << c.result;
  }
}

// The daemon's words are matched in any ASCII case, inside longer texts too.
TEST(RemoteClaudeTerminalText, DaemonErrorsAreRecognised) {
  struct Case {
    const char* error;
    bool not_found;
    bool elsewhere;
  };
  const Case cases[] = {
      {"Claude terminal session not found", true, false},
      {"remote: CLAUDE TERMINAL SESSION NOT FOUND (gone)", true, false},
      {"Claude terminal is attached elsewhere", false, true},
      {"claude terminal is Attached Elsewhere", false, true},
      {"Terminal session not found", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remote_session_not_found(c.error), c.not_found) << c.error;
    EXPECT_EQ(remote_session_attached_elsewhere(c.error), c.elsewhere) << c.error;
  }
}

}  // namespace
}  // namespace tolvex::remote_backend
