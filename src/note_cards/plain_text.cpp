/*
 * Reduces Markdown to a single line of readable text and derives a card's excerpt and title from
 * it. Images, links and line markers are removed by pattern, leftover markup characters become
 * spaces, and white space is then collapsed and trimmed. The excerpt and the fallback title are
 * cut only after this, so neither ends in the middle of a link's address.
 */
#include "note_cards/plain_text.h"

#include <ctime>

#include "core/result.h"
#include "core/unicode.h"
#include "note_cards/names.h"
#include "note_cards/store.h"
#include "regex/regex.h"

namespace tolvex::note_cards {

namespace {

struct MarkdownPatterns {
  regex::CompiledRegex image;
  regex::CompiledRegex link;
  regex::CompiledRegex prefix;
  regex::CompiledRegex multispace;
};

// Compiled once, on first use; a function-local static makes later callers
// wait for the first compile.
const MarkdownPatterns& patterns() {
  static const MarkdownPatterns compiled{
      MUST(regex::CompiledRegex::compile(R"(!\[([^\]]*)\]\([^)]+\))")),
      MUST(regex::CompiledRegex::compile(R"(\[([^\]]+)\]\([^)]+\))")),
      MUST(regex::CompiledRegex::compile(R"((?m)^\s{0,3}(?:#{1,6}|\>|\-|\*|\+|\d+\.)\s*)")),
      MUST(regex::CompiledRegex::compile(R"(\s+)")),
  };
  return compiled;
}

// A replacement of these fixed patterns fails only on a match limit; the text
// then stays as it was, which is still a readable excerpt.
std::string replace(const regex::CompiledRegex& re, const std::string& text, std::string_view with) {
  auto out = re.replace_all(text, with);
  return out ? std::move(*out) : text;
}

// The searched text must not be empty: the position would then never advance and the loop would
// not end.
void replace_text(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (true) {
    std::size_t at = text.find(from, i);
    if (at == std::string::npos) break;
    out.append(text, i, at - i);
    out.append(to);
    i = at + from.size();
  }
  out.append(text, i, std::string::npos);
  text = std::move(out);
}

// The white-space pattern's work for ASCII text, where \s is exactly these
// six characters.
std::string collapse_ascii_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_space = false;
  for (char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    if (space) {
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.push_back(c);
      in_space = false;
    }
  }
  return out;
}

}  // namespace

std::string strip_markdown_to_plain_text(std::string_view markdown) {
  const auto& p = patterns();
  std::string text = is_ascii(markdown) ? std::string(markdown) : unicode::to_valid_utf8(markdown);
  // Images go before links: the link pattern also matches inside "![d](a.png)" and would leave
  // "!d" behind.
  text = replace(p.image, text, "$1");
  text = replace(p.link, text, "$1");
  text = replace(p.prefix, text, "");
  replace_text(text, "```", " ");
  for (char c : {'`', '*', '_', '~'})
    for (char& ch : text)
      if (ch == c) ch = ' ';
  // Tested on the stripped text, so a body whose only non-ASCII characters stood in a link's
  // address still takes the cheaper way.
  if (is_ascii(text)) {
    text = collapse_ascii_space(text);
  } else {
    text = replace(p.multispace, text, " ");
  }
  return std::string(unicode::trim(text));
}

std::string build_plain_text_excerpt(std::string_view markdown) {
  std::string plain = strip_markdown_to_plain_text(markdown);
  return std::string(unicode::truncate_scalars(plain, kExcerptLength));
}

// A given title keeps its markup. Only a missing or blank one falls through to the body, and only
// a body with no text left falls through to the clock.
std::string resolve_note_title(const std::optional<std::string>& title, std::string_view body, std::int64_t now) {
  if (title) {
    std::string_view trimmed = unicode::trim(*title);
    if (!trimmed.empty()) return std::string(unicode::truncate_scalars(trimmed, kTitleLength));
  }
  std::string plain = strip_markdown_to_plain_text(body);
  if (!plain.empty()) return std::string(unicode::truncate_scalars(plain, kTitleLength));
  // The time comes in milliseconds: 90061000 becomes 90061 seconds and prints as "1970-01-02
  // 01:01".
  std::time_t seconds = static_cast<std::time_t>(now / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &utc);
  return std::string(buffer, n);
}

std::string resolve_note_title(const std::optional<std::string>& title, std::string_view body) {
  return resolve_note_title(title, body, now_ms());
}

}  // namespace tolvex::note_cards
