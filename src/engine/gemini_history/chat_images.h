#pragma once
// Images of a saved user message: inline image parts and image file parts of
// its "content", and the "@" references the user typed ("@shot.png" or
// "@\"my shot.png\""), as sources the front end can show (data URLs, local
// paths, network paths, URLs).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::engine::gemini_history {

// Whether a path or URI names an image by its extension (query and fragment aside).
bool is_image_path_candidate(std::string_view value);
// "%XX" escapes decoded; invalid UTF-8 in the result replaced.
std::string percent_decode_path(std::string_view value);
// Trimmed, non-empty entries, each first occurrence once, in order.
std::vector<std::string> dedupe_string_list(const std::vector<std::string>& values);

struct AtImageReference {
  std::string path;        // escapes resolved
  std::size_t start = 0;   // byte range of the whole reference, "@" and quotes included
  std::size_t end = 0;
  bool operator==(const AtImageReference&) const = default;
};

std::vector<AtImageReference> extract_image_at_references(std::string_view text);
// The text without its image references, tidied line by line and trimmed.
std::string strip_image_at_references(std::string_view text);
// Inline images and image file parts anywhere in the value.
std::uint64_t count_inline_images(const nlohmann::json& value);
void collect_content_image_sources(const nlohmann::json& value, std::vector<std::string>& sources);
// Trimmed; a file URI becomes its path.
std::string normalize_history_image_source(std::string_view raw);
std::vector<std::string> extract_message_images(const nlohmann::json& message,
                                                const std::optional<std::string>& reference_text);

}  // namespace tolvex::engine::gemini_history
