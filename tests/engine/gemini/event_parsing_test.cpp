// Stream lines of gemini as engine events, and tool-call snapshots.
#include <gtest/gtest.h>

#include "engine/gemini/event_parsing.h"
#include "engine/gemini_history/records.h"
#include "support/json_text.h"

namespace tolvex::engine::gemini {
namespace {

using nlohmann::json;
using testing::json_of;

// No value means that the line is understood as carrying nothing to forward, or is not understood;
// the two are not told apart.
std::optional<EngineEvent> parse(const std::string& line) { return parse_gemini_event("ws", json_of(line)); }

// Lines as gemini 0.72.0 writes them (peers.md), and the forms the parser also accepts.
TEST(GeminiStreamEvents, OneEventPerLine) {
  struct Case {
    const char* line;
    std::optional<EngineEvent> event;
  };
  // Some rules show only when rows are compared. A blank chunk is dropped, but an empty tool
  // output is kept as an empty string. Errors use their message if there is one, then the status,
  // then a fixed text; a bare "error" line falls back to its whole JSON. When isThought and
  // is_thought disagree, isThought wins. Type names are trimmed and lower-cased, so " Text" works,
  // while a type that is not a string gives nothing.
  const Case cases[] = {
      {R"({"type":"init","timestamp":"t","session_id":"b54c2be3","model":"gemini-2.5-flash"})", std::nullopt},
      {R"({"type":"message","role":"user","content":"say hi"})", std::nullopt},
      // Chunks keep their spaces.
      {R"({"type":"message","role":"assistant","content":" from the fake model.","delta":true})",
       events::TextDelta{"ws", " from the fake model."}},
      {R"({"type":"message","role":"assistant","content":"   ","delta":true})", std::nullopt},
      {R"({"type":"tool_use","tool_name":"run_shell_command","tool_id":"t1","parameters":{"command":"ls"}})",
       events::ToolStarted{"ws", "t1", "run_shell_command", json_of(R"({"command":"ls"})")}},
      {R"({"type":"tool_use","tool_name":"x"})", std::nullopt},
      {R"({"type":"tool_result","tool_id":"t1","status":"success","output":""})",
       events::ToolCompleted{"ws", "t1", std::nullopt, json(""), std::nullopt}},
      {R"({"type":"tool_result","tool_id":"t2","status":"error","error":{"type":"tool_not_registered","message":"no such tool"}})",
       events::ToolCompleted{"ws", "t2", std::nullopt, std::nullopt, "no such tool"}},
      {R"({"type":"tool_result","tool_id":"t3","status":"error"})",
       events::ToolCompleted{"ws", "t3", std::nullopt, std::nullopt, "Tool execution failed"}},
      {R"({"type":"result","status":"failed"})", events::TurnError{"ws", "Gemini result status: failed", std::nullopt}},
      {R"({"type":"result","status":"error","error":{"type":"x","message":"quota exceeded"}})",
       events::TurnError{"ws", "quota exceeded", std::nullopt}},
      {R"({"type":"result","error":{"code":1}})", events::TurnError{"ws", "Gemini returned an error result.", std::nullopt}},
      {R"({"type":"error","error":{"code":1}})", events::TurnError{"ws", R"({"error":{"code":1},"type":"error"})", std::nullopt}},
      {R"({"type":"thought","subject":"Plan","description":"look around"})", events::ReasoningDelta{"ws", "Plan: look around"}},
      {R"({"type":"message","role":"assistant","isThought":"yes","text":"hmm"})", events::ReasoningDelta{"ws", "hmm"}},
      {R"({"type":"message","role":"assistant","isThought":false,"is_thought":true,"text":"said"})",
       events::TextDelta{"ws", "said"}},
      {R"({"type":" Text","text":"spaced"})", events::TextDelta{"ws", "spaced"}},
      {R"({"type":"response.output_item.added","item":{"type":"message","role":"assistant","content":"inner"}})",
       events::TextDelta{"ws", "inner"}},
      {R"({"type":"response_item","payload":{"role":"user","content":"mine"}})", std::nullopt},
      {R"({"type":3,"text":"x"})", std::nullopt},
      {R"(["text"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.line), c.event) << c.line;

  // An "error" key holding null does not make the result a failure. The whole line is kept as the
  // result, so the statistics stay available to later code.
  auto done = parse(R"({"type":"result","status":"success","error":null,"stats":{"total_tokens":30}})");
  ASSERT_TRUE(done && done->is<events::TurnCompleted>());
  EXPECT_EQ(*done->get_if<events::TurnCompleted>()->result, json_of(R"({"type":"result","status":"success","error":null,"stats":{"total_tokens":30}})"));
  // The parts of a response list are trimmed and joined with a line break, and the outcome is
  // added to the result under "text": " a " and "b" give "a\nb".
  auto with_text = parse(R"({"type":"Result","response":[" a ","b"]})");
  EXPECT_EQ((*with_text->get_if<events::TurnCompleted>()->result)["text"], "a\nb");
}

TEST(GeminiStreamEvents, SessionIdsThoughtsAndTruth) {
  // Within one object session_id hides sessionId even when its value is refused, as "PENDING" is,
  // but the search still goes on into nested objects. Only known container keys are entered, so
  // "a" is not, and at most three levels: result, data, message is reached, a further "event" is
  // not. Ids with a space or slash are refused.
  const std::pair<const char*, std::optional<std::string>> ids[] = {
      {R"({"type":"init","session_id":"b54c2be3"})", "b54c2be3"},
      {R"({"session_id":"PENDING","sessionId":"x"})", std::nullopt},
      {R"({"session_id":"pending","session":{"id":" s2 "}})", "s2"},
      {R"({"session_id":"a b","result":{"sessionId":"deep"}})", "deep"},
      {R"({"a":{"session_id":"hidden"}})", std::nullopt},
      {R"({"result":{"data":{"message":{"event":{"session_id":"too-deep"}}}}})", std::nullopt},
      {R"({"result":{"data":{"message":{"session_id":"d3"}}}})", "d3"},
      {R"({"session_id":"x/y"})", std::nullopt},
  };
  for (const auto& [line, id] : ids) EXPECT_EQ(extract_session_id_from_value(json_of(line)), id) << line;

  // The last thought in the list counts. Its blank subject gives way to the title, and the
  // description follows after a colon.
  EXPECT_EQ(extract_latest_thought_text_from_value(json_of(
                R"({"message":{"thoughts":[{"subject":"Old"},{"subject":" ","title":"New","description":"d"}]}})")),
            "New: d");
  // is_truthy takes a pointer, so that a missing field can be passed as null; the parsed value has
  // to live until the call returns.
  auto truthy = [](const char* text) {
    auto value = json_of(text);
    return is_truthy(&value);
  };
  for (const char* yes : {R"("yes")", "1", R"(" TRUE ")", "true"}) EXPECT_TRUE(truthy(yes)) << yes;
  // The number must be the integer 1: 1.0 does not count, nor does a word that is not on the list.
  for (const char* no : {"1.0", "0", "null", R"("nope")", "[]"}) EXPECT_FALSE(truthy(no)) << no;
  EXPECT_FALSE(is_truthy(nullptr));
  // Bounds the recursion into nested lists: text inside five arrays is not found, inside four it
  // is.
  EXPECT_EQ(extract_text_from_value(json_of(R"([[[[["four"]]]]])")), std::nullopt);
  EXPECT_EQ(extract_text_from_value(json_of(R"([[[["three"]]]])")), "three");
}

TEST(GeminiToolSnapshots, StartAndCompletionWithoutRepeats) {
  // Remembers between snapshots what has been reported for each call. A snapshot repeats all calls
  // of the message, so without this memory every repeat would start and finish them again.
  ToolStates states;
  auto snapshot = [&](const std::string& calls) {
    return extract_tool_events_from_snapshot("ws", json_of(R"({"item":{"toolCalls":)" + calls + "}}"), states);
  };
  // The first call is running and only starts. The second has no id and gets one from its
  // position, counted from 1; its name comes from displayName. It is already finished, so it
  // starts and completes in the same snapshot, which makes three events.
  auto first = snapshot(R"([{"id":"a","name":"run","args":{"c":1},"status":"running"},
                            {"displayName":"Read","result":"text","status":"success"}])");
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], EngineEvent(events::ToolStarted{"ws", "a", "run", json_of(R"({"c":1})")}));
  EXPECT_EQ(first[1], EngineEvent(events::ToolStarted{"ws", "gemini-tool-call-2", "Read", std::nullopt}));
  EXPECT_EQ(first[2], EngineEvent(events::ToolCompleted{"ws", "gemini-tool-call-2", "Read", json("text"), std::nullopt}));
  // The same finished call again: nothing; its change: one more completion.
  EXPECT_TRUE(snapshot(R"([{"id":"a","name":"run","args":{"c":1},"status":"running"},
                           {"displayName":"Read","result":"text","status":"success"}])").empty());
  // The error finishes call "a" although completedAt is null. Its arguments travel along in the
  // output under "_input", since a completion has no field of its own for them. The second call is
  // unchanged and stays silent.
  auto later = snapshot(R"([{"id":"a","name":"run","args":{"c":1},"completedAt":null,"error":"boom"},
                            {"displayName":"Read","result":"text","status":"success"}])");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0], EngineEvent(events::ToolCompleted{"ws", "a", "run", json_of(R"({"_input":{"c":1}})"), "boom"}));
  // An "output" key counts by being present, even with null: the call differs from what was last
  // reported, so it completes once more, with "_output" set to null.
  auto output = snapshot(R"([{"id":"a","name":"run","args":{"c":1},"output":null}])");
  ASSERT_EQ(output.size(), 1u);
  EXPECT_EQ(*output[0].get_if<events::ToolCompleted>()->output, json_of(R"({"_input":{"c":1},"_output":null})"));
  EXPECT_TRUE(snapshot(R"([{"id":"b","result":null}])").size() == 1u);  // started only
}

