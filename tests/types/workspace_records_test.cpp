// Workspace settings, entries and the workspace list answer.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_text.h"
#include "types/app_settings.h"
#include "types/json_io.h"
#include "types/workspace.h"
#include "types/read_cases.h"

namespace tolvex::types {
namespace {

using test_cases::expect_reads;
using testing::json_of;

// Every settings field has a default, so an empty object, an empty array or a short array reads.
// The setup status, in contrast, insists on shouldRun.
TEST(WorkspaceSettingsRecords, ReadingRules) {
  // The second string is the expected error, empty when the input reads; a third gives the text
  // road's message where it is worded differently. Overlong arrays need it: the value road reports
  // the total length, 13 for twelve fields, while the text road stops at the first surplus
  // element, column 75.
  expect_reads<WorkspaceSettings>({
      {"{}", ""},
      {"[]", ""},
      {"[true]", ""},
      {R"({"sidebarCollapsed": null})", "invalid type: null, expected a boolean"},
      {R"({"visibleThreadRootCount": 0, "sortOrder": 4294967295})", ""},
      {R"({"visibleThreadRootCount": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"visibleThreadRootCount": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"visibleThreadRootCount": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"visibleThreadRootCount": null, "groupId": ""})", ""},
      {R"({"codexArgs": ["a"]})", "invalid type: sequence, expected a string"},
      {R"({"launchScripts": [{"id": "a", "script": "s"}]})", "missing field `icon`"},
      {R"({"launchScripts": [["a", "s"]]})", "invalid length 2, expected struct LaunchScriptEntry with 4 elements"},
      {R"({"launchScripts": [["a", "s", "i", null, 1]]})", "invalid length 5, expected fewer elements in array",
       "trailing characters at line 1 column 42"},
      {R"({"launchScripts": 3})", "invalid type: integer `3`, expected a sequence"},
      {R"([false, null, null, null, null, null, null, null, null, null, null, null, null])",
       "invalid length 13, expected fewer elements in array", "trailing characters at line 1 column 75"},
      {"true", "invalid type: boolean `true`, expected struct WorkspaceSettings"},
  });
  // script may be missing from an object but not from an array, where its place must at least hold
  // null. That is why [false] fails and [false, null] reads.
  expect_reads<WorktreeSetupStatus>({
      {R"({"shouldRun": false})", ""},
      {R"([false, null])", ""},
      {R"([false])", "invalid length 1, expected struct WorktreeSetupStatus with 2 elements"},
      {R"({"script": "x"})", "missing field `shouldRun`"},
      {R"([false, "s", 1])", "invalid length 3, expected fewer elements in array",
       "trailing characters at line 1 column 14"},
  });

  // Reading [] and default construction must agree; the literal below then fixes the key order and
  // shows unset options as null.
  auto defaults = MUST(record_from_json_text<WorkspaceSettings>("[]"));
  EXPECT_EQ(defaults, WorkspaceSettings{});
  EXPECT_EQ(to_answer_form(defaults),
            R"({"sidebarCollapsed":false,"visibleThreadRootCount":null,"sortOrder":null,"groupId":null,)"
            R"("projectAlias":null,"gitRoot":null,"codexHome":null,"codexArgs":null,"launchScript":null,)"
            R"("launchScripts":null,"worktreeSetupScript":null,"engineType":null})");

  // The first script is an array without its label, the second an object with a key the record
  // does not know. Both must end up in the same shape in the answer.
  auto scripts = MUST(record_from_json_text<WorkspaceSettings>(
      R"({"launchScripts": [["a", "s", "i"], {"id": "b", "script": "t", "icon": "j", "x": 1}], "groupId": "", "engineType": "nope"})"));
  // Has to stop the test on failure, since the line after it dereferences the optional.
  ASSERT_TRUE(scripts.launch_scripts);
  EXPECT_EQ(scripts.launch_scripts->at(0).label, std::nullopt);
  // The empty string is kept as a value of its own, distinct from an unset group.
  EXPECT_EQ(scripts.group_id, "");
  const std::string answer = to_answer_form(scripts);
  EXPECT_NE(answer.find(R"("groupId":"")"), std::string::npos);
  EXPECT_NE(answer.find(R"("engineType":"nope")"), std::string::npos);
  EXPECT_NE(answer.find(R"("launchScripts":[{"id":"a","script":"s","icon":"i","label":null},)"
                        R"({"id":"b","script":"t","icon":"j","label":null}])"),
            std::string::npos);
  // Unknown keys are skipped on reading and not carried along, so "x" must not be written again.
  EXPECT_EQ(answer.find("\"x\""), std::string::npos);

  // A present but empty list must stay distinguishable from null, which stands for no list.
  auto empty_list = MUST(record_from_json_text<WorkspaceSettings>(R"({"launchScripts": []})"));
  EXPECT_NE(to_answer_form(empty_list).find(R"("launchScripts":[])"), std::string::npos);

  // Every form reads back to the same record.
  for (const auto& s : {defaults, scripts, empty_list}) {
    // Runs for a record with nothing set, one with nested entries and one with an empty list, so a
    // form that mixed up null and [] would fail the comparison.
    EXPECT_EQ(MUST(record_from_json_text<WorkspaceSettings>(to_file_form(s))), s);
    EXPECT_EQ(MUST(record_from_json_text<WorkspaceSettings>(to_answer_form(s))), s);
    EXPECT_EQ(MUST(record_from_json_value<WorkspaceSettings>(to_parsed_value(s))), s);
  }

  EXPECT_EQ(to_answer_form(WorktreeSetupStatus{true, std::nullopt}), R"({"shouldRun":true,"script":null})");
}

// Object and array inputs follow different rules about what may be left out, so both are listed.
TEST(WorkspaceRecords, EntryReadingRules) {
  // As an object, id, name and path are enough. As an array, a fourth element for codex_bin is
  // needed too, and everything from kind onward may be dropped. Null is fine for worktree, which
  // is optional, but not for settings, which is a plain record with a default.
  expect_reads<WorkspaceEntry>({
      {R"({"id": "w", "name": "W", "path": "/p"})", ""},
      {R"({"id": "w", "name": "W", "path": "/p", "codex_bin": null, "connected": true})", ""},
      {R"({"name": "W"})", "missing field `id`"},
      {R"({"id": "w", "name": "W", "path": "/p", "kind": "Main"})",
       "unknown variant `Main`, expected `main` or `worktree`"},
      {R"({"id": "w", "name": "W", "path": "/p", "kind": null})", "invalid type: null, expected string or map",
       "expected value at line 1 column 48"},
      {R"({"id": "w", "name": "W", "path": "/p", "settings": null})",
       "invalid type: null, expected struct WorkspaceSettings"},
      {R"({"id": "w", "name": "W", "path": "/p", "worktree": {}})", "missing field `branch`"},
      {R"({"id": "w", "name": "W", "path": "/p", "worktree": null})", ""},
      {R"(["w", "W", "/p"])", "invalid length 3, expected struct WorkspaceEntry with 8 elements"},
      {R"(["w", "W", "/p", null])", ""},
      {R"(["w", "W", "/p", null, "worktree", "parent", ["b"], [true]])", ""},
      {R"(["w", "W", "/p", null, "main", null, null, {}, 1])", "invalid length 9, expected fewer elements in array",
       "trailing characters at line 1 column 48"},
      {R"({"id": "w", "name": "W", "path": "/p", "kind": {"worktree": null}})", ""},
      {R"({"id": "w", "name": "W", "path": "/p", "worktree": {"branch": "b", "baseRef": 1}})",
       "invalid type: integer `1`, expected a string"},
  });

  // kind arrives as a single-key map and leaves as a string. The unknown "connected" is dropped,
  // and settings are filled with defaults although the input has none.
  auto entry = MUST(record_from_json_text<WorkspaceEntry>(
      R"({"id": "w", "name": "W", "path": "/p", "connected": true, "kind": {"worktree": null}})"));
  EXPECT_EQ(entry.kind, WorkspaceKind::Worktree);
  EXPECT_EQ(to_answer_form(entry),
            R"({"id":"w","name":"W","path":"/p","codex_bin":null,"kind":"worktree","parentId":null,)"
            R"("worktree":null,"settings":)" +
                to_answer_form(WorkspaceSettings{}) + "}");
}

// The file form has to be stable in layout and must read back to equal entries.
TEST(WorkspaceRecords, WorkspaceFileListRoundTrips) {
  std::vector<WorkspaceEntry> entries;
  EXPECT_EQ(to_file_form(entries), "[]");
  EXPECT_TRUE(MUST(record_from_json_text<std::vector<WorkspaceEntry>>("[]")).empty());

  // The values follow the declaration order of the members, so this initializer depends on that
  // order staying as it is.
  WorkspaceEntry main{"w1", "Main", "/p", std::nullopt, WorkspaceKind::Main, std::nullopt,
                      WorktreeInfo{"feature", "main", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      WorkspaceSettings{}};
  WorkspaceEntry tree{"w2", "Tree", "/t", "/bin/codex", WorkspaceKind::Worktree, "w1", std::nullopt, WorkspaceSettings{}};
  tree.settings.launch_scripts = std::vector<LaunchScriptEntry>{{"a", "s", "i", "L"}};
  entries = {main, tree};
  const std::string file = to_file_form(entries);
  // Checks the indentation level by level: two spaces for the entry, four for its keys, six for
  // keys of a nested object and eight for the braces of list elements within it.
  EXPECT_TRUE(file.starts_with("[\n  {\n    \"id\": \"w1\",\n    \"name\": \"Main\",\n"));
  EXPECT_NE(file.find("\n    \"worktree\": {\n      \"branch\": \"feature\",\n      \"baseRef\": \"main\",\n"),
            std::string::npos);
  EXPECT_NE(file.find("\n    \"settings\": {\n      \"sidebarCollapsed\": false,\n"), std::string::npos);
  EXPECT_NE(file.find("\n      \"launchScripts\": [\n        {\n          \"id\": \"a\",\n"), std::string::npos);
  // The last field is the settings object, so three closings follow one another, and the text
  // stops at the bracket without a final newline.
  EXPECT_TRUE(file.ends_with("\n    }\n  }\n]"));
  EXPECT_EQ(MUST(record_from_json_text<std::vector<WorkspaceEntry>>(file)), entries);
  // A borrowed run writes the same bytes as the list.
  EXPECT_EQ(to_file_form(std::span<const WorkspaceEntry>(entries)), file);
  EXPECT_EQ(to_answer_form(std::span<const WorkspaceEntry>(entries)), to_answer_form(entries));
  // An empty span without any storage gives the same text as an empty vector.
  EXPECT_EQ(to_file_form(std::span<const WorkspaceEntry>()), "[]");

  // One bad entry fails the whole list.
  auto bad = record_from_json_text<std::vector<WorkspaceEntry>>(
      R"([{"id": "a", "name": "A", "path": "/a"}, {"id": "b", "name": "B", "path": "/b", "kind": "Main"}])");
  ASSERT_FALSE(bad);
  // The position counts from the start of the list: column 94 is where the string "Main" ends in
  // the second entry. The valid first entry does not rescue the list.
  EXPECT_EQ(bad.error(), "unknown variant `Main`, expected `main` or `worktree` at line 1 column 94");
}

// Covers the record that adds the connected flag to an entry, and its conversion in both
// directions.
TEST(WorkspaceRecords, InfoReadingAndWriting) {
  // connected is required and sits in fourth place, so codex_bin moves to fifth, and the array has
  // to reach that far: four elements fail, five read.
  expect_reads<WorkspaceInfo>({
      {R"({"id": "w", "name": "W", "path": "/p", "connected": false})", ""},
      {R"({"id": "w", "name": "W", "path": "/p"})", "missing field `connected`"},
      {R"({"id": "w", "name": "W", "path": "/p", "connected": null})", "invalid type: null, expected a boolean"},
      {R"(["w", "W", "/p", true])", "invalid length 4, expected struct WorkspaceInfo with 9 elements"},
      {R"(["w", "W", "/p", true, null])", ""},
  });
  WorkspaceEntry entry{"w", "W", "/p", "codex", WorkspaceKind::Main, std::nullopt, std::nullopt, {}};
  WorkspaceInfo info = WorkspaceInfo::from_entry(entry, true);
  // The flag exists only in the info record, so turning it back into an entry must give exactly
  // the entry it was made from.
  EXPECT_EQ(info.to_entry(), entry);
  std::vector<WorkspaceInfo> list{info};
  const std::string answer = to_answer_form(list);
  EXPECT_TRUE(answer.starts_with(R"([{"id":"w","name":"W","path":"/p","connected":true,"codex_bin":"codex","kind":"main",)"));
  // The answer is read back once from its text parsed into a value and once from the value built
  // directly; both must give the same list.
  EXPECT_EQ(MUST(record_from_json_value<std::vector<WorkspaceInfo>>(json_of(answer))), list);
  EXPECT_EQ(MUST(record_from_json_value<std::vector<WorkspaceInfo>>(to_parsed_value(list))), list);
}

}  // namespace
}  // namespace tolvex::types
