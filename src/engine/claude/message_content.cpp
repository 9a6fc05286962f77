#include "engine/claude/message_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "core/crypto.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::engine::claude {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The media type the bytes hold, or nothing when they are none of the four
// image kinds the model accepts.
std::optional<std::string> sniff_image(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (b.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

std::string strip_ascii_whitespace(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') out += c;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
        hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return unicode::to_valid_utf8(out);
}

json embedded_block(const std::string& media_type, std::string data) {
  json source = json::object();
  source["data"] = std::move(data);
  source["media_type"] = media_type;
  source["type"] = "base64";
  json block = json::object();
  block["source"] = std::move(source);
  block["type"] = "image";
  return block;
}

void push_file_image_content(std::string_view reference, const fs::path& workspace, json& blocks,
                             std::vector<std::string>& errors) {
  std::string path;
  if (reference.starts_with("file://")) {
    auto rest = reference.substr(7);
    std::string host;
    std::string_view raw_path;
    if (rest.starts_with('/')) {
      raw_path = rest;
    } else if (auto slash = rest.find('/'); slash != std::string_view::npos) {
      host = std::string(rest.substr(0, slash));
      raw_path = rest.substr(slash);
    } else {
      host = std::string(rest);
      raw_path = "/";
    }
    path = percent_decode(raw_path);
    if (!host.empty() && core::ascii_lower(host) != "localhost") path = "//" + host + path;
  } else {
    path = std::string(reference);
  }
  fs::path full(path);
  if (full.is_relative()) full = workspace / full;
  core::UniqueFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    errors.push_back(fmt::format("{} ({})", path, std::strerror(errno)));
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    errors.push_back(fmt::format("{} (not a regular file)", path));
    return;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxImageBytes) {
    errors.push_back(fmt::format("{} (larger than 20 MiB)", path));
    return;
  }
  auto read = core::read_fd_bytes(fd.get());
  if (!read) {
    errors.push_back(fmt::format("{} ({})", path, read.error()));
    return;
  }
  std::string bytes = std::move(*read);
  if (bytes.size() > kMaxImageBytes) {
    errors.push_back(fmt::format("{} (larger than 20 MiB)", path));
    return;
  }
  auto media = sniff_image(bytes);
  if (!media) {
    errors.push_back(fmt::format("{} (not a PNG, JPEG, GIF or WebP image)", path));
    return;
  }
  blocks.push_back(embedded_block(*media, crypto::base64_encode(bytes)));
}

}  // namespace

Result<json> build_message_content(const SendMessageParams& params, const fs::path& workspace) {
  json blocks = json::array();
  std::vector<std::string> errors;
  for (const auto& entry : params.images.value_or(std::vector<std::string>{})) {
    std::string_view image = core::trim(entry);
    if (image.empty()) continue;
    if (image.size() < 5) {
      push_file_image_content(image, workspace, blocks, errors);
    } else if (image.starts_with("data:")) {
      auto comma = image.find(',');
      if (comma == std::string_view::npos) continue;
      auto header = image.substr(0, comma);
      auto payload = image.substr(comma + 1);
      if (payload.starts_with("file://")) {
        push_file_image_content(payload, workspace, blocks, errors);
        continue;
      }
      std::string data = strip_ascii_whitespace(payload);
      if (data.empty()) {
        errors.emplace_back("empty data-url base64 payload");
        continue;
      }
      auto decoded = crypto::base64_decode(data);
      if (!decoded) {
        errors.emplace_back("invalid data-url base64 payload (decode failed)");
        continue;
      }
      if (decoded->size() > kMaxImageBytes) {
        errors.emplace_back("data-url image is larger than 20 MiB");
        continue;
      }
      auto media = sniff_image(*decoded);
      if (!media) {
        errors.emplace_back("data-url payload is not a PNG, JPEG, GIF or WebP image");
        continue;
      }
      // The declared type is not trusted; the bytes decide.
      (void)header;
      blocks.push_back(embedded_block(*media, std::move(data)));
    } else if (image.starts_with("http://") || image.starts_with("https://")) {
      json source = json::object();
      source["type"] = "url";
      source["url"] = std::string(image);
      json block = json::object();
      block["source"] = std::move(source);
      block["type"] = "image";
      blocks.push_back(std::move(block));
    } else {
      push_file_image_content(image, workspace, blocks, errors);
    }
  }
  if (!errors.empty()) {
    std::string joined;
    for (const auto& e : errors) joined += (joined.empty() ? "" : "; ") + e;
    return Err("Failed to attach image inputs for Claude: " + joined);
  }
  if (!core::trim(params.text).empty()) {
    json block = json::object();
    block["text"] = params.text;
    block["type"] = "text";
    blocks.push_back(std::move(block));
  }
  json message = json::object();
  message["content"] = std::move(blocks);
  message["role"] = "user";
  json out = json::object();
  out["message"] = std::move(message);
  out["type"] = "user";
  return out;
}

