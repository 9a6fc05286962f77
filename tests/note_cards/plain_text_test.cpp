/*
 * Pins down how Markdown becomes the plain text, excerpt and title of a note card. The cases run
 * from bare stripping, through the length cap on excerpts, to titles, which fall back from a given
 * title to the body and then to the creation time. Expected values are exact, so a change in
 * whitespace or marker handling shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/unicode.h"
#include "note_cards/plain_text.h"

namespace tolvex::note_cards {
namespace {

TEST(NoteCardPlainTextTest, StripsMarkdown) {
  // Some rows fix edge results: seven hashes lose six and keep one, a dash behind four spaces
  // stays while one behind two goes, and a link target ends at its first closing parenthesis, so
  // "[a](b(x))" leaves "a)".
  struct Case {
    std::string markdown;
    std::string plain;
  } cases[] = {
      {"![diagram](a.png) see [the docs](b.md)", "diagram see the docs"},
      {"[![logo](l.png)](home.md)", "logo"},
      {"[](x.md)", "[](x.md)"},
      {"[a](b(x))", "a)"},
      {"## Plan", "Plan"},
      {"#tag", "tag"},
      {"#######", "#"},
      {"  - item", "item"},
      {"    - item", "- item"},
      {"2024. A year", "A year"},
      {"-5 degrees", "5 degrees"},
      {"> quoted", "quoted"},
      {"**bold** and _it_ ~~gone~~", "bold and it gone"},
      {"a `word` here", "a word here"},
      {"snake_case", "snake case"},
      {"a*b", "a b"},
      {"```text\nhello\n```", "text hello"},
      {" * _ ~ ` \n ** ", ""},
      {"# Meeting notes\n\n- first point", "Meeting notes first point"},
      // Unicode white space and digits, as the patterns are Unicode-aware.
      {"a\u00A0\u0085\u3000b", "a b"},
      {"a \t\v\f\r\n b", "a b"},
      {"line\n\u0663. three", "line three"},
      {"\u3000\u3000- item", "item"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_markdown_to_plain_text(c.markdown), c.plain) << c.markdown;
}

TEST(NoteCardPlainTextTest, ExcerptCountsCharacters) {
  // This is 180 characters but 183 UTF-8 bytes, so a limit counted in bytes would cut it.
  std::string exact = std::string(179, 'a') + "\U0001F600";
  EXPECT_EQ(build_plain_text_excerpt(exact), exact);
  std::string longer = exact + "b";
  EXPECT_EQ(build_plain_text_excerpt(longer), exact);
  EXPECT_EQ(unicode::scalar_count(build_plain_text_excerpt(std::string(400, 'z'))), 180u);
  EXPECT_EQ(build_plain_text_excerpt("** __ ~~"), "");
}

TEST(NoteCardPlainTextTest, Titles) {
  const std::int64_t at = 1741356300123;  // 2025-03-07 14:05:00.123 UTC
  EXPECT_EQ(resolve_note_title(std::string(" My note "), "body", at), "My note");
  EXPECT_EQ(unicode::scalar_count(resolve_note_title(std::string(150, 'x'), "", at)), 100u);
  EXPECT_EQ(resolve_note_title(std::string("   "), "# Hello\n\nworld", at), "Hello world");
  EXPECT_EQ(resolve_note_title(std::nullopt, "# Meeting notes\n\n- first point", at), "Meeting notes first point");
  // With no title and a blank body, the title is the UTC time cut to the minute.
  EXPECT_EQ(resolve_note_title(std::nullopt, "  ", at), "2025-03-07 14:05");
  EXPECT_EQ(resolve_note_title(std::string(""), "", 0), "1970-01-01 00:00");
}

}  // namespace
}  // namespace tolvex::note_cards
