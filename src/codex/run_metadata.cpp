/*
 * Turns free text into two things a new run needs, a JSON value and a worktree name. The name is
 * lowered, backslashes become slashes, and each slash-separated piece is reduced to a slug before
 * the joined result is matched against the known prefixes. The functions share no state, so they
 * can be called in any order.
 */
#include "codex/run_metadata.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::codex::run_metadata {

namespace {

// No entry is the beginning of another, so the order of the list does not affect which prefix
// matches.
constexpr std::array<std::string_view, 10> kPrefixes = {"feat", "fix",  "chore", "test",  "docs",
                                                        "refactor", "perf", "build", "ci", "style"};

bool is_separator(UChar32 c) {
  // The c >= 0 test matters because U8_NEXT yields a negative value for malformed UTF-8, which
  // must not reach the ICU lookup.
  return c == '-' || c == '_' || c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0 && u_isUWhiteSpace(c));
}

// ASCII letters and digits stay, separator runs become one "-" (none leading
// or trailing), everything else goes without ending a run.
std::string slug(std::string_view piece) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
  auto length = static_cast<std::int32_t>(piece.size());
  // U8_NEXT advances the index itself, hence no increment here.
  for (std::int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (is_separator(c) && !out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string_view trim_dashes(std::string_view text) {
  while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  while (!text.empty() && text.back() == '-') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<nlohmann::json> extract_json_value(std::string_view text) {
  auto open = text.find('{');
  auto close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  auto value = types::parse_json_text(text.substr(open, close - open + 1));
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string sanitize_run_worktree_name(std::string_view proposed) {
  std::string text = core::ascii_lower(unicode::trim(proposed));
  for (auto& c : text)
    if (c == '\\') c = '/';
  std::string name;
  std::string_view rest = text;
  // Empty pieces are dropped, so "a//b" becomes "a/b".
  while (true) {
    auto cut = rest.find('/');
    auto piece = slug(unicode::trim(rest.substr(0, cut)));
    if (!piece.empty()) {
      if (!name.empty()) name += '/';
      name += piece;
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  for (std::string_view prefix : kPrefixes) {
    if (name == prefix) return std::string(prefix) + "/task";
    // The character after the prefix decides: "fix: login bug" is slugged to "fix-login-bug" and
    // becomes "fix/login-bug", while "feature/x" goes on with "u" after "feat" and ends as
    // "feat/feature/x".
    if (name.size() > prefix.size() && name.starts_with(prefix)) {
      char next = name[prefix.size()];
      if (next == '/') return name;
      if (next == '-') {
        auto tail = trim_dashes(std::string_view(name).substr(prefix.size() + 1));
        return std::string(prefix) + "/" + std::string(tail.empty() ? std::string_view("task") : tail);
      }
    }
  }
  if (name.empty()) return std::string(kDefaultWorktreeName);
  std::string_view body = name;
  while (body.starts_with('/')) body.remove_prefix(1);
  return "feat/" + std::string(body);
}

}  // namespace tolvex::codex::run_metadata
