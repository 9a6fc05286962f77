/*
 * Checks the decision on whether a page address may be opened, and the two helpers that take the
 * host and the origin out of an address. A table runs each address, with or without a workspace,
 * through the policy and compares the verdict with the expected reason. A second test compares the
 * written form of a verdict as exact text, so its key names, key order and nulls are fixed as
 * well. Everything goes in as arguments, and no row relies on another having run before it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser_agent/url_policy.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::browser_agent {
namespace {

// The workspace can be absent, blank or named, and the first two are expected to act alike.
// workspace_local is set only on rows where a loopback address passes thanks to the workspace; an
// ordinary public address leaves it false even when a workspace is given.
struct Row {
  const char* url;
  std::optional<std::string> workspace;
  const char* reason;  // nullptr: allowed
  bool workspace_local = false;
};

TEST(BrowserUrlPolicyTest, DecidesEveryUrlByItsSchemeHostAndWorkspace) {
  const std::optional<std::string> none;
  const std::optional<std::string> ws = "ws-1";
  const Row rows[] = {
      {"   ", none, "empty_url"},
      {"\t\n", ws, "empty_url"},
      {"example.com", none, "missing_scheme"},
      {"mailto:a@example.com", none, "missing_scheme"},
      {"ftp://example.com/", none, "blocked_scheme"},
      {"file:///etc/passwd", ws, "blocked_scheme"},
      {"  HTTPS://Example.COM/Path  ", none, nullptr},
      {"https:///path", none, "missing_host"},
      {"https://@/", none, "missing_host"},
      {"https://[]/", none, "missing_host"},
      {"http://localhost:3000/", none, "blocked_local_host"},
      {"http://localhost:3000/", std::string(""), "blocked_local_host"},
      {"http://localhost:3000/", std::string("   "), "blocked_local_host"},
      {"http://localhost:3000/", ws, nullptr, true},
      {"http://[::1]:8080/", ws, nullptr, true},
      {"http://127.0.0.2/", ws, nullptr, true},
      {"http://0.0.0.0/", ws, "blocked_local_host"},
      {"http://10.0.0.1/", ws, "blocked_local_host"},
      {"http://192.168.1.1/", ws, "blocked_local_host"},
      {"http://172.16.0.1/", ws, "blocked_local_host"},
      {"http://172.31.255.255/", none, "blocked_local_host"},
      {"http://172.15.0.1/", none, nullptr},
      {"http://172.32.0.1/", none, nullptr},
      {"http://LocalHost./", none, "blocked_local_host"},
      {"http://user:pw@127.0.0.1/", none, "blocked_local_host"},
      {"https://10.example.com/", none, "blocked_local_host"},
      {"https://example.com/", ws, nullptr},
      // What the loader makes of the text: tab and newlines vanish, and a
      // backslash ends the authority.
      {"http://127.0.0.1\\@example.com/", none, "blocked_local_host"},
      {"http://loc\talhost/", none, "blocked_local_host"},
      {"http://1\n27.0.0.1/", none, "blocked_local_host"},
      // Numeric, encoded and full-width forms of loopback keep the allowance.
      {"http://2130706433/", none, "blocked_local_host"},
      {"http://2130706433/", ws, nullptr, true},
      {"http://0x7f.1/", none, "blocked_local_host"},
      {"http://127.1/", ws, nullptr, true},
      {"http://%31%32%37.0.0.1/", none, "blocked_local_host"},
      {"http://\xEF\xBC\x90x7f.1/", none, "blocked_local_host"},
      {"http://[::ffff:127.0.0.1]/", ws, nullptr, true},
      {"http://[::ffff:7f00:1]/", none, "blocked_local_host"},
      // Ranges no page may reach, in any written form.
      {"http://0.1.2.3/", ws, "blocked_local_host"},
      {"http://100.64.0.1/", ws, "blocked_local_host"},
      {"http://100.127.255.255/", ws, "blocked_local_host"},
      {"http://169.254.169.254/", ws, "blocked_local_host"},
      {"http://2852039166/", ws, "blocked_local_host"},
      {"http://0xa9.0xfe.0xa9.0xfe/", ws, "blocked_local_host"},
      {"http://012.0.0.1/", ws, "blocked_local_host"},
      {"http://[::]/", ws, "blocked_local_host"},
      {"http://[fc00::1]/", ws, "blocked_local_host"},
      {"http://[fdff::1]/", ws, "blocked_local_host"},
      {"http://[fe80::1]/", ws, "blocked_local_host"},
      {"http://[::ffff:10.0.0.1]/", ws, "blocked_local_host"},
      {"http://[::ffff:a9fe:a9fe]/", ws, "blocked_local_host"},
      // Public addresses and names that only look numeric pass.
      {"http://100.128.0.1/", none, nullptr},
      {"http://8.8.8.8/", none, nullptr},
      {"http://[2001:db8::1]/", none, nullptr},
      {"http://1.2.3.4.5/", none, nullptr},
      {"http://127x.example/", none, nullptr},
  };
  for (const auto& row : rows) {
    // Adds the row's URL to every failure below, since the checks themselves do not say which row
    // they belong to.
    SCOPED_TRACE(row.url);
    auto verdict = validate_browser_url_for_workspace(row.url, row.workspace);
    // The raw URL comes back exactly as given, outer spaces included, whether or not it was
    // allowed.
    EXPECT_EQ(verdict.raw_url, row.url);
    if (row.reason) {
      EXPECT_FALSE(verdict.allowed);
      EXPECT_EQ(verdict.blocked_reason, row.reason);
      EXPECT_FALSE(verdict.normalized_url);
      // Must be fatal, because the next lines dereference the diagnostic. It ends the whole test,
      // so the rows after a failing one are not run.
      ASSERT_TRUE(verdict.diagnostic);
      EXPECT_EQ(verdict.diagnostic->diagnostic_id, "browser-url-blocked");
      EXPECT_EQ(verdict.diagnostic->kind, "security_warning");
      EXPECT_EQ(verdict.diagnostic->severity, "warning");
      EXPECT_FALSE(verdict.workspace_local_allowed);
    } else {
      // On failure this prints the reason the policy gave, which tells at once which rule caught
      // the URL.
      EXPECT_TRUE(verdict.allowed) << verdict.blocked_reason.value_or("");
      EXPECT_FALSE(verdict.blocked_reason);
      EXPECT_FALSE(verdict.diagnostic);
      EXPECT_EQ(verdict.workspace_local_allowed, row.workspace_local);
    }
  }
}

TEST(BrowserUrlPolicyTest, AnswersTrimmedUrlsInTheirCaseAndWritesEveryKey) {
  auto allowed = validate_browser_url_for_workspace("  HTTPS://Example.COM/A  ", std::nullopt);
  // Normalizing only trims here: the scheme and the host keep their upper case, though the scheme
  // is still recognized as https.
  EXPECT_EQ(allowed.normalized_url, "HTTPS://Example.COM/A");
  EXPECT_EQ(allowed.raw_url, "  HTTPS://Example.COM/A  ");
  // All six keys are written, with null for the ones that have no value, so a reader can rely on
  // each key being there.
  EXPECT_EQ(types::to_answer_form(allowed),
            R"({"rawUrl":"  HTTPS://Example.COM/A  ","normalizedUrl":"HTTPS://Example.COM/A","allowed":true,)"
            R"("blockedReason":null,"diagnostic":null,"workspaceLocalAllowed":false})");
  // A refusal turns this round: the normalized URL becomes null, and the reason and the diagnostic
  // are filled in.
  EXPECT_EQ(types::to_answer_form(validate_browser_url_for_workspace("ftp://x", std::nullopt)),
            R"({"rawUrl":"ftp://x","normalizedUrl":null,"allowed":false,"blockedReason":"blocked_scheme",)"
            R"("diagnostic":{"diagnosticId":"browser-url-blocked","kind":"security_warning","severity":"warning",)"
            R"("message":"Browser Agent MVP only allows http:// and https:// pages.","source":"browser_agent",)"
            R"("redacted":true},"workspaceLocalAllowed":false})");
}

TEST(BrowserUrlPolicyTest, HostAndOriginOfAUrl) {
  struct Case {
    const char* url;
    std::optional<std::string> host, origin;
  };
  // A backslash ends the authority just as a slash does, so "a.test\b/c" has the host a.test.
  // Without a host or without a scheme, both helpers give nothing instead of an empty string.
  const Case cases[] = {
      {"https://User:Pw@127.0.0.1:8080/x?y#z", "127.0.0.1", "https://User:Pw@127.0.0.1:8080"},
      {"HTTP://Example.COM.", "example.com", "HTTP://Example.COM."},
      {"http://[::1]:3000/", "::1", "http://[::1]:3000"},
      {"http://a.test\\b/c", "a.test", "http://a.test"},
      {"https://", std::nullopt, std::nullopt},
      {"no-scheme", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_from_normalized_url(c.url), c.host) << c.url;
    EXPECT_EQ(origin_from_normalized_url(c.url), c.origin) << c.url;
  }
}

}  // namespace
}  // namespace tolvex::browser_agent
