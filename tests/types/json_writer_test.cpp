// The writers: float and string output, both text layouts, the parsed-value form.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/json_io.h"
#include "types/json_writer.h"
#include "types/workspace_settings.h"

namespace tolvex::types {
namespace {

using testing::json_of;
using testing::json_text;

// The table pins where notation switches: 1e-5 is still written out as 0.00001 while 1e-6 turns
// scientific, and 1e15 is still plain while 1e16 becomes 1e+16. A plain whole number keeps ".0",
// so it still reads as a float, and a positive exponent carries its plus sign.
TEST(JsonWriter, FloatsTakeTheShortestFormAndPlainOrScientificNotation) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {1.25, "1.25"},
      {-1.25, "-1.25"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {-2.5e-10, "-2.5e-10"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    // The text comparison is what tells -0.0 from 0.0; the numeric check below treats the two as
    // equal.
    EXPECT_EQ(format_f64(value), text) << value;
    // NaN and the infinities are written as null, which std::stod cannot convert and would throw
    // on.
    if (std::isfinite(value)) {
      EXPECT_EQ(std::stod(text), value) << text;  // reads back exactly
    }
  }
}

TEST(JsonWriter, StringsEscapeOnlyQuotesBackslashesAndControls) {
  std::string out;
  append_json_string(out, "q\"b\\n\nt\t\x01\x1f/\x7f\xc3\xa9\b\f\r");
  EXPECT_EQ(out, "\"q\\\"b\\\\n\\nt\\t\\u0001\\u001f/\x7f\xc3\xa9\\b\\f\\r\"");

  // A string that is not UTF-8 still gives valid JSON.
  out.clear();
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xff escape. The stray byte comes out as U+FFFD, the bytes ef bf bd.
  append_json_string(out, "a\xff" "b");
  EXPECT_EQ(out, "\"a\xef\xbf\xbd" "b\"");
}

TEST(JsonWriter, LayoutsOfNestedContainers) {
  auto value = json_of(R"({"b": [1, "x", {}], "a": {"k": []}, "c": [[]]})");
  EXPECT_EQ(write_json(value, JsonForm::Answer), R"({"a":{"k":[]},"b":[1,"x",{}],"c":[[]]})");
  // Empty containers stay closed on one line, even inside an indented parent.
  EXPECT_EQ(write_json(value, JsonForm::File),
            "{\n"
            "  \"a\": {\n"
            "    \"k\": []\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": [\n"
            "    []\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write_json(nlohmann::json::array(), JsonForm::File), "[]");
  // A number's spelling decides its kind: 1e3 and 3.0 parse as floats and keep ".0", while -0
  // parses as an integer and loses its sign.
  EXPECT_EQ(write_json(json_of("[1e3, -0, 3.0]"), JsonForm::Answer), "[1000.0,0,3.0]");
}

TEST(JsonWriter, ParsedValueFormOrdersKeysByBytes) {
  WorkspaceSettings settings;
  settings.group_id = "g";
  nlohmann::json value = to_parsed_value(settings);
  // Declaration order starts with sidebarCollapsed; byte order puts codexArgs first.
  EXPECT_EQ(write_json(value, JsonForm::Answer),
            R"({"codexArgs":null,"codexHome":null,"engineType":null,"gitRoot":null,"groupId":"g",)"
            R"("launchScript":null,"launchScripts":null,"projectAlias":null,"sidebarCollapsed":false,)"
            R"("sortOrder":null,"visibleThreadRootCount":null,"worktreeSetupScript":null})");
  EXPECT_EQ(to_answer_form(settings).substr(0, 25), R"({"sidebarCollapsed":false)");
  auto back = record_from_json_value<WorkspaceSettings>(value);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, settings);
}

TEST(JsonWriter, UppercaseKeysSortBeforeLowercase) {
  // Each inner pair starts with a string, so nlohmann builds an object here, not an array. The
  // byte values give the expected order: B is 0x42, _ is 0x5f, a is 0x61 and b is 0x62.
  nlohmann::json value = {{"b", 1}, {"B", 2}, {"a", 3}, {"_", 4}};
  EXPECT_EQ(write_json(value, JsonForm::Answer), R"({"B":2,"_":4,"a":3,"b":1})");
  // An ordered value keeps its insertion order, with the same number rules.
  nlohmann::ordered_json ordered = {{"b", 1.0}, {"a", {{"z", nullptr}, {"y", 1e-7}}}};
  EXPECT_EQ(write_json(ordered, JsonForm::Answer), R"({"b":1.0,"a":{"z":null,"y":1e-7}})");
}

}  // namespace
}  // namespace tolvex::types
