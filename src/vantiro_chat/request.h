#pragma once
// One chat request to a model service the user names: the arguments the page
// passes, the body each protocol takes and where it goes.
//
//   auto req = build_chat_request(params);   // url, headers, body text
//
// Bodies are generic JSON values, so every object is written with its keys
// in ascending byte order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_io.h"

namespace tolvex::vantiro_chat {

struct ChatMessageIn {
  std::string role;
  std::string content;
  std::vector<std::string> images;
};

struct ChatStreamParams {
  std::string request_id;
  std::string token;
  std::string base_url;
  std::string api;
  std::string model;
  std::uint32_t max_tokens = 0;
  std::optional<std::string> system;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::vector<ChatMessageIn> messages;
  nlohmann::json files;  // null when absent
};

enum class Protocol { OpenAi, Messages };

// "openai" and "owui" (exactly) speak chat completions; anything else Messages.
Protocol protocol_of(std::string_view api);

// The base URL without its trailing "/" characters.
std::string trim_base(std::string_view base);

// A message's `content`: the text alone, or parts with the images.
nlohmann::json build_content(const std::string& text, const std::vector<std::string>& images, bool openai);

// The MIME type named by a file name's extension.
std::string_view mime_from_ext(std::string_view file_name);

struct ChatRequest {
  std::string url;
  std::vector<std::string> headers;  // "name: value"
  std::string body;
};

ChatRequest build_chat_request(const ChatStreamParams& params);

}  // namespace tolvex::vantiro_chat

TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::ChatMessageIn);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::ChatStreamParams);
