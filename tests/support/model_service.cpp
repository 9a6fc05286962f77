/*
 * Answers HTTP requests in the wire formats of four model APIs with replies a test has scripted,
 * so that an agent can run against it over loopback. The HTTP server passes a request to
 * State::answer, where classify works out the API from the path and reads what the agent sent.
 * Side requests get a canned answer; for the others a reply comes from the responder, then the
 * queue, then the fallback. The builders for that API turn the reply into a JSON body or a list of
 * server-sent events. The test thread scripts and inspects the same State through ModelService
 * while the server thread answers, so its fields are used under its mutex.
 */
#include "support/model_service.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

namespace tolvex::testing {
namespace {
using nlohmann::json;

// What follows the prefix is "model:method"; classify splits it at the colon.
constexpr std::string_view kGeminiPrefix = "/v1beta/models/";

// Accepts both shapes a message's content comes in, a plain string or a list of parts. Texts are
// joined without a separator, so ["a", {"text": "b"}] gives "ab"; parts without text are skipped,
// and other types give "".
std::string text_of(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  if (content.is_array()) {
    for (const auto& part : content) {
      if (part.is_object() && part.contains("text") && part["text"].is_string()) out += part["text"].get<std::string>();
      else if (part.is_string()) out += part.get<std::string>();
    }
  }
  return out;
}

// Returns a reference, so the null for an empty or non-array value has to be static. Callers can
// go straight to is_object() with no check for emptiness; the result is valid as long as `array`
// is.
const json& last_or_null(const json& array) {
  static const json null;
  return array.is_array() && !array.empty() ? array.back() : null;
}

// The text of the last message with role "user" (OpenAI's shapes).
std::string last_user_text(const json& messages) {
  // Searches from the end and stops at the first user message, even if its text is empty. Tool
  // results have other roles or types in these APIs, so the prompt is still found behind them.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->is_object() && it->value("role", "") == "user") return text_of(it->value("content", json()));
  return "";
}

// Fills what a JSON schema asks for with dummy values, for Gemini's
// structured side calls (the model router, the next-speaker check).
json dummy_for(const json& schema) {
  // Recursive: an object is filled property by property, without regard to which are required. For
  // example, {"type": "OBJECT", "properties": {"pick": {"enum": ["a", "b"]}, "n": {"type":
  // "INTEGER"}}} gives {"pick": "a", "n": 1}.
  if (!schema.is_object()) return nullptr;
  // Checked before the type, because a dummy such as "fake" would not be among the allowed values.
  if (schema.contains("enum") && schema["enum"].is_array() && !schema["enum"].empty()) return schema["enum"][0];
  // A schema without a type counts as an object, so its properties are still filled.
  std::string type = schema.value("type", std::string("object"));
  // Gemini's own schemas write types in capitals and JSON Schema in lower case; folding lets one
  // set of comparisons serve both. The cast to unsigned char is needed because tolower is
  // undefined for negative values.
  for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type == "object") {
    json out = json::object();
    if (schema.contains("properties") && schema["properties"].is_object())
      for (const auto& [key, sub] : schema["properties"].items()) out[key] = dummy_for(sub);
    return out;
  }
  // An empty array, so the item schema need not be looked at.
  if (type == "array") return json::array();
  if (type == "string") return "fake";
  if (type == "integer" || type == "number") return 1;
  if (type == "boolean") return false;
  return nullptr;
}

// One event in the text/event-stream format. dump() without an indent escapes line breaks and
// stays on one line, so a single data field is enough; the blank line is what ends the event. An
// empty name leaves out the event field, as the chat and Gemini streams want.
std::string sse(std::string_view event, const json& data) {
  std::string out;
  if (!event.empty()) out += "event: " + std::string(event) + "\n";
  return out + "data: " + data.dump() + "\n\n";
}

// Joins the deltas for the places that carry the whole text at once, so streamed and complete
// forms of a reply agree.
std::string full_text(const ModelReply& reply) {
  std::string text;
  for (const auto& d : reply.text) text += d;
  return text;
}

// The arguments of each API's shell tool, used when a call has no tool name. The Responses form
// names the command "cmd" and is the one place where needs_approval counts; the others take
// "command" with a description.
json shell_arguments(ModelApi api, const ModelToolCall& tool) {
  switch (api) {
    case ModelApi::Responses: {
      json args = {{"cmd", tool.command}};
      // The description doubles as the justification for the escalated run; without approval it is
      // not sent.
      if (tool.needs_approval) {
        args["sandbox_permissions"] = "require_escalated";
        args["justification"] = tool.description;
      }
      return args;
    }
    default:
      return {{"command", tool.command}, {"description", tool.description}};
  }
}

// A named tool's name, else the API's shell tool.
std::string tool_name(const ModelToolCall& tool, const char* shell) { return tool.name.empty() ? shell : tool.name; }

// The call's arguments as JSON text: the named tool's input, else the shell's.
std::string tool_arguments(ModelApi api, const ModelToolCall& tool) {
  // A named tool's input is passed on as the text it is, without being parsed here.
  return tool.name.empty() ? shell_arguments(api, tool).dump() : tool.input_json;
}

// Event positions matter to ModelReply::cut. A reply of two text deltas and no tool gives
// message_start (0), the block's start (1), the deltas (2 and 3), the block's stop (4),
// message_delta (5) and message_stop (6).
std::vector<std::string> anthropic_events(const ModelReply& reply, const std::string& model, int serial) {
  const auto& u = reply.usage;
  std::vector<std::string> events;
  // The input and cache counts go out here, before any content. The output count of 1 is
  // provisional: the message_delta near the end carries the scripted one.
  events.push_back(sse("message_start",
                       {{"type", "message_start"},
                        {"message",
                         {{"id", "msg_fake_" + std::to_string(serial)},
                          {"type", "message"},
                          {"role", "assistant"},
                          {"model", model},
                          {"content", json::array()},
                          {"stop_reason", nullptr},
                          {"stop_sequence", nullptr},
                          {"usage",
                           {{"input_tokens", u.input},
                            {"cache_creation_input_tokens", u.cache_write},
                            {"cache_read_input_tokens", u.cache_read},
                            {"output_tokens", 1}}}}}}));
  // Numbers the content blocks across text and tools: with text the first tool is block 1, without
  // text it is block 0. A block's start, deltas and stop must share the number.
  int index = 0;
  if (!reply.text.empty()) {
    events.push_back(sse("content_block_start", {{"type", "content_block_start"},
                                                 {"index", index},
                                                 {"content_block", {{"type", "text"}, {"text", ""}}}}));
    for (const auto& d : reply.text)
      events.push_back(sse("content_block_delta", {{"type", "content_block_delta"},
                                                   {"index", index},
                                                   {"delta", {{"type", "text_delta"}, {"text", d}}}}));
    events.push_back(sse("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
    ++index;
  }
  if (reply.tool) {
    // The first call and those in `more` become one list of pointers into `reply`, which outlives
    // it. The blocks then come out in scripted order.
    std::vector<const ModelToolCall*> calls{&*reply.tool};
    for (const auto& m : reply.tool->more) calls.push_back(&m);
    int call = 0;
    for (const ModelToolCall* t : calls) {
      // The first call has no suffix and later ones do: for serial 3 the ids are toolu_fake_3,
      // toolu_fake_3_1, toolu_fake_3_2. They must differ, since the agent's results refer to them;
      // anthropic_message builds the same ids.
      std::string id = "toolu_fake_" + std::to_string(serial) + (call ? "_" + std::to_string(call) : "");
      ++call;
      events.push_back(sse("content_block_start",
                           {{"type", "content_block_start"},
                            {"index", index},
                            {"content_block",
                             {{"type", "tool_use"},
                              {"id", id},
                              {"name", t->name.empty() ? "Bash" : t->name},
                              {"input", json::object()}}}}));
      // The input arrives in two pieces, as a real stream splits it.
      std::string input = t->name.empty() ? shell_arguments(ModelApi::Anthropic, *t).dump() : t->input_json;
      // Neither half need be valid JSON, so a client has to join the pieces before it parses them.
      // An input of one byte gives an empty first piece.
      std::size_t half = input.size() / 2;
      for (auto piece : {input.substr(0, half), input.substr(half)})
        events.push_back(sse("content_block_delta", {{"type", "content_block_delta"},
                                                     {"index", index},
                                                     {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}}));
      events.push_back(sse("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
      ++index;
    }
  }
  // The stop reason must match the content: "tool_use" tells the agent to run the calls and send
  // their results back.
  events.push_back(sse("message_delta", {{"type", "message_delta"},
                                         {"delta", {{"stop_reason", reply.tool ? "tool_use" : "end_turn"},
                                                    {"stop_sequence", nullptr}}},
                                         {"usage", {{"output_tokens", u.output}}}}));
  events.push_back(sse("message_stop", {{"type", "message_stop"}}));
  return events;
}

// The same reply as anthropic_events, as one body for requests that did not ask for a stream. Here
// the final output count stands directly in the usage.
json anthropic_message(const ModelReply& reply, const std::string& model, int serial) {
  json content = json::array();
  if (!reply.text.empty()) content.push_back({{"type", "text"}, {"text", full_text(reply)}});
  if (reply.tool) {
    std::vector<const ModelToolCall*> calls{&*reply.tool};
    for (const auto& m : reply.tool->more) calls.push_back(&m);
    int call = 0;
    for (const ModelToolCall* t : calls) {
      // "input" is an object in this form, not text, so a named tool's input_json is parsed and
      // has to be valid JSON.
      content.push_back({{"type", "tool_use"},
                         {"id", "toolu_fake_" + std::to_string(serial) + (call ? "_" + std::to_string(call) : "")},
                         {"name", t->name.empty() ? "Bash" : t->name},
                         {"input", t->name.empty() ? shell_arguments(ModelApi::Anthropic, *t) : json::parse(t->input_json)}});
      ++call;
    }
  }
  const auto& u = reply.usage;
  return {{"id", "msg_fake_" + std::to_string(serial)},
          {"type", "message"},
          {"role", "assistant"},
          {"model", model},
          {"content", content},
          {"stop_reason", reply.tool ? "tool_use" : "end_turn"},
          {"stop_sequence", nullptr},
          {"usage",
           {{"input_tokens", u.input},
            {"cache_creation_input_tokens", u.cache_write},
            {"cache_read_input_tokens", u.cache_read},
            {"output_tokens", u.output}}}};
}

// Without a tool, two text deltas give response.created (0), the item's added event (1), the
// deltas (2 and 3), its done event (4) and response.completed (5). The items travel in their own
// events; the output lists of the first and last event stay empty.
std::vector<std::string> responses_events(const ModelReply& reply, const std::string& model, int serial) {
  const auto& u = reply.usage;
  std::string id = "resp_fake_" + std::to_string(serial);
  std::vector<std::string> events;
  events.push_back(sse("response.created", {{"type", "response.created"},
                                            {"response", {{"id", id},
                                                          {"object", "response"},
                                                          {"status", "in_progress"},
                                                          {"model", model},
                                                          {"output", json::array()}}}}));
  int index = 0;
  if (!reply.text.empty()) {
    std::string item_id = "msg_fake_" + std::to_string(serial);
    // Reused below: the same item is announced empty and in progress, then sent again complete.
    // The id must stay the same, as the deltas refer to it.
    json item = {{"type", "message"}, {"role", "assistant"}, {"id", item_id}, {"status", "in_progress"},
                 {"content", json::array()}};
    events.push_back(sse("response.output_item.added",
                         {{"type", "response.output_item.added"}, {"output_index", index}, {"item", item}}));
    for (const auto& d : reply.text)
      events.push_back(sse("response.output_text.delta", {{"type", "response.output_text.delta"},
                                                          {"item_id", item_id},
                                                          {"output_index", index},
                                                          {"content_index", 0},
                                                          {"delta", d}}));
    item["status"] = "completed";
    // The done event repeats the whole text, so a client that ignores the deltas still gets it.
    item["content"] = json::array({{{"type", "output_text"}, {"text", full_text(reply)}, {"annotations", json::array()}}});
    events.push_back(sse("response.output_item.done",
                         {{"type", "response.output_item.done"}, {"output_index", index}, {"item", item}}));
    ++index;
  }
  // Matched by name before the general case, because a function call would carry JSON arguments
  // instead of plain text. This item is sent once, already completed, with no added event before
  // it.
  if (reply.tool && reply.tool->name == "apply_patch") {
    // Codex's patch tool is a custom tool: its input is the patch text itself.
    json item = {{"type", "custom_tool_call"},
                 {"id", "ctc_fake_" + std::to_string(serial)},
                 {"call_id", "call_fake_patch_" + std::to_string(serial)},
                 {"name", "apply_patch"},
                 {"input", reply.tool->input_json},
                 {"status", "completed"}};
    events.push_back(sse("response.output_item.done",
                         {{"type", "response.output_item.done"}, {"output_index", index}, {"item", item}}));
  } else if (reply.tool) {
    // An empty name stands for the shell tool, here exec_command, whose arguments shell_arguments
    // makes.
    const bool shell = reply.tool->name.empty();
    json item = {{"type", "function_call"},
                 {"id", "fc_fake_" + std::to_string(serial)},
                 {"call_id", "call_fake_" + std::to_string(serial)},
                 {"name", shell ? "exec_command" : reply.tool->name},
                 {"arguments", ""},
                 {"status", "in_progress"}};
    events.push_back(sse("response.output_item.added",
                         {{"type", "response.output_item.added"}, {"output_index", index}, {"item", item}}));
    // The arguments are JSON inside a string, hence the dump(). They were empty in the added event
    // and arrive whole in the done event, without deltas.
    item["arguments"] = shell ? shell_arguments(ModelApi::Responses, *reply.tool).dump() : reply.tool->input_json;
    item["status"] = "completed";
    events.push_back(sse("response.output_item.done",
                         {{"type", "response.output_item.done"}, {"output_index", index}, {"item", item}}));
  }
  // This API counts cached tokens as part of the input, while ModelUsage keeps them apart. With
  // input 100, cache_read 40 and output 10 it reports input 140, of which 40 cached, and a total
  // of 150.
  int input = u.input + u.cache_read;
  events.push_back(sse("response.completed",
                       {{"type", "response.completed"},
                        {"response",
                         {{"id", id},
                          {"object", "response"},
                          {"status", "completed"},
                          {"model", model},
                          {"output", json::array()},
                          {"usage",
                           {{"input_tokens", input},
                            {"input_tokens_details", {{"cached_tokens", u.cache_read}}},
                            {"output_tokens", u.output},
                            {"output_tokens_details", {{"reasoning_tokens", u.reasoning}}},
                            {"total_tokens", input + u.output}}}}}}));
  return events;
}

// As in the Responses usage, the prompt count includes the cached tokens and names them again in
// the details. Reasoning tokens are a part of the output, so they are not added to the total.
json chat_usage(const ModelUsage& u) {
  int prompt = u.input + u.cache_read;
  return {{"prompt_tokens", prompt},
          {"completion_tokens", u.output},
          {"total_tokens", prompt + u.output},
          {"prompt_tokens_details", {{"cached_tokens", u.cache_read}}},
          {"completion_tokens_details", {{"reasoning_tokens", u.reasoning}}}};
}

// A role chunk, the reasoning, the text, an optional tool call, the finish, the usage and the end
// mark, in that order. Two text deltas alone make six events, so the first text is event 1.
std::vector<std::string> chat_events(const ModelReply& reply, const std::string& model, int serial) {
  json base = {{"id", "chatcmpl-fake-" + std::to_string(serial)},
               {"object", "chat.completion.chunk"},
               {"created", 1767225600},
               {"model", model}};
  // Wraps a delta in the fields the chunks share. A null finish means that the answer goes on.
  auto chunk = [&](json delta, json finish) {
    json c = base;
    c["choices"] = json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}});
    return sse("", c);
  };
  std::vector<std::string> events;
  events.push_back(chunk({{"role", "assistant"}, {"content", ""}}, nullptr));
  for (const auto& r : reply.reasoning) events.push_back(chunk({{"reasoning_content", r}}, nullptr));
  for (const auto& d : reply.text) events.push_back(chunk({{"content", d}}, nullptr));
  if (reply.tool)
    events.push_back(chunk({{"tool_calls",
                             json::array({{{"index", 0},
                                           {"id", "call_fake_" + std::to_string(serial)},
                                           {"type", "function"},
                                           {"function",
                                            {{"name", tool_name(*reply.tool, "bash")},
                                             {"arguments", tool_arguments(ModelApi::ChatCompletions, *reply.tool)}}}}})}},
                           nullptr));
  // The finish reason comes in a chunk of its own with an empty delta, after all content.
  events.push_back(chunk(json::object(), reply.tool ? "tool_calls" : "stop"));
  json usage = base;
  // The usage chunk has an empty choices list, so clients must not reach for the first choice in
  // every chunk.
  usage["choices"] = json::array();
  usage["usage"] = chat_usage(reply.usage);
  events.push_back(sse("", usage));
  // The end mark is a bare word and not JSON, so it is written out here instead of through sse().
  events.push_back("data: [DONE]\n\n");
  return events;
}

// The complete form of chat_events, with the same ids and tool arguments. The scripted reasoning
// text is left out; its token count still appears in the usage.
json chat_completion(const ModelReply& reply, const std::string& model, int serial) {
  json message = {{"role", "assistant"}, {"content", full_text(reply)}};
  if (reply.tool)
    message["tool_calls"] = json::array({{{"id", "call_fake_" + std::to_string(serial)},
                                          {"type", "function"},
                                          {"function",
                                           {{"name", tool_name(*reply.tool, "bash")},
                                            {"arguments", tool_arguments(ModelApi::ChatCompletions, *reply.tool)}}}}});
  return {{"id", "chatcmpl-fake-" + std::to_string(serial)},
          {"object", "chat.completion"},
          {"created", 1767225600},
          {"model", model},
          {"choices", json::array({{{"index", 0}, {"message", message}, {"finish_reason", reply.tool ? "tool_calls" : "stop"}}})},
          {"usage", chat_usage(reply.usage)}};
}

// Gemini counts thoughts apart from the answer, whereas ModelUsage includes reasoning in the
// output. Output 50 with reasoning 20 becomes 30 candidate and 20 thought tokens; with input 100
// and cache_read 40 the prompt is 140 and the total 190. For that, reasoning must not exceed
// output.
json gemini_usage(const ModelUsage& u) {
  int prompt = u.input + u.cache_read;
  return {{"promptTokenCount", prompt},
          {"candidatesTokenCount", u.output - u.reasoning},
          {"thoughtsTokenCount", u.reasoning},
          {"cachedContentTokenCount", u.cache_read},
          {"totalTokenCount", prompt + u.output}};
}

// There are no start or stop events in this format: each piece is a full response object. The
// chunks are kept as JSON first, because the last one is still to be completed when all are known.
std::vector<std::string> gemini_events(const ModelReply& reply, const std::string& model) {
  std::vector<json> chunks;
  auto candidate = [&](json part) {
    return json{{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", json::array({std::move(part)})}}},
                                             {"index", 0}}})},
                {"modelVersion", model}};
  };
  for (const auto& t : reply.thoughts) chunks.push_back(candidate({{"text", t}, {"thought", true}}));
  for (const auto& d : reply.text) chunks.push_back(candidate({{"text", d}}));
  if (reply.tool)
    chunks.push_back(candidate({{"functionCall",
                                 {{"name", tool_name(*reply.tool, "run_shell_command")},
                                  {"args", reply.tool->name.empty() ? shell_arguments(ModelApi::Gemini, *reply.tool)
                                                                    : json::parse(reply.tool->input_json)}}}}));
  // A reply without content, such as hold(), still needs one chunk: the lines below write into the
  // last one.
  if (chunks.empty()) chunks.push_back(candidate({{"text", ""}}));
  // Finish and usage go onto the last content chunk, so two text deltas make just two events.
  chunks.back()["candidates"][0]["finishReason"] = "STOP";
  chunks.back()["usageMetadata"] = gemini_usage(reply.usage);
  std::vector<std::string> events;
  for (const auto& c : chunks) events.push_back(sse("", c));
  return events;
}

