/*
 * Turns the raw capture of a web page into the bounded, redacted page that a snapshot holds.
 * page_from_raw_capture drives the work: it cuts the lists, sends texts through
 * sanitize_browser_string and links, buttons and form fields through sanitize_browser_target, then
 * derives landmarks from the results. sanitize_browser_url is a separate entry for a whole address
 * and falls back to the text path when given several words. One BrowserPrivacyReport travels by
 * reference through the helpers and gathers the kinds of redaction. The budget supplies limits at
 * the start and receives the cut flags at the end.
 */
#include "browser_agent/page.h"

#include <algorithm>
#include <array>
#include <vector>

#include "browser_agent/url_policy.h"
#include "core/unicode.h"

namespace tolvex::browser_agent {

namespace {

// Joining with single spaces is what collapses the runs of white space in the source text.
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
  // The first '=' must come after the first '?' or '#'. The word "token=a?b" fails this and gives
  // none, so the caller's own key check turns it into "token=[redacted]".
  std::size_t start = word.find_first_of("?#");
  std::size_t eq = word.find('=');
  if (start == std::string_view::npos || eq == std::string_view::npos || eq < start) return std::nullopt;
  std::string out(word.substr(0, start));
  std::size_t i = start;
  // Each turn starts on a separator and stops at the next, which the following turn copies, so
  // separators keep their order. "?token=abc&x=1" becomes "?token=[redacted]&x=1". A trailing '&'
  // gives an empty parameter and ends the loop.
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

// A loose test that errs towards redaction: an '@', plain or percent-encoded, plus a '.' in any
// position, so "v1.2@x" matches too.
bool looks_like_email(std::string_view value) {
  std::string lower = ascii_lower(value);
  return (lower.find('@') != std::string::npos || lower.find("%40") != std::string::npos) &&
         lower.find('.') != std::string::npos;
}

// One query or fragment parameter, its key kept.
void append_url_parameter(std::string& out, std::string_view param, BrowserPrivacyReport& privacy) {
  // A parameter without '=' has no key to judge, so it is tested as a value; a fragment such as
  // "section" passes through.
  std::size_t eq = param.find('=');
  if (eq == std::string_view::npos) {
    if (looks_like_email(param)) {
      out += "[redacted-email]";
      mark_redaction(privacy, "email");
    } else {
      out += param;
    }
    return;
  }
  std::string_view key = param.substr(0, eq);
  std::string_view value = param.substr(eq + 1);
  out += key;
  out.push_back('=');
  // The key is tested first, so a secret-like key hides its value as "secret_like" even when the
  // value also looks like an e-mail address. Only the first '=' splits: "token=a=b" has the value
  // "a=b", which is hidden whole.
  if (looks_sensitive(key)) {
    out += "[redacted]";
    mark_redaction(privacy, "secret_like");
  } else if (looks_like_email(value)) {
    out += "[redacted-email]";
    mark_redaction(privacy, "email");
  } else {
    out += value;
  }
}

}  // namespace

std::string sanitize_browser_url(std::string_view url, std::size_t limit, BrowserPrivacyReport& privacy) {
  // Splitting also trims, so one word with blanks around it still counts as an address. Blank
  // input has no words and ends as an empty string through the fallback.
  auto words = unicode::split_white_space(url);
  if (words.size() != 1) return sanitize_browser_string(std::string(url), limit, privacy).value_or(std::string());
  std::string_view text = words[0];
  // Without a query or fragment the search answers npos, the largest size_t. The min turns that
  // into the text's size, so base is the whole text and the parameter loop below does not run.
  const std::size_t query = std::min(text.find_first_of("?#"), text.size());
  std::string_view base = text.substr(0, query);
  std::string out;
  const std::size_t scheme = base.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t host = scheme + 3;
    const std::size_t authority_end = std::min(base.find('/', host), base.size());
    const std::size_t at = base.substr(0, authority_end).rfind('@');
    if (at != std::string_view::npos && at >= host) {
      out += base.substr(0, host);
      out += "[redacted]";
      out += base.substr(at);
      mark_redaction(privacy, "secret_like");
    } else {
      out += base;
    }
  } else {
    out += base;
  }
  std::size_t i = query;
  while (i < text.size()) {
    out.push_back(text[i]);  // '?', '#' or '&'
    std::size_t end = text.find_first_of("&#?", i + 1);
    append_url_parameter(out, text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1),
                         privacy);
    if (end == std::string_view::npos) break;
    i = end;
  }
  // The limit applies to the redacted address, markers included, and counts Unicode scalars rather
  // than bytes, so no multi-byte character is split.
  return std::string(unicode::truncate_scalars(out, limit));
}

