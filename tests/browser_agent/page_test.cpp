#include <gtest/gtest.h>

#include "browser_agent/page.h"

namespace tolvex::browser_agent {
namespace {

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
    BrowserPrivacyReport privacy;
    EXPECT_EQ(sanitize_browser_string(c.in, c.limit, privacy), c.out);
    EXPECT_EQ(privacy.redacted_kinds, c.kinds);
    EXPECT_EQ(privacy.redaction_applied, !c.kinds.empty());
  }
}

}  // namespace
}  // namespace tolvex::browser_agent
