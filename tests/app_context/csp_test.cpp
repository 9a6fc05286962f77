#include "app_context/csp.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolvex::app_context {
namespace {

// The window's page: its own files and the asset protocol, no eval, no
// outside service, no plugin, no other base, no form sent anywhere.
TEST(CspTest, PolicyAllowsOnlyWhatThePageUses) {
  std::map<std::string, std::string> directives;
  std::string_view rest = kContentSecurityPolicy;
  while (!rest.empty()) {
    auto semicolon = rest.find(';');
    std::string part(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    auto begin = part.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    part = part.substr(begin);
    auto space = part.find(' ');
    EXPECT_TRUE(directives.emplace(part.substr(0, space), space == std::string::npos ? "" : part.substr(space + 1)).second)
        << part;
  }
  EXPECT_EQ(directives["object-src"], "'none'");
  EXPECT_EQ(directives["base-uri"], "'none'");
  EXPECT_EQ(directives["form-action"], "'none'");
  EXPECT_EQ(directives["script-src"], "'self' 'wasm-unsafe-eval'");
  EXPECT_EQ(directives["connect-src"], "'self' asset:");
  EXPECT_EQ(directives["img-src"], "'self' asset: data: blob:");
  for (std::string_view broad : {"'unsafe-eval'", "https:", "wss:", "127.0.0.1:*", "http:", " *"})
    EXPECT_EQ(kContentSecurityPolicy.find(broad), std::string_view::npos) << broad;
}

TEST(CspTest, DocumentWithoutPlaceholdersGetsOnlyTheHashes) {
  const CspHash hashes[] = {{CspHash::Kind::Script, "'sha256-AAA='"}, {CspHash::Kind::Script, "'sha256-BBB='"}};
  auto doc = prepare_document("<html><script src=/a.js></script></html>", kContentSecurityPolicy, hashes);
  EXPECT_EQ(doc.html, "<html><script src=/a.js></script></html>");
  EXPECT_NE(doc.csp_header.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB=';"),
            std::string::npos);
  EXPECT_EQ(doc.csp_header.find("'nonce-"), std::string::npos);
  EXPECT_NE(doc.csp_header.find("style-src 'self' 'unsafe-inline';"), std::string::npos);  // untouched
}

TEST(CspTest, NoncePlaceholdersAreFilledAndAddedToTheirDirective) {
  int n = 0;
  auto nonce = [&] { return std::to_string(++n); };
  std::string html = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) +
                     "\"></script><style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"></style>";
  auto doc = prepare_document(html, "default-src 'self'; script-src 'self'; style-src 'self'", {}, nonce);
  EXPECT_EQ(doc.html, "<script nonce=\"1\"></script><style nonce=\"2\"></style>");
  EXPECT_EQ(doc.csp_header, "default-src 'self'; script-src 'self' 'nonce-1'; style-src 'self' 'nonce-2'");
}

TEST(CspTest, MissingDirectiveIsAppended) {
  const std::string sources[] = {"'sha256-X='"};
  EXPECT_EQ(add_csp_sources("default-src 'self'", "script-src", sources), "default-src 'self'; script-src 'sha256-X='");
  EXPECT_EQ(add_csp_sources("default-src 'self'", "script-src", {}), "default-src 'self'");
}

TEST(CspTest, RandomNoncesDiffer) { EXPECT_NE(random_nonce(), random_nonce()); }

}  // namespace
}  // namespace tolvex::app_context