// The error in the shape the API's clients parse. A status of 500 or more is reported as the
// server's failure, anything lower as a bad request, so 429 also reads as an invalid request here.
json error_body(ModelApi api, int status, const std::string& message) {
  switch (api) {
    case ModelApi::Anthropic:
      return {{"type", "error"},
              {"error", {{"type", status >= 500 ? "api_error" : "invalid_request_error"}, {"message", message}}}};
    case ModelApi::Gemini:
      return {{"error", {{"code", status}, {"message", message}, {"status", status >= 500 ? "INTERNAL" : "INVALID_ARGUMENT"}}}};
    default:
      return {{"error", {{"message", message}, {"type", status >= 500 ? "server_error" : "invalid_request_error"}, {"code", nullptr}}}};
  }
}

// The whole body at once: a reply's pace and cut have no effect on what is sent this way.
HttpReply json_reply(const json& body, int status = 200) {
  return {.status = status, .body = body.dump(), .headers = {{"Content-Type", "application/json"}}};
}

// `events` are the pieces that the HTTP server writes one by one, `pace` apart, before it closes
// the connection.
HttpReply stream_reply(std::vector<std::string> events, const ModelReply& reply) {
  // Keeps the events before the cut, half of the one cut into, and none after it. With cut_after 2
  // and five events, 0 and 1 go out whole and 2 loses its second half, including the blank line
  // that would end it. An index past the last event cuts nothing.
  if (reply.cut_after && *reply.cut_after < events.size()) {
    auto& cut = events[*reply.cut_after];
    // At least one byte stays, so the cut piece is never empty.
    cut.resize(std::max<std::size_t>(1, cut.size() / 2));
    events.resize(*reply.cut_after + 1);
  }
  return {.headers = {{"Content-Type", "text/event-stream"}}, .stream = std::move(events), .pace = reply.pace, .pace_first = reply.pace_first};
}

