// The loopback model service on its own, read by a plain HTTP client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "support/model_service.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {
using nlohmann::json;
namespace asio = boost::asio;

// head holds the status line and headers without the blank line after them; body is the rest
// exactly as received, with no transfer coding undone. status stays 0 if the response is too short
// to hold one.
struct RawResponse {
  int status = 0;
  std::string head;
  std::string body;
};

// One exchange over a fresh connection, read to its end; reads give up
// after 10 s so a server that stalls fails the test.
RawResponse round_trip(std::uint16_t port, const std::string& request) {
  // Never run: connect, write and read_some are all blocking calls here.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // asio::write repeats until the whole request is sent; a single write_some may send just a part.
  asio::write(socket, asio::buffer(request));
  std::string all;
  boost::system::error_code ec;
  char buf[4096];
  while (true) {
    auto n = socket.read_some(asio::buffer(buf), ec);
    // Appended before ec is looked at. On an error n is 0, so the last pass adds nothing.
    all.append(buf, n);
    if (ec) break;
  }
  // The end of the response is the server closing the connection; Content-Length is not consulted.
  // An end other than an orderly close fails the test here.
  EXPECT_EQ(ec, asio::error::eof) << ec.message();
  RawResponse r;
  auto end = all.find("\r\n\r\n");
  // If the blank line is missing, end is npos: all of the text becomes the head and the body stays
  // empty.
  r.head = all.substr(0, end);
  r.body = end == std::string::npos ? "" : all.substr(end + 4);
  // In "HTTP/1.1 200 OK" the version and the space take nine characters, so the code is at 9 to
  // 11. The size check keeps substr and stoi from failing on an empty or cut response.
  if (all.size() > 12) r.status = std::stoi(all.substr(9, 3));
  return r;
}