// Matches substrings, not whole words: "access_token" counts, and so does a harmless "tokenizer".
bool looks_sensitive(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kWords{"password",      "passwd", "token",   "secret",
                                                          "authorization", "cookie", "api_key", "apikey"};
  std::string lower = ascii_lower(text);
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// redacted_kinds acts as a small ordered set: a second "email" leaves the list as it was.
void mark_redaction(BrowserPrivacyReport& privacy, std::string_view kind) {
  privacy.redaction_applied = true;
  if (std::find(privacy.redacted_kinds.begin(), privacy.redacted_kinds.end(), kind) == privacy.redacted_kinds.end())
    privacy.redacted_kinds.emplace_back(kind);
}

std::optional<std::string> sanitize_browser_string(const std::optional<std::string>& value, std::size_t limit,
                                                   BrowserPrivacyReport& privacy) {
  if (!value) return std::nullopt;
  // The pieces are views into *value, which must stay unchanged until the loop has copied them
  // into words.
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
    // An address with parameters is finished here and skips the checks below, because the text
    // before its first ':' or '=' is not a key.
    if (auto url = redact_url_parameters(word, privacy)) {
      words.push_back(std::move(*url));
      continue;
    }
    bool redacted = false;
    // The part before the separator must look sensitive: "password:abc" becomes
    // "password:[redacted]", while "note:abc" goes on to the next check. The break keeps a word
    // that holds both separators from being added twice.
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
    // These words announce a secret in the word after them, so the flag carries over to the next
    // turn. "Authorization: Bearer abc" becomes "Authorization:[redacted] Bearer
    // [redacted-sensitive]": the first word is caught by its ':', the last by this flag.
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
  // The cut must follow the redaction. An e-mail address cut before its dot would no longer look
  // like one and would pass.
  return std::string(unicode::truncate_scalars(text, limit));
}

}  // namespace tolvex::browser_agent