// Reads what the agent sent: the API, the model, and whether the last
// message is a tool's result.
ModelRequest classify(const HttpRequest& http, const json& body) {
  // The path alone decides the API; the body adds the details. A path that matches nothing keeps
  // the API the request starts with, which answer() compares with ModelApi::Other. A body of an
  // unexpected shape can throw a json::exception, which answer() catches.
  ModelRequest r{.http = http};
  const std::string& path = http.path;
  r.stream = body.is_object() && body.value("stream", false);
  if (body.is_object() && body.contains("model") && body["model"].is_string()) r.model = body["model"].get<std::string>();

  if (path == "/v1/messages" || path == "/v1/messages/count_tokens") {
    r.api = ModelApi::Anthropic;
    // Token counts share the message format but are side requests: they take no scripted reply.
    r.side = path.ends_with("count_tokens");
    // value() returns a copy; binding it to a const reference keeps it alive to the end of the
    // block.
    const json& messages = body.is_object() ? body.value("messages", json::array()) : json::array();
    // Walks back to the newest prompt, since tool results are sent with the user role too. For a
    // user's "list files", an assistant's call and a result "a.txt", the result sets follow_up and
    // tool_output, and the walk goes on to find "list files".
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (!it->is_object() || it->value("role", "") != "user") continue;
      const json& content = (*it)["content"];
      bool tool_result = false;
      std::string text;
      if (content.is_string()) text = content.get<std::string>();
      for (const auto& block : content.is_array() ? content : json::array()) {
        if (block.value("type", "") == "tool_result") {
          tool_result = true;
          // Only a result in the very last message marks a follow-up; results from earlier turns
          // stay in the history and must not count. Several results in that message are joined.
          if (&*it == &messages.back()) r.follow_up = true, r.tool_output += text_of(block.value("content", json()));
        } else if (block.value("type", "") == "text") {
          auto t = block.value("text", "");
          // Blocks the agent itself injects with this tag are not the user's words. Of several
          // remaining text blocks the last one wins.
          if (!t.starts_with("<system-reminder>")) text = t;
        }
      }
      // A message that carries a tool result is passed over even if it has text as well.
      if (!text.empty() && !tool_result) {
        r.user_text = text;
        break;
      }
    }
  } else if (path.ends_with("/responses")) {
    r.api = ModelApi::Responses;
    const json& input = body.is_object() ? body.value("input", json::array()) : json::array();
    const json& last = last_or_null(input);
    // The ending covers both function_call_output and custom_tool_call_output, so results of shell
    // and patch calls are recognised alike.
    if (last.is_object() && last.value("type", "").ends_with("call_output")) {
      r.follow_up = true;
      r.tool_output = text_of(last.value("output", json()));
    }
    r.user_text = last_user_text(input);
  } else if (path.ends_with("/chat/completions")) {
    r.api = ModelApi::ChatCompletions;
    // opencode asks for a session title first, without tools.
    r.side = !body.is_object() || !body.contains("tools") || body["tools"].empty();
    const json& messages = body.is_object() ? body.value("messages", json::array()) : json::array();
    const json& last = last_or_null(messages);
    if (last.is_object() && last.value("role", "") == "tool") {
      r.follow_up = true;
      r.tool_output = text_of(last.value("content", json()));
    }
    r.user_text = last_user_text(messages);
  } else if (path.starts_with(kGeminiPrefix)) {
    r.api = ModelApi::Gemini;
    // "/v1beta/models/some-model:streamGenerateContent" gives the model "some-model" and the
    // method after the colon. The model comes from the path here and replaces one found in the
    // body.
    auto rest = path.substr(kGeminiPrefix.size());
    auto colon = rest.find(':');
    r.model = rest.substr(0, colon);
    // Without a colon the whole rest is the model and the method is empty, which makes it a side
    // request.
    std::string method = colon == std::string::npos ? "" : rest.substr(colon + 1);
    r.stream = method == "streamGenerateContent";
    // The agent's turns are the streamed ones; token counts and structured calls arrive without a
    // stream.
    r.side = !r.stream;
    const json& contents = body.is_object() ? body.value("contents", json::array()) : json::array();
    const json& last = last_or_null(contents);
    if (last.is_object()) {
      for (const auto& part : last.value("parts", json::array())) {
        if (part.contains("functionResponse")) {
          r.follow_up = true;
          const json& response = part["functionResponse"].value("response", json());
          // A string output is taken as it is; any other response is kept as its JSON text, so a
          // test can still look into it.
          r.tool_output += response.contains("output") && response["output"].is_string()
                               ? response["output"].get<std::string>()
                               : response.dump();
        }
      }
    }
    // A message that holds just function responses has no text, so the walk passes it and reaches
    // the prompt before it.
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
      if (!it->is_object() || it->value("role", "") != "user") continue;
      std::string text;
      for (const auto& part : it->value("parts", json::array()))
        if (part.contains("text") && part["text"].is_string()) text += part["text"].get<std::string>();
      if (!text.empty()) {
        r.user_text = text;
        break;
      }
    }
  }
  return r;
}

}  // namespace

