#include "app_context/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/crypto.h"
#include "core/log.h"
#include "support/temp_dir.h"

namespace tolvex::app_context {
namespace {

std::vector<std::uint8_t> compress(std::string_view data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table built in the test, so streams can be damaged on purpose.
struct Fixture {
  std::vector<std::uint8_t> index = compress("<!doctype html><html><script src=\"/app.js\"></script></html>");
  std::vector<std::uint8_t> docs = compress("<html>docs</html>");
  std::vector<std::uint8_t> script = compress(std::string(20000, 'x') + "console.log(1)");
  std::vector<std::uint8_t> damaged;
  std::vector<EmbeddedAsset> files;
  std::vector<CspHash> hashes = {{CspHash::Kind::Script, "'sha256-Z='"}};
  std::vector<CspHash> inline_hashes = {{CspHash::Kind::Script, "'sha256-I='"}};
  std::vector<DocumentHashes> documents;

  Fixture() {
    damaged = script;
    damaged.resize(damaged.size() / 2);
    files = {{"/app.js", script}, {"/broken.js", damaged}, {"/docs/index.html", docs}, {"/index.html", index}};
    documents = {{"/index.html", inline_hashes}};
  }
  EmbeddedAssetTable table() const { return EmbeddedAssetTable({files, hashes, documents}); }
};

TEST(AssetTableTest, ReadDecompressesWithOrWithoutLeadingSlash) {
  Fixture f;
  auto t = f.table();
  auto js = t.read("/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->size(), 20014u);
  EXPECT_EQ(t.read("app.js"), js);
  EXPECT_FALSE(t.read("/missing.js"));
  EXPECT_FALSE(t.read("/broken.js"));  // a damaged stream reads as nothing
}

TEST(AssetTableTest, BrotliRejectsDamagedAndTrailingData) {
  auto good = compress("hello");
  EXPECT_EQ(brotli_decompress(good), "hello");
  auto trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing));
  EXPECT_FALSE(brotli_decompress({}));
  std::vector<std::uint8_t> garbage(64, 0xff);
  EXPECT_FALSE(brotli_decompress(garbage));
}

TEST(AssetTableTest, HashesAreTheScriptListThenTheDocumentsOwn) {
  Fixture f;
  auto t = f.table();
  auto index = t.hashes("/index.html");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].value, "'sha256-Z='");
  EXPECT_EQ(index[1].value, "'sha256-I='");
  EXPECT_EQ(t.hashes("/other.html").size(), 1u);
}

TEST(AssetServingTest, FallbacksEndAtTheEntryDocumentAndAreLogged) {
  Fixture f;
  auto t = f.table();
  log::CaptureLog log;
  auto nonce = [] { return std::string("42"); };
  struct Case {
    std::string_view path, key;
  };
  const Case cases[] = {
      {"/", "/index.html"},          {"", "/index.html"},
      {"/app.js", "/app.js"},        {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"}, {"/no/such/page", "/index.html"},
      {"/broken.js", "/index.html"},  {"/%61pp.js", "/app.js"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(t, c.path, kContentSecurityPolicy, nonce);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
  EXPECT_TRUE(log.contains("Asset `no/such/page` not found; fallback to no/such/page.html"));
  EXPECT_TRUE(log.contains("Asset `no/such/page` not found; fallback to no/such/page/index.html"));
  EXPECT_TRUE(log.contains("Asset `no/such/page` not found; fallback to index.html"));
}

TEST(AssetServingTest, HtmlCarriesThePolicyScriptsDoNot) {
  Fixture f;
  auto t = f.table();
  auto html = serve_asset(t, "/index.html");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->mime_type, "text/html");
  ASSERT_TRUE(html->csp_header);
  EXPECT_NE(html->csp_header->find("'wasm-unsafe-eval' 'sha256-Z=' 'sha256-I='"), std::string::npos);
  auto js = serve_asset(t, "/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->mime_type, "text/javascript");
  EXPECT_FALSE(js->csp_header);
}

TEST(AssetServingTest, MimeTypesFromPathThenBytes) {
  EXPECT_EQ(mime_type_for("/a/b.CSS", ""), "text/css");
  EXPECT_EQ(mime_type_for("/font.woff2", ""), "font/woff2");
  EXPECT_EQ(mime_type_for("/x", "\x89PNG\r\n\x1a\n...."), "image/png");
  EXPECT_EQ(mime_type_for("/x", std::string("\0\1\2\xff", 4)), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/dir.v2/file", "plain words"), "text/plain");
}

// The table built into the program from the front end's build output.
TEST(EmbeddedAssetsTest, MirrorsTheFrontEndFolder) {
  const auto& t = EmbeddedAssetTable::embedded();
  std::filesystem::path root = std::filesystem::path(TOLVEX_BINARY_DIR) / "frontend-dist";
  std::size_t files = 0, scripts = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string key = (std::filesystem::path("/") / std::filesystem::relative(entry.path(), root)).generic_string();
    auto content = testing::read_file(entry.path());
    EXPECT_EQ(t.read(key), content) << key;
    if (key.ends_with(".js") || key.ends_with(".mjs")) {
      ++scripts;
      std::string source = "'sha256-" + crypto::base64_encode(crypto::sha256(content)) + "'";
      auto hashes = t.hashes("/index.html");
      EXPECT_TRUE(std::any_of(hashes.begin(), hashes.end(), [&](const CspHash& h) { return h.value == source; }))
          << key;
    }
  }
  EXPECT_EQ(t.entries().size(), files);
  EXPECT_EQ(t.hashes("/index.html").size(), scripts);
  EXPECT_EQ(t.read("index.html"), t.read("/index.html"));
  EXPECT_TRUE(std::is_sorted(t.entries().begin(), t.entries().end(),
                             [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.key < b.key; }));
}

}  // namespace
}  // namespace tolvex::app_context
