// The text reader: failure texts and their positions, nesting budget, skipping.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::types {
namespace {

using testing::json_text;

// Pins down how JSON text becomes a settings record: the exact failure messages with their
// positions, string escapes, the array form and the nesting limit. A table of texts drives most
// failure checks, with an empty expected error meaning that the text must read. The remaining
// tests look at what a table can't show well, such as decoded bytes, lengths derived from the
// field schema and generated nesting. The record reader and the plain parser share the nesting
// limit but differ on repeated keys: the record refuses them, the plain parser keeps the last.
struct TextCase {
  const char* name;
  std::string text;
  std::string error;  // empty: reads
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RecordTextReader, FailureTextsCarryLineAndByteColumn) {
  const std::vector<TextCase> cases = {
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"only blanks", "  \n ", "EOF while parsing a value at line 2 column 1"},
      {"null", "null", "invalid type: null, expected struct AppSettings at line 1 column 4"},
      {"number", " 42", "invalid type: integer `42`, expected struct AppSettings at line 1 column 3"},
      {"string", "\"x\"", "invalid type: string \"x\", expected struct AppSettings at line 1 column 3"},
      {"no value", "?", "expected value at line 1 column 1"},
      {"trailing letter", "{}x", "trailing characters at line 1 column 3"},
      {"second value", "{} {}", "trailing characters at line 1 column 4"},
      {"blanks around", " \t\r\n{}\n ", ""},
      {"duplicate key", R"({"theme":"a","theme":"a"})", "duplicate field `theme` at line 1 column 20"},
      {"duplicate before a bad value", R"({"theme":"a","theme":5})",
       "duplicate field `theme` at line 1 column 20"},
      {"null string", "{\n  \"theme\": null\n}", "invalid type: null, expected a string at line 2 column 15"},
      {"port too large", R"({"webServicePort": 70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {"port negative", R"({"webServicePort": -1})",
       "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {"port with fraction", R"({"webServicePort": 3080.0})",
       "invalid type: floating point `3080.0`, expected u16 at line 1 column 25"},
      {"port with exponent", R"({"webServicePort": 3e3})",
       "invalid type: floating point `3000.0`, expected u16 at line 1 column 22"},
      // A float in {found} is written as the writers write floats.
      {"port as big float", R"({"webServicePort": 1e20})",
       "invalid type: floating point `1e+20`, expected u16 at line 1 column 23"},
      {"port beyond u64", R"({"webServicePort": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u16 at line 1 column 39"},
      {"port as string", R"({"webServicePort": "3080"})",
       "invalid type: string \"3080\", expected u16 at line 1 column 25"},
      {"string shown escaped", R"({"webServicePort": "a\"b\\\n\u0001"})",
       "invalid type: string \"a\\\"b\\\\\\n\\u{1}\", expected u16 at line 1 column 35"},
      {"boolean as number", R"({"geminiEnabled": 1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 19"},
      {"list as null", R"({"customSkillDirectories": null})",
       "invalid type: null, expected a sequence at line 1 column 31"},
      {"unclosed object", R"({"theme":"x")", "EOF while parsing an object at line 1 column 12"},
      {"missing colon", R"({"theme" "x"})", "expected `:` at line 1 column 10"},
      {"key not a string", "{1:2}", "key must be a string at line 1 column 2"},
      {"object trailing comma", R"({"theme":"x",})", "trailing comma at line 1 column 14"},
      {"missing comma", R"({"theme":"x" "uiScale":1})", "expected `,` or `}` at line 1 column 14"},
      {"unclosed string", R"({"theme":"x)", "EOF while parsing a string at line 1 column 11"},
      {"bad escape", R"({"theme":"\q"})", "invalid escape at line 1 column 12"},
      {"control character", "{\"theme\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"lone trailing surrogate", R"({"theme":"\udc00"})",
       "lone leading surrogate in hex escape at line 1 column 16"},
      {"leading surrogate alone", R"({"theme":"\ud800x"})",
       "unexpected end of hex escape at line 1 column 17"},
      {"surrogate pair", R"({"theme":"\ud83d\ude00"})", ""},
      {"bad literal", R"({"geminiEnabled": tru})", "expected ident at line 1 column 22"},
      {"number without digits", R"({"uiScale": -})", "invalid number at line 1 column 14"},
      {"fraction without digits", R"({"uiScale": 1.})", "invalid number at line 1 column 15"},
      {"leading zero", R"({"uiScale": 01})", "invalid number at line 1 column 14"},
      {"huge float", R"({"uiScale": 1e400})", "number out of range at line 1 column 17"},
      {"tiny float reads", R"({"uiScale": 1e-400})", ""},
      {"array trailing comma", R"(["a",])", "trailing comma at line 1 column 6"},
      {"unknown key with bad value", R"({"zzz": [1,}, "theme": "x"})", "expected value at line 1 column 12"},
      {"unknown key with odd values", R"({"zzz": {"a": [1, -2.5e3, "\u00e9", null]}, "zzz": 7})", ""},
      {"enum null is no value", R"({"backendMode": null})", "expected value at line 1 column 17"},
      {"enum unknown", R"({"backendMode": "Remote"})",
       "unknown variant `Remote`, expected `local` or `remote` at line 1 column 24"},
      {"enum object with value", R"({"backendMode": {"remote": true}})",
       "invalid type: boolean `true`, expected unit at line 1 column 31"},
      {"enum object with two members", R"({"backendMode": {"remote": null, "local": null}})",
       "expected value at line 1 column 31"},
      {"missing field of a nested record", R"({"workspaceGroups": [{"id": "g"}]})",
       "missing field `name` at line 1 column 32"},
      {"short nested array", R"({"workspaceGroups": [["g"]]})",
       "invalid length 1, expected struct WorkspaceGroup with 4 elements at line 1 column 26"},
  };
  for (const auto& c : cases) {
    auto got = record_from_json_text<AppSettings>(c.text);
    if (c.error.empty()) {
      // The message after `<<` is evaluated only when the check fails, so the error is asked for
      // only when there is one.
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error();
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
}

TEST(RecordTextReader, EscapesDecodeAndWriteBack) {
  auto got = record_from_json_text<AppSettings>(R"({"theme": "a\u0000b\/\u00e9\ud83d\ude00\\\"\b\f"})");
  ASSERT_TRUE(got) << got.error();
  // The explicit length of 14 is needed because the text holds a zero byte, at which a plain
  // literal would end after "a".
  EXPECT_EQ(got->theme, std::string("a\0b/\xc3\xa9\xf0\x9f\x98\x80\\\"\b\f", 14));
  EXPECT_NE(to_answer_form(*got).find("\"theme\":\"a\\u0000b/\xc3\xa9\xf0\x9f\x98\x80\\\\\\\"\\b\\f\""),
            std::string::npos);
}