namespace tolvex::browser_agent {

namespace {

// For fields that are plain strings: absent or blank text becomes an empty string.
std::string required_text(const std::string& value, std::size_t limit, BrowserPrivacyReport& privacy) {
  return sanitize_browser_string(value, limit, privacy).value_or(std::string());
}

// The size test matters, since resize alone would pad a shorter list with default-built items.
template <class T>
void keep_first(std::vector<T>& items, std::size_t n) {
  if (items.size() > n) items.resize(n);
}

}  // namespace

void sanitize_browser_target(BrowserActionTarget& target, BrowserPrivacyReport& privacy) {
  auto sensitive_text = [](const std::optional<std::string>& t) { return t && looks_sensitive(*t); };
  // Judged on the raw texts, before the lines below cut them: a keyword past the 320th character
  // would otherwise be lost. A flag already set by the capture is never cleared.
  target.sensitive = target.sensitive || looks_sensitive(target.label) || sensitive_text(target.accessible_name) ||
                     sensitive_text(target.placeholder) || sensitive_text(target.href);
  target.label = required_text(target.label, 320, privacy);
  target.accessible_name = sanitize_browser_string(target.accessible_name, 320, privacy);
  target.text = sanitize_browser_string(target.text, 640, privacy);
  target.href = sanitize_browser_string(target.href, 640, privacy);
  target.placeholder = sanitize_browser_string(target.placeholder, 320, privacy);
  if (target.sensitive) {
    mark_redaction(privacy, "hidden_input");
    target.value_preview.reset();
  } else {
    target.value_preview = sanitize_browser_string(target.value_preview, 320, privacy);
  }
}

std::vector<BrowserElementLandmark> browser_element_landmarks_from_targets(
    const std::vector<BrowserActionTarget>& links, const std::vector<BrowserActionTarget>& buttons,
    const std::vector<BrowserFormSummary>& forms) {
  constexpr std::size_t kMax = 120;
  std::vector<BrowserElementLandmark> out;
  // The targets must already be sanitised, as their texts are copied unchanged. value_preview is
  // left out, and href is passed on for links alone. Once the list is full, further calls do
  // nothing.
  auto add = [&](const BrowserActionTarget& t, std::string role, bool with_href) {
    if (out.size() >= kMax) return;
    out.push_back(BrowserElementLandmark{.landmark_id = t.target_id,
                                         .role = std::move(role),
                                         .label = t.label,
                                         .text_preview = t.text,
                                         .selector_hint = std::nullopt,
                                         .href = with_href ? t.href : std::nullopt,
                                         .placeholder = t.placeholder,
                                         .enabled = !t.disabled,
                                         .visible = t.visible,
                                         .sensitive = t.sensitive,
                                         .bounds = t.bounds});
  };
  for (std::size_t i = 0; i < links.size() && i < 40; ++i) add(links[i], "link", true);
  for (std::size_t i = 0; i < buttons.size() && i < 40; ++i) add(buttons[i], "button", false);
  // Fields share what links and buttons leave of the 120. With 40 of each, 40 places remain: three
  // forms of 12 fields take 36, and a fourth gets 4.
  for (const auto& form : forms)
    for (std::size_t i = 0; i < form.fields.size() && i < 12; ++i) add(form.fields[i], form.fields[i].kind, false);
  return out;
}

// The capture is taken by value, so its lists are sanitised in place and moved into the page
// without a copy.
BrowserContextSnapshotPage page_from_raw_capture(BrowserRawCapture raw, BrowserSnapshotBudget& budget,
                                                 BrowserPrivacyReport& privacy) {
  const std::size_t text_limit = budget.visible_text_limit;
  BrowserContextSnapshotPage page;
  page.visible_text = sanitize_browser_string(raw.visible_text, text_limit, privacy).value_or(std::string());

  // Here and below, a list is cut before its texts are sanitised, so dropped entries cost no work
  // and add no kinds to the privacy report.
  keep_first(raw.headings, 80);
  for (auto& h : raw.headings) h.text = required_text(h.text, 320, privacy);
  page.headings = std::move(raw.headings);

  keep_first(raw.links, 80);
  for (auto& t : raw.links) sanitize_browser_target(t, privacy);
  page.links = std::move(raw.links);
  keep_first(raw.buttons, 80);
  for (auto& t : raw.buttons) sanitize_browser_target(t, privacy);
  page.buttons = std::move(raw.buttons);

  keep_first(raw.forms, 20);
  for (auto& form : raw.forms) {
    form.label = required_text(form.label, 320, privacy);
    form.action_origin = sanitize_browser_string(form.action_origin, 320, privacy);
    keep_first(form.fields, budget.form_field_limit);
    for (auto& t : form.fields) sanitize_browser_target(t, privacy);
    keep_first(form.submit_targets, 20);
    for (auto& t : form.submit_targets) sanitize_browser_target(t, privacy);
  }
  page.forms = std::move(raw.forms);

  keep_first(raw.content_regions, 8);
  for (auto& r : raw.content_regions) {
    r.label = required_text(r.label, 240, privacy);
    r.text_preview = required_text(r.text_preview, 1200, privacy);
  }
  page.content_regions = std::move(raw.content_regions);

  if (raw.primary_content) {
    auto& p = *raw.primary_content;
    p.text = required_text(p.text, text_limit, privacy);
    // The text has just been cut to text_limit, so reaching that length is the sign of a cut left
    // to see; a text of exactly that length counts as cut too. A flag set by the capture stays
    // set.
    p.truncated = p.truncated || unicode::scalar_count(p.text) >= text_limit;
    page.primary_content = std::move(p);
  }

  keep_first(raw.readable_blocks, 12);
  for (auto& b : raw.readable_blocks) b.text = required_text(b.text, 1200, privacy);
  page.readable_blocks = std::move(raw.readable_blocks);

  keep_first(raw.noise_diagnostics, budget.diagnostic_limit);
  for (auto& d : raw.noise_diagnostics) d.message = required_text(d.message, 320, privacy);
  page.noise_diagnostics = std::move(raw.noise_diagnostics);

  keep_first(raw.visual_evidence, 20);
  for (auto& v : raw.visual_evidence) {
    v.label = required_text(v.label, 320, privacy);
    v.alt_text = sanitize_browser_string(v.alt_text, 320, privacy);
    v.src_origin = sanitize_browser_string(v.src_origin, 320, privacy);
    // The text around a sensitive image may name what the image shows.
    v.nearby_text = v.sensitive ? std::nullopt : sanitize_browser_string(v.nearby_text, 640, privacy);
  }
  page.visual_evidence = std::move(raw.visual_evidence);

  // Must follow the moves above: it reads the page's lists, which by now are cut and redacted,
  // while those of raw have been moved from.
  page.element_landmarks = browser_element_landmarks_from_targets(page.links, page.buttons, page.forms);
  page.selected_text = sanitize_browser_string(raw.selected_text, 1000, privacy);
  page.page_type = raw.page_type.value_or(BrowserPageType::Unknown);
  page.language_hint = sanitize_browser_string(raw.language_hint, 64, privacy);
  page.text_truncated = unicode::scalar_count(page.visible_text) >= text_limit;

  // A target that also became a landmark counts twice: 50 links and 10 buttons alone give 60 plus
  // 50 landmarks, so 110.
  const std::uint64_t elements = page.links.size() + page.buttons.size() + page.forms.size() + page.headings.size() +
                                 page.element_landmarks.size();
  budget.truncated = elements >= budget.element_limit || page.text_truncated;
  // The test keeps the unsigned subtraction from wrapping below the limit. With 110 elements, a
  // limit of 100 gives 10 and a limit of 200 gives 0.
  budget.omitted_element_count = elements >= budget.element_limit ? elements - budget.element_limit : 0;
  return page;
}

}  // namespace tolvex::browser_agent
