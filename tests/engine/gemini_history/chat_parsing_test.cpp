// A saved chat as a list row and as display messages.
#include <gtest/gtest.h>

#include "core/time.h"
#include "engine/gemini_history/chat_document.h"
#include "engine/gemini_history/chat_parsing.h"
#include "engine/gemini_history/chat_summary.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini_history {
namespace {

using testing::json_of;

// Takes the messages from the serialized load result, not from the struct, so comparisons see the
// field names and the left-out optional fields that a client would get.
nlohmann::json messages_json(const GeminiSessionLoadResult& result) {
  return types::to_parsed_value(result)["messages"];
}

TEST(GeminiChatParsing, Summary) {
  testing::TempHome home;
  // The file holds only "{}" while the chat itself is handed over as a value. The path therefore
  // supplies just the size (2 bytes) and the stem used as a fallback title.
  auto path = home.write("chats/session-stem.json", "{}");
  std::string sixty(60, 'x');
  // Only the third message can become the title: the first is session context and the second has
  // its type in capitals. All four still count towards message_count.
  auto summary = parse_summary_from_value(
      path, json_of(R"({"sessionId":"s","startTime":"2026-01-01T00:00:00Z","messages":[
        {"type":"user","content":"<session_context> ctx"},
        {"type":"USER","content":"not a candidate"},
        {"type":"user","displayContent":")" + sixty + "yz" + R"(","timestamp":"2026-01-01T00:00:05Z"},
        {"type":"gemini","content":"a","timestamp":"bad"}]})"));
  ASSERT_TRUE(summary);
  // The text is 60 x's plus "yz", 62 characters. The first 60 are kept and a single ellipsis
  // character is added, which makes 61.
  EXPECT_EQ(summary->first_message, sixty + "\u2026");
  EXPECT_EQ(summary->created_at, *parse_rfc3339_ms("2026-01-01T00:00:00Z"));
  // With no lastUpdated in the chat, the newest readable message time is used. The last message's
  // "bad" timestamp is passed over instead of spoiling the result.
  EXPECT_EQ(summary->updated_at, *parse_rfc3339_ms("2026-01-01T00:00:05Z"));
  EXPECT_EQ(summary->message_count, 4u);
  EXPECT_EQ(summary->file_size_bytes, 2u);
  EXPECT_EQ(types::to_parsed_value(*summary)["attributionStatus"], "strict-match");

  // A messages field that is not an array counts as no messages. With no user text to show, the
  // title falls back to the file name without its extension.
  auto bare = parse_summary_from_value(path, json_of(R"({"sessionId":"s","messages":7})"));
  EXPECT_EQ(bare->first_message, "session-stem");
  EXPECT_EQ(bare->message_count, 0u);
  // A session id that is not a string yields no row at all, unlike a bad messages field, which
  // still gives one.
  EXPECT_FALSE(parse_summary_from_value(path, json_of(R"({"sessionId":3})")));
  // The boundary of the cut: exactly 60 characters stay whole and get no ellipsis.
  auto exact = parse_summary_from_value(path, json_of(R"({"sessionId":"s","messages":[{"type":"user","content":")" + sixty + R"("}]})"));
  EXPECT_EQ(exact->first_message, sixty);
}

