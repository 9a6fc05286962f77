/*
 * Feeds JSON lines in opencode's output format to the event parser and compares the resulting
 * events with fixed expectations. One test replays a recorded file and writes down one short word
 * per line, so order and kind are compared in a single step. Another does the same with
 * hand-written lines that each hold one odd form. The remaining tests cover the session id search,
 * the snapshot of a running tool's output, and the joining and splitting of streamed text. The
 * tests share no state, and nothing here starts the opencode program.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/opencode/stream_events.h"
#include "support/build_paths.h"
#include "support/json_text.h"

namespace tolvex::engine::opencode {
namespace {

namespace ev = engine::events;
using tolvex::testing::json_of;

// The path is built from the source tree, so the test works from whatever directory it is started
// in. A file that can't be opened gives an empty vector and no error; the size check in the test
// below catches that.
std::vector<nlohmann::json> recorded_lines() {
  std::ifstream in(std::string(TOLVEX_SOURCE_DIR) + "/tests/engine/opencode/data/run_lines.jsonl");
  std::vector<nlohmann::json> out;
  for (std::string line; std::getline(in, line);) out.push_back(json_of(line));
  return out;
}

// An empty optional means that the line gives no event at all, which is different from a Raw
// event.
std::optional<EngineEvent> parse(std::string_view text) { return parse_opencode_event("ws", json_of(text)); }

// Lines of opencode 1.19.5 (a text turn, a bash turn, --thinking, a model
// that fails), one event each as the runner sees them.
TEST(OpenCodeStreamEvents, RecordedLinesOfTheProgram) {
  auto lines = recorded_lines();
  // The 14 lines are the four recordings in a row: 3 for the text turn, 6 for the tool turn, 4
  // with thinking, 1 for the failure. It has to be an ASSERT, because lines[4] is read at the end.
  ASSERT_EQ(lines.size(), 14u);
  std::vector<std::string> kinds;
  for (const auto& line : lines) {
    auto event = parse_opencode_event("ws", line);
    if (!event) {
      // A dash stands for a line without an event. The expected list holds none, so a line the
      // parser drops shows up as a difference at its place.
      kinds.push_back("-");
    } else if (event->is<ev::TextDelta>()) {
      kinds.push_back("text");
    } else if (event->is<ev::ReasoningDelta>()) {
      kinds.push_back("reasoning");
    } else if (auto* done = event->get_if<ev::ToolCompleted>()) {
      // The part's own id comes before the call id.
      kinds.push_back("tool:" + done->tool_id.substr(0, 4) + ":" + done->tool_name.value_or(""));
      // The finished tool's output holds what went in beside what came out, under two keys. The
      // ASSERT ends the test before the next line would read through an empty optional.
      ASSERT_TRUE(done->output && done->output->contains("_input") && done->output->contains("_output"));
      EXPECT_EQ((*done->output)["_input"]["description"], "run");
    } else if (event->is<ev::TurnCompleted>()) {
      kinds.push_back("completed");
    } else if (auto* usage = event->get_if<ev::UsageUpdate>()) {
      kinds.push_back("usage");
      EXPECT_EQ(usage->input_tokens, 10);
      EXPECT_EQ(usage->output_tokens, 5);
      EXPECT_EQ(usage->cached_input_tokens, 0);
    } else if (auto* error = event->get_if<ev::TurnError>()) {
      kinds.push_back("error:" + error->error);
    } else if (event->is<ev::Raw>()) {
      kinds.push_back("raw");
    }
    // Every line names its session, "pending" never.
    auto id = find_session_id(line);
    // The ASSERT guards the dereference below it.
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->starts_with("ses_"));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{
                       "raw", "text", "completed",                                      // text turn
                       "raw", "tool:prt_:bash", "usage", "raw", "text", "completed",  // tool turn
                       "raw", "reasoning", "text", "completed",                         // --thinking
                       "error:Unexpected server error. Check server logs for details."}));
  // A tool is reported once it ended: nothing streams while it runs.
  EXPECT_FALSE(extract_in_progress_tool_output_snapshot(lines[4]));
}

// Each row's event is boiled down to one string of the kind and its telling field, so that very
// different events can share one table.
TEST(OpenCodeStreamEvents, EventForms) {
  struct Case {
    const char* line;
    const char* expect;  // kind and the field that matters
  };
  // Some rows differ by very little. A blank "error" doesn't fall through to "message" but gives
  // the fixed text. In the first usage row the string "7" isn't taken as a number and inputTokens
  // 9 isn't used in its place, so the input count stays unset; -3 passes through and 1.5 doesn't.
  // A "result" line completes the turn if the key "result" is there, even as null, and is raw
  // without it. A turn-complete line that carries text is reported as that text.
  const Case cases[] = {
      {R"({"type":"text","part":{"text":"  word  "}})", "text:word"},
      {R"({"type":"text","part":{"text":"   "}})", "none"},
      {R"({"type":"error","error":{"data":{"message":"boom"}}})", "error:boom"},
      {R"({"type":"error","error":"  ","message":"other"})", "error:Unknown OpenCode error"},
      {R"({"type":"error","message":"m","code":"E1"})", "error:m/E1"},
      {R"({"type":"usage","input_tokens":"7","inputTokens":9,"output_tokens":-3,"cached_tokens":1.5})",
       "usage:in=-,out=-3,cached=-"},
      {R"({"type":"step_finish","part":{"reason":"stop"}})", "completed"},
      {R"({"type":"step_finish","part":{"reason":"tool-calls","tokens":{"input":4,"output":2,"cache":{"read":1}}}})",
       "usage:in=4,out=2,cached=1"},
      {R"({"type":"step_finish","part":{"reason":"tool-calls"}})", "none"},
      {R"({"type":"tool_use","part":{"tool":"bash","callID":"c1","state":{"status":"running","input":{"command":"ls"}}}})",
       "started:c1:bash"},
      {R"({"type":"tool_use"})", "started:tool-1:unknown"},
      {R"({"type":"tool_use","part":{"tool":"bash","callID":"c1","state":{"status":"error","error":"denied"}}})",
       "completed-tool:c1:denied"},
      {R"({"type":"tool_result","id":"t9","output":"x"})", "completed-tool:t9:"},
      {R"({"type":"session.turn.completed"})", "completed"},
      {R"({"type":"session.Turn.Complete","text":"hi"})", "text:hi"},
      {R"({"type":"something","other":1})", "raw"},
      {R"({"type":"reasoning_delta","delta":"hmm"})", "reasoning:hmm"},
      // Thinking never becomes answer text, whatever the type is called.
      {R"({"type":"agent.reasoning","part":{"text":"think"}})", "reasoning:think"},
      {R"({"type":"message","message":{"content":[{"text":"a"},{"delta":"b"}]}})", "text:ab"},
      {R"({"type":"result"})", "raw"},
      {R"({"type":"result","result":null})", "completed"},
      {R"({"type":"unlisted","data":{"payload":{"message":{"text":"deep"}}}})", "text:deep"},
      {R"({"notype":1})", "none"},
  };
  for (const auto& c : cases) {
    auto event = parse(c.line);
    // "none" also remains when the event is of a kind that no branch below names, so a new kind
    // needs its own branch here to be told from no event.
    std::string got = "none";
    if (event) {
      if (auto* t = event->get_if<ev::TextDelta>()) got = "text:" + t->text;
      if (auto* t = event->get_if<ev::ReasoningDelta>()) got = "reasoning:" + t->text;
      // The code is added only if there is one: message "m" with code "E1" reads "error:m/E1", and
      // without a code it reads "error:m".
      if (auto* t = event->get_if<ev::TurnError>()) got = "error:" + t->error + (t->code ? "/" + *t->code : "");
      if (auto* t = event->get_if<ev::ToolStarted>()) got = "started:" + t->tool_id + ":" + t->tool_name;
      if (auto* t = event->get_if<ev::ToolCompleted>()) got = "completed-tool:" + t->tool_id + ":" + t->error.value_or("");
      if (event->is<ev::TurnCompleted>()) got = "completed";
      if (event->is<ev::Raw>()) got = "raw";
      if (auto* u = event->get_if<ev::UsageUpdate>()) {
        // An unset count prints as a dash, which keeps "not reported" apart from zero.
        auto n = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
        got = "usage:in=" + n(u->input_tokens) + ",out=" + n(u->output_tokens) + ",cached=" + n(u->cached_input_tokens);
      }
    }
    // The loop goes on after a mismatch, so the printed line is what tells which row failed.
    EXPECT_EQ(got, c.expect) << c.line;
  }
}

// The search goes down through objects and arrays and accepts the spellings sessionID, sessionId
// and session_id. The value comes back trimmed. A blank id or "pending" doesn't end the search: in
// the second check it goes on and finds "ses_late" further down.
TEST(OpenCodeStreamEvents, SessionIdsAndToolSnapshots) {
  EXPECT_EQ(find_session_id(json_of(R"({"a":{"b":{"sessionID":" ses_x "}}})")), "ses_x");
  EXPECT_EQ(find_session_id(json_of(R"({"session_id":"pending","z":{"sessionId":"ses_late"}})")), "ses_late");
  EXPECT_EQ(find_session_id(json_of(R"([1,{"sessionId":""},{"x":[{"session_id":"ses_arr"}]}])")), "ses_arr");
  EXPECT_FALSE(find_session_id(json_of(R"({"sessionId":"pending"})")));

  auto running = json_of(R"({"type":"tool_use","part":{"tool":"Edit","callID":"c2",
      "state":{"status":"running","output":{"stdout":" one ","stderr":["two",""]}}}})");
  // Both streams end up in one text: " one " is trimmed, the empty entry of the stderr list is
  // dropped, and the rest is joined by a line break to "one\ntwo". The tool keeps its name as
  // written, capital letter included.
  auto snapshot = extract_in_progress_tool_output_snapshot(running);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, (ToolOutputSnapshot{"c2", "Edit", "one\ntwo"}));
  // A tool without a streaming kind, or without an id, gives none.
  EXPECT_FALSE(extract_in_progress_tool_output_snapshot(
      json_of(R"({"type":"tool_use","part":{"tool":"read","callID":"c","state":{"status":"running","output":"x"}}})")));
  EXPECT_FALSE(extract_in_progress_tool_output_snapshot(json_of(R"({"type":"tool_use","output":"x"})")));
}

// Covers the two text helpers: joining chunks that may repeat text already received, and cutting a
// long text into pieces.
TEST(OpenCodeStreamEvents, MergeAndSplit) {
  struct Merge {
    const char* existing;
    const char* incoming;
    const char* merged;
  };
  // The end of the old text that is also the start of the new one is taken once: "hello wor" and
  // "world" share "wor". A chunk that repeats the whole text and goes on replaces it, and one
  // already contained in it adds nothing. The last row does this with a letter of two bytes.
  for (const auto& m : std::vector<Merge>{{"hello wor", "world", "hello world"},
                                          {"abc", "xyz", "abcxyz"},
                                          {"abc", "abcdef", "abcdef"},
                                          {"abcdef", "cd", "abcdef"},
                                          {"", "x", "x"},
                                          {"x", "", "x"},
                                          {"caf\u00e9", "\u00e9 au lait", "caf\u00e9 au lait"}})
    EXPECT_EQ(merge_text_chunks(m.existing, m.incoming), m.merged) << m.existing << " + " << m.incoming;

  // Below the limit the text stays whole: 179 characters make one piece, while 300 are cut into
  // three, the first of 140 and the last of 20.
  EXPECT_EQ(split_text_for_progressive_stream(std::string(179, 'a')).size(), 1u);
  auto pieces = split_text_for_progressive_stream(std::string(300, 'a'));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 140u);
  EXPECT_EQ(pieces[2].size(), 20u);
  std::string sentences;
  // One sentence is 72 characters long, the four together 288, which is long enough to be cut.
  for (int i = 0; i < 4; ++i) sentences += std::string(70, 'b') + ". ";
  pieces = split_text_for_progressive_stream(sentences);
  std::string joined;
  for (const auto& p : pieces) joined += p;
  // Joined again, the pieces must give the exact input, so a cut may not trim or drop the blanks
  // between sentences.
  EXPECT_EQ(joined, sentences);
  EXPECT_TRUE(pieces[0].ends_with("."));
  // 70 letters and the period: the piece closes at the sentence's end well before 140 characters,
  // and the blank goes to the next piece.
  EXPECT_EQ(pieces[0].size(), 71u);
  // Characters, not bytes: 150 two-byte letters close at 140 characters.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\u00e9";
  // The text is 200 letters in 400 bytes. The first piece must be 280 bytes, which is 140 whole
  // letters; counting bytes would close it at 70.
  EXPECT_EQ(split_text_for_progressive_stream(wide)[0], wide.substr(0, 280));
}

}  // namespace
}  // namespace tolvex::engine::opencode