// The deltas become separate stream events, so their split is what the client sees; the complete
// forms join them.
ModelReply ModelReply::say(std::vector<std::string> deltas, ModelUsage usage) {
  return {.text = std::move(deltas), .usage = usage};
}

// `options` carries the description, the approval flag and further calls; its own command is
// overwritten. Its name should stay empty, since the builders send a named tool's input_json
// instead of the command.
ModelReply ModelReply::command(std::string command, ModelToolCall options, ModelUsage usage) {
  options.command = std::move(command);
  return {.tool = std::move(options), .usage = usage};
}

// input_json must be valid JSON where a builder parses it, as Gemini's and the complete Anthropic
// form do. For apply_patch over the Responses API it is the patch text itself.
ModelReply ModelReply::tool_call(std::string name, std::string input_json, ModelUsage usage) {
  ModelToolCall call;
  call.name = std::move(name);
  call.input_json = std::move(input_json);
  return {.tool = std::move(call), .usage = usage};
}

// Any status other than 200 makes answer() send an error body and ignore the reply's content.
ModelReply ModelReply::http_error(int status, std::string message) {
  return {.status = status, .error = std::move(message)};
}

// Returns the reply for chaining. On a temporary the reference lasts until the end of the full
// expression, so copy the result and do not bind it to a reference.
ModelReply& ModelReply::slow(core::Duration between_events) {
  pace = between_events;
  return *this;
}

