// The desktop side of remote Claude terminals: cutting frames into whole
// characters, and telling a complete attach replay from one with a hole.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "remote_backend/claude_terminals.h"
#include "support/json_text.h"

namespace tolvex::remote_backend {
namespace {

using testing::json_of;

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
