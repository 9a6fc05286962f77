// Provider records and the local-usage answers.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/json_io.h"
#include "types/local_usage.h"
#include "types/providers.h"
#include "types/read_cases.h"

namespace tolvex::types {
namespace {

using json = nlohmann::json;
using test_cases::expect_reads;
using testing::json_of;

// Only id and name are required. Integer fields refuse floats by spelling, and the message shows
// the parsed number, so 1e3 is reported as `1000.0`. 9223372036854775808 is one more than the
// largest i64. An array of twelve for eleven fields is refused by both readers, with the text
// reader pointing at the extra element in column 67.
TEST(ProviderRecords, ReadingRules) {
  expect_reads<ProviderConfig>({
      {R"({"id": "p", "name": "P"})", ""},
      {R"({"id": "p", "name": "P", "isActive": null})", "invalid type: null, expected a boolean"},
      {R"({"id": "p", "name": "P", "createdAt": 1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"id": "p", "name": "P", "createdAt": 1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"id": "p", "name": "P", "createdAt": -5})", ""},
      {R"({"id": "p", "name": "P", "sortOrder": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id": "p"})", "missing field `name`"},
      {R"(["p", "P"])", ""},
      {R"(["p"])", "invalid length 1, expected struct ProviderConfig with 11 elements"},
      {R"(["p", "P", null, null, null, null, null, false, null, null, null, 1])",
       "invalid length 12, expected fewer elements in array", "trailing characters at line 1 column 67"},
  });
  // An entry of customModels is a record of its own and may be positional too, as ["m", "M"] is.
  // Its errors come up without a path: the missing `label` belongs to the model, not to the
  // provider.
  expect_reads<CodexProviderConfig>({
      {R"({"id": "p", "name": "P", "customModels": []})", ""},
      {R"({"id": "p", "name": "P", "customModels": {}})", "invalid type: map, expected a sequence"},
      {R"({"id": "p", "name": "P", "customModels": [{"id": "m"}]})", "missing field `label`"},
      {R"({"id": "p", "name": "P", "customModels": [["m", "M"]]})", ""},
      {R"(["p"])", "invalid length 1, expected struct CodexProviderConfig with 8 elements"},
  });

  auto bare = MUST(record_from_json_value<ProviderConfig>(json_of(R"({"id": "p", "name": "P"})")));
  // Unset optionals are left out altogether, whereas isActive has a plain default and is written
  // even when false.
  EXPECT_EQ(to_answer_form(bare), R"({"id":"p","name":"P","isActive":false})");

  auto full = MUST(record_from_json_value<ProviderConfig>(json_of(
      R"({"id": "p", "name": "P", "remark": "r", "createdAt": 5, "sortOrder": -1, "isActive": true,
          "isLocalProvider": false, "settingsConfig": {"b": 1e3, "a": [1, "x"]}})")));
  // An optional flag set to false is written, so isLocalProvider keeps "false" apart from "not
  // given". The free-form settingsConfig comes out with its keys sorted and 1e3 as 1000.0.
  EXPECT_EQ(to_answer_form(full),
            R"({"id":"p","name":"P","remark":"r","createdAt":5,"sortOrder":-1,"isActive":true,)"
            R"("isLocalProvider":false,"settingsConfig":{"a":[1,"x"],"b":1000.0}})");
  auto null_config = MUST(record_from_json_value<ProviderConfig>(
      json_of(R"({"id": "p", "name": "P", "settingsConfig": null})")));
  // Null reads as no value, not as a stored JSON null, so afterwards it cannot be told from a
  // missing key. Other JSON kinds are kept as they are, such as the string below.
  EXPECT_EQ(null_config.settings_config, std::nullopt);
  auto string_config = MUST(record_from_json_value<ProviderConfig>(
      json_of(R"({"id": "p", "name": "P", "settingsConfig": "s"})")));
  EXPECT_EQ(to_answer_form(string_config), R"({"id":"p","name":"P","isActive":false,"settingsConfig":"s"})");

  std::vector<CodexProviderConfig> codex = {
      MUST(record_from_json_value<CodexProviderConfig>(json_of(R"({"id": "c", "name": "C", "customModels": []})"))),
      MUST(record_from_json_value<CodexProviderConfig>(json_of(R"({"id": "d", "name": "D"})")))};
  // An empty customModels list is written and an absent one is skipped, so the two stay distinct
  // in the answer.
  EXPECT_EQ(to_answer_form(codex),
            R"([{"id":"c","name":"C","isActive":false,"customModels":[]},{"id":"d","name":"D","isActive":false}])");
  EXPECT_EQ(to_answer_form(std::vector<ProviderConfig>{}), "[]");

  // The record is taken from under the "updates" key of the arguments and must be complete: giving
  // the id alone fails, because an update is read as a whole provider and not as a patch. The
  // error names both the argument and the command.
  auto update = record_from_argument<CodexProviderConfig>("vendor_update_codex_provider", "updates",
                                                          json{{"id", "c"}, {"updates", {{"id", "c"}}}});
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "invalid args `updates` for command `vendor_update_codex_provider`: missing field `name`");
}

TEST(ProviderRecords, CustomModelListInParsedValueForm) {
  // One list may mix positional and keyed entries, and keys may come in any order.
  auto models = MUST(record_from_json_value<std::vector<CodexCustomModel>>(
      json_of(R"([["m", "M"], {"id": "n", "label": "N", "description": null}, {"label": "O", "id": "o", "description": "d"}])")));
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[0].description, std::nullopt);
  json value = to_parsed_value(models);
  // The parsed-value form sorts keys, which puts description first, while the answer form below
  // keeps declaration order. A null description on input is left out again on output.
  EXPECT_EQ(write_json(value, JsonForm::Answer),
            R"([{"id":"m","label":"M"},{"id":"n","label":"N"},{"description":"d","id":"o","label":"O"}])");
  EXPECT_EQ(to_answer_form(models[2]), R"({"id":"o","label":"O","description":"d"})");
  // One bad entry fails the whole list, even though the second entry alone would read.
  EXPECT_FALSE(record_from_json_value<std::vector<CodexCustomModel>>(json_of(R"([{"id": "m"}, ["a", "b"]])")));
}

