/*
 * Checks the two functions that clean page data before it is passed on, one for free text and one
 * for addresses. Both take an input and a length limit, return the cleaned string and write what
 * they redacted into a privacy report. Each test runs a table of inputs and compares the string
 * and the report, so a change in a redaction rule shows up as a single named row.
 */
#include <gtest/gtest.h>

#include "browser_agent/page.h"

namespace tolvex::browser_agent {
namespace {

// Null input and input of whitespace only both give no value. The limit counts characters and not
// bytes: with a limit of 2, three two-byte letters are cut to two letters, which are four bytes. A
// kind can be reported although the text comes back whole, as for `mail@host and a dot.`, so the
// kinds have a column of their own.
TEST(BrowserSanitizerTest, CollapsesRedactsAndCutsPageText) {
  struct Case {
    std::optional<std::string> in;
    std::size_t limit;
    std::optional<std::string> out;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {std::nullopt, 10, std::nullopt, {}},
      {" \n\t ", 10, std::nullopt, {}},
      {"  Hello   big\nworld ", 100, "Hello big world", {}},
      {"Contact me at a@b.example soon", 100, "Contact me at [redacted-email] soon", {"email"}},
      {"mail@host and a dot.", 100, "mail@host and a dot.", {"email"}},
      {"authorization: Bearer abc123", 100, "authorization:[redacted] Bearer [redacted-sensitive]", {"secret_like"}},
      {"Authorization: xyz", 100, "Authorization:[redacted] xyz", {"secret_like"}},
      {"bearer", 100, "bearer", {}},
      {"Authorization:abc Bearer", 100, "Authorization:[redacted] Bearer", {"secret_like"}},
      {"api_key=sk-1 Password:hunter2 color=red", 100, "api_key=[redacted] Password:[redacted] color=red",
       {"secret_like"}},
      {"https://a.test/cb?state=x&access_token=abc#id_token=t&x=1", 200,
       "https://a.test/cb?state=x&access_token=[redacted]#id_token=[redacted]&x=1", {"secret_like"}},
      {"https://a.test/p?q=1", 200, "https://a.test/p?q=1", {}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9 abc", 2, "\xC3\xA9\xC3\xA9", {}},
      {"token=1 x@y.z", 100, "token=[redacted] [redacted-email]", {"secret_like", "email"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value_or("<none>"));
    // The call writes into the report it is given, so each row needs a new one or the kinds of
    // earlier rows would show up here.
    BrowserPrivacyReport privacy;
    EXPECT_EQ(sanitize_browser_string(c.in, c.limit, privacy), c.out);
    EXPECT_EQ(privacy.redacted_kinds, c.kinds);
    // The flag must agree with the list: set when at least one kind was found, clear otherwise.
    EXPECT_EQ(privacy.redaction_applied, !c.kinds.empty());
  }
}

// A page address keeps what tells the pages apart; only values in its query
// and fragment (and user credentials) are redacted.
TEST(BrowserSanitizerTest, RedactsOnlyTheValuesOfAnAddress) {
  // Input and output are plain strings here, so an empty address gives an empty string and not a
  // missing value.
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {"https://example.org/@alice/post", 2048, "https://example.org/@alice/post", {}},
      {"https://example.org/u/a.b@c.d/x.html", 2048, "https://example.org/u/a.b@c.d/x.html", {}},
      {"https://example.org/s?q=rust&to=bob@mail.example#top", 2048,
       "https://example.org/s?q=rust&to=[redacted-email]#top", {"email"}},
      {"https://example.org/s?who=bob%40mail.example", 2048, "https://example.org/s?who=[redacted-email]", {"email"}},
      {"https://example.org/cb#access_token=abc&state=x", 2048, "https://example.org/cb#access_token=[redacted]&state=x",
       {"secret_like"}},
      {"https://example.org/?bob@mail.example", 2048, "https://example.org/?[redacted-email]", {"email"}},
      {"https://user:pw@example.org/a?x=1", 2048, "https://[redacted]@example.org/a?x=1", {"secret_like"}},
      {"https://example.org/p@x.y?token=1&mail=a@b.c", 2048,
       "https://example.org/p@x.y?token=[redacted]&mail=[redacted-email]", {"secret_like", "email"}},
      {"/@alice/post?q=1", 2048, "/@alice/post?q=1", {}},
      {"https://example.org/abcdef", 22, "https://example.org/ab", {}},
      {"", 2048, "", {}},
      {"not a url a@b.c", 2048, "not a url [redacted-email]", {"email"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    BrowserPrivacyReport privacy;
    EXPECT_EQ(sanitize_browser_url(c.in, c.limit, privacy), c.out);
    EXPECT_EQ(privacy.redacted_kinds, c.kinds);
  }
}

}  // namespace
}  // namespace tolvex::browser_agent