// The response head goes out at once and the first event an hour later, which leaves a streaming
// client waiting in the middle of a request. It has no effect on replies sent as one JSON body.
ModelReply ModelReply::hold() {
  ModelReply reply;
  reply.pace = std::chrono::hours(1);
  reply.pace_first = true;
  return reply;
}

ModelReply& ModelReply::cut(std::size_t inside_event) {
  // Counts from 0 in the builder's event list. The field is optional, so 0 is a real cut, inside
  // the first event.
  cut_after = inside_event;
  return *this;
}

// Shared by the test thread and the server thread. The mutex guards the fields below it, and
// `arrived` is signalled after a request has been recorded.
struct ModelService::State {
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::deque<ModelReply> queue;
  Responder responder;
  // Used whenever neither responder nor queue gives a reply. It is copied and not moved, so it
  // serves any number of requests.
  ModelReply fallback = ModelReply::say({"Hello", " from the fake model."});
  std::string title = "Fake session";
  bool title_requests = true;
  std::vector<ModelRequest> requests;
  // Counts the recorded requests, side requests included, and gives replies their ids. After a
  // title request with 1, the first real chat reply is chatcmpl-fake-2.
  int serial = 0;
  core::Duration count_delay{0};

  std::optional<HttpReply> answer(const HttpRequest& http) {
    // With exceptions turned off, bad JSON gives a discarded value. That is no object, so classify
    // still finds the API by the path, and the check below answers with 400.
    json body = json::parse(http.body, nullptr, false);
    ModelRequest request;
    try {
      request = classify(http, body);
      {
        std::lock_guard lock(mutex);
        if (!title_requests && request.api == ModelApi::ChatCompletions) request.side = false;
      }
    } catch (const json::exception&) {
      // A body of an unexpected shape: still an API request, answered as bad.
      request = classify(http, json());
      body = json(json::value_t::discarded);
    }
    // Nullopt leaves the request to the HTTP server's routes and its fallback. It is not recorded
    // here.
    if (request.api == ModelApi::Other) return std::nullopt;
    // Refused before recording, so a bad request neither appears in requests() nor uses up a
    // queued reply.
    if (http.method != "POST" || body.is_discarded())
      return json_reply(error_body(request.api, 400, "the fake model service wants a POST with a JSON body"), 400);

    Responder r;
    int n;
    {
      std::lock_guard lock(mutex);
      // Recorded before the reply is chosen, so a waiting test can see a request whose answer is
      // still being held back.
      requests.push_back(request);
      n = ++serial;
      // The responder is copied out and called without the lock. The mutex is not recursive, so a
      // responder that called enqueue() or requests() with it held would deadlock; the copy also
      // survives being replaced meanwhile.
      r = responder;
    }
    arrived.notify_all();

    // Leaves before the responder and the queue, so the number of side calls an agent makes does
    // not shift the scripted replies.
    if (request.side) return side_reply(request, body, n);
    std::optional<ModelReply> reply;
    if (r) reply = r(request);
    // A responder that returns nullopt passes the request on to the queue, so it can handle some
    // requests and leave the rest.
    if (!reply) {
      std::lock_guard lock(mutex);
      if (!queue.empty()) {
        reply = std::move(queue.front());
        queue.pop_front();
      } else {
        reply = fallback;
      }
    }
    // Checked before the builders, so an error is a plain JSON body even when the agent asked for
    // a stream.
    if (reply->status != 200)
      return json_reply(error_body(request.api, reply->status, reply->error), reply->status);
    std::string model = request.model.empty() ? "fake-model" : request.model;
    switch (request.api) {
      case ModelApi::Anthropic:
        if (!request.stream) return json_reply(anthropic_message(*reply, model, n));
        return stream_reply(anthropic_events(*reply, model, n), *reply);
      case ModelApi::Responses:
        // This API is answered with a stream whatever the request says.
        return stream_reply(responses_events(*reply, model, n), *reply);
      case ModelApi::ChatCompletions:
        if (!request.stream) return json_reply(chat_completion(*reply, model, n));
        return stream_reply(chat_events(*reply, model, n), *reply);
      case ModelApi::Gemini:
        // Gemini requests without a stream are side requests and have been answered above, so a
        // complete form is not needed.
        return stream_reply(gemini_events(*reply, model), *reply);
      case ModelApi::Other:
        break;
    }
    return std::nullopt;
  }

