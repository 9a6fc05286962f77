/*
 * Checks the provider store against a real config.json under a temporary home. Most tests seed the
 * file with put, go through read_config or update_config, and then look at the parsed sections or
 * at the text on disk. update_config hands a callback the parsed config to edit in place; a
 * callback that changes nothing still rewrites the file, which shows what a round trip keeps and
 * drops. The listing and creation-time tests work on JSON values directly and leave the file
 * alone.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <limits>
#include <thread>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/provider_store.h"

namespace tolvex::vendors::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ProviderStoreTest : ::testing::Test {
  testing::TempHome home;
  // Built from home, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path store = home.home() / ".tolvex" / "config.json";
  void put(std::string_view text) { testing::write_file(store, text); }
};

TEST_F(ProviderStoreTest, MissingOrBlankFileReadsAsDefaultsAndFirstWriteHasEverySection) {
  auto config = read_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_TRUE(config->claude.providers.empty());
  EXPECT_TRUE(config->gemini.enabled);
  EXPECT_EQ(config->gemini.auth_mode, "login_google");

  // A file with only whitespace counts as missing, not as a parse error.
  put(" \n\t ");
  ASSERT_TRUE(read_config());

  ASSERT_TRUE(update_config([](TovarineConfig&) -> Status { return {}; }));
  // The whole text is compared, which pins the key order, the two-space indent, the explicit nulls
  // and the lack of a final newline.
  EXPECT_EQ(testing::read_file(store),
            "{\n  \"version\": null,\n  \"claude\": {\n    \"providers\": {},\n    \"current\": null\n  },\n"
            "  \"codex\": {\n    \"providers\": {},\n    \"current\": null\n  },\n"
            "  \"gemini\": {\n    \"enabled\": true,\n    \"env\": {},\n    \"auth_mode\": \"login_google\"\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode; what is left must give access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProviderStoreTest, BadFilesAreRefusedAndLeftAlone) {
  // Structure is strict: a wrong type for the document, a section, an env value or the current id,
  // a repeated key, and text after the closing brace each fail the whole read.
  const char* cases[] = {"[]", "null", "{", "{\"claude\": 5}", "{\"claude\": {}, \"claude\": {}}",
                         "{\"gemini\": {\"env\": {\"A\": 1}}}", "{\"codex\": {\"current\": 3}}", "{} x"};
  for (const char* text : cases) {
    put(text);
    auto config = read_config();
    ASSERT_FALSE(config) << text;
    EXPECT_TRUE(config.error().starts_with("Failed to parse config: ")) << config.error();
    EXPECT_FALSE(update_config([](TovarineConfig&) -> Status { return {}; })) << text;
    // A refused update must not write, or a typo in the file would cost the user their settings.
    EXPECT_EQ(testing::read_file(store), text);
  }
}

TEST_F(ProviderStoreTest, KeepsOtherTopLevelKeysAndVersionButDropsUnknownSectionKeys) {
  put(R"({"theme": {"dark": [1, 2]}, "version": 3, "claude": {"extra": 1, "current": "p9",
          "providers": {"a": {"name": "A"}}}, "gemini": {"auth_mode": null}})");
  ASSERT_TRUE(update_config([](TovarineConfig&) -> Status { return {}; }));
  // The second pass reads the store's own output, so anything lost only on rereading shows up too.
  ASSERT_TRUE(update_config([](TovarineConfig&) -> Status { return {}; }));
  auto saved = testing::json_of(testing::read_file(store));
  EXPECT_EQ(saved["theme"], testing::json_of(R"({"dark": [1, 2]})"));
  EXPECT_EQ(saved["version"], 3);
  EXPECT_FALSE(saved["claude"].contains("extra"));
  // The "login_google" default belongs to a missing file. A null auth_mode reads as unset, and
  // stays unset when the second pass finds no key at all.
  EXPECT_FALSE(saved["gemini"].contains("auth_mode"));
  // A current id that names no provider marks none active.
  auto config = read_config();
  ASSERT_TRUE(config);
  auto listed = list_claude_providers(config->claude);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].is_active);
}

TEST_F(ProviderStoreTest, StoredValuesReadLeniently) {
  // 18446744073709551615 does not fit a signed 64-bit integer, so f's sortOrder reads as unset
  // instead of wrapping to -1.
  auto big = std::to_string(std::numeric_limits<std::uint64_t>::max());
  put(R"({"claude": {"providers": {
      "x": 5, "__local_settings_json__": {"name": "L"},
      "f": {"id": "other", "name": 7, "createdAt": 1.5, "sortOrder": )" + big + R"(, "settingsConfig": null},
      "n": {"name": "N", "createdAt": -4, "isLocalProvider": "yes"}}},
     "codex": {"providers": {"c": {"name": "C", "customModels": [{"id": "m", "label": "M"}, {"label": "no id"}]},
                             "e": {"name": "E", "customModels": []}}}})");
  auto config = read_config();
  ASSERT_TRUE(config) << config.error();
  auto claude = list_claude_providers(config->claude);
  ASSERT_EQ(claude.size(), 3u);  // the reserved id is never listed
  std::map<std::string, types::ProviderConfig> by_id;
  for (auto& p : claude) by_id[p.id] = p;
  // A provider that is not an object still appears, with nothing but its map key as id.
  EXPECT_EQ(by_id["x"], (types::ProviderConfig{.id = "x"}));
  EXPECT_EQ(by_id["f"].name, "");
  EXPECT_FALSE(by_id["f"].created_at);
  EXPECT_FALSE(by_id["f"].sort_order);
  // The map key also beats the stored id "other". Indexing by_id with an unknown id would create a
  // blank entry, so this non-default value is what proves that f was listed under its key.
  EXPECT_EQ(by_id["f"].settings_config, json(nullptr));  // null is kept, not absent
  EXPECT_EQ(by_id["n"].created_at, -4);
  EXPECT_FALSE(by_id["n"].is_local_provider);

  auto codex = list_codex_providers(config->codex);
  ASSERT_EQ(codex.size(), 2u);
  EXPECT_FALSE(codex[0].custom_models);  // one bad element drops the list
  ASSERT_TRUE(codex[1].custom_models);
  EXPECT_EQ(testing::json_text(codex_provider_to_value(codex[1])),
            R"({"customModels":[],"id":"e","name":"E"})");
}

TEST_F(ProviderStoreTest, CreatedAtOfANewProvider) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* providers;
    std::int64_t now;
    std::int64_t expected;
  };
  // The result is the larger of now and the highest whole createdAt plus one, and at least 1. With
  // 5000 stored and now 1000 it is 5001; with 10 stored, 11 is below 1000, so now wins. 1.5 and
  // the non-object entry are ignored, and the maximum stays put instead of overflowing.
  const Case cases[] = {
      {"{}", 1000, 1000},
      {"{}", 0, 1},
      {R"({"a": {"createdAt": 5000}, "b": {"createdAt": 1.5}, "c": 3})", 1000, 5001},
      {R"({"a": {"createdAt": 10}})", 1000, 1000},
      {R"({"a": {"createdAt": 9223372036854775807}})", 1000, kMax},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_provider_created_at(testing::json_of(c.providers), c.now), c.expected) << c.providers;
}

TEST_F(ProviderStoreTest, ListingOrders) {
  ProviderSection claude;
  claude.providers = testing::json_of(R"({"D": {}, "B": {"createdAt": 5}, "C": {"sortOrder": 2, "createdAt": 1},
                                          "A": {"sortOrder": 2}})");
  std::string order;
  for (auto& p : list_claude_providers(claude)) order += p.id;
  // Entries with a sortOrder come first. A and C tie at 2, and A has no createdAt, which sorts
  // ahead of 1; D precedes B for the same reason.
  EXPECT_EQ(order, "ACDB");

  ProviderSection codex;
  codex.providers = testing::json_of(R"({"a": {"createdAt": 3}, "B": {"createdAt": 3}, "z": {}})");
  order.clear();
  for (auto& p : list_codex_providers(codex)) order += p.id;
  // B and a tie at 3 and fall in byte order, where capitals precede small letters.
  EXPECT_EQ(order, "zBa");
}

TEST_F(ProviderStoreTest, OverlappingChangesKeepEachEdit) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      auto st = update_config([i](TovarineConfig& config) -> Status {
        // Each thread adds its own key, so a read and write that were not one exclusive step would
        // lose entries and leave fewer than eight.
        config.codex.providers["p" + std::to_string(i)] = json{{"name", "n"}};
        return {};
      });
      EXPECT_TRUE(st) << st.error();
    });
  }
  for (auto& t : threads) t.join();
  auto config = read_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->codex.providers.size(), 8u);
}

}  // namespace
}  // namespace tolvex::vendors::commands