TEST(GeminiToolSnapshots, ReasoningOfTheLatestTurn) {
  using gemini_history::GeminiSessionMessage;
  // The user message "2" starts the latest turn, so "old" before it is left out. Of the rest,
  // kinds match without regard to case, texts are trimmed, and the blank entry and the plain
  // answer are skipped.
  std::vector<GeminiSessionMessage> messages = {
      {.id = "1", .role = "assistant", .text = "old", .kind = "reasoning"},
      {.id = "2", .role = "user", .text = "q", .kind = "message"},
      {.id = "3", .role = "assistant", .text = " first ", .kind = "Reasoning"},
      {.id = "4", .role = "assistant", .text = "  ", .kind = "reasoning"},
      {.id = "5", .role = "assistant", .text = "answer", .kind = "message"},
      {.id = "6", .role = "assistant", .text = "second", .kind = "reasoning"},
  };
  EXPECT_EQ(collect_latest_turn_reasoning_texts(messages), (std::vector<std::string>{"first", "second"}));
  // A new question starts a turn that has no reasoning yet, so the thoughts of the previous turn
  // must not be returned. The role is matched without regard to case too.
  messages.push_back({.id = "7", .role = "USER", .text = "next", .kind = "message"});
  EXPECT_TRUE(collect_latest_turn_reasoning_texts(messages).empty());
}

}  // namespace
}  // namespace tolvex::engine::gemini