  // Side requests are answered without tokens, so scripted totals stay exact.
  HttpReply side_reply(const ModelRequest& request, const json& body, int n) {
    ModelUsage none{.input = 0, .output = 0};
    switch (request.api) {
      case ModelApi::Anthropic: {
        // Read under the lock, as delay_token_counts may change it from the test thread at that
        // moment.
        core::Duration delay;
        {
          std::lock_guard lock(mutex);
          delay = count_delay;
        }
        HttpReply reply = json_reply({{"input_tokens", 100}});
        // The body moves into the stream, which replaces it. {"input_tokens":100} is 20 bytes, so
        // ten go out at once and ten after the delay; until then the client has incomplete JSON.
        if (delay > core::Duration::zero()) {
          // Streamed in two pieces `delay` apart, the reply ends only then.
          auto half = reply.body.size() / 2;
          reply.stream = {reply.body.substr(0, half), reply.body.substr(half)};
          reply.pace = delay;
          reply.body.clear();
        }
        return reply;
      }
      case ModelApi::ChatCompletions: {
        std::string t;
        {
          std::lock_guard lock(mutex);
          t = title;
        }
        // The title goes through the normal chat builders as a single delta with zero usage.
        auto reply = ModelReply::say({t}, none);
        std::string model = request.model.empty() ? "fake-model" : request.model;
        if (!request.stream) return json_reply(chat_completion(reply, model, n));
        return stream_reply(chat_events(reply, model, n), reply);
      }
      case ModelApi::Gemini: {
        if (request.http.path.ends_with(":countTokens")) return json_reply({{"totalTokens", 100}});
        const json& config = body.value("generationConfig", json::object());
        // Requests may give the schema under either name; responseJsonSchema wins. Without one the
        // caller expects free text and gets "ok".
        json schema = config.contains("responseJsonSchema") ? config["responseJsonSchema"]
                                                            : config.value("responseSchema", json());
        // The structured answer is JSON inside the text part, so it is dumped to a string and not
        // nested as an object.
        std::string text = schema.is_null() ? std::string("ok") : dummy_for(schema).dump();
        return json_reply({{"candidates",
                            json::array({{{"content", {{"role", "model"}, {"parts", json::array({{{"text", text}}})}}},
                                          {"finishReason", "STOP"},
                                          {"index", 0}}})},
                           {"usageMetadata", gemini_usage(none)},
                           {"modelVersion", request.model}});
      }
      default:
        // Reached by the Responses API if it had a side request; classify marks none there.
        return json_reply(json::object(), 404);
    }
  }
};