TEST(GeminiChatParsing, MessagesNumberingOrderAndUsage) {
  // The closing model entry has neither text nor id and adds no message, yet its tokens replace
  // those of the entry before. Input becomes 7, output 1.5 is no whole number and becomes null,
  // and the earlier cached count of 4 is not carried over.
  auto result = parse_messages_from_value(json_of(R"({"messages":[
    {"type":"user","content":[{"text":"<session_context>\nctx"}]},
    {"type":"user","content":"hello"},
    {"type":"info","content":"skipped"},
    {"type":"USER","content":"again"},
    {"id":"m1","type":"gemini","timestamp":"2026-01-01T00:00:10Z","content":"answer",
     "thoughts":[{"subject":"Plan","description":"look"},{"description":"only"},{}],
     "toolCalls":[{"id":"t1","name":"run","args":{"command":"ls"},"startedAt":"2026-01-01T00:00:01Z",
                   "result":[{"x":1}],"resultDisplay":"  listed  ","status":"success"},
                  {"displayName":"Read","args":null,"status":"Cancelled","result":"fine"},
                  {"name":"bare"}],
     "tokens":{"input":10,"output":2,"cached":4}},
    {"type":"model","tokens":{"input":7,"output":1.5}}]})"));
  // Entries without an id are named by a running number that skipped entries use up too. The
  // context comes first, so "hello" is 2; the info entry lies between, so "again" is 4. Ids made
  // for thoughts and tool calls carry on from there behind the message's own id.
  auto got = messages_json(result);
  // The call t1 stands before the thoughts because its startedAt is 00:00:01, while its result and
  // the rest take the message's 00:00:10. A result's text is the trimmed resultDisplay if there is
  // one, otherwise the result as JSON, and toolOutput keeps the raw value. Null args show as
  // "null" with a null toolInput; absent args give empty text and no toolInput. The call "bare"
  // has no result and so gets no result row.
  auto expected = json_of(R"([
    {"id":"gemini-msg-2","role":"user","text":"hello","kind":"message"},
    {"id":"gemini-msg-4","role":"user","text":"again","kind":"message"},
    {"id":"t1","role":"assistant","text":"{\n  \"command\": \"ls\"\n}","kind":"tool","toolType":"run","title":"run",
     "toolInput":{"command":"ls"},"timestamp":"2026-01-01T00:00:01Z"},
    {"id":"m1-reasoning-5","role":"assistant","text":"Plan: look","kind":"reasoning","timestamp":"2026-01-01T00:00:10Z"},
    {"id":"m1-reasoning-6","role":"assistant","text":"only","kind":"reasoning","timestamp":"2026-01-01T00:00:10Z"},
    {"id":"t1-result","role":"assistant","text":"listed","kind":"tool","toolType":"result","title":"Result",
     "toolOutput":[{"x":1}],"timestamp":"2026-01-01T00:00:10Z"},
    {"id":"m1-tool-8","role":"assistant","text":"null","kind":"tool","toolType":"Read","title":"Read","toolInput":null,
     "timestamp":"2026-01-01T00:00:10Z"},
    {"id":"m1-tool-8-result","role":"assistant","text":"\"fine\"","kind":"tool","toolType":"error","title":"Error",
     "toolOutput":"fine","timestamp":"2026-01-01T00:00:10Z"},
    {"id":"m1-tool-9","role":"assistant","text":"","kind":"tool","toolType":"bare","title":"bare",
     "timestamp":"2026-01-01T00:00:10Z"},
    {"id":"m1","role":"assistant","text":"answer","kind":"message","timestamp":"2026-01-01T00:00:10Z"}])");
  EXPECT_EQ(got, expected) << testing::json_text(got);
  // The last message with tokens decides, count by count.
  EXPECT_EQ(types::to_parsed_value(result)["usage"],
            json_of(R"({"inputTokens":7,"outputTokens":null,"cacheCreationInputTokens":null,"cacheReadInputTokens":null})"));
  // An object in place of the messages array is no error here: the load succeeds and just carries
  // no usage.
  EXPECT_FALSE(parse_messages_from_value(json_of(R"({"messages":{}})")).usage);
}

TEST(GeminiChatParsing, UserImagesAndPlaceholders) {
  // Attachments that bring no path become a placeholder after the text. Message "a" has a PDF and
  // still reads "[image]", and "b" has no text, so its placeholder stands alone with a count.
  auto result = parse_messages_from_value(json_of(R"({"messages":[
    {"id":"a","type":"user","content":[{"text":"see"},{"inlineData":{"mimeType":"application/pdf","data":"x"}}]},
    {"id":"b","type":"user","content":[{"inlineData":{"mimeType":"text/plain","data":"x"}},{"inlineData":{"data":""}},
                                       {"fileData":{"mimeType":"text/plain","fileUri":"/a.png"}}]},
    {"id":"c","type":"user","displayContent":"look @\"/no/such shot.png\"  now","content":"look"}]})"));
  auto got = messages_json(result);
  EXPECT_EQ(got[0]["text"], "see\n[image]");
  EXPECT_EQ(got[1]["text"], "[image x2]");
  // displayContent wins over content. The @ reference is lifted out of the text and the spaces
  // around it shrink to one, so "look", the path and "now" become "look now".
  EXPECT_EQ(got[2]["text"], "look now");
  // The quotes around the reference let the path contain a space; it is listed without them.
  EXPECT_EQ(got[2]["images"], json_of(R"(["/no/such shot.png"])"));
}

