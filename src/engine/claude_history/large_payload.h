#pragma once
// Pasted images live base64-encoded inside transcript lines. The scans parse
// an oversized line with its huge "data" strings cut out; the loader keeps
// images over the inline limit out of its answer and describes each by a
// locator that the image fetch reads back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "engine/claude_history/records.h"

namespace tolvex::engine::claude_history {

inline constexpr std::size_t kSummaryLineLimit = 524288;
inline constexpr std::size_t kInlinePayloadLimit = 262144;
inline constexpr std::size_t kHydrationBudget = 16777216;
inline constexpr std::string_view kOmittedImageMarker = "__tolvex_omitted_large_claude_image__";
inline constexpr std::string_view kDeferralReason = "large-inline-image";

// One line as the scans read it; the error is the parser's text.
Result<nlohmann::json> parse_claude_summary_entry(std::string_view line);
// The line with every "data" string over the inline limit replaced by the
// marker (lines within `line_limit` come back unchanged).
std::string reduce_claude_summary_line(std::string_view line, std::size_t line_limit = kSummaryLineLimit);

std::uint64_t estimate_base64_decoded_bytes(std::string_view text);
bool is_supported_image_media_type(const std::optional<std::string_view>& media_type);

struct ExtractedImages {
  std::vector<std::string> images;
  std::vector<ClaudeDeferredImage> deferred;
};
ExtractedImages extract_images_and_deferred_from_content(const nlohmann::json& content, const std::string& session_id,
                                                         std::uint64_t line_index,
                                                         const std::optional<std::string>& message_id);

}  // namespace tolvex::engine::claude_history