TEST(RecordTextReader, MembersAreReadInTextOrder) {
  // The first bad member of the text fails, whatever its key sorts as.
  auto got = record_from_json_text<AppSettings>(R"({"webServicePort": "a", "codeFontSize": "b"})");
  ASSERT_FALSE(got);
  // Column 22 lies in the first member. Sorted keys would put `codeFontSize` first and report "b"
  // instead.
  EXPECT_EQ(got.error(), "invalid type: string \"a\", expected u16 at line 1 column 22");
}

TEST(RecordTextReader, ArrayFormLengths) {
  // Every position of this record has a default, so an empty array gives a complete record, unlike
  // the nested group above that fails with one element.
  EXPECT_TRUE(record_from_json_text<AppSettings>("[]"));
  // Null fits the first two positions, and the rest are filled with defaults.
  EXPECT_TRUE(record_from_json_text<AppSettings>("[null, null, \"--x\"]"));

  AppSettings defaults;
  // The array form of the defaults, built from the field table; the 68th
  // position is the never-written experimentalUnifiedExecEnabled.
  nlohmann::json object = to_parsed_value(defaults);
  // Position alone decides which field a value goes to, so the array must follow the schema's
  // order. A key that the writer leaves out still needs a null in its place; skipping it would
  // shift all later values by one field.
  nlohmann::json array = nlohmann::json::array();
  for (const auto& f : RecordTraits<AppSettings>::schema().fields()) {
    std::string key(f.key);
    array.push_back(object.contains(key) ? object[key] : nlohmann::json(nullptr));
  }
  // The expected size is tied to the schema, so adding or removing a field there means changing
  // this number.
  ASSERT_EQ(array.size(), 100u);
  auto exact = record_from_json_text<AppSettings>(json_text(array));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, defaults);

  array.push_back(1);
  std::string text = json_text(array);
  auto too_long = record_from_json_text<AppSettings>(text);
  ASSERT_FALSE(too_long);
  // The text ends in `,1]` on a single line, so the extra element is the last byte but one, and
  // its column counted from 1 is the size minus 1.
  EXPECT_EQ(too_long.error(), "trailing characters at line 1 column " + std::to_string(text.size() - 1));
}

TEST(RecordTextReader, NestingBudgetIs128) {
  // The record's own brace spends one unit; a lenient member reads any value.
  auto nested = [](int depth) {
    return R"({"sessionAttributionMode": )" + repeat("[", depth) + repeat("]", depth) + "}";
  };
  // The record's brace and 126 brackets make 127 open levels, which still read; one more bracket
  // makes the 128th and fails. The value starts at column 28, so its 127th bracket is at column
  // 154.
  EXPECT_TRUE(record_from_json_text<AppSettings>(nested(126)));
  auto deep = record_from_json_text<AppSettings>(nested(127));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 154");

  // Values skipped under unknown keys cost nothing.
  EXPECT_TRUE(record_from_json_text<AppSettings>(R"({"zzz": )" + repeat("[", 5000) + repeat("]", 5000) + "}"));

  // Without a surrounding record the brackets have the whole budget: 127 read, and the 128th fails
  // at its own column.
  EXPECT_TRUE(parse_json_text(repeat("[", 127) + repeat("]", 127)));
  auto too_deep = parse_json_text(repeat("[", 128) + repeat("]", 128));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(RecordTextReader, ParseJsonTextKeepsKindsAndLastDuplicate) {
  // The number in `d` is the largest u64, which must stay an exact integer; one more would turn it
  // into a float, as the port case in the table shows.
  auto v = parse_json_text(R"({"b": 1, "a": -2, "c": 1.5, "d": 18446744073709551615, "b": "x"})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE((*v)["a"].is_number_integer());
  EXPECT_TRUE((*v)["c"].is_number_float());
  EXPECT_TRUE((*v)["d"].is_number_unsigned());
  // The later "x" replaces the number 1, even though the kind changes.
  EXPECT_EQ((*v)["b"], "x");
  // Iteration follows sorted keys, so `a` comes first although the text begins with `b`.
  EXPECT_EQ(v->begin().key(), "a");
}

}  // namespace
}  // namespace tolvex::types
