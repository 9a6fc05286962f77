/*
 * Keeps large base64 images from weighing down the handling of transcript lines. One half works on
 * raw text: it cuts long "data" strings out of an oversized line before the JSON parser sees it.
 * The other half works on parsed content blocks and sorts their images into ready-to-use sources
 * and deferred descriptions that hold a position instead of the payload. Content parsed through
 * the first half may hold the marker in place of image data, so it is no source for the second.
 */
#include "engine/claude_history/large_payload.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {

using nlohmann::json;

namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string reduce_claude_summary_line(std::string_view line, std::size_t line_limit) {
  if (line.size() <= line_limit) return std::string(line);
  std::string out;
  out.reserve(std::min(line.size(), kSummaryLineLimit));
  // The quotes are part of the key, so "metadata" does not match.
  constexpr std::string_view kKey = "\"data\"";
  std::size_t i = 0;
  while (i < line.size()) {
    auto at = line.find(kKey, i);
    if (at == std::string_view::npos) {
      out.append(line.substr(i));
      break;
    }
    std::size_t p = at + kKey.size();
    out.append(line.substr(i, p - i));
    while (p < line.size() && json_space(line[p])) out += line[p++];
    if (p < line.size() && line[p] == ':') {
      out += line[p++];
      while (p < line.size() && json_space(line[p])) out += line[p++];
    }
    if (p < line.size() && line[p] == '"') {
      // The closing quote: the next quote not escaped by an odd run of backslashes.
      std::size_t q = p + 1;
      // Example: a quote after one backslash is part of the value and the search goes on, while a
      // quote after two ends it, since those two are an escaped backslash. The count stops at the
      // opening quote.
      while (q < line.size()) {
        const void* hit = std::memchr(line.data() + q, '"', line.size() - q);
        if (hit == nullptr) {
          q = line.size();
          break;
        }
        q = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
        std::size_t slashes = 0;
        while (q - slashes > p + 1 && line[q - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) break;
        ++q;
      }
      std::size_t value_end = std::min(q, line.size());
      std::size_t raw = value_end - (p + 1);
      // The raw length between the quotes counts, escapes included, and exactly 262144 characters
      // still stay. A string with no closing quote is kept as it is, so the parser gets to see the
      // broken line.
      if (raw > kInlinePayloadLimit && value_end < line.size()) {
        out += '"';
        out.append(kOmittedImageMarker);
        out += '"';
        i = value_end + 1;
        continue;
      }
    }
    // Nothing is lost here: p stands after what was copied, and the next round copies from there,
    // including a value that was short enough to keep.
    i = p;
  }
  return out;
}

Result<json> parse_claude_summary_entry(std::string_view line) {
  if (line.size() <= kSummaryLineLimit) return types::parse_json_text(line);
  return types::parse_json_text(reduce_claude_summary_line(line));
}

// Works from the length alone, without decoding: four characters give three bytes, less one for
// each trailing '='. "TQ==" gives 3 - 2 = 1; "====" gives 0 rather than wrapping below zero.
std::uint64_t estimate_base64_decoded_bytes(std::string_view raw) {
  auto text = unicode::trim(raw);
  if (text.empty()) return 0;
  std::uint64_t base = static_cast<std::uint64_t>(text.size()) * 3 / 4;
  std::uint64_t pad = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++pad;
  return pad >= base ? 0 : base - pad;
}

// Missing or blank types are refused. Case and outer spaces do not matter, so " Image/PNG" passes.
bool is_supported_image_media_type(const std::optional<std::string_view>& media_type) {
  if (!media_type) return false;
  auto text = unicode::trim(*media_type);
  if (text.empty()) return false;
  return core::ascii_lower(text).starts_with("image/");
}

ExtractedImages extract_images_and_deferred_from_content(const json& content, const std::string& session_id,
                                                         std::uint64_t line_index,
                                                         const std::optional<std::string>& message_id) {
  ExtractedImages out;
  if (!content.is_array()) return out;
  // The index counts blocks of every type, because the image fetch uses it directly on the content
  // array: in [text, image] the image has index 1.
  for (std::size_t index = 0; index < content.size(); ++index) {
    const auto& block = content[index];
    if (!block.is_object()) continue;
    auto type = block.find("type");
    if (type == block.end() || !type->is_string() || *type != "image") continue;
    auto source = block.find("source");
    if (source == block.end() || !source->is_object()) continue;
    auto source_type = source->find("type");
    std::string kind = source_type != source->end() && source_type->is_string()
                           ? core::ascii_lower(unicode::trim(source_type->get_ref<const std::string&>()))
                           : std::string();
    // A source that occurs twice in the content is listed once, at its first place.
    auto add_image = [&](std::string src) {
      if (std::find(out.images.begin(), out.images.end(), src) == out.images.end()) out.images.push_back(std::move(src));
    };
    if (kind == "url") {
      auto url = source->find("url");
      if (url == source->end() || !url->is_string()) continue;
      auto text = unicode::trim(url->get_ref<const std::string&>());
      if (!text.empty()) add_image(std::string(text));
    } else if (kind == "base64") {
      auto media = source->find("media_type");
      if (media == source->end() || !media->is_string()) continue;
      const std::string& media_type = media->get_ref<const std::string&>();
      auto data_it = source->find("data");
      std::string_view data;
      if (data_it != source->end() && data_it->is_string()) data = unicode::trim(data_it->get_ref<const std::string&>());
      if (!is_supported_image_media_type(media_type) || data.empty()) continue;
      // Without a session id no locator could lead back to the file, so the image then stays
      // inline whatever its size. A payload of 400000 characters without padding is deferred with
      // an estimated size of 300000 bytes.
      if (data.size() > kInlinePayloadLimit && !session_id.empty()) {
        ClaudeDeferredImageLocator locator{.session_id = session_id,
                                           .line_index = line_index,
                                           .block_index = index,
                                           .message_id = message_id,
                                           .media_type = media_type};
        out.deferred.push_back(ClaudeDeferredImage{.locator = std::move(locator),
                                                   .media_type = media_type,
                                                   .estimated_byte_size = estimate_base64_decoded_bytes(data),
                                                   .reason = std::string(kDeferralReason)});
      } else {
        add_image("data:" + media_type + ";base64," + std::string(data));
      }
    }
  }
  return out;
}

}  // namespace tolvex::engine::claude_history
