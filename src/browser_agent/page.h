#pragma once
// What a page's text may carry into a snapshot or a preview: white space
// collapsed, secret-like words and e-mail addresses redacted, cut to a limit.
//
//   BrowserPrivacyReport privacy;
//   auto text = sanitize_browser_string(raw, 320, privacy);  // none when blank

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "browser_agent/types.h"

namespace tolvex::browser_agent {

// True when the ASCII-lower-cased text holds a secret-like keyword
// ("password", "token", "secret", "cookie", "api_key", ...).
bool looks_sensitive(std::string_view text);

// Notes a redaction of this kind, each kind once in order of first occurrence.
void mark_redaction(BrowserPrivacyReport& privacy, std::string_view kind);

// The text with its words redacted and cut to `limit` characters; none when
// absent or blank. A URL word keeps its address and each query and fragment
// parameter, with the values of secret-like parameters redacted.
std::optional<std::string> sanitize_browser_string(const std::optional<std::string>& value, std::size_t limit,
                                                   BrowserPrivacyReport& privacy);

}  // namespace tolvex::browser_agent
