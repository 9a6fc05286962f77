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
#include <vector>

#include "browser_agent/snapshot.h"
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

// A page address as a snapshot may carry it: scheme, host and path kept as
// they are (a path such as "/@alice/post" is no e-mail address), user
// credentials redacted, and in the query and fragment only the values of
// secret-like keys and e-mail-like values redacted; cut to `limit` characters.
// Text that is not one word is sanitised as text.
std::string sanitize_browser_url(std::string_view url, std::size_t limit, BrowserPrivacyReport& privacy);

// Marks the target sensitive when its label, name, placeholder or address
// looks so, sanitises its texts, and drops the value of a sensitive one.
void sanitize_browser_target(BrowserActionTarget& target, BrowserPrivacyReport& privacy);

// The first 40 links, the first 40 buttons, then each form's first 12 fields,
// at most 120 in all.
std::vector<BrowserElementLandmark> browser_element_landmarks_from_targets(
    const std::vector<BrowserActionTarget>& links, const std::vector<BrowserActionTarget>& buttons,
    const std::vector<BrowserFormSummary>& forms);

// The snapshot page of a raw capture: every list cut, every text sanitised,
// the budget's cut flags set and the redactions noted.
BrowserContextSnapshotPage page_from_raw_capture(BrowserRawCapture raw, BrowserSnapshotBudget& budget,
                                                 BrowserPrivacyReport& privacy);

}  // namespace tolvex::browser_agent
