/*
 * Builds the request for one streamed chat answer from the page's arguments, in one of two body
 * shapes. build_chat_request picks the shape from the api name, has build_content turn each
 * message into plain text or a list of parts, then adds the fields and URL ending that shape
 * needs. The record schemas tie the page's JSON keys to the structs it reads. trim_base and
 * mime_from_ext also serve the storage client. Nothing is sent from here, and the schemas are the
 * only lasting state.
 */
#include "vantiro_chat/request.h"

#include <cmath>

#include "core/unicode.h"
#include "types/json_io.h"

using nlohmann::json;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::ChatMessageIn>::schema() {
  using R = tolvex::vantiro_chat::ChatMessageIn;
  // Built once, on the first call, and shared afterwards.
  static const RecordSchema schema = make_record_schema<R>(
      "ChatMessageIn", {field<&R::role>("role", Presence::Required), field<&R::content>("content", Presence::Required),
                        field<&R::images>("images")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::ChatStreamParams>::schema() {
  using R = tolvex::vantiro_chat::ChatStreamParams;
  // The strings are the keys the page uses, so "baseUrl" fills base_url: changing one breaks the
  // page, while renaming the C++ member does not.
  static const RecordSchema schema = make_record_schema<R>(
      "ChatStreamParams",
      {field<&R::request_id>("requestId", Presence::Required), field<&R::token>("token", Presence::Required),
       field<&R::base_url>("baseUrl", Presence::Required), field<&R::api>("api", Presence::Required),
       field<&R::model>("model", Presence::Required), field<&R::max_tokens>("maxTokens", Presence::Required),
       field<&R::system>("system"), field<&R::temperature>("temperature"), field<&R::top_p>("topP"),
       field<&R::messages>("messages", Presence::Required), field<&R::files>("files")});
  return schema;
}

namespace tolvex::vantiro_chat {

// The match is case-sensitive, so "OpenAI" or an empty string selects Messages.
Protocol protocol_of(std::string_view api) {
  return api == "openai" || api == "owui" ? Protocol::OpenAi : Protocol::Messages;
}

std::string trim_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// Without images the result is a JSON string, otherwise an array with the text part, if any, ahead
// of the images.
json build_content(const std::string& text, const std::vector<std::string>& images, bool openai) {
  if (images.empty()) return text;
  json parts = json::array();
  if (!text.empty()) parts.push_back({{"type", "text"}, {"text", text}});
  for (const auto& ref : images) {
    // This protocol takes the reference unchanged as a URL, so data URLs and web addresses both
    // pass.
    if (openai) {
      parts.push_back({{"type", "image_url"}, {"image_url", {{"url", ref}}}});
      continue;
    }
    std::string_view view(ref);
    // Messages parts need the media type and data apart, so a reference that isn't a data URL, or
    // has no comma, is left out.
    if (view.size() <= 4 || !view.starts_with("data:")) continue;
    std::string_view rest = view.substr(5);
    auto comma = rest.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view head = rest.substr(0, comma);
    // For "data:image/png;base64,AAAA" the head is "image/png;base64", the media type "image/png"
    // and the data "AAAA". Without a ";" find gives npos and the whole head is the media type.
    std::string_view media = head.substr(0, head.find(';'));
    parts.push_back({{"type", "image"},
                     {"source", {{"type", "base64"}, {"media_type", media}, {"data", rest.substr(comma + 1)}}}});
  }
  return parts;
}

std::string_view mime_from_ext(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  // The text after the last dot counts, so "a.tar.gz" is looked up as "gz". A name without a dot
  // is looked up whole: "pdf" alone gives application/pdf.
  std::string ext(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"md", "text/plain"},
      {"markdown", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const auto& [key, mime] : kTable)
    if (ext == key) return mime;
  return "application/octet-stream";
}

namespace {

// The page's numbers are single precision; written widened, as 0.7 → 0.699999988079071.
json narrowed(double value) {
  auto f = static_cast<float>(value);
  // JSON has no infinity or NaN, so such a value is written as null.
  if (!std::isfinite(f)) return nullptr;
  return static_cast<double>(f);
}

}  // namespace

ChatRequest build_chat_request(const ChatStreamParams& p) {
  bool openai = protocol_of(p.api) == Protocol::OpenAi;
  json messages = json::array();
  // Trimming serves the test only: a prompt of mere white space is dropped, any other is sent with
  // its spaces kept. Chat completions take it as the first message, Messages as a field of its
  // own.
  bool has_system = p.system && !unicode::trim(*p.system).empty();
  if (openai && has_system) messages.push_back({{"role", "system"}, {"content", *p.system}});
  bool any_images = false;
  for (const auto& m : p.messages) {
    any_images = any_images || !m.images.empty();
    messages.push_back({{"role", m.role}, {"content", build_content(m.content, m.images, openai)}});
  }
  json body = json::object();
  body["model"] = p.model;
  body["stream"] = true;
  body["messages"] = std::move(messages);
  if (p.temperature) body["temperature"] = narrowed(*p.temperature);
  if (p.top_p) body["top_p"] = narrowed(*p.top_p);
  ChatRequest req;
  std::string base = trim_base(p.base_url);
  if (openai) {
    // The files go out for "owui" alone, and an absent, empty or non-array value adds no key.
    if (p.api == "owui" && p.files.is_array() && !p.files.empty()) body["files"] = p.files;
    req.url = base + (p.api == "owui" ? "/api/v1/chat/completions" : "/v1/chat/completions");
  } else {
    body["max_tokens"] = p.max_tokens;
    if (has_system) body["system"] = *p.system;
    // Set when any message names an image, even one build_content left out. The tool choice "none"
    // keeps the model from calling the placeholder tool.
    if (any_images) {
      body["tools"] = json::array({{{"name", "unused_noop"},
                                    {"description", "Internal placeholder. Never call this tool."},
                                    {"input_schema", {{"type", "object"}, {"properties", json::object()}}}}});
      body["tool_choice"] = {{"type", "none"}};
    }
    req.url = base + "/v1/messages";
  }
  // The order matters: run_stream replaces the second entry, by index, with the checked bearer
  // header.
  req.headers = {"content-type: application/json", "authorization: Bearer " + p.token};
  if (!openai) req.headers.push_back("anthropic-version: 2023-06-01");
  req.body = types::write_json(body, types::JsonForm::Answer);
  return req;
}

}  // namespace tolvex::vantiro_chat