std::string format_ask_user_answer(const json& result) {
  std::size_t skipped_count = 0;
  const json* skipped = nullptr;
  if (result.is_object()) {
    if (auto it = result.find("skippedQuestionIds"); it != result.end()) skipped = &*it;
    else if (auto it2 = result.find("skipped_question_ids"); it2 != result.end()) skipped = &*it2;
  }
  if (skipped && skipped->is_array()) skipped_count = skipped->size();
  std::vector<std::string> lines;
  std::map<std::string, std::vector<std::string>> recorded;
  if (result.is_object()) {
    auto it = result.find("answers");
    if (it != result.end() && it->is_object()) {
      // nlohmann::json keeps object members in byte order.
      for (const auto& [id, entry] : it->items()) {
        if (!entry.is_object()) continue;
        auto a = entry.find("answers");
        if (a == entry.end() || !a->is_array()) continue;
        std::vector<std::string> kept;
        for (const auto& s : *a)
          if (s.is_string()) kept.push_back(s.get<std::string>());
        if (kept.empty()) continue;
        std::string joined;
        for (std::size_t i = 0; i < kept.size(); ++i) joined += (i ? ", " : "") + kept[i];
        lines.push_back(id + "=" + joined);
        recorded[id] = std::move(kept);
      }
    }
  }
  std::vector<std::string> skipped_ids;
  if (skipped && skipped->is_array())
    for (const auto& s : *skipped)
      if (s.is_string()) skipped_ids.push_back(s.get<std::string>());
  if (lines.empty())
    return "The user skipped this AskUserQuestion without selecting an option. Do not ask the same question again; "
           "continue the original task using the available context and reasonable assumptions.";
  json doc = json::object();
  doc["answers"] = json::object();
  for (const auto& [id, kept] : recorded) doc["answers"][id] = kept;
  doc["skippedQuestionIds"] = skipped_ids;
  std::string suffix = " AskUserQuestionResultBase64:" + crypto::base64_encode(types::write_json(doc, types::JsonForm::Answer));
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "; " : "") + lines[i];
  if (skipped_count > 0)
    return fmt::format(
        "The user answered the AskUserQuestion: {}. The user skipped {} remaining question(s) without selecting an "
        "option. Do not ask the skipped question(s) again; continue the original task using the available context "
        "and reasonable assumptions.{}",
        joined, skipped_count, suffix);
  return fmt::format("The user answered the AskUserQuestion: {}. Please continue based on this selection.{}", joined,
                     suffix);
}

UserInputSummary summarize_user_input_response(const json& result) {
  UserInputSummary s;
  if (!result.is_object()) return s;
  if (auto it = result.find("answers"); it != result.end() && it->is_object()) {
    s.answer_count = it->size();
    for (const auto& [id, entry] : it->items()) {
      if (!entry.is_object()) continue;
      auto a = entry.find("answers");
      if (a == entry.end() || !a->is_array()) continue;
      for (const auto& v : *a)
        if (v.is_string() && !unicode::trim(v.get_ref<const std::string&>()).empty()) {
          ++s.non_empty_answer_count;
          break;
        }
    }
  }
  const json* skipped = nullptr;
  if (auto it = result.find("skippedQuestionIds"); it != result.end()) skipped = &*it;
  else if (auto it2 = result.find("skipped_question_ids"); it2 != result.end()) skipped = &*it2;
  s.has_skipped_questions = skipped && skipped->is_array() && !skipped->empty();
  return s;
}

}  // namespace tolvex::engine::claude
