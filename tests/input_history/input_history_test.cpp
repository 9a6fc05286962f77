/*
 * Tests the stored input history through its file operations in a temporary home and through the
 * functions that change a JSON document in memory. Recording updates two parts together, an
 * ordered item list and a count per item, and each has its own rule for what to drop.
 */
#include "input_history/input_history.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace tolvex::input_history {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

TEST(InputHistory, RecordCreatesAndOrders) {
  TempHome home;
  fs::path file = home.home() / ".tolvex" / "inputHistory.json";
  // Recording nothing must not create the file.
  EXPECT_EQ(input_history_record({}).value(), empty_history());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(input_history_record({"git status"}).value(), json::parse(R"({"counts":{"git status":1},"items":["git status"]})"));
  EXPECT_EQ(read_file(file), "{\n  \"counts\": {\n    \"git status\": 1\n  },\n  \"items\": [\n    \"git status\"\n  ]\n}");
  ASSERT_TRUE(input_history_clear());
  input_history_record({"a", "b"}).value();
  auto doc = input_history_record({"a"}).value();
  // A recorded item loses its older place and goes to the end, while its count grows. Repeats
  // within one call are both kept, as "x" shows below.
  EXPECT_EQ(doc["items"], json({"b", "a"}));
  EXPECT_EQ(doc["counts"], json({{"a", 2}, {"b", 1}}));
  doc = input_history_record({"x", "x"}).value();
  EXPECT_EQ(doc["items"], json({"b", "a", "x", "x"}));
  EXPECT_EQ(doc["counts"]["x"], 2);
  EXPECT_EQ(input_history_read().value(), doc);
}

TEST(InputHistory, OddStoredCounts) {
  json doc = json::parse(R"({"counts":{"f":2.5,"g":-3,"h":"7"},"items":["f",1,null],"extra":true})");
  json out = record_into(doc, {"f", "g", "h"});
  // The stored 2.5 and "7" are not whole numbers and restart from 0, giving 1; -3 is one and
  // becomes -2.
  EXPECT_EQ(out["counts"], json({{"f", 1}, {"g", -2}, {"h", 1}}));
  EXPECT_EQ(out["items"], json({"f", "g", "h"}));
  EXPECT_FALSE(out.contains("extra"));
  // Even a delete that finds nothing drops the entries that are not strings.
  EXPECT_EQ(delete_from(doc, "missing")["items"], json({"f"}));
}

TEST(InputHistory, Caps) {
  json doc = empty_history();
  for (int i = 0; i < 200; ++i) doc = record_into(doc, {fmt::format("f{:03}", i)});
  // The 201st item pushes "f000" out of the list, but not out of the counts.
  doc = record_into(doc, {"zzz"});
  EXPECT_EQ(doc["items"].size(), 200u);
  EXPECT_EQ(doc["items"].front(), "f001");
  EXPECT_EQ(doc["items"].back(), "zzz");
  EXPECT_EQ(doc["counts"].size(), 200u);
  EXPECT_FALSE(doc["counts"].contains("zzz"));  // greatest in byte order among equal counts
  EXPECT_TRUE(doc["counts"].contains("f000"));
}

// The history starts over, but what was there is kept aside, not overwritten.
TEST(InputHistory, BrokenFileIsKeptAsideAndStartsOver) {
  TempHome home;
  fs::path folder = home.home() / ".tolvex";
  write_file(folder / "inputHistory.json", "{nope");
  EXPECT_EQ(input_history_read().value(), empty_history());
  std::vector<std::string> kept;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("inputHistory.json.corrupt-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), "{nope");
  EXPECT_EQ(input_history_record({"new"}).value(), json::parse(R"({"counts":{"new":1},"items":["new"]})"));
  EXPECT_EQ(input_history_delete("new").value(), empty_history());
}

}  // namespace
}  // namespace tolvex::input_history
