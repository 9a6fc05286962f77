// The smaller records: groups and targets, e-mail settings, workspace settings
// and entries, providers and local-usage answers.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "types/app_settings.h"
#include "types/json_io.h"
#include "types/local_usage.h"
#include "types/providers.h"
#include "types/workspace.h"

namespace tolvex::types {
namespace {

using json = nlohmann::json;

// One reading case on the value road (and, where `text` is set, the text road).
struct ReadCase {
  std::string input;  // JSON text
  std::string error;       // empty: reads
  std::string text_error;  // the text road's text where it differs (roads differ on
                           // null enumerations and on long arrays)
};

// Takes a case down both roads and holds them to the same verdict. The ASSERT lines return only
// from this helper: the first unexpected success drops the remaining cases of that call, while the
// calling test goes on with its next statement.
template <class T>
void expect_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    // json::parse throws on malformed text, so the inputs have to be well-formed JSON. What is
    // under test is the mapping to the record, not the syntax.
    auto got = record_from_json_value<T>(json::parse(c.input));
    auto from_text = record_from_json_text<T>(c.input);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is never asked of
      // a result that holds a value.
      EXPECT_TRUE(got) << c.input << ": " << got.error();
      EXPECT_TRUE(from_text) << c.input << ": " << from_text.error();
      // Both results must hold a value before they are dereferenced. The comparison only shows
      // that the roads agree with each other; what the fields contain is checked separately in the
      // tests.
      if (got && from_text) {
        EXPECT_EQ(*got, *from_text) << c.input;
      }
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error(), c.error) << c.input;
      ASSERT_FALSE(from_text) << c.input;
      // When a case gives its own text-road message, the whole message is compared, position
      // included, and the prefix check below is skipped because the two roads share no common
      // wording there.
      if (!c.text_error.empty()) {
        EXPECT_EQ(from_text.error(), c.text_error) << c.input;
        continue;
      }
      // Otherwise the text road must repeat the value road's message and append a position. For
      // "missing field `id`" the text must begin "missing field `id` at line "; the numbers after
      // it are left open.
      EXPECT_TRUE(from_text.error().starts_with(c.error + " at line ")) << c.input << " -> " << from_text.error();
    }
  }
}

