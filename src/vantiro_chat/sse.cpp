/*
 * Cuts the bytes of a streamed answer into lines and turns each data line into chat events.
 * SseSplitter holds an unfinished line between chunks, so map_line gets whole lines and no
 * character is split when it is decoded. map_line deals with what both protocols share, the end
 * marker and errors, and leaves the rest to one mapper per protocol. An outcome keeps two facts
 * apart: ended means no further line should be read, completed means the service called the answer
 * whole.
 */
#include "vantiro_chat/sse.h"

#include <nlohmann/json.hpp>

#include "core/json_util.h"
#include "core/unicode.h"
#include "types/json_io.h"

using nlohmann::json;

namespace tolvex::vantiro_chat {

// For the chunks "ab\ncd" and "e\n", on_line gets "ab\n" and then "cde\n", with "cd" kept in
// between. The view points into the chunk or the tail, so it is valid only during the call. After
// a false the rest of the chunk is dropped.
bool SseSplitter::feed(std::string_view chunk, const std::function<bool(std::string_view line)>& on_line) {
  std::size_t start = 0;
  // Only the new bytes are scanned: the tail holds no line feed.
  while (true) {
    auto lf = chunk.find('\n', start);
    if (lf == std::string_view::npos) break;
    bool go;
    if (tail_.empty()) {
      go = on_line(chunk.substr(start, lf + 1 - start));
    } else {
      tail_.append(chunk.substr(start, lf + 1 - start));
      go = on_line(tail_);
      tail_.clear();
    }
    start = lf + 1;
    if (!go) return false;
  }
  tail_.append(chunk.substr(start));
  return true;
}

namespace {

// The pointer leads into the given object and is valid only while that lives; null stands for a
// missing member or one that isn't a string.
const std::string* string_member(const json& object, std::string_view key) {
  const json* value = json_util::member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

void emit_string(LineOutcome& out, const char* kind, const std::string* text) {
  if (text) out.events.push_back({kind, *text});
}

// Accepts two shapes. A payload with a string "type" is read as a typed response event and never
// searched for choices; otherwise the first choice counts and others are ignored.
void map_openai(const json& payload, LineOutcome& out) {
  if (const json* type = json_util::member(payload, "type"); type && type->is_string()) {
    const auto& t = type->get_ref<const std::string&>();
    if (t == "response.output_text.delta")
      emit_string(out, "delta", string_member(payload, "delta"));
    else if (t == "response.reasoning_text.delta" || t == "response.reasoning_summary_text.delta")
      emit_string(out, "reasoning", string_member(payload, "delta"));
    else if (t == "response.completed")
      out.completed = true;
    return;
  }
  const json* choices = json_util::member(payload, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return;
  const json& first = choices->front();
  if (const json* delta = json_util::member(first, "delta")) {
    emit_string(out, "delta", string_member(*delta, "content"));
    const json* reasoning = json_util::member(*delta, "reasoning_content");
    if (!reasoning) reasoning = json_util::member(*delta, "reasoning");
    if (reasoning && reasoning->is_string()) out.events.push_back({"reasoning", reasoning->get<std::string>()});
  }
  // Read outside the delta block, so a last chunk without a delta counts too. It sets completed
  // but not ended, because more lines, such as "[DONE]", may follow.
  if (const json* finish = json_util::member(first, "finish_reason"); finish && !finish->is_null())
    out.completed = true;
}

void map_messages(const json& payload, LineOutcome& out) {
  const std::string* type = string_member(payload, "type");
  if (!type) return;
  if (*type == "message_stop") {
    out.events.push_back({"done", std::nullopt});
    out.ended = out.completed = true;
  } else if (*type == "content_block_delta") {
    const json* delta = json_util::member(payload, "delta");
    if (!delta) return;
    const std::string* delta_type = string_member(*delta, "type");
    // Other delta types are tried for a "text" member; one without it, such as a tool's partial
    // input, gives no event.
    if (delta_type && *delta_type == "thinking_delta")
      emit_string(out, "reasoning", string_member(*delta, "thinking"));
    else
      emit_string(out, "delta", string_member(*delta, "text"));
  }
}

}  // namespace

LineOutcome map_line(Protocol protocol, std::string_view raw) {
  LineOutcome out;
  std::string decoded = unicode::to_valid_utf8(raw);
  std::string_view line = unicode::trim_end(decoded);
  // Blank lines, comments and other fields such as "event:" give an empty outcome. The space after
  // the colon is optional, as the payload is trimmed.
  if (line.size() < 5 || !line.starts_with("data:")) return out;
  std::string_view payload_text = unicode::trim(line.substr(5));
  if (payload_text.empty()) return out;
  // Compared before parsing, because "[DONE]" is not valid JSON and would be dropped below as
  // unreadable.
  if (payload_text == "[DONE]") {
    out.events.push_back({"done", std::nullopt});
    out.ended = out.completed = true;
    return out;
  }
  auto parsed = types::parse_json_text(payload_text);
  if (!parsed || !parsed->is_object()) return out;
  const json& payload = *parsed;
  // Looked for ahead of the protocol's own mapping, so errors are handled alike in both. completed
  // stays false.
  if (const json* error = json_util::member(payload, "error")) {
    const std::string* message = error->is_object() ? string_member(*error, "message") : nullptr;
    out.events.push_back({"error", message ? *message : std::string("服务返回错误")});
    out.ended = true;
    return out;
  }
  if (protocol == Protocol::OpenAi)
    map_openai(payload, out);
  else
    map_messages(payload, out);
  return out;
}

}  // namespace tolvex::vantiro_chat
