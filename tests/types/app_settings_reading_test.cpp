// Reading settings members of each kind, and what writing keeps or leaves out.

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
using testing::json_of;
using testing::json_text;

// Each case puts one member in an otherwise empty object, so the other members take their defaults
// and an error can come only from the member under test.
TEST(AppSettingsRecord, FieldKindsFromAParsedValue) {
  struct Case {
    const char* member;
    json value;
    std::string error;  // empty: reads
  };
  // The wording separates two refusals: "invalid value" is an integer outside the member's range,
  // "invalid type" a value of another kind. For the u16 port, 65535 reads and 65536 is out of
  // range, while 3080.0 is refused as a floating point number although it is whole. Errors inside
  // a list name the bad element, not the list: the 1 in ["a", 1] gives "integer `1`, expected a
  // string".
  const std::vector<Case> cases = {
      {"theme", nullptr, "invalid type: null, expected a string"},
      {"webServicePort", 70000, "invalid value: integer `70000`, expected u16"},
      {"webServicePort", -1, "invalid value: integer `-1`, expected u16"},
      {"webServicePort", 3080.0, "invalid type: floating point `3080.0`, expected u16"},
      {"webServicePort", "3080", "invalid type: string \"3080\", expected u16"},
      {"webServicePort", 65535, ""},
      {"webServicePort", 65536, "invalid value: integer `65536`, expected u16"},
      {"codeFontSize", 300, "invalid value: integer `300`, expected u8"},
      {"codexMaxHotRuntimes", -1, "invalid value: integer `-1`, expected u8"},
      {"codexWarmTtlSeconds", 1.5, "invalid type: floating point `1.5`, expected u16"},
      {"geminiEnabled", 1, "invalid type: integer `1`, expected a boolean"},
      {"customSkillDirectories", nullptr, "invalid type: null, expected a sequence"},
      {"customSkillDirectories", json::array({"a", 1}), "invalid type: integer `1`, expected a string"},
      {"emailSender", "x", "invalid type: string \"x\", expected struct EmailSenderSettings"},
      {"emailInbound", nullptr, "invalid type: null, expected struct EmailInboundSettings"},
      {"workspaceGroups", json::array({5}), "invalid type: integer `5`, expected struct WorkspaceGroup"},
      {"openAppTargets", nullptr, "invalid type: null, expected a sequence"},
      {"openAppTargets", json::array({json::object({{"id", "x"}, {"label", "y"}})}), "missing field `kind`"},
      {"uiScale", "1", "invalid type: string \"1\", expected f64"},
      {"theme", json::object(), "invalid type: map, expected a string"},
      {"theme", json::array(), "invalid type: sequence, expected a string"},
      {"theme", true, "invalid type: boolean `true`, expected a string"},
      {"experimentalUnifiedExecEnabled", "yes", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    // The inner pair starts with a string, so nlohmann::json builds an object from these braces,
    // {"theme": null} for the first case, and not a nested array.
    json input = {{c.member, c.value}};
    auto got = record_from_json_value<AppSettings>(input);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.member << ": " << got.error();
    } else {
      // A case that reads by mistake ends the test here, before error() is called on a result that
      // holds a value.
      ASSERT_FALSE(got) << c.member << " " << json_text(c.value);
      EXPECT_EQ(got.error(), c.error) << c.member;
    }
  }
}

