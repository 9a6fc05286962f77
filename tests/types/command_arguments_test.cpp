// Command parameters: errors that name the key and the command, optional and map parameters.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::types {
namespace {

using json = nlohmann::json;
using testing::json_text;

// Drives the reading of one command parameter out of a JSON argument object or a raw byte payload,
// and compares results and failure texts exactly. Failures start with the key and the command,
// followed either by the reason the value could not be found or by the reader's own type message.
// Required, optional and map targets go through the same argument forms, so the tests show where
// null, an absent key and a wrong type part ways. The last cases read maps straight from text,
// where messages end in a position instead of naming a command.
TEST(CommandArguments, ArgumentErrorsNameKeyAndCommand) {
  const json null_settings = {{"settings", nullptr}};
  auto got = record_from_argument<AppSettings>("update_app_settings", "settings", null_settings);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `settings` for command `update_app_settings`: invalid type: null, expected struct "
            "AppSettings");

  // An object without the key, an array and a bare number are treated alike: none holds
  // `settings`, so each gives the missing-key text rather than a type error about the container.
  for (const json& args : {json::object(), json::array(), json(5)}) {
    got = record_from_argument<AppSettings>("update_app_settings", "settings", args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(),
              "invalid args `settings` for command `update_app_settings`: command update_app_settings missing "
              "required key settings");
  }

  got = record_from_argument<AppSettings>("update_app_settings", "settings", CommandArgs::raw_bytes());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `settings` for command `update_app_settings`: command update_app_settings expected a "
            "value for key settings but the IPC call used a bytes payload");

  // The unrelated key `other` doesn't disturb the lookup.
  const json good = {{"settings", {{"theme", "dark"}}}, {"other", 1}};
  EXPECT_EQ(MUST(record_from_argument<AppSettings>("update_app_settings", "settings", good)).theme, "dark");
}

TEST(CommandArguments, ScalarAndOptionalParameters) {
  const json args = {{"workspaceId", "w1"}, {"limit", 5}, {"dryRun", nullptr}, {"name", 7}};
  EXPECT_EQ(MUST(record_from_argument<std::string>("git_sync", "workspaceId", args)), "w1");
  auto missing = record_from_argument<std::string>("git_sync", "path", args);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `path` for command `git_sync`: command git_sync missing required key path");
  // The key exists here, so the failure is about the value: 7 is not turned into the text "7".
  auto wrong = record_from_argument<std::string>("rename", "name", args);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid args `name` for command `rename`: invalid type: integer `7`, expected a string");

  // For an optional parameter, null and an absent key both give nullopt.
  EXPECT_EQ(MUST(optional_argument<bool>("c", "dryRun", args)), std::nullopt);
  EXPECT_EQ(MUST(optional_argument<bool>("c", "absent", args)), std::nullopt);
  EXPECT_EQ(MUST(optional_argument<std::uint32_t>("c", "limit", args)), 5u);
  // A present value of the wrong type still fails; it doesn't fall back to nullopt.
  EXPECT_FALSE(optional_argument<std::string>("c", "limit", args));
  // With raw JSON as the target, null is a value of its own and is handed back, not reported as
  // missing.
  EXPECT_EQ(MUST(record_from_argument<json>("c", "dryRun", args)), nullptr);
  EXPECT_FALSE(optional_argument<std::string>("c", "x", CommandArgs::raw_bytes()));
}

TEST(CommandArguments, OptionalTypesAndMaps) {
  const json args = {{"tags", {{"b", 1}, {"a", 2}}}, {"none", nullptr}};
  // Making the target type optional also lifts the missing-key error that a plain string gets.
  EXPECT_EQ(MUST(record_from_argument<std::optional<std::string>>("c", "missing", args)), std::nullopt);
  EXPECT_EQ(MUST(record_from_argument<std::optional<std::string>>("c", "none", args)), std::nullopt);
  using Tags = std::map<std::string, int>;
  auto tags = MUST(record_from_argument<Tags>("c", "tags", args));
  EXPECT_EQ(tags, (Tags{{"a", 2}, {"b", 1}}));
  EXPECT_EQ(to_answer_form(tags), R"({"a":2,"b":1})");
  auto wrong = record_from_argument<Tags>("c", "none", args);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid args `none` for command `c`: invalid type: null, expected a map");

  // Map keys may repeat, unlike record fields: the later list replaces the first, giving {2, 3}
  // and not {1, 2, 3}.
  auto from_text = record_from_json_text<std::map<std::string, std::vector<int>>>(R"({"x": [1], "x": [2, 3]})");
  ASSERT_TRUE(from_text) << from_text.error();
  EXPECT_EQ(from_text->at("x"), (std::vector<int>{2, 3}));
  // Column 9 is the closing quote of "1", the last byte read before the type was refused.
  auto bad = record_from_json_text<std::map<std::string, int>>(R"({"x": "1"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: string \"1\", expected i32 at line 1 column 9");
}

}  // namespace
}  // namespace tolvex::types