TEST(GeminiChatParsing, JsonLinesMergeByIdWithSetUpdates) {
  // The second line for "r" replaces the empty first one, so the reply appears once. The line that
  // is not JSON is dropped without ending the merge, $set writes into the chat's top level, and
  // the entry without an id is kept as its own message.
  auto document = merge_chat_lines(
      "{\"sessionId\":\"s\",\"startTime\":\"2026-01-01T00:00:00Z\",\"kind\":\"main\"}\n"
      "{\"id\":\"u\",\"type\":\"user\",\"content\":\"q\"}\n"
      "{\"id\":\"r\",\"type\":\"gemini\",\"content\":\"\"}\n"
      "not json\n"
      "{\"id\":\"r\",\"type\":\"gemini\",\"content\":\"done\"}\n"
      "{\"$set\":{\"lastUpdated\":\"2026-01-01T00:01:00Z\"}}\n"
      "{\"type\":\"info\"}\n");
  EXPECT_EQ(document, json_of(R"({"sessionId":"s","startTime":"2026-01-01T00:00:00Z","kind":"main",
      "lastUpdated":"2026-01-01T00:01:00Z","messages":[{"id":"u","type":"user","content":"q"},
      {"id":"r","type":"gemini","content":"done"},{"type":"info"}]})"));
  // One real message is enough to make a chat more than context. A chat with no messages at all
  // does not count as context-only either, as the last check here shows.
  EXPECT_FALSE(is_context_only_chat(document));
  EXPECT_TRUE(is_context_only_chat(merge_chat_lines(
      "{\"sessionId\":\"x\"}\n{\"id\":\"c\",\"type\":\"user\",\"content\":[{\"text\":\"<session_context>\"}]}\n")));
  EXPECT_FALSE(is_context_only_chat(merge_chat_lines("{\"sessionId\":\"x\"}\n")));
}

// The list's fast row equals the row of the merged document.
TEST(GeminiChatParsing, FastSummaryEqualsTheDocumentsSummary) {
  testing::TempHome home;
  std::string huge(600000, 'x');
  // Each chat strains the fast reader differently: a message rewritten by id after its reply, a
  // $set that turns startTime into a number, a chat of context alone, one without a session id, a
  // single line of more than 600000 characters, and a whole-file JSON chat instead of lines.
  const std::pair<const char*, std::string> chats[] = {
      {"plain.jsonl",
       "{\"sessionId\":\"s\",\"startTime\":\"2026-01-01T00:00:00Z\"}\n"
       "{\"id\":\"c\",\"type\":\"user\",\"timestamp\":\"2026-01-01T00:00:01Z\",\"content\":[{\"text\":\"<session_context>x\"}]}\n"
       "{\"id\":\"u\",\"type\":\"user\",\"displayContent\":[\"  shown \",{\"text\":\"too\"}],\"content\":\"raw\"}\n"
       "{\"id\":\"r\",\"type\":\"gemini\",\"timestamp\":\"2026-01-01T00:00:09Z\"}\n"
       "{\"id\":\"u\",\"type\":\"user\",\"content\":\"rewritten\"}\n"
       "{\"$set\":{\"lastUpdated\":\"2026-01-01T00:01:00Z\",\"startTime\":7}}\n"},
      {"context-only.jsonl", "{\"sessionId\":\"c\"}\n{\"type\":\"user\",\"content\":\"<session_context>\"}\n"},
      {"no-id.jsonl", "{\"kind\":\"main\"}\n{\"type\":\"USER\",\"content\":\"hi\"}\n"},
      {"long.jsonl", "{\"sessionId\":\"l\",\"lastUpdated\":\"2026-01-01T00:00:00Z\",\"startTime\":\"2026-01-01T00:00:00Z\"}\n"
                     "{\"type\":\"user\",\"content\":\"" + huge + "\"}\n"},
      {"whole.json", R"({"sessionId":"w","startTime":"2026-01-01T00:00:00Z","lastUpdated":"2026-01-01T00:00:00Z","messages":[{"type":"user","content":"hey"}]})"},
  };
  for (const auto& [name, text] : chats) {
    SCOPED_TRACE(name);
    auto path = home.write(std::string("chats/session-") + name, text);
    auto document = read_chat_document(path);
    ASSERT_TRUE(document);
    // The caller passes the file size in; here it is the length of the text just written.
    auto fast = read_chat_summary(path, text.size());
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->context_only, is_context_only_chat(*document));
    auto reference = parse_summary_from_value(path, *document);
    ASSERT_EQ(fast->summary.has_value(), reference.has_value());
    // Both readers agreed that there is no row, so there is nothing further to compare.
    if (!reference) continue;
    if (!document->contains("lastUpdated")) continue;  // "now" differs by the clock
    EXPECT_EQ(*fast->summary, *reference);
  }
}

}  // namespace
}  // namespace tolvex::engine::gemini_history