// nlohmann::json keeps object members sorted by key, so codeFontSize is met before webServicePort
// although the text and the record's own table both have the port first. Both values are wrong,
// and the error for "b" shows which one was reached first.
TEST(AppSettingsRecord, ParsedValueReadsMembersInKeyOrder) {
  auto got = record_from_json_value<AppSettings>(json_of(R"({"webServicePort": "a", "codeFontSize": "b"})"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid type: string \"b\", expected u8");
}

// An integer is accepted for an f64 member, but the reverse is refused for integer members.
// Writing gives 2.0, not 2, so the number keeps its floating point form.
TEST(AppSettingsRecord, UnitFloatsAndIntegersConvert) {
  auto got = MUST(record_from_json_text<AppSettings>(R"({"uiScale": 2})"));
  EXPECT_EQ(got.ui_scale, 2.0);
  EXPECT_NE(to_answer_form(got).find(R"("uiScale":2.0)"), std::string::npos);
}

TEST(AppSettingsRecord, UnifiedExecFlagIsReadButNeverWritten) {
  auto got = MUST(record_from_json_text<AppSettings>(R"({"experimentalUnifiedExecEnabled": true})"));
  EXPECT_EQ(got.experimental_unified_exec_enabled, true);
  AppSettings copy = got;
  EXPECT_EQ(copy.experimental_unified_exec_enabled, true);
  // All three writers have to leave the key out. Reading the file form back therefore finds no
  // such key and yields nullopt: the flag does not outlast a save and a reload, though a plain
  // copy of the record keeps it.
  for (const std::string& text : {to_file_form(got), to_answer_form(got), json_text(to_parsed_value(got))}) {
    EXPECT_EQ(text.find("experimentalUnifiedExecEnabled"), std::string::npos);
  }
  EXPECT_EQ(MUST(record_from_json_text<AppSettings>(to_file_form(got))).experimental_unified_exec_enabled,
            std::nullopt);
}

TEST(AppSettingsRecord, TokensAreNullInTheFileOnly) {
  auto settings = MUST(record_from_json_text<AppSettings>(
      R"({"remoteBackendToken": "secret-1", "webServiceToken": "secret-2"})"));
  EXPECT_EQ(settings.remote_backend_token, "secret-1");
  const std::string file = to_file_form(settings);
  // Both token values begin with "secret", so one search covers them. The keys themselves stay in
  // the file with null.
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_NE(file.find("\n  \"remoteBackendToken\": null,\n"), std::string::npos);
  EXPECT_NE(file.find("\n  \"webServiceToken\": null,\n"), std::string::npos);
  const std::string answer = to_answer_form(settings);
  EXPECT_NE(answer.find(R"("remoteBackendToken":"secret-1")"), std::string::npos);
  EXPECT_NE(answer.find(R"("webServiceToken":"secret-2")"), std::string::npos);
  EXPECT_EQ(to_parsed_value(settings)["webServiceToken"], "secret-2");

  // The storage layer's seam: take the secrets out, put them back after a read.
  SettingsSecrets secrets = settings_secrets(settings);
  auto reloaded = MUST(record_from_json_text<AppSettings>(file));
  EXPECT_EQ(reloaded.remote_backend_token, std::nullopt);
  // The file lost both tokens, so the reloaded record differs from the original until they are set
  // again. The comparison of whole records then shows that nothing else was lost on the way.
  set_settings_secrets(reloaded, secrets);
  EXPECT_EQ(reloaded, settings);
}

TEST(AppSettingsRecord, WritingTwiceGivesTheSameBytesAndLeavesTheRecord) {
  AppSettings settings;
  // The quotes need escaping, and 1.1 has no exact binary form, so the round trips below hold only
  // if strings are escaped and numbers are written with enough digits.
  settings.theme = "dark \"x\"";
  settings.ui_scale = 1.1;
  settings.workspace_groups.push_back(WorkspaceGroup{"g", "Group", 3, std::nullopt});
  const AppSettings before = settings;
  EXPECT_EQ(to_file_form(settings), to_file_form(settings));
  EXPECT_EQ(to_answer_form(settings), to_answer_form(settings));
  EXPECT_EQ(settings, before);
  // This equality needs a record without tokens and without the unified exec flag, since the file
  // form does not carry their values.
  EXPECT_EQ(MUST(record_from_json_text<AppSettings>(to_file_form(settings))), settings);
  EXPECT_EQ(MUST(record_from_json_value<AppSettings>(json_of(to_answer_form(settings)))), settings);
}

}  // namespace
}  // namespace tolvex::types
