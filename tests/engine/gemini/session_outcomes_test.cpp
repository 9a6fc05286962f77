// How a turn ends, from what a gemini child printed and how it exited: a
// small stand-in prints recorded stream lines, since the real one cannot be
// made to print every case.
#include <gtest/gtest.h>

#include "core/env.h"
#include "engine/gemini/session.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::engine::gemini {
namespace {

using testing::json_of;

// These tests run a script in place of gemini and compare what the caller gets back with what
// subscribers were sent. run() creates a session over that script, subscribes, sends one turn and
// then drains the queued events, so an Outcome holds both sides of the same turn. The first test
// is a table of endings; the second covers session ids, refused parameters, the argument list, a
// failed spawn and forgetting a deleted chat. Runs within a test share the home folder but not the
// session, so only files carry over.
struct Outcome {
  Result<std::string> result;
  std::vector<EngineEvent> events;
};

struct GeminiTurnOutcomes : ::testing::Test {
  testing::TempHome home;
  testing::FakeBin bin;

  Outcome run(const std::string& script, SendMessageParams params = {.text = "hi"}) {
    auto program = bin.add("gemini-stand-in", script);
    auto session = GeminiSession::create("ws", home.root(), EngineConfig{.bin_path = program.string()});
    // The subscription comes before the turn because its first event, SessionStarted with
    // "pending", is checked too.
    auto events = session->subscribe();
    // The list starts empty and is filled once send_message has returned. The zero deadline waits
    // for nothing, so an event counts only if it was queued by then.
    Outcome out{session->send_message(params, "t"), {}};
    while (auto e = events.receive(core::Deadline::zero())) out.events.push_back(e->event);
    return out;
  }
  template <class T>
  static std::size_t count(const Outcome& o) {
    return std::count_if(o.events.begin(), o.events.end(), [](const EngineEvent& e) { return e.is<T>(); });
  }
};

TEST_F(GeminiTurnOutcomes, HowATurnEnds) {
  struct Case {
    const char* name;
    std::string script;
    // One of text and error is set in each row. An empty text is a real expectation, a success
    // without words, and differs from nullopt.
    std::optional<std::string> text;   // success with this text
    std::optional<std::string> error;  // or failure with this message
    // Kept apart from the result because the two can disagree: "an error event and text" succeeds
    // with 0, "a completion without text" fails with 1.
    std::size_t completed = 0;         // TurnCompleted events
  };
  // The newline ends the echo command, so the script appended after it starts on a line of its
  // own.
  const std::string init = R"(echo '{"type":"init","session_id":"s-1"}')" "\n";
  // In the first row "Hel" and "lo " join to "Hello ": the blank line between them is skipped, the
  // trailing space stays, and the turn completes although no result line came. A failing exit
  // outweighs text already received, and stderr then gives the message. Plain lines that are not
  // stream events become the error text, joined by a newline.
  const Case cases[] = {
      {"text without a completion", init + R"(echo '{"type":"message","role":"assistant","content":"Hel","delta":true}'
echo '  '
echo '{"type":"message","role":"assistant","content":"lo ","delta":true}')",
       "Hello ", std::nullopt, 1},
      {"tool activity alone", init + R"(echo '{"type":"tool_use","tool_id":"a","tool_name":"x"}')", "", std::nullopt, 1},
      {"an error event and text", init + R"(echo '{"type":"message","role":"assistant","content":"partial"}'
echo '{"type":"error","message":"late"}')",
       "partial", std::nullopt, 0},
      {"text and a failing exit", R"(echo '{"type":"message","role":"assistant","content":"x"}'
echo 'oops on stderr' >&2
exit 3)",
       std::nullopt, "oops on stderr", 0},
      {"a failing exit alone", "exit 42", std::nullopt, "Gemini exited with status: exit status 42", 0},
      {"plain lines only", "echo first\necho second", std::nullopt, "first\nsecond", 0},
      {"an error result only", R"(echo '{"type":"result","status":"error","error":{"message":"quota"}}')",
       std::nullopt, "Gemini returned an error event.", 0},
      {"nothing", R"(echo '{"type":"init","session_id":"s-1"}')", std::nullopt,
       "Gemini exited without a completion event or assistant output. Observed event types: init.", 0},
      {"a completion without text", R"(echo '{"type":"result","status":"success"}')", std::nullopt,
       "Gemini completed but produced no assistant output. Observed event types: result.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = run(c.script);
    if (c.text) {
      ASSERT_TRUE(o.result) << o.result.error();
      EXPECT_EQ(*o.result, *c.text);
    } else {
      ASSERT_FALSE(o.result);
      EXPECT_EQ(o.result.error(), *c.error);
    }
    EXPECT_EQ(count<events::TurnCompleted>(o), c.completed);
  }
}

