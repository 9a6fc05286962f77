/*
 * Tests the two pure ends of a chat stream without any network: building the request from its JSON
 * parameters, and turning the answer's lines into events. Requests are compared byte for byte,
 * including the order of members and headers. On the way back SseSplitter cuts the bytes into
 * lines and map_line turns one line into events plus two flags; events_text renders those events
 * as text for comparison.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/json_io.h"
#include "vantiro_chat/request.h"
#include "vantiro_chat/sse.h"

namespace tolvex::vantiro_chat {
namespace {

// A gtest ASSERT can't be used in a function that returns a value. A read error is therefore
// recorded by EXPECT, and the test goes on with default parameters.
ChatStreamParams params_of(std::string_view text) {
  auto read = types::record_from_json_text<ChatStreamParams>(text);
  EXPECT_TRUE(read) << (read ? "" : std::string(read.error()));
  return read ? *read : ChatStreamParams{};
}

TEST(VantiroChatRequest, BodiesPerProtocolAsExactBytes) {
  // The api value picks the protocol and must match exactly: "openai" and "owui" go to their chat
  // completions paths, while "anthropic", "OpenAI" and "" all end up at /v1/messages.
  struct Case {
    const char* name;
    const char* params;
    const char* url;
    // Members are sorted by name. The temperature 0.7 leaves as 0.699999988079071 because it
    // passes through a float, and topP 1 leaves as 1.0. A system text of blanks is dropped, but "
    // be brief " keeps its spaces. Only the messages protocol sends max_tokens, and only owui
    // sends files, provided they are an array.
    const char* body;
    bool anthropic_header;
  };
  // For the messages protocol an image must be a data URL with a comma:
  // "data:image/png;base64,AAAA" splits into type image/png and data AAAA, "data:,x" has an empty
  // type, and "data:nocomma" and web addresses are left out. A message that came with images gets
  // a list of blocks, even an empty one, and the request then carries the placeholder tool with
  // tool_choice none. Without images the content stays a plain string and no tool is added.
  const Case cases[] = {
      {"openai, system and floats",
       R"({"requestId":"r","token":"t","baseUrl":"http://h/x///","api":"openai","model":"m","maxTokens":9,
           "system":" be brief ","temperature":0.7,"topP":1,"messages":[{"role":"user","content":"hi"}],"files":[{"id":"f"}]})",
       "http://h/x/v1/chat/completions",
       R"({"messages":[{"content":" be brief ","role":"system"},{"content":"hi","role":"user"}],"model":"m","stream":true,"temperature":0.699999988079071,"top_p":1.0})",
       false},
      {"owui keeps files, images as urls",
       R"({"requestId":"r","token":"t","baseUrl":"http://h/","api":"owui","model":"m","maxTokens":9,"system":"   ",
           "messages":[["user","see",["https://i/a.png"]]],"files":[{"id":"f","b":1,"a":2}]})",
       "http://h/api/v1/chat/completions",
       R"({"files":[{"a":2,"b":1,"id":"f"}],"messages":[{"content":[{"text":"see","type":"text"},{"image_url":{"url":"https://i/a.png"},"type":"image_url"}],"role":"user"}],"model":"m","stream":true})",
       false},
      {"owui without usable files",
       R"({"requestId":"r","token":"t","baseUrl":"http://h","api":"owui","model":"m","maxTokens":9,
           "messages":[],"files":{"id":"f"}})",
       "http://h/api/v1/chat/completions", R"({"messages":[],"model":"m","stream":true})", false},
      {"messages with system and images",
       R"({"requestId":"r","token":"t","baseUrl":"http://h","api":"OpenAI","model":"m","maxTokens":9,"system":"sys",
           "messages":[{"role":"user","content":"","images":["https://i/a.png","data:image/png;base64,AAAA","data:,x","data:nocomma"]}]})",
       "http://h/v1/messages",
       R"({"max_tokens":9,"messages":[{"content":[{"source":{"data":"AAAA","media_type":"image/png","type":"base64"},"type":"image"},{"source":{"data":"x","media_type":"","type":"base64"},"type":"image"}],"role":"user"}],"model":"m","stream":true,"system":"sys","tool_choice":{"type":"none"},"tools":[{"description":"Internal placeholder. Never call this tool.","input_schema":{"properties":{},"type":"object"},"name":"unused_noop"}]})",
       true},
      {"messages, images all left out",
       R"({"requestId":"r","token":"t","baseUrl":"http://h","api":"","model":"m","maxTokens":1,"system":" ",
           "messages":[{"role":"user","content":"","images":["https://i/a.png"]}]})",
       "http://h/v1/messages",
       R"({"max_tokens":1,"messages":[{"content":[],"role":"user"}],"model":"m","stream":true,"tool_choice":{"type":"none"},"tools":[{"description":"Internal placeholder. Never call this tool.","input_schema":{"properties":{},"type":"object"},"name":"unused_noop"}]})",
       true},
      {"messages without images",
       R"({"requestId":"r","token":"","baseUrl":"http://h","api":"anthropic","model":"m","maxTokens":1,
           "messages":[{"role":"user","content":"hi"}]})",
       "http://h/v1/messages", R"({"max_tokens":1,"messages":[{"content":"hi","role":"user"}],"model":"m","stream":true})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatRequest req = build_chat_request(params_of(c.params));
    EXPECT_EQ(req.url, c.url);
    EXPECT_EQ(req.body, c.body);
    // The vectors are compared whole, so order counts and no further header may appear. The last
    // case has an empty token and still sends the authorization header.
    std::vector<std::string> headers = {"content-type: application/json",
                                        "authorization: Bearer " + params_of(c.params).token};
    if (c.anthropic_header) headers.push_back("anthropic-version: 2023-06-01");
    EXPECT_EQ(req.headers, headers);
  }
}

// The extension is what follows the last dot, in any case: "a.b.md" counts as md. A name without a
// dot is taken whole, so "pdf" is application/pdf while "README" is unknown. Unknown or empty
// extensions, and png too, give application/octet-stream.
TEST(VantiroChatRequest, MimeFromExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.PDF", "application/pdf"}, {"pdf", "application/pdf"},  {"a.b.md", "text/plain"},
      {"x.markdown", "text/plain"},      {"t.csv", "text/csv"},       {"p.HTM", "text/html"},
      {"d.json", "application/json"},    {"w.doc", "application/msword"},
      {"w.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"s.xls", "application/vnd.ms-excel"},
      {"s.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"p.ppt", "application/vnd.ms-powerpoint"},
      {"p.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"README", "application/octet-stream"}, {"name.", "application/octet-stream"},
      {"photo.png", "application/octet-stream"},
  };
  for (const auto& [name, mime] : cases) EXPECT_EQ(mime_from_ext(name), mime) << name;
}

// Keeps an empty text apart from an absent one: "delta();" has a text of no characters, "done;"
// has none at all.
std::string events_text(const std::vector<ChatEvent>& events) {
  std::string out;
  for (const auto& e : events) out += e.kind + (e.text ? "(" + *e.text + ")" : "") + ";";
  return out;
}

TEST(VantiroChatSse, SplitsOnePayloadAtEveryBytePosition) {
  // Mixes CRLF and LF endings, a blank line, a comment, "data:" with and without a space, and the
  // two-byte "é", which one of the cuts splits in half.
  const std::string stream =
      "event: x\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"h\xc3\xa9\"}}]}\r\n\n: comment\ndata:[DONE]\ndata: tail";
  std::string whole;
  {
    SseSplitter lines;
    lines.feed(stream, [&](std::string_view line) {
      whole += events_text(map_line(Protocol::OpenAi, line).events);
      return true;
    });
  }
  EXPECT_EQ(whole, "delta(h\xc3\xa9);done;");
  // Both ends are included, so at cut 0 the first feed gets nothing, and at the full length the
  // second one does.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SseSplitter lines;
    std::string got;
    // Blank, comment and event lines yield no events, so losing one would not show in the rendered
    // text; counting the lines does show it.
    std::vector<std::string> seen;
    auto on_line = [&](std::string_view line) {
      seen.emplace_back(line);
      got += events_text(map_line(Protocol::OpenAi, line).events);
      return true;
    };
    lines.feed(std::string_view(stream).substr(0, cut), on_line);
    lines.feed(std::string_view(stream).substr(cut), on_line);
    EXPECT_EQ(got, whole) << "cut at " << cut;
    // The five are the event line, the first data line, the blank line, the comment and [DONE].
    // "data: tail" has no line feed and is held back.
    EXPECT_EQ(seen.size(), 5u) << "the last line without a line feed waits";
  }
}

TEST(VantiroChatSse, MapsEachProtocolsEvents) {
  struct Case {
    Protocol protocol;
    const char* line;
    const char* events;
    // Set together with a done or an error event, and for nothing else in the table.
    bool ended;
    // The model finished properly. A finish_reason of "stop" or response.completed sets this
    // without an event and without ending the stream; an error ends the stream but leaves this
    // false.
    bool completed;
  };
  // A member's presence can matter more than its value: a null reasoning_content still hides
  // reasoning, and a null error is still an error, with a stock message. A null finish_reason,
  // however, completes nothing. Content comes before reasoning when one line has both. The "data:"
  // prefix must be in lower case at the very start, while blanks and line ends after the payload
  // are ignored. Broken JSON, an array or a delta of the wrong type yields nothing and lets the
  // stream go on.
  const Case cases[] = {
      {Protocol::OpenAi, R"(data: {"choices":[{"delta":{"content":""}}]})", "delta();", false, false},
      {Protocol::OpenAi, R"(data: {"choices":[{"delta":{"content":"a","reasoning_content":"r"}}]})", "delta(a);reasoning(r);", false, false},
      {Protocol::OpenAi, R"(data: {"choices":[{"delta":{"reasoning":"r"}}]})", "reasoning(r);", false, false},
      {Protocol::OpenAi, R"(data: {"choices":[{"delta":{"reasoning_content":null,"reasoning":"r"}}]})", "", false, false},
      {Protocol::OpenAi, R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})", "", false, true},
      {Protocol::OpenAi, R"(data: {"choices":[{"delta":{"content":"x"},"finish_reason":null}]})", "delta(x);", false, false},
      {Protocol::OpenAi, R"(data: {"choices":[]})", "", false, false},
      {Protocol::OpenAi, R"(data: {"type":"response.output_text.delta","delta":"d"})", "delta(d);", false, false},
      {Protocol::OpenAi, R"(data: {"type":"response.reasoning_text.delta","delta":"t"})", "reasoning(t);", false, false},
      {Protocol::OpenAi, R"(data: {"type":"response.reasoning_summary_text.delta","delta":"s"})", "reasoning(s);", false, false},
      {Protocol::OpenAi, R"(data: {"type":"response.completed","response":{}})", "", false, true},
      {Protocol::OpenAi, R"(data: {"type":"response.output_text.delta","delta":5})", "", false, false},
      {Protocol::Messages, R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"t"}})", "delta(t);", false, false},
      {Protocol::Messages, R"(data: {"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"k"}})", "reasoning(k);", false, false},
      {Protocol::Messages, R"(data: {"type":"content_block_delta","delta":{"type":"thinking_delta","text":"k"}})", "", false, false},
      {Protocol::Messages, R"(data: {"type":"message_stop"})", "done;", true, true},
      {Protocol::Messages, R"(data: {"type":"ping"})", "", false, false},
      {Protocol::Messages, R"(data: {"choices":[{"delta":{"content":"a"}}]})", "", false, false},
      {Protocol::OpenAi, R"(data: {"error":null})", "error(服务返回错误);", true, false},
      {Protocol::Messages, R"(data: {"type":"error","error":{"message":"overloaded"}})", "error(overloaded);", true, false},
      {Protocol::OpenAi, "data: [DONE]", "done;", true, true},
      {Protocol::OpenAi, "data:[DONE]  \r\n", "done;", true, true},
      {Protocol::Messages, "data: [DONE]", "done;", true, true},
      {Protocol::OpenAi, "DATA: [DONE]", "", false, false},
      {Protocol::OpenAi, " data: [DONE]", "", false, false},
      {Protocol::OpenAi, "data: ", "", false, false},
      {Protocol::OpenAi, "data: {not json", "", false, false},
      {Protocol::OpenAi, "data: [1,2]", "", false, false},
      {Protocol::OpenAi, "event: message_stop", "", false, false},
  };
  for (const auto& c : cases) {
    // Each line is mapped on its own with no state from earlier ones, so the order of the cases
    // doesn't matter.
    LineOutcome out = map_line(c.protocol, c.line);
    EXPECT_EQ(events_text(out.events), c.events) << c.line;
    EXPECT_EQ(out.ended, c.ended) << c.line;
    EXPECT_EQ(out.completed, c.completed) << c.line;
  }
}

}  // namespace
}  // namespace tolvex::vantiro_chat
