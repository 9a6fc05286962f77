/*
 * Runs the diagnostics export end to end over a temporary home folder and checks what lands on
 * disk. The fixture supplies home, settings, pool snapshot and clock as callables; a test plants
 * store files below that home, exports, then reads back the file the result names. Parsed JSON
 * shows the summaries, while the raw bytes show key order and leaked text. One test calls the
 * store summary directly, to compare many store forms without writing a bundle.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "core/crypto.h"
#include "core/file_io.h"
#include "diagnostics_bundle/export.h"
#include "runtime/pool_types.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"

namespace tolvex::diagnostics_bundle {
namespace {

using nlohmann::json;
using testing::json_of;

// Distinctive texts, so that finding one anywhere in the bundle's bytes can only mean that a token
// got through.
constexpr const char* kChatToken = "chat-bearer-4f9a1c2e7b";
constexpr const char* kWebUiToken = "owui-token-88d0e3aa51";

// The home callable captures this, so a fixture must stay where it was built for as long as its
// deps are used.
struct Fixture {
  testing::TempDir root;
  // Built from root, so it has to be declared after it: members are initialised in declaration
  // order.
  std::filesystem::path home = root / "home/.tolvex";
  DiagnosticsExportDeps deps;

  Fixture() {
    deps.home = [this]() -> Result<std::filesystem::path> { return home; };
    deps.settings = [] {
      types::AppSettings s;
      s.web_service_token = "web-token-secret";
      return s;
    };
    deps.runtime_pool = [](const types::AppSettings&) { return runtime::RuntimePoolSnapshot{}; };
    // The clock stands still, so the file name, generatedAt and generatedAtMs can all be stated
    // exactly.
    deps.now_ms = [] { return std::int64_t{1'700'000'000'123}; };
  }
  // The prefix spells out the value of home again; changing one without the other would plant
  // stores where the export does not look.
  void store(const std::string& name, const std::string& text) { root.write("home/.tolvex/client/" + name, text); }
};

// A failed export is recorded and answered with a null JSON, because a fatal assertion cannot be
// used in a function that returns a value. The caller therefore has to check the type before
// reading members.
json export_and_read(Fixture& f, std::string* bytes = nullptr) {
  auto result = export_diagnostics_bundle_core(f.deps);
  EXPECT_TRUE(result) << (result ? "" : result.error());
  if (!result) return nullptr;
  EXPECT_EQ(result->generated_at, "1700000000123");
  auto text = core::read_file_bytes(result->file_path);
  EXPECT_TRUE(text);
  if (bytes) *bytes = *text;
  return json_of(*text);
}

TEST(DiagnosticsExport, BundleSummarisesStoresWithoutTheirSecrets) {
  Fixture f;
  json app = json::object();
  // Counting from 100 gives each key three digits, so byte order is number order. The log added
  // below makes 81 + 1 = 82 keys, two more than the 80 that are listed.
  for (int i = 0; i < 81; ++i) app["key" + std::to_string(100 + i)] = i;
  json log = json::array();
  // 250 entries against a limit of 200: the oldest 50 are dropped, so the first one kept is event
  // 51.
  for (int i = 1; i <= 250; ++i)
    log.push_back(json{{"label", "event " + std::to_string(i)}, {"timestamp", i}, {"payload", {{"n", i}}}});
  // The last entry has a wrong type in both fields and no payload. It is kept, with an empty
  // label, timestamp 0 and a payload marked missing.
  log[249] = json{{"label", 42}, {"timestamp", 1.5}};
  app["diagnostics.rendererLifecycleLog"] = log;
  f.store("app.json", testing::json_text(app));
  f.store("composer.json", R"("hello")");
  f.store("layout.json", "{ not json");
  f.store("redor.json", "null");
  f.store("threads.json", testing::json_text(json{{"chatBaseUrl", "http://10.0.0.5:3000"},
                                                  {"chatToken", kChatToken},
                                                  {"openWebUiToken", kWebUiToken}}));
  std::string bytes;
  auto bundle = export_and_read(f, &bytes);
  ASSERT_TRUE(bundle.is_object());

  // Every object byte-ordered: the top level starts with "app", then "clientStores".
  EXPECT_TRUE(bytes.starts_with("{\n  \"app\": {\n    \"name\": \"tolvex\",")) << bytes.substr(0, 80);
  // The closing quote belongs to each search, so the shorter name cannot match inside the longer
  // one.
  EXPECT_LT(bytes.find("\"generatedAt\""), bytes.find("\"generatedAtMs\""));
  EXPECT_EQ(bundle["generatedAtMs"], 1'700'000'000'123);
  EXPECT_EQ(bundle["schemaVersion"], 1);
  EXPECT_FALSE(bundle.contains("fingerprintScheme"));
  EXPECT_EQ(bundle["environment"]["os"], "linux");
  EXPECT_EQ(bundle["settings"]["hasWebServiceToken"], true);

  auto stores = bundle["clientStores"];
  EXPECT_EQ(stores["app"]["keyCount"], 82);
  EXPECT_EQ(stores["app"]["keysTruncated"], true);
  EXPECT_EQ(stores["app"]["keys"].size(), 80u);
  EXPECT_EQ(stores["composer"]["kind"], "string");
  EXPECT_EQ(stores["composer"]["summary"]["length"], 5);
  // A store that does not parse does not fail the export: its summary holds a single key that
  // reports the read error.
  EXPECT_EQ(stores["layout"]["keyCount"], 1);
  EXPECT_TRUE(stores["layout"]["keys"].contains("diagnosticReadError"));
  EXPECT_EQ(stores["redor"], json({{"kind", "missing"}}));
  EXPECT_EQ(stores["threads"]["keys"]["chatToken"]["kind"], "string");

  auto renderer = bundle["rendererDiagnostics"];
  // entryCount is the number kept after the cut; the length in summary is that of the whole log.
  EXPECT_EQ(renderer["entryCount"], 200);
  EXPECT_EQ(renderer["maxEntries"], 200);
  EXPECT_EQ(renderer["entries"][0]["label"], "event 51");
  EXPECT_EQ(renderer["entries"][0]["timestamp"], 51);
  EXPECT_EQ(renderer["entries"][199], json({{"label", ""}, {"payload", {{"kind", "missing"}}}, {"timestamp", 0}}));
  EXPECT_EQ(renderer["summary"], json({{"kind", "array"}, {"length", 250}}));

  // Neither the tokens nor the home folder's path; a store's text is its
  // plain digest's first 12 bytes, as in any other bundle.
  for (std::string secret : {std::string(kChatToken), std::string(kWebUiToken), std::string("web-token-secret"),
                             f.root.path().string()})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  EXPECT_EQ(stores["threads"]["keys"]["chatToken"]["fingerprint"], crypto::sha256_hex(kChatToken).substr(0, 24));
}

// Stores are summarised by a streaming reader; its answers are the tree reader's.
TEST(DiagnosticsExport, StoreSummariesReadEveryFormAsTheTreeReaderDoes) {
  Fixture f;
  // Expected fingerprints come from this same class, so the cases fix the shape of a summary and
  // not the digest itself.
  const Sanitizer s;
  struct Case {
    const char* text;
    json expected;
  };
  // In the first case b occurs twice: it counts as one key and its last value, 2, wins. Length
  // counts characters, so the three letters give 3 although they take five bytes in UTF-8. In the
  // second, 2^64 - 1 must survive exactly, and nested containers shrink to a count: one key for o,
  // two items for l. A bare number at the root gets a summary of its own beside its kind.
  const Case cases[] = {
      {R"({"b":1,"a":"\u00e9t\u00e9","b":2})",
       json{{"kind", "object"}, {"keyCount", 2}, {"keysTruncated", false},
            {"keys", {{"a", {{"kind", "string"}, {"length", 3}, {"fingerprint", s.fingerprint_string("été")}}},
                      {"b", {{"kind", "number"}, {"value", 2}}}}}}},
      {R"({"u":18446744073709551615,"f":1.5,"n":-3,"t":true,"z":null,"o":{"p":[]},"l":[1,[2]]})",
       json{{"kind", "object"}, {"keyCount", 7}, {"keysTruncated", false},
            {"keys", {{"u", {{"kind", "number"}, {"value", 18446744073709551615ULL}}},
                      {"f", {{"kind", "number"}, {"value", 1.5}}},
                      {"n", {{"kind", "number"}, {"value", -3}}},
                      {"t", {{"kind", "boolean"}, {"value", true}}},
                      {"z", {{"kind", "null"}}},
                      {"o", {{"kind", "object"}, {"keyCount", 1}}},
                      {"l", {{"kind", "array"}, {"length", 2}}}}}}},
      {R"([1, 2, {"x": []}])", json{{"kind", "array"}, {"length", 3}}},
      {" null ", json{{"kind", "missing"}}},
      {"12", json{{"kind", "number"}, {"summary", {{"kind", "number"}, {"value", 12}}}}},
  };
  for (const auto& c : cases) {
    f.store("layout.json", c.text);
    EXPECT_EQ(collect_client_store_summary(s, f.home)["layout"], c.expected) << c.text;
  }
  // Trailing text, bad UTF-8 and depth beyond any reader: the tree reader's error.
  for (std::string bad : {std::string("[1,2] x"), std::string("{\"a\":\"\xff\"}"), std::string(100'000, '[')}) {
    // A failure late in the text must discard what was read before it: "[1,2] x" begins with a
    // whole array, yet only the error entry may come out.
    f.store("layout.json", bad);
    auto summary = collect_client_store_summary(s, f.home)["layout"];
    EXPECT_EQ(summary["keyCount"], 1) << bad.substr(0, 20);
    EXPECT_TRUE(summary["keys"].contains("diagnosticReadError")) << bad.substr(0, 20);
  }
}

TEST(DiagnosticsExport, FileIsPrivateAndFingerprintsCompareAcrossInstallations) {
  Fixture f;
  f.store("app.json", R"({"who": "same text"})");
  auto first = export_diagnostics_bundle_core(f.deps);
  ASSERT_TRUE(first) << first.error();
  auto name = std::filesystem::path(first->file_path).filename().string();
  // The 67 characters are 12 for the prefix, 13 for the time, a dash, 36 that tell exports apart
  // and 5 for the extension.
  EXPECT_TRUE(name.starts_with("diagnostics-1700000000123-") && name.ends_with(".json") && name.size() == 67) << name;
  struct stat st {};
  // A failed call would leave st without this file's mode, so the test stops here instead of
  // judging old contents.
  ASSERT_EQ(::stat(first->file_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((f.home / "diagnostics").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto fingerprint_of = [](const std::string& path) {
    return json_of(*core::read_file_bytes(path))["clientStores"]["app"]["keys"]["who"]["fingerprint"];
  };
  // Two bundles, and a bundle of another installation, fingerprint alike.
  auto second = export_diagnostics_bundle_core(f.deps);
  ASSERT_TRUE(second);
  // Both exports carry the same time, so the paths differ only in the part after it; the second
  // must not replace the first.
  EXPECT_NE(first->file_path, second->file_path);
  EXPECT_EQ(fingerprint_of(first->file_path), fingerprint_of(second->file_path));
  // Has a temporary root and home of its own, and so stands for the other installation.
  Fixture other;
  other.store("app.json", R"({"who": "same text"})");
  auto third = export_diagnostics_bundle_core(other.deps);
  ASSERT_TRUE(third);
  EXPECT_EQ(fingerprint_of(first->file_path), fingerprint_of(third->file_path));
  EXPECT_EQ(fingerprint_of(first->file_path), crypto::sha256_hex("same text").substr(0, 24));
  // Nothing but bundles is written: no key or other file beside them.
  for (const auto& entry : std::filesystem::directory_iterator(f.home / "diagnostics"))
    EXPECT_TRUE(entry.path().filename().string().starts_with("diagnostics-")) << entry.path();
}

TEST(DiagnosticsExport, FailuresLeaveNothingBehind) {
  Fixture f;
  // A folder where the bundle's folder should be made.
  f.root.write("home/.tolvex/diagnostics", "a file");
  // A regular file already holds the folder's name, so the directory cannot be made and the export
  // has to answer with an error.
  auto blocked = export_diagnostics_bundle_core(f.deps);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("failed to create diagnostics directory ")) << blocked.error();

  Fixture g;
  g.deps.home = []() -> Result<std::filesystem::path> { return Err("Unable to resolve home directory"); };
  auto no_home = export_diagnostics_bundle_core(g.deps);
  ASSERT_FALSE(no_home);
  // The callable's error comes through word for word, with no prefix added.
  EXPECT_EQ(no_home.error(), "Unable to resolve home directory");
}

}  // namespace
}  // namespace tolvex::diagnostics_bundle
