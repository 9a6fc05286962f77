#include "computer_use/plist_helpers.h"

#include <array>
#include <utility>

namespace tolvex::computer_use {

namespace {

constexpr std::string_view kOpen = "<string>";
constexpr std::string_view kClose = "</string>";

std::string decode_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool decoded = false;
    if (text[i] == '&') {
      for (auto [entity, c] : kEntities) {
        if (text.substr(i).starts_with(entity)) {
          out += c;
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

}  // namespace

std::vector<std::string> xml_strings(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    auto open = text.find(kOpen, at);
    if (open == std::string_view::npos) break;
    auto start = open + kOpen.size();
    auto close = text.find(kClose, start);
    if (close == std::string_view::npos) break;
    out.push_back(decode_entities(text.substr(start, close - start)));
    at = close + kClose.size();
  }
  return out;
}

std::optional<std::string> plist_string(std::string_view text, std::string_view key) {
  auto marker = "<key>" + std::string(key) + "</key>";
  auto found = text.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  auto strings = xml_strings(text.substr(found + marker.size()));
  if (strings.empty()) return std::nullopt;
  return strings.front();
}

std::vector<std::string> plist_array_strings(std::string_view text, std::string_view key) {
  auto marker = "<key>" + std::string(key) + "</key>";
  auto found = text.find(marker);
  if (found == std::string_view::npos) return {};
  auto open = text.find("<array>", found + marker.size());
  if (open == std::string_view::npos) return {};
  auto close = text.find("</array>", open);
  if (close == std::string_view::npos) return {};
  return xml_strings(text.substr(open + 7, close - open - 7));
}

}  // namespace tolvex::computer_use