RawResponse post(std::uint16_t port, const std::string& target, const std::string& body,
                 const std::string& extra_headers = "") {
  // The extra headers are pasted in as they are, so each must end in \r\n. size() counts bytes,
  // which is what Content-Length needs for non-ASCII bodies too.
  return round_trip(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                            extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The data of each whole event ("...\n\n"); a trailing fragment is left out.
std::vector<json> events_of(const std::string& body) {
  std::vector<json> out;
  std::size_t start = 0;
  // start has to move past the two newlines before the next find, which begins there. For "data:
  // 1\n\ndata: 2" the loop yields 1 and stops.
  for (auto end = body.find("\n\n"); end != std::string::npos; start = end + 2, end = body.find("\n\n", start)) {
    std::string_view event(body.data() + start, end - start);
    // Skips an "event:" line before the data. All text after "data: " is parsed as one value, so
    // this reads events with a single data line.
    auto data = event.find("data: ");
    if (data == std::string_view::npos) continue;
    auto text = event.substr(data + 6);
    // The end marker of a chat stream is not JSON and would make parse throw.
    if (text == "[DONE]") continue;
    out.push_back(json::parse(text));
  }
  return out;
}

// What differs between the APIs is held here as data and small readers, so one test body can run
// the same three exchanges against each of them.
struct ApiCase {
  const char* name;
  std::string target;
  json first;     // a request without a tool result
  json follow_up; // the same conversation carrying the tool's result
  // The text deltas of a stream, in order, and the usage it reports.
  std::function<std::vector<std::string>(const std::vector<json>&)> deltas;
  // Gives the usage as one object, even where the API spreads it over several events.
  std::function<json(const std::vector<json>&)> usage;
  std::function<json(const std::vector<json>&)> tool;  // the tool call's arguments
  // The same usage is counted differently. Anthropic reports input 7 and cache 3 apart; the others
  // include the cache, 7+3 = 10. Output 11 includes the 2 reasoning tokens, except for Gemini,
  // which lists 9 and 2. Where a total is given it is 10+11 = 21.
  json expected_usage;  // for ModelUsage{.input = 7, .output = 11, .cache_read = 3, .reasoning = 2}
};

std::vector<ApiCase> api_cases() {
  // Chat requests need tools here, because one without them is answered as a title request and
  // would not take a reply from the queue.
  json tools = json::array({{{"type", "function"}, {"function", {{"name", "bash"}}}}});
  return {
      {.name = "anthropic",
       .target = "/v1/messages?beta=true",
       .first = {{"model", "claude-x"}, {"stream", true},
                 {"messages", json::array({{{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", "say hi"}}})}}})}},
       .follow_up = {{"model", "claude-x"}, {"stream", true},
                     {"messages", json::array({{{"role", "user"}, {"content", "say hi"}},
                                               {{"role", "assistant"}, {"content", json::array()}},
                                               {{"role", "user"}, {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", "ran ok"}}})}}})}},
       .deltas = [](const std::vector<json>& ev) {
         std::vector<std::string> out;
         for (const auto& e : ev)
           if (e["type"] == "content_block_delta" && e["delta"]["type"] == "text_delta") out.push_back(e["delta"]["text"]);
         return out;
       },
       .usage = [](const std::vector<json>& ev) {
         // The first event, message_start, carries the input counts. The final output count is in
         // the event before the last, as message_stop closes the stream, so the two are merged.
         json u = ev.front()["message"]["usage"];
         u["output_tokens"] = ev[ev.size() - 2]["usage"]["output_tokens"];
         return u;
       },
       .tool = [](const std::vector<json>& ev) {
         // The arguments arrive as fragments of JSON text; a single fragment need not parse, so
         // they are joined first.
         std::string partial;
         for (const auto& e : ev)
           if (e["type"] == "content_block_delta" && e["delta"]["type"] == "input_json_delta") partial += e["delta"]["partial_json"];
         return json::parse(partial);
       },
       .expected_usage = {{"input_tokens", 7}, {"cache_creation_input_tokens", 0}, {"cache_read_input_tokens", 3}, {"output_tokens", 11}}},
      {.name = "responses",
       .target = "/v1/responses",
       .first = {{"model", "gpt-x"}, {"stream", true},
                 {"input", json::array({{{"type", "message"}, {"role", "user"}, {"content", json::array({{{"type", "input_text"}, {"text", "say hi"}}})}}})}},
       .follow_up = {{"model", "gpt-x"}, {"stream", true},
                     {"input", json::array({{{"type", "message"}, {"role", "user"}, {"content", json::array({{{"type", "input_text"}, {"text", "say hi"}}})}},
                                            {{"type", "function_call"}, {"call_id", "c"}, {"name", "exec_command"}, {"arguments", "{}"}},
                                            {{"type", "function_call_output"}, {"call_id", "c"}, {"output", "ran ok"}}})}},
       .deltas = [](const std::vector<json>& ev) {
         std::vector<std::string> out;
         for (const auto& e : ev)
           if (e["type"] == "response.output_text.delta") out.push_back(e["delta"]);
         return out;
       },
       .usage = [](const std::vector<json>& ev) { return ev.back()["response"]["usage"]; },
       .tool = [](const std::vector<json>& ev) {
         // The finished item holds the arguments as a string of JSON, which takes a parse of its
         // own.
         for (const auto& e : ev)
           if (e["type"] == "response.output_item.done" && e["item"]["type"] == "function_call")
             return json::parse(e["item"]["arguments"].get<std::string>());
         // Null if no call was found; value() on it throws in the test, so a missing call cannot
         // pass.
         return json();
       },
       .expected_usage = {{"input_tokens", 10}, {"input_tokens_details", {{"cached_tokens", 3}}}, {"output_tokens", 11},
                          {"output_tokens_details", {{"reasoning_tokens", 2}}}, {"total_tokens", 21}}},
      {.name = "chat",
       .target = "/v1/chat/completions",
       .first = {{"model", "fake-model"}, {"stream", true}, {"tools", tools},
                 {"messages", json::array({{{"role", "user"}, {"content", "say hi"}}})}},
       .follow_up = {{"model", "fake-model"}, {"stream", true}, {"tools", tools},
                     {"messages", json::array({{{"role", "user"}, {"content", "say hi"}},
                                               {{"role", "assistant"}, {"content", nullptr}},
                                               {{"role", "tool"}, {"tool_call_id", "c"}, {"content", "ran ok"}}})}},
       .deltas = [](const std::vector<json>& ev) {
         std::vector<std::string> out;
         // A chunk may have no choices or carry empty content; neither is a text delta, and
         // indexing the first would be out of range.
         for (const auto& e : ev)
           if (!e["choices"].empty() && e["choices"][0]["delta"].contains("content") &&
               !e["choices"][0]["delta"]["content"].get<std::string>().empty())
             out.push_back(e["choices"][0]["delta"]["content"]);
         return out;
       },
       .usage = [](const std::vector<json>& ev) { return ev.back()["usage"]; },
       .tool = [](const std::vector<json>& ev) {
         // The first chunk with tool_calls is taken to hold the arguments whole; they are not
         // joined across chunks as in the Anthropic reader.
         for (const auto& e : ev)
           if (!e["choices"].empty() && e["choices"][0]["delta"].contains("tool_calls"))
             return json::parse(e["choices"][0]["delta"]["tool_calls"][0]["function"]["arguments"].get<std::string>());
         return json();
       },
       .expected_usage = {{"prompt_tokens", 10}, {"completion_tokens", 11}, {"total_tokens", 21},
                          {"prompt_tokens_details", {{"cached_tokens", 3}}}, {"completion_tokens_details", {{"reasoning_tokens", 2}}}}},
      {.name = "gemini",
       .target = "/v1beta/models/gemini-x:streamGenerateContent?alt=sse",
       .first = {{"contents", json::array({{{"role", "user"}, {"parts", json::array({{{"text", "say hi"}}})}}})}},
       .follow_up = {{"contents", json::array({{{"role", "user"}, {"parts", json::array({{{"text", "say hi"}}})}},
                                               {{"role", "model"}, {"parts", json::array({{{"functionCall", {{"name", "run_shell_command"}}}}})}},
                                               {{"role", "user"}, {"parts", json::array({{{"functionResponse", {{"name", "run_shell_command"}, {"response", {{"output", "ran ok"}}}}}}})}}})}},
       .deltas = [](const std::vector<json>& ev) {
         std::vector<std::string> out;
         for (const auto& e : ev)
           for (const auto& p : e["candidates"][0]["content"]["parts"])
             if (p.contains("text")) out.push_back(p["text"]);
         return out;
       },
       .usage = [](const std::vector<json>& ev) { return ev.back()["usageMetadata"]; },
       .tool = [](const std::vector<json>& ev) {
         // Gemini gives the arguments as an object, so nothing is parsed again.
         for (const auto& e : ev)
           for (const auto& p : e["candidates"][0]["content"]["parts"])
             if (p.contains("functionCall")) return p["functionCall"]["args"];
         return json();
       },
       .expected_usage = {{"promptTokenCount", 10}, {"candidatesTokenCount", 9}, {"thoughtsTokenCount", 2},
                          {"cachedContentTokenCount", 3}, {"totalTokenCount", 21}}},
  };
}

TEST(ModelService, EachApiStreamsScriptedDeltasUsageAndToolCallsAndSeesFollowUps) {
  for (const auto& api : api_cases()) {
    SCOPED_TRACE(api.name);
    // A new service for each API, so the queue and the request record start empty and the counts
    // below hold.
    ModelService model;
    // All four counts differ, so a value put in the wrong field is noticed.
    model.enqueue(ModelReply::say({"Hel", "lo", " there"}, {.input = 7, .output = 11, .cache_read = 3, .reasoning = 2}));
    model.enqueue(ModelReply::command("echo ran > out.txt"));
    model.enqueue(ModelReply::say({"done"}));

    auto text = post(model.port(), api.target, api.first.dump());
    ASSERT_EQ(text.status, 200) << text.head << text.body;
    EXPECT_NE(text.head.find("text/event-stream"), std::string::npos);
    auto events = events_of(text.body);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(api.deltas(events), (std::vector<std::string>{"Hel", "lo", " there"}));
    EXPECT_EQ(api.usage(events), api.expected_usage);

    // The same body as before gets a tool call this time: the queue's order picks the reply, not
    // the request's content.
    auto tool = post(model.port(), api.target, api.first.dump());
    auto args = api.tool(events_of(tool.body));
    // The argument is called "cmd" in one API and "command" in others; the nested default accepts
    // either.
    EXPECT_TRUE(args.value("command", args.value("cmd", "")) == "echo ran > out.txt") << args;

    auto last = post(model.port(), api.target, api.follow_up.dump());
    EXPECT_EQ(api.deltas(events_of(last.body)), std::vector<std::string>{"done"});

    auto seen = model.model_requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].follow_up);
    EXPECT_EQ(seen[0].user_text, "say hi");
    EXPECT_TRUE(seen[2].follow_up);
    // The result is found in each API's own form: a tool_result block, a function_call_output
    // item, a tool message or a functionResponse part.
    EXPECT_EQ(seen[2].tool_output, "ran ok");
    // The follow-up still reports the typed prompt, although the tool's result comes after it.
    EXPECT_EQ(seen[2].user_text, "say hi");
    // Each of the three requests took one scripted reply, so none was left over.
    EXPECT_EQ(model.queued(), 0u);
  }
}

TEST(ModelService, ApprovalCallsAskForEscalationOnlyWhereTheAgentNeedsIt) {
  ModelService model;
  // The same reply is queued twice, once for each API, so the difference lies in how the service
  // writes it out.
  model.enqueue(ModelReply::command("touch x", {.needs_approval = true, .description = "needs it"}));
  model.enqueue(ModelReply::command("touch x", {.needs_approval = true, .description = "needs it"}));
  auto codex = events_of(post(model.port(), "/v1/responses", R"({"stream":true,"input":[]})").body);
  // The event before the last holds the finished item; the last one closes the response.
  auto item = codex[codex.size() - 2]["item"];
  EXPECT_EQ(item["name"], "exec_command");
  // The whole object is compared, so a missing or additional argument fails as well.
  EXPECT_EQ(json::parse(item["arguments"].get<std::string>()),
            (json{{"cmd", "touch x"}, {"sandbox_permissions", "require_escalated"}, {"justification", "needs it"}}));
  auto claude = events_of(post(model.port(), "/v1/messages", R"({"stream":true,"messages":[]})").body);
  // Event 0 is message_start and event 1 opens the content block, which names the tool.
  EXPECT_EQ(claude[1]["content_block"]["name"], "Bash");
  // The stop reason comes in the event just before message_stop.
  EXPECT_EQ(claude[claude.size() - 2]["delta"]["stop_reason"], "tool_use");
}

TEST(ModelService, CutStreamEndsTheConnectionInsideAnEvent) {
  ModelService model;
  model.enqueue(ModelReply::say({"a", "b", "c"}).cut(2));
  // round_trip expects an end of file here too, so the cut has to be an orderly close and not a
  // reset.
  auto r = post(model.port(), "/v1/messages", R"({"stream":true,"messages":[]})");
  ASSERT_EQ(r.status, 200);
  // message_start and the text block's start are whole; the first delta is half there.
  EXPECT_EQ(events_of(r.body).size(), 2u);
  EXPECT_FALSE(r.body.ends_with("\n\n"));
  // Takes what follows the last complete event, which is the half-sent one.
  auto tail = r.body.substr(r.body.rfind("\n\n") + 2);
  EXPECT_TRUE(tail.starts_with("event: content_block_delta")) << tail;
  EXPECT_EQ(tail.find("message_stop"), std::string::npos);
}

TEST(ModelService, SlowStreamStillArrivesWholeAndInOrder) {
  ModelService model;
  model.enqueue(ModelReply::say({"one", "two", "three"}).slow(std::chrono::milliseconds(30)));
  // The tools array needs an entry, even an empty object, for this to count as a turn and not as a
  // title request.
  auto r = post(model.port(), "/v1/chat/completions", R"({"stream":true,"tools":[{}],"messages":[]})");
  auto events = events_of(r.body);
  std::string text;
  // Chunks without choices are skipped; the pieces are joined in order of arrival, so a swap would
  // change the text.
  for (const auto& e : events)
    if (!e["choices"].empty()) text += e["choices"][0]["delta"].value("content", "");
  EXPECT_EQ(text, "onetwothree");
  // Checked on the raw body, since events_of drops the end marker.
  EXPECT_TRUE(r.body.ends_with("data: [DONE]\n\n"));
}

TEST(ModelService, HttpErrorsUseEachApisErrorShape) {
  struct Case {
    // The pointer says where each API's error body keeps its message, so one check serves every
    // target.
    std::string target;
    json::json_pointer message;
  };
  for (const auto& c : std::vector<Case>{{"/v1/messages", "/error/message"_json_pointer},
                                         {"/v1/responses", "/error/message"_json_pointer},
                                         {"/v1beta/models/g:streamGenerateContent?alt=sse", "/error/message"_json_pointer}}) {
    SCOPED_TRACE(c.target);
    ModelService model;
    // The queued error is used up by a single request, which is why the second request below
    // succeeds.
    model.enqueue(ModelReply::http_error(529, "overloaded"));
    auto r = post(model.port(), c.target, R"({"stream":true})");
    EXPECT_EQ(r.status, 529);
    EXPECT_EQ(json::parse(r.body)[c.message], "overloaded");
    // The next request gets the fallback text again.
    EXPECT_EQ(post(model.port(), c.target, R"({"stream":true})").status, 200);
  }
  ModelService model;
  // Nothing is queued: the service itself answers a body it cannot parse with 400.
  auto bad = post(model.port(), "/v1/responses", "{not json");
  EXPECT_EQ(bad.status, 400);
}

TEST(ModelService, SideRequestsAreAnsweredApartFromTheScript) {
  ModelService model;
  model.set_title("Greeting");
  // Queued so that the end of the test can show that no side request took it.
  model.enqueue(ModelReply::say({"scripted"}));
  // opencode's title request carries no tools.
  auto title = post(model.port(), "/v1/chat/completions", R"({"stream":true,"messages":[{"role":"user","content":"x"}]})");
  std::string text;
  for (const auto& e : events_of(title.body))
    if (!e["choices"].empty()) text += e["choices"][0]["delta"].value("content", "");
  EXPECT_EQ(text, "Greeting");
  // Gemini's router fills the schema it is given.
  auto router = post(model.port(), "/v1beta/models/flash-lite:generateContent",
                     R"({"contents":[],"generationConfig":{"responseJsonSchema":{"type":"object","properties":{
                          "complexity_reasoning":{"type":"string"},"complexity_score":{"type":"integer"},
                          "tier":{"type":"string","enum":["low","high"]}}}}})");
  ASSERT_EQ(router.status, 200);
  // Two parses: the response is JSON, and the text of its part is itself JSON written as a string.
  auto filled = json::parse(json::parse(router.body)["candidates"][0]["content"]["parts"][0]["text"].get<std::string>());
  // Filled by type: a plain string becomes "fake", an integer 1, and an enum its first value,
  // "low".
  EXPECT_EQ(filled, (json{{"complexity_reasoning", "fake"}, {"complexity_score", 1}, {"tier", "low"}}));
  EXPECT_EQ(json::parse(post(model.port(), "/v1/messages/count_tokens", "{}").body)["input_tokens"], 100);

  // After three side requests the scripted reply is still waiting. requests() lists all three,
  // while model_requests() leaves them out.
  EXPECT_EQ(model.queued(), 1u);
  EXPECT_EQ(model.requests().size(), 3u);
  EXPECT_TRUE(model.model_requests().empty());
}

TEST(ModelService, ResponderChoosesByRequestBeforeTheQueue) {
  ModelService model;
  // nullopt passes the request on to the queue, and with an empty queue to the fallback text.
  model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text == "special") return ModelReply::say({"special answer"});
    return std::nullopt;
  });
  model.enqueue(ModelReply::say({"queued"}));
  auto body = [](const char* text) {
    return json{{"stream", true}, {"messages", json::array({{{"role", "user"}, {"content", text}}})}}.dump();
  };
  // The order matters. A reply is already queued when "special" is sent, which shows that the
  // responder goes first; the first "plain" then takes that reply and the second finds the queue
  // empty.
  auto a = events_of(post(model.port(), "/v1/messages", body("special")).body);
  auto b = events_of(post(model.port(), "/v1/messages", body("plain")).body);
  auto c = events_of(post(model.port(), "/v1/messages", body("plain")).body);
  // Events 0 and 1 open the message and its text block, so the first delta is at index 2.
  EXPECT_EQ(a[2]["delta"]["text"], "special answer");
  EXPECT_EQ(b[2]["delta"]["text"], "queued");
  EXPECT_EQ(c[2]["delta"]["text"], "Hello");  // the fallback
}

TEST(ModelService, RecordsRequestsAsSent) {
  ModelService model;
  std::string body = R"({"model":"m1","stream":true,"messages":[{"role":"user","content":"hé \u00e9"}]})";
  post(model.port(), "/v1/messages?beta=true", body, "X-Api-Key: secret-x\r\nAnthropic-Version: 2023-06-01\r\n");
  // Waits, with a time limit, until the request is in the record before reading it.
  ASSERT_TRUE(model.http().wait_for_requests(1, hang_deadline()));
  auto seen = model.requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.api, ModelApi::Anthropic);
  EXPECT_EQ(r.http.method, "POST");
  EXPECT_EQ(r.http.target, "/v1/messages?beta=true");
  // path and query are target split at the "?", which belongs to neither.
  EXPECT_EQ(r.http.path, "/v1/messages");
  EXPECT_EQ(r.http.query, "beta=true");
  // Looked up in lower case although sent as X-Api-Key: the lookup ignores case.
  EXPECT_EQ(r.http.header("x-api-key"), "secret-x");
  EXPECT_EQ(r.http.header("Anthropic-Version"), "2023-06-01");
  EXPECT_EQ(r.http.body, body);
  EXPECT_EQ(r.model, "m1");
  EXPECT_TRUE(r.stream);
}

TEST(LoopbackHttpServer, ServesPlainRoutesWithStatusHeadersAndFallback) {
  LoopbackHttpServer server;
  // No status is given, and the check below expects 200 as the default.
  server.route("/latest.json", {.body = R"({"v":1})", .headers = {{"Content-Type", "application/json"}}});
  server.route("/gone", {.status = 410, .body = "gone", .headers = {{"X-Why", "moved"}}});
  auto get = [&](const std::string& target) {
    return round_trip(server.port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  };
  // The route is matched by path alone; the query does not prevent a match.
  auto latest = get("/latest.json?t=1");
  EXPECT_EQ(latest.status, 200);
  EXPECT_EQ(latest.body, R"({"v":1})");
  EXPECT_NE(latest.head.find("Content-Type: application/json"), std::string::npos);
  auto gone = get("/gone");
  EXPECT_EQ(gone.status, 410);
  EXPECT_NE(gone.head.find("X-Why: moved"), std::string::npos);
  // Asked before a fallback is set, when an unknown path gives 404. Moving set_fallback up would
  // change this answer.
  EXPECT_EQ(get("/other").status, 404);
  server.set_fallback({.body = "<p>page</p>"});
  auto page = get("/page");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>page</p>");
  // The fallback sets no headers, so text/html is the default type.
  EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos);
  auto seen = server.requests();
  // One entry for each get above, the one answered with 404 included.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "/latest.json");
  EXPECT_EQ(seen[0].query, "t=1");
  EXPECT_EQ(server.url("/page"), "http://127.0.0.1:" + std::to_string(server.port()) + "/page");
}

}  // namespace
}  // namespace tolvex::testing