// Covers two records that read from an object or from an array in field order. Trailing optional
// fields may be left off the array, but a missing required one is reported by the count found:
// ["g"] gives "invalid length 1" with the full field count of 4.
TEST(OpenAppRecords, ReadingRules) {
  // sortOrder is held to u32: 4294967295 is the largest value that reads and 4294967296 is
  // refused. A number written with a fraction is refused by type even when it is whole, so 2.0
  // fails just as 1.5 does.
  expect_reads<WorkspaceGroup>({
      {R"({"id": "g", "name": "G"})", ""},
      {R"(["g", "G"])", ""},
      {R"(["g", "G", 4294967295, "/copies"])", ""},
      {R"({"id": "g", "name": "G", "sortOrder": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id": "g", "name": "G", "sortOrder": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id": "g", "name": "G", "sortOrder": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id": "g", "name": "G", "sortOrder": 2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({})", "missing field `id`"},
      {R"({"name": "G"})", "missing field `id`"},
      {R"(["g"])", "invalid length 1, expected struct WorkspaceGroup with 4 elements"},
      {R"(5)", "invalid type: integer `5`, expected struct WorkspaceGroup"},
  });

  // kind is a free string, so "weird" reads, and unknown keys such as "extra" are skipped. args
  // may be absent but not null, whereas appName accepts null. With several required fields
  // missing, the first in field order is named: only appName given reports `id`.
  expect_reads<OpenAppTarget>({
      {R"({"id": "t", "label": "T", "kind": "app"})", ""},
      {R"({"id": "t", "label": "T", "kind": "weird", "appName": null, "extra": [1]})", ""},
      {R"(["t", "T", "command"])", ""},
      {R"(["t", "T"])", "invalid length 2, expected struct OpenAppTarget with 6 elements"},
      {R"({"id": "t", "label": "T"})", "missing field `kind`"},
      {R"({"appName": "x"})", "missing field `id`"},
      {R"({"id": "t", "label": "T", "kind": "app", "args": null})", "invalid type: null, expected a sequence"},
      {R"({"id": "t", "label": "T", "kind": "app", "args": ["a", 1]})",
       "invalid type: integer `1`, expected a string"},
  });

  // In the answer form unset options are written as null and an absent args becomes an empty list,
  // so every field is present and in a fixed order.
  auto target = MUST(record_from_json_text<OpenAppTarget>(R"({"id": "t", "label": "T", "kind": "app"})"));
  EXPECT_EQ(to_answer_form(target), R"({"id":"t","label":"T","kind":"app","appName":null,"command":null,"args":[]})");
  auto group = MUST(record_from_json_text<WorkspaceGroup>(R"(["g", "G"])"));
  EXPECT_EQ(to_answer_form(group), R"({"id":"g","name":"G","sortOrder":null,"copiesFolder":null})");

  // A repeated key is an error even if both values are equal. Column 29 is the closing quote of
  // the second "id" key, so the reader stops before looking at its value. Only the text road is
  // checked, since a parsed nlohmann object holds one value per key.
  auto dup = record_from_json_text<WorkspaceGroup>(R"({"id": "g", "name": "G", "id": "g"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `id` at line 1 column 29");
}

// The default list stands in only when the openAppTargets key is absent. An empty list is a choice
// to be kept, and it has to survive being written to the file and read again.
TEST(OpenAppRecords, BuiltInTargetsReplaceOnlyAMissingList) {
  auto targets = default_open_app_targets();
  std::vector<std::string> ids;
  for (const auto& t : targets) ids.push_back(t.id);
  // Comparing whole vectors fixes the order as well as the ids, which the checks by index 0 and 5
  // below rely on.
  EXPECT_EQ(ids, (std::vector<std::string>{"vscode", "cursor", "zed", "ghostty", "antigravity", "finder"}));
  EXPECT_EQ(targets[0].app_name, "Visual Studio Code");
  EXPECT_EQ(targets[5].kind, "finder");
  // The "finder" target carries no application name, so the field is unset and not an empty
  // string.
  EXPECT_EQ(targets[5].app_name, std::nullopt);

  auto absent = MUST(record_from_json_text<AppSettings>("{}"));
  EXPECT_EQ(absent.open_app_targets, targets);
  EXPECT_EQ(absent.selected_open_app_id, "vscode");
  EXPECT_TRUE(absent.workspace_groups.empty());
  auto empty = MUST(record_from_json_text<AppSettings>(R"({"openAppTargets": []})"));
  EXPECT_TRUE(empty.open_app_targets.empty());
  // If writing dropped the empty list, this second read would see no key and bring the six
  // defaults back.
  EXPECT_EQ(MUST(record_from_json_text<AppSettings>(to_file_form(empty))).open_app_targets.size(), 0u);
}

// Both e-mail records can be read from nothing at all: every field has a default, so {} and []
// succeed, and an array may stop after any prefix of the fields.
TEST(EmailSettingsRecords, DefaultsAndReading) {
  // Enumeration strings match exactly, so "QQ" is refused while "qq" reads. For a null provider
  // the text road fails at the first letter of null, column 14, with its own wording. The
  // ten-element array has one more than the nine fields: the value road counts it, while the text
  // road stops at the extra element in column 52. Port 0 is inside u16 and reads; 65536 is one
  // past its end.
  expect_reads<EmailSenderSettings>({
      {"{}", ""},
      {"[]", ""},
      {R"([true, "qq"])", ""},
      {R"({"provider": "QQ"})", "unknown variant `QQ`, expected one of `126`, `163`, `qq`, `custom`"},
      {R"({"provider": null})", "invalid type: null, expected string or map", "expected value at line 1 column 14"},
      {R"({"security": "tls"})", "unknown variant `tls`, expected one of `ssl_tls`, `start_tls`, `none`"},
      {R"({"smtpPort": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"smtpPort": 0})", ""},
      {R"({"username": null})", "invalid type: null, expected a string"},
      {R"([false, "custom", "", "", "", 465, "none", "", "", 1])", "invalid length 10, expected fewer elements in array",
       "trailing characters at line 1 column 52"},
      {R"("x")", "invalid type: string \"x\", expected struct EmailSenderSettings"},
  });
  // The two numbers differ in sign: actionWindowHours takes -5, while pollIntervalSeconds is
  // unsigned and reads up to 18446744073709551615. An enumeration may also be written as a map
  // with its name as the single key and null as the value, as in {"start_tls": null}.
  expect_reads<EmailInboundSettings>({
      {"{}", ""},
      {"[]", ""},
      {R"({"actionWindowHours": -5})", ""},
      {R"({"pollIntervalSeconds": -5})", "invalid value: integer `-5`, expected u64"},
      {R"({"pollIntervalSeconds": 18446744073709551615})", ""},
      {R"({"allowedSenders": null})", "invalid type: null, expected a sequence"},
      {R"({"allowedSenders": []})", ""},
      {R"({"readOnlyMode": false})", ""},
      {R"({"security": {"start_tls": null}})", ""},
  });

  // Two array elements fill the first two fields and the rest keep their defaults, so the result
  // equals a default record with just those two changed.
  auto pair = MUST(record_from_json_text<EmailSenderSettings>(R"([true, "qq"])"));
  EmailSenderSettings expected;
  expected.enabled = true;
  expected.provider = EmailSenderProvider::Qq;
  EXPECT_EQ(pair, expected);
  EXPECT_EQ(MUST(record_from_json_text<EmailInboundSettings>(R"({"actionWindowHours": -5})")).action_window_hours, -5);
  // readOnlyMode is true by default, so an explicit false is the case that shows the value is
  // really read.
  EXPECT_FALSE(MUST(record_from_json_text<EmailInboundSettings>(R"({"readOnlyMode": false})")).read_only_mode);

  // These literals pin the default values, the key spelling and the field order together. Changing
  // a default or moving a field breaks them.
  EXPECT_EQ(to_answer_form(EmailSenderSettings{}),
            R"({"enabled":false,"provider":"custom","senderEmail":"","senderName":"","smtpHost":"",)"
            R"("smtpPort":465,"security":"ssl_tls","username":"","recipientEmail":""})");
  EXPECT_EQ(to_answer_form(EmailInboundSettings{}),
            R"({"enabled":false,"provider":"custom","imapHost":"","imapPort":993,"security":"ssl_tls",)"
            R"("username":"","mailboxFolder":"INBOX","allowedSenders":[],"pollIntervalSeconds":300,)"
            R"("readOnlyMode":true,"actionWindowHours":24,"debugStorageEnabled":false})");
  // The enumerator needs a letter in front because a C++ name cannot begin with a digit; the
  // written string is the bare number.
  EXPECT_EQ(enum_string(EmailSenderProvider::Mail126), "126");

  EmailInboundSettings inbound;
  inbound.provider = EmailSenderProvider::Mail163;
  inbound.allowed_senders = {"a@b.c"};
  // The extremes of both 64-bit types must come back exactly on both roads. The largest u64 has no
  // exact double, so a detour through floating point would show up here as a changed value.
  inbound.poll_interval_seconds = std::numeric_limits<std::uint64_t>::max();
  inbound.action_window_hours = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(MUST(record_from_json_text<EmailInboundSettings>(to_file_form(inbound))), inbound);
  EXPECT_EQ(MUST(record_from_json_value<EmailInboundSettings>(to_parsed_value(inbound))), inbound);
}

// Covers the settings record, where every field may be absent, and the setup status, where
// shouldRun is required.
TEST(WorkspaceSettingsRecords, ReadingRules) {
  // Null is accepted for optional fields such as visibleThreadRootCount but not for the plain
  // boolean sidebarCollapsed. Errors inside launchScripts surface unchanged from the nested entry.
  // That entry has four fields, so a fifth element is the extra one, found at column 42; the
  // settings have twelve, so the thirteenth is, at column 75.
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
  // The array form is stricter than the object form here: {"shouldRun": false} reads without a
  // script, but [false] fails because the second element must be present, if only as null.
  expect_reads<WorktreeSetupStatus>({
      {R"({"shouldRun": false})", ""},
      {R"([false, null])", ""},
      {R"([false])", "invalid length 1, expected struct WorktreeSetupStatus with 2 elements"},
      {R"({"script": "x"})", "missing field `shouldRun`"},
      {R"([false, "s", 1])", "invalid length 3, expected fewer elements in array",
       "trailing characters at line 1 column 14"},
  });

  // An empty array gives the default record, and the answer form then writes each of the eleven
  // unset options as null instead of leaving it out.
  auto defaults = MUST(record_from_json_text<WorkspaceSettings>("[]"));
  EXPECT_EQ(defaults, WorkspaceSettings{});
  EXPECT_EQ(to_answer_form(defaults),
            R"({"sidebarCollapsed":false,"visibleThreadRootCount":null,"sortOrder":null,"groupId":null,)"
            R"("projectAlias":null,"gitRoot":null,"codexHome":null,"codexArgs":null,"launchScript":null,)"
            R"("launchScripts":null,"worktreeSetupScript":null,"engineType":null})");

  // Mixes both shapes of a script entry in one list: an array that stops before label, and an
  // object with an unknown key "x". engineType takes any string, so "nope" reads.
  auto scripts = MUST(record_from_json_text<WorkspaceSettings>(
      R"({"launchScripts": [["a", "s", "i"], {"id": "b", "script": "t", "icon": "j", "x": 1}], "groupId": "", "engineType": "nope"})"));
  // A fatal check, because the next line looks inside the optional.
  ASSERT_TRUE(scripts.launch_scripts);
  EXPECT_EQ(scripts.launch_scripts->at(0).label, std::nullopt);
  // An empty groupId stays an empty string and is not folded into "unset"; the answer below writes
  // "" and not null.
  EXPECT_EQ(scripts.group_id, "");
  const std::string answer = to_answer_form(scripts);
  EXPECT_NE(answer.find(R"("groupId":"")"), std::string::npos);
  EXPECT_NE(answer.find(R"("engineType":"nope")"), std::string::npos);
  EXPECT_NE(answer.find(R"("launchScripts":[{"id":"a","script":"s","icon":"i","label":null},)"
                        R"({"id":"b","script":"t","icon":"j","label":null}])"),
            std::string::npos);
  // The unknown key was dropped on reading, so it cannot reappear in the output.
  EXPECT_EQ(answer.find("\"x\""), std::string::npos);

  // An empty script list and an absent one are different states: the first is written as [], the
  // second as null.
  auto empty_list = MUST(record_from_json_text<WorkspaceSettings>(R"({"launchScripts": []})"));
  EXPECT_NE(to_answer_form(empty_list).find(R"("launchScripts":[])"), std::string::npos);

  // Every form reads back to the same record.
  for (const auto& s : {defaults, scripts, empty_list}) {
    // The three records cover unset fields, filled fields and a present but empty list. Nulls in
    // the answer form have to read back as unset for the comparison to hold.
    EXPECT_EQ(MUST(record_from_json_text<WorkspaceSettings>(to_file_form(s))), s);
    EXPECT_EQ(MUST(record_from_json_text<WorkspaceSettings>(to_answer_form(s))), s);
    EXPECT_EQ(MUST(record_from_json_value<WorkspaceSettings>(to_parsed_value(s))), s);
  }

  EXPECT_EQ(to_answer_form(WorktreeSetupStatus{true, std::nullopt}), R"({"shouldRun":true,"script":null})");
}

// An entry needs id, name and path; the remaining fields may be absent from an object.
TEST(WorkspaceRecords, EntryReadingRules) {
  // The three-element array fails although an object with the same three fields reads: the fourth
  // place, codex_bin, has to be filled, even with null, and only the places after it may be left
  // off. "connected" is an unknown key here and is skipped. worktree may be null, but settings may
  // not, although it may be absent. Nested records accept the array form too, as in ["b"] and
  // [true].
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

  // Reads the map form of kind and checks that it is written back as the plain string. "connected"
  // is gone from the answer, and the absent settings appear as a full default object.
  auto entry = MUST(record_from_json_text<WorkspaceEntry>(
      R"({"id": "w", "name": "W", "path": "/p", "connected": true, "kind": {"worktree": null}})"));
  EXPECT_EQ(entry.kind, WorkspaceKind::Worktree);
  EXPECT_EQ(to_answer_form(entry),
            R"({"id":"w","name":"W","path":"/p","codex_bin":null,"kind":"worktree","parentId":null,)"
            R"("worktree":null,"settings":)" +
                to_answer_form(WorkspaceSettings{}) + "}");
}

// Follows a list of entries through the indented file form and back, and checks the layout at a
// few anchor points.
TEST(WorkspaceRecords, WorkspaceFileListRoundTrips) {
  std::vector<WorkspaceEntry> entries;
  EXPECT_EQ(to_file_form(entries), "[]");
  EXPECT_TRUE(MUST(record_from_json_text<std::vector<WorkspaceEntry>>("[]")).empty());

  // Brace initialization fills the members in declaration order, so reordering the fields of
  // WorkspaceEntry or WorktreeInfo would silently change or break these two entries. Between them
  // they cover a set and an unset codex_bin, parent id and worktree.
  WorkspaceEntry main{"w1", "Main", "/p", std::nullopt, WorkspaceKind::Main, std::nullopt,
                      WorktreeInfo{"feature", "main", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      WorkspaceSettings{}};
  WorkspaceEntry tree{"w2", "Tree", "/t", "/bin/codex", WorkspaceKind::Worktree, "w1", std::nullopt, WorkspaceSettings{}};
  tree.settings.launch_scripts = std::vector<LaunchScriptEntry>{{"a", "s", "i", "L"}};
  entries = {main, tree};
  const std::string file = to_file_form(entries);
  // The file form indents by two spaces per level: the entry's brace sits at two, its keys at
  // four, and the keys of nested objects at six.
  EXPECT_TRUE(file.starts_with("[\n  {\n    \"id\": \"w1\",\n    \"name\": \"Main\",\n"));
  EXPECT_NE(file.find("\n    \"worktree\": {\n      \"branch\": \"feature\",\n      \"baseRef\": \"main\",\n"),
            std::string::npos);
  EXPECT_NE(file.find("\n    \"settings\": {\n      \"sidebarCollapsed\": false,\n"), std::string::npos);
  EXPECT_NE(file.find("\n      \"launchScripts\": [\n        {\n          \"id\": \"a\",\n"), std::string::npos);
  // settings is the last field, so the tail is its brace, the entry's brace and the list's
  // bracket. The text ends there, with no newline after it.
  EXPECT_TRUE(file.ends_with("\n    }\n  }\n]"));
  EXPECT_EQ(MUST(record_from_json_text<std::vector<WorkspaceEntry>>(file)), entries);
  // A borrowed run writes the same bytes as the list.
  EXPECT_EQ(to_file_form(std::span<const WorkspaceEntry>(entries)), file);
  EXPECT_EQ(to_answer_form(std::span<const WorkspaceEntry>(entries)), to_answer_form(entries));
  // A default-constructed span has no data behind it and size zero, and is still written as an
  // empty list.
  EXPECT_EQ(to_file_form(std::span<const WorkspaceEntry>()), "[]");

  // One bad entry fails the whole list.
  auto bad = record_from_json_text<std::vector<WorkspaceEntry>>(
      R"([{"id": "a", "name": "A", "path": "/a"}, {"id": "b", "name": "B", "path": "/b", "kind": "Main"}])");
  // Fatal, so that error() is not called on a result that holds a value.
  ASSERT_FALSE(bad);
  // Counted over the whole list text, column 94 is the closing quote of "Main" in the second
  // entry; the first entry was valid and is still not returned.
  EXPECT_EQ(bad.error(), "unknown variant `Main`, expected `main` or `worktree` at line 1 column 94");
}

// WorkspaceInfo puts a required connected flag after path, which moves the later array places by
// one.
TEST(WorkspaceRecords, InfoReadingAndWriting) {
  // As with the entry, the array must reach codex_bin: four elements are too few and a fifth,
  // null, is enough. connected has no default, so both its absence and null fail, with different
  // messages.
  expect_reads<WorkspaceInfo>({
      {R"({"id": "w", "name": "W", "path": "/p", "connected": false})", ""},
      {R"({"id": "w", "name": "W", "path": "/p"})", "missing field `connected`"},
      {R"({"id": "w", "name": "W", "path": "/p", "connected": null})", "invalid type: null, expected a boolean"},
      {R"(["w", "W", "/p", true])", "invalid length 4, expected struct WorkspaceInfo with 9 elements"},
      {R"(["w", "W", "/p", true, null])", ""},
  });
  WorkspaceEntry entry{"w", "W", "/p", "codex", WorkspaceKind::Main, std::nullopt, std::nullopt, {}};
  WorkspaceInfo info = WorkspaceInfo::from_entry(entry, true);
  // Converting back drops the connected flag and must lose nothing else, so the original entry
  // comes out.
  EXPECT_EQ(info.to_entry(), entry);
  std::vector<WorkspaceInfo> list{info};
  const std::string answer = to_answer_form(list);
  EXPECT_TRUE(answer.starts_with(R"([{"id":"w","name":"W","path":"/p","connected":true,"codex_bin":"codex","kind":"main",)"));
  EXPECT_EQ(MUST(record_from_json_value<std::vector<WorkspaceInfo>>(json::parse(answer))), list);
  EXPECT_EQ(MUST(record_from_json_value<std::vector<WorkspaceInfo>>(to_parsed_value(list))), list);
}

// Covers providers, whose optional fields are left out of the answer when unset, unlike the nulls
// written for workspace settings.
TEST(ProviderRecords, ReadingRules) {
  // createdAt and sortOrder are signed 64-bit and take only integers: 1e3 is parsed as a float and
  // refused as `1000.0`. 9223372036854775808 is one past the largest i64. isActive may be absent
  // but not null. Two array elements are enough, and the twelfth is one past the eleven fields.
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
  // customModels has to be a list, so an empty object is refused although an empty list reads. Its
  // elements follow their own rules: label is required, and the array form is accepted.
  expect_reads<CodexProviderConfig>({
      {R"({"id": "p", "name": "P", "customModels": []})", ""},
      {R"({"id": "p", "name": "P", "customModels": {}})", "invalid type: map, expected a sequence"},
      {R"({"id": "p", "name": "P", "customModels": [{"id": "m"}]})", "missing field `label`"},
      {R"({"id": "p", "name": "P", "customModels": [["m", "M"]]})", ""},
      {R"(["p"])", "invalid length 1, expected struct CodexProviderConfig with 8 elements"},
  });

  auto bare = MUST(record_from_json_value<ProviderConfig>(json::parse(R"({"id": "p", "name": "P"})")));
  EXPECT_EQ(to_answer_form(bare), R"({"id":"p","name":"P","isActive":false})");

  // settingsConfig holds arbitrary JSON. Its keys come out sorted, "a" before "b", because
  // nlohmann's default object is ordered by key, and 1e3 is written as 1000.0 because it was
  // parsed as a float. The record's own keys keep their fixed order.
  auto full = MUST(record_from_json_value<ProviderConfig>(json::parse(
      R"({"id": "p", "name": "P", "remark": "r", "createdAt": 5, "sortOrder": -1, "isActive": true,
          "isLocalProvider": false, "settingsConfig": {"b": 1e3, "a": [1, "x"]}})")));
  EXPECT_EQ(to_answer_form(full),
            R"({"id":"p","name":"P","remark":"r","createdAt":5,"sortOrder":-1,"isActive":true,)"
            R"("isLocalProvider":false,"settingsConfig":{"a":[1,"x"],"b":1000.0}})");
  auto null_config = MUST(record_from_json_value<ProviderConfig>(
      json::parse(R"({"id": "p", "name": "P", "settingsConfig": null})")));
  // An explicit null is read as unset and not as a stored JSON null, so it is treated like an
  // absent key.
  EXPECT_EQ(null_config.settings_config, std::nullopt);
  auto string_config = MUST(record_from_json_value<ProviderConfig>(
      json::parse(R"({"id": "p", "name": "P", "settingsConfig": "s"})")));
  // The configuration need not be an object; a bare string is carried through as it is.
  EXPECT_EQ(to_answer_form(string_config), R"({"id":"p","name":"P","isActive":false,"settingsConfig":"s"})");

  // An empty model list is written as [], while a list that was never given is left out of the
  // answer.
  std::vector<CodexProviderConfig> codex = {
      MUST(record_from_json_value<CodexProviderConfig>(json::parse(R"({"id": "c", "name": "C", "customModels": []})"))),
      MUST(record_from_json_value<CodexProviderConfig>(json::parse(R"({"id": "d", "name": "D"})")))};
  EXPECT_EQ(to_answer_form(codex),
            R"([{"id":"c","name":"C","isActive":false,"customModels":[]},{"id":"d","name":"D","isActive":false}])");
  EXPECT_EQ(to_answer_form(std::vector<ProviderConfig>{}), "[]");

  // Only the named argument is read as the record; the "id" beside it plays no part. The nested
  // braces make nlohmann objects because each inner pair begins with a string.
  auto update = record_from_argument<CodexProviderConfig>("vendor_update_codex_provider", "updates",
                                                          json{{"id", "c"}, {"updates", {{"id", "c"}}}});
  ASSERT_FALSE(update);
  // The reader's own message is kept at the end, after a prefix that names the argument and the
  // command.
  EXPECT_EQ(update.error(), "invalid args `updates` for command `vendor_update_codex_provider`: missing field `name`");
}

// Shows that the same models have two key orders, depending on whether they pass through a parsed
// value.
TEST(ProviderRecords, CustomModelListInParsedValueForm) {
  auto models = MUST(record_from_json_value<std::vector<CodexCustomModel>>(
      json::parse(R"([["m", "M"], {"id": "n", "label": "N", "description": null}, {"label": "O", "id": "o", "description": "d"}])")));
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[0].description, std::nullopt);
  // The parsed value sorts its keys, so description comes first, while writing the record directly
  // keeps id, label, description. An unset description is left out rather than written as null.
  json value = to_parsed_value(models);
  EXPECT_EQ(write_json(value, JsonForm::Answer),
            R"([{"id":"m","label":"M"},{"id":"n","label":"N"},{"description":"d","id":"o","label":"O"}])");
  EXPECT_EQ(to_answer_form(models[2]), R"({"id":"o","label":"O","description":"d"})");
  // The first element lacks its label, so the whole list fails even though the second one is
  // valid.
  EXPECT_FALSE(record_from_json_value<std::vector<CodexCustomModel>>(json::parse(R"([{"id": "m"}, ["a", "b"]])")));
}

// Only writing is checked for these records. The literals pin which unset fields become null and
// which disappear.
TEST(LocalUsageRecords, AnswerForms) {
  // Floating-point fields keep a decimal part even at zero, so cacheHitRatePercent is 0.0 while
  // the token counts are plain 0.
  EXPECT_EQ(to_answer_form(LocalUsageSnapshot{}),
            R"({"updatedAt":0,"days":[],"totals":{"last7DaysTokens":0,"last30DaysTokens":0,)"
            R"("averageDailyTokens":0,"cacheHitRatePercent":0.0,"peakDay":null,"peakDayTokens":0},"topModels":[]})");

  LocalUsageSessionSummary summary;
  summary.session_id = "s";
  summary.model = "m";
  // The unset cwd, summary, source and provider are written as null, but the empty alias list, the
  // unset physical path and the unset file size are left out altogether.
  EXPECT_EQ(to_answer_form(summary),
            R"({"sessionId":"s","timestamp":0,"cwd":null,"model":"m","usage":{"inputTokens":0,"outputTokens":0,)"
            R"("cacheWriteTokens":0,"cacheReadTokens":0,"totalTokens":0},"cost":0.0,"summary":null,)"
            R"("source":null,"provider":null,"modifiedLines":0})");
  summary.session_id_aliases = {"alias"};
  // Zero is a set value here: what decides whether fileSizeBytes appears is that it was assigned,
  // not that it is non-zero.
  summary.file_size_bytes = 0;
  summary.physical_path = "/log";
  const std::string with_values = to_answer_form(summary);
  // Once filled, the optional members show up at their fixed places: the aliases directly after
  // sessionId, the path and size between provider and modifiedLines.
  EXPECT_TRUE(with_values.starts_with(R"({"sessionId":"s","sessionIdAliases":["alias"],"timestamp":0,)"));
  EXPECT_NE(with_values.find(R"("provider":null,"physicalPath":"/log","fileSizeBytes":0,"modifiedLines":0})"),
            std::string::npos);
  EXPECT_EQ(to_answer_form(std::vector<LocalUsageSessionSummary>{}), "[]");

  LocalUsageStatistics stats;
  // JSON has no notation for NaN, so it is written as null; the neighbouring 12.5 shows that
  // ordinary numbers are unaffected.
  stats.weekly_comparison.trends.cost = std::numeric_limits<double>::quiet_NaN();
  stats.weekly_comparison.trends.tokens = 12.5;
  stats.daily_usage.push_back(LocalUsageDailyUsage{"2024-01-02", 1, {}, 0.25, {}});
  const std::string answer = to_answer_form(stats);
  EXPECT_NE(answer.find(R"("trends":{"sessions":0.0,"cost":null,"tokens":12.5})"), std::string::npos);
  EXPECT_NE(answer.find(R"("cost":0.25,"modelsUsed":[]})"), std::string::npos);
  // Parsing the answer again shows that it is valid JSON despite the NaN, and counts the top-level
  // members, so an added or dropped field is noticed.
  EXPECT_EQ(json::parse(answer).size(), 14u);
  EXPECT_TRUE(answer.ends_with(R"("dailyCodeChanges":[],"lastUpdated":0})"));
}

}  // namespace
}  // namespace tolvex::types