TEST_F(GeminiTurnOutcomes, SessionIdsArgumentsAndSpawn) {
  auto o = run(R"(echo '{"type":"init","session_id":"s-1"}'
echo '{"type":"message","session_id":"s-2","role":"assistant","content":"x"}')");
  ASSERT_TRUE(o.result);
  std::vector<std::string> ids;
  for (const auto& e : o.events) {
    if (const auto* s = e.get_if<events::SessionStarted>()) ids.push_back(s->session_id);
  }
  // "pending" goes out before the child has named a session. The first id it prints replaces that,
  // and the later "s-2" is not announced.
  EXPECT_EQ(ids, (std::vector<std::string>{"pending", "s-1"}));

  for (const auto& [params, error] : std::vector<std::pair<SendMessageParams, std::string>>{
           {{.text = "x", .continue_session = true, .session_id = "-rf"}, "invalid sessionId for Gemini session"},
           {{.text = "x", .continue_session = true, .session_id = "a b"}, "invalid sessionId for Gemini session"},
           {{.text = "x", .model = " -m"}, "invalid model for Gemini session"}}) {
    // If the child did run, its plain line would make the error "never", as in the plain lines
    // case above, so the exact message also shows that nothing was started.
    auto refused = run("echo never", params);
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error(), error);
    // A lone TurnError means the refusal comes before even the "pending" SessionStarted.
    ASSERT_EQ(refused.events.size(), 1u);
    EXPECT_TRUE(refused.events[0].is<events::TurnError>());
  }
  // The argument list as the child sees it, the prompt last; a session is
  // resumed when a chat of the workspace holds it.
  home.write("home/.gemini/tmp/ws/.project_root", home.root().string());
  // The id to resume is the sessionId inside the chat, not the "session-1" of the file name.
  home.write("home/.gemini/tmp/ws/chats/session-1.jsonl",
             "{\"sessionId\":\"abc_D-9\"}\n{\"id\":\"u\",\"type\":\"user\",\"content\":\"before\"}\n");
  auto args = run(R"(for a in "$@"; do printf '%s|' "$a" >> args.txt; done; echo '{"type":"message","role":"assistant","content":"ok"}')",
                  {.text = "-dash", .continue_session = true, .session_id = "abc_D-9"});
  ASSERT_TRUE(args.result);
  // The prompt "-dash" arrives with a space in front, which keeps it from being read as an option.
  // The bar after each argument makes that space visible.
  EXPECT_EQ(testing::read_file(home.root() / "args.txt"), "--output-format|stream-json|--resume|abc_D-9|--prompt| -dash|");

  auto session = GeminiSession::create("ws", home.root(), EngineConfig{.bin_path = (home.root() / "none").string()});
  auto missing = session->send_message({.text = "x"}, "t");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to spawn gemini: ")) << missing.error();
  // The turn has already ended in failure, and interrupting it still succeeds.
  EXPECT_TRUE(session->interrupt_turn("t"));
  session->set_session_id("keep");
  // Forgetting clears the id only when it is the deleted one: "other" leaves "keep" in place.
  session->forget_deleted_session("other");
  EXPECT_EQ(session->get_session_id(), "keep");
  session->forget_deleted_session("keep");
  EXPECT_FALSE(session->get_session_id());
}

}  // namespace
}  // namespace tolvex::engine::gemini
