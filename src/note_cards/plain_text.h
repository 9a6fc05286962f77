#pragma once
// A card's Markdown body as plain text: searched by the list, cut into the
// stored excerpt, and the source of a blank card's title. Lengths count
// Unicode scalar values.
//
//   note_cards::strip_markdown_to_plain_text("![d](a.png) see [docs](b.md)");  // "d see docs"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::note_cards {

inline constexpr std::size_t kExcerptLength = 180;
inline constexpr std::size_t kTitleLength = 100;

std::string strip_markdown_to_plain_text(std::string_view markdown);
// The first 180 characters of the plain text.
std::string build_plain_text_excerpt(std::string_view markdown);
// A given non-blank title trimmed and cut to 100 characters, else the body's
// plain text cut to 100, else the time as "%Y-%m-%d %H:%M" in UTC.
std::string resolve_note_title(const std::optional<std::string>& title, std::string_view body);
std::string resolve_note_title(const std::optional<std::string>& title, std::string_view body, std::int64_t now_ms);

}  // namespace tolvex::note_cards
