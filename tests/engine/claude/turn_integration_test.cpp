/*
 * Sends whole turns through a session and checks the returned result against the events published
 * on the way. Each test queues the model's replies before the turn that uses them, then drains the
 * events and filters that one list by type. describe() renders the list as text, so a failed
 * assertion shows what the turn actually published.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/claude/manager.h"
#include "support/json_text.h"
#include "engine/claude/claude_fixture.h"

namespace tolvex::engine::claude::testing {

// A member of the fixture, so it is defined outside the unnamed namespace below: C++ wants the
// definition in a namespace that encloses the class.
std::string ClaudeEngineTest::describe(const std::vector<ClaudeTurnEvent>& list) {
  std::string out;
  for (const auto& e : list) {
    out += e.turn_id + " ";
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // Each branch reads fields only its own type has, so the choice must be made at compile
          // time. A type without a branch still prints, as its index in the variant.
          if constexpr (std::is_same_v<T, ev::TextDelta>) out += "TextDelta " + v.text;
          else if constexpr (std::is_same_v<T, ev::SessionStarted>) out += "SessionStarted " + v.session_id;
          else if constexpr (std::is_same_v<T, ev::TurnError>) out += "TurnError " + v.error;
          else if constexpr (std::is_same_v<T, ev::ToolStarted>) out += "ToolStarted " + v.tool_name;
          else if constexpr (std::is_same_v<T, ev::ToolCompleted>) out += "ToolCompleted " + v.tool_id + " " + v.error.value_or("") + " " + (v.output ? tolvex::testing::json_text(*v.output).substr(0, 300) : "");
          else if constexpr (std::is_same_v<T, ev::Raw>) out += "Raw " + tolvex::testing::json_text(v.payload).substr(0, 200);
          else if constexpr (std::is_same_v<T, ev::UsageUpdate>) out += "UsageUpdate " + v.context_usage_source.value_or("");
          else out += "event " + std::to_string(e.event.value.index());
        },
        e.event.value);
    out += "\n";
  }
  return out;
}

namespace {

// Run as root, claude refuses to skip its permission checks: a turn in full
// access is refused in words before claude is started, and the modes that
// work still get an answer.
TEST_F(ClaudeEngineTest, AsRootFullAccessIsRefusedInWordsAndAcceptEditsAnswers) {
  if (::geteuid() != 0) GTEST_SKIP() << "claude takes full access from a user who is not root";
  env::remove_override("IS_SANDBOX");
  auto refused = session->send_message_with_auto_compact_retry(params("hello", "full-access"), "turn-1");
  auto list = drain();
  ASSERT_FALSE(refused) << describe(list);
  EXPECT_EQ(refused.error(), kFullAccessAsRootError);
  auto errors = all_of<ev::TurnError>(list);
  ASSERT_EQ(errors.size(), 1u) << describe(list);
  EXPECT_EQ(errors[0].error, kFullAccessAsRootError);

  // Queued only after the refusal, so the refused turn had no reply waiting that it could use up.
  model.enqueue(ModelReply::say({"hello", " back"}, {.input = 10, .output = 2}));
  auto answered = session->send_message_with_auto_compact_retry(params("hello", "current"), "turn-2");
  list = drain();
  ASSERT_TRUE(answered) << answered.error() << "\n" << describe(list);
  EXPECT_EQ(*answered, "hello back");
}

TEST_F(ClaudeEngineTest, TextTurnAroundAReadCall) {
  home.write("home/x", "");
  tolvex::testing::write_file(setup.work / "notes.txt", "some notes\n");
  // One turn, two model requests: the first reply speaks and asks for the file, the second follows
  // the tool's result. Both say "the", " the", ".", so the turn's text is "the the." twice, joined
  // with nothing between. Dropping a repeated piece or a repeated message would shorten it.
  auto first = ModelReply::tool_call("Read", R"({"file_path":")" + (setup.work / "notes.txt").string() + R"("})");
  first.text = {"the", " the", "."};
  model.enqueue(first);
  model.enqueue(ModelReply::say({"the", " the", "."}, {.input = 30, .output = 7}));

  auto text = session->send_message_with_auto_compact_retry(params("read the notes"), "turn-1");
  auto list = drain();
  ASSERT_TRUE(text) << text.error() << "\n" << describe(list);
  EXPECT_EQ(*text, "the the.the the.");

  std::string shown;
  for (const auto& d : all_of<ev::TextDelta>(list)) shown += d.text;
  EXPECT_EQ(shown, "the the.the the.") << describe(list);

  auto started = all_of<ev::SessionStarted>(list);
  ASSERT_GE(started.size(), 2u);
  // The real id is not known when the turn is announced, so "pending" stands first and a second
  // event brings the id the session keeps.
  EXPECT_EQ(started[0].session_id, "pending");
  EXPECT_NE(started[1].session_id, "pending");
  EXPECT_EQ(session->get_session_id(), started[1].session_id);

  auto completed = all_of<ev::TurnCompleted>(list);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(tolvex::testing::json_text(*completed[0].result), R"({"text":"the the.the the."})");

  auto tools = all_of<ev::ToolCompleted>(list);
  ASSERT_FALSE(tools.empty()) << describe(list);
  EXPECT_EQ(tools[0].tool_name, "Read");

  auto usage = all_of<ev::UsageUpdate>(list);
  // Usage must arrive by both routes: from the messages themselves and from the context command.
  EXPECT_TRUE(std::ranges::any_of(usage, [](const auto& u) { return u.context_usage_source == "message_usage"; }))
      << describe(list);
  EXPECT_TRUE(std::ranges::any_of(usage, [](const auto& u) { return u.context_usage_source == "context_command"; }))
      << describe(list);
  EXPECT_EQ(session->per_turn_entry_count(), 0u);
}

}  // namespace
}  // namespace tolvex::engine::claude::testing
