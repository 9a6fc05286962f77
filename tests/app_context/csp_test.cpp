#include "app_context/csp.h"

#include <gtest/gtest.h>

namespace tolvex::app_context {
namespace {

TEST(CspTest, PolicyTextIsExact) {
  EXPECT_EQ(kContentSecurityPolicy.size(), 325u);
  EXPECT_TRUE(kContentSecurityPolicy.starts_with("default-src 'self'; connect-src 'self' ipc: asset: "));
  EXPECT_TRUE(kContentSecurityPolicy.ends_with("worker-src 'self' blob:"));
}

TEST(CspTest, DocumentWithoutPlaceholdersGetsOnlyTheHashes) {
  const CspHash hashes[] = {{CspHash::Kind::Script, "'sha256-AAA='"}, {CspHash::Kind::Script, "'sha256-BBB='"}};
  auto doc = prepare_document("<html><script src=/a.js></script></html>", kContentSecurityPolicy, hashes);
  EXPECT_EQ(doc.html, "<html><script src=/a.js></script></html>");
  EXPECT_NE(doc.csp_header.find("script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB=';"),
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