ModelService::ModelService() : state_(std::make_shared<State>()) {
  // The handler holds its own share of State and not `this`, so State lives at least as long as
  // the handler that the server thread calls.
  http_.set_handler([state = state_](const HttpRequest& request) { return state->answer(request); });
}

ModelService::~ModelService() = default;

// Applies to token counts answered from now on; one that has already read the delay keeps the old
// value. Zero sends the count at once.
void ModelService::delay_token_counts(core::Duration delay) {
  std::lock_guard lock(state_->mutex);
  state_->count_delay = delay;
}

// Among Anthropic requests just the count_tokens calls are marked as side, so the two conditions
// together pick them out.
std::size_t ModelService::token_counts() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::ranges::count_if(
      state_->requests, [](const auto& r) { return r.side && r.api == ModelApi::Anthropic; }));
}

// Replies are used in the order they were added, one per request that is not a side request and
// that the responder did not answer.
void ModelService::enqueue(ModelReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(reply));
}

// Takes precedence over the queue from the next request on. An empty responder turns this off
// again.
void ModelService::respond_with(Responder responder) {
  std::lock_guard lock(state_->mutex);
  state_->responder = std::move(responder);
}

void ModelService::set_fallback(ModelReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(reply);
}

// Off means that chat requests without tools count as the agent's own turns and take scripted
// replies. Set it before the agent starts, as it is read when a request arrives.
void ModelService::set_title_requests(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->title_requests = on;
}

void ModelService::set_title(std::string title) {
  std::lock_guard lock(state_->mutex);
  state_->title = std::move(title);
}

// A copy made under the lock, so the caller can go through it while more requests arrive.
std::vector<ModelRequest> ModelService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<ModelRequest> ModelService::model_requests() const {
  std::vector<ModelRequest> out;
  // Moves out of the copy that requests() returned; the recorded list stays whole.
  for (auto& r : requests())
    if (!r.side) out.push_back(std::move(r));
  return out;
}

// Replies not yet taken: 0 after a run shows that the agent asked for all of them.
std::size_t ModelService::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

bool ModelService::wait_for_model_requests(std::size_t n, core::Deadline deadline) const {
  std::unique_lock lock(state_->mutex);
  // A side request wakes this wait as well, so the condition counts afresh each time and ignores
  // those. The count covers the whole life of the service: to wait for one more request, pass the
  // present number plus one.
  return core::wait_until(lock, state_->arrived, deadline, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(state_->requests, [](const auto& r) { return !r.side; })) >= n;
  });
}

}  // namespace tolvex::testing
