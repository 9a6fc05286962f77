#include "browser_agent/page.h"

#include <algorithm>
#include <array>
#include <vector>

#include "browser_agent/url_policy.h"
#include "core/unicode.h"

namespace tolvex::browser_agent {

namespace {

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

// A word that is an address with parameters ("…?a=b&c=d#e=f"): each
// parameter is judged on its own key. None when the word is not of that form.
std::optional<std::string> redact_url_parameters(std::string_view word, BrowserPrivacyReport& privacy) {
  std::size_t start = word.find_first_of("?#");
  std::size_t eq = word.find('=');
  if (start == std::string_view::npos || eq == std::string_view::npos || eq < start) return std::nullopt;
  std::string out(word.substr(0, start));
  std::size_t i = start;
  while (i < word.size()) {
    out.push_back(word[i]);  // the separator: '?', '#' or '&'
    std::size_t end = word.find_first_of("&#?", i + 1);
    std::string_view param = word.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
    std::size_t at = param.find('=');
    if (at != std::string_view::npos && looks_sensitive(param.substr(0, at))) {
      out += param.substr(0, at);
      out += "=[redacted]";
      mark_redaction(privacy, "secret_like");
    } else {
      out += param;
    }
    if (end == std::string_view::npos) break;
    i = end;
  }
  return out;
}

}  // namespace

bool looks_sensitive(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kWords{"password",      "passwd", "token",   "secret",
                                                          "authorization", "cookie", "api_key", "apikey"};
  std::string lower = ascii_lower(text);
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

void mark_redaction(BrowserPrivacyReport& privacy, std::string_view kind) {
  privacy.redaction_applied = true;
  if (std::find(privacy.redacted_kinds.begin(), privacy.redacted_kinds.end(), kind) == privacy.redacted_kinds.end())
    privacy.redacted_kinds.emplace_back(kind);
}

std::optional<std::string> sanitize_browser_string(const std::optional<std::string>& value, std::size_t limit,
                                                   BrowserPrivacyReport& privacy) {
  if (!value) return std::nullopt;
  auto pieces = unicode::split_white_space(*value);
  if (pieces.empty()) return std::nullopt;
  std::vector<std::string> words;
  words.reserve(pieces.size());
  bool redact_next = false;
  for (std::string_view word : pieces) {
    if (redact_next) {
      words.emplace_back("[redacted-sensitive]");
      mark_redaction(privacy, "secret_like");
      redact_next = false;
      continue;
    }
    if (auto url = redact_url_parameters(word, privacy)) {
      words.push_back(std::move(*url));
      continue;
    }
    bool redacted = false;
    for (char sep : {'=', ':'}) {
      std::size_t at = word.find(sep);
      if (at == std::string_view::npos || !looks_sensitive(word.substr(0, at))) continue;
      words.push_back(std::string(word.substr(0, at)) + sep + "[redacted]");
      mark_redaction(privacy, "secret_like");
      redacted = true;
      break;
    }
    if (redacted) continue;
    std::string lower = ascii_lower(word);
    if (lower == "bearer" || lower == "authorization") redact_next = true;
    words.emplace_back(word);
  }
  std::string text = join(words);
  if (text.find('@') != std::string::npos && text.find('.') != std::string::npos) {
    mark_redaction(privacy, "email");
    for (auto& w : words)
      if (w.find('@') != std::string::npos && w.find('.') != std::string::npos) w = "[redacted-email]";
    text = join(words);
  }
  return std::string(unicode::truncate_scalars(text, limit));
}

}  // namespace tolvex::browser_agent