TEST(LocalUsageRecords, AnswerForms) {
  // Counts are integers and print as 0, while the hit rate is a float and prints as 0.0. An unset
  // peakDay is written as null, not skipped.
  EXPECT_EQ(to_answer_form(LocalUsageSnapshot{}),
            R"({"updatedAt":0,"days":[],"totals":{"last7DaysTokens":0,"last30DaysTokens":0,)"
            R"("averageDailyTokens":0,"cacheHitRatePercent":0.0,"peakDay":null,"peakDayTokens":0},"topModels":[]})");

  LocalUsageSessionSummary summary;
  summary.session_id = "s";
  summary.model = "m";
  // Unset members follow two rules here: cwd, summary, source and provider are written as null,
  // but sessionIdAliases, physicalPath and fileSizeBytes do not appear at all until they are set.
  EXPECT_EQ(to_answer_form(summary),
            R"({"sessionId":"s","timestamp":0,"cwd":null,"model":"m","usage":{"inputTokens":0,"outputTokens":0,)"
            R"("cacheWriteTokens":0,"cacheReadTokens":0,"totalTokens":0},"cost":0.0,"summary":null,)"
            R"("source":null,"provider":null,"modifiedLines":0})");
  summary.session_id_aliases = {"alias"};
  // Zero is a real size, and what decides about writing the key is whether a value is present, not
  // whether it is nonzero.
  summary.file_size_bytes = 0;
  summary.physical_path = "/log";
  const std::string with_values = to_answer_form(summary);
  EXPECT_TRUE(with_values.starts_with(R"({"sessionId":"s","sessionIdAliases":["alias"],"timestamp":0,)"));
  EXPECT_NE(with_values.find(R"("provider":null,"physicalPath":"/log","fileSizeBytes":0,"modifiedLines":0})"),
            std::string::npos);
  EXPECT_EQ(to_answer_form(std::vector<LocalUsageSessionSummary>{}), "[]");

  LocalUsageStatistics stats;
  // NaN has no JSON form, so this one trend must become null without disturbing its neighbours.
  stats.weekly_comparison.trends.cost = std::numeric_limits<double>::quiet_NaN();
  stats.weekly_comparison.trends.tokens = 12.5;
  // The values are matched to members by position, so reordering the struct changes their meaning:
  // 0.25 has to come out as cost and the last {} as modelsUsed.
  stats.daily_usage.push_back(LocalUsageDailyUsage{"2024-01-02", 1, {}, 0.25, {}});
  const std::string answer = to_answer_form(stats);
  EXPECT_NE(answer.find(R"("trends":{"sessions":0.0,"cost":null,"tokens":12.5})"), std::string::npos);
  EXPECT_NE(answer.find(R"("cost":0.25,"modelsUsed":[]})"), std::string::npos);
  // The parsed size counts the top-level keys, so a field added to or lost from the answer shows
  // here even though the other checks look at fragments.
  EXPECT_EQ(json_of(answer).size(), 14u);
  EXPECT_TRUE(answer.ends_with(R"("dailyCodeChanges":[],"lastUpdated":0})"));
}

}  // namespace
}  // namespace tolvex::types
