// Open-app groups and targets, and the e-mail settings records.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_text.h"
#include "types/app_settings.h"
#include "types/json_io.h"
#include "types/read_cases.h"

namespace tolvex::types {
namespace {

using test_cases::expect_reads;

// The largest u32, 4294967295, reads and the next integer is an invalid value. A float is refused
// by type even when whole, as 2.0 is. In the array form the places follow declaration order: ["g",
// "G"] leaves the two trailing fields to their defaults, but ["g"] lacks the required name.
TEST(OpenAppRecords, ReadingRules) {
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

  // The kind is free text, so "weird" reads, and the undeclared key "extra" is ignored. Null is
  // accepted for appName, which is optional, but not for args, which is a list with a default:
  // leaving the key out is fine, giving null is not. When several required fields are missing, the
  // first declared one is reported, hence `id` for an object that also lacks label and kind.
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

  auto target = MUST(record_from_json_text<OpenAppTarget>(R"({"id": "t", "label": "T", "kind": "app"})"));
  // Neither record skips unset members: absent optionals are written as null and an absent list as
  // [].
  EXPECT_EQ(to_answer_form(target), R"({"id":"t","label":"T","kind":"app","appName":null,"command":null,"args":[]})");
  auto group = MUST(record_from_json_text<WorkspaceGroup>(R"(["g", "G"])"));
  EXPECT_EQ(to_answer_form(group), R"({"id":"g","name":"G","sortOrder":null,"copiesFolder":null})");

  // Only the text reader is asked about a repeated key, because a parsed object holds each key
  // once and the repeat would be gone before the record reader saw it. Column 29 is the closing
  // quote of the second "id", so the refusal comes before its value is read.
  auto dup = record_from_json_text<WorkspaceGroup>(R"({"id": "g", "name": "G", "id": "g"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `id` at line 1 column 29");
}

TEST(OpenAppRecords, BuiltInTargetsReplaceOnlyAMissingList) {
  auto targets = default_open_app_targets();
  std::vector<std::string> ids;
  for (const auto& t : targets) ids.push_back(t.id);
  // The order counts as well as the set, since the checks below pick targets by index.
  EXPECT_EQ(ids, (std::vector<std::string>{"vscode", "cursor", "zed", "ghostty", "antigravity", "finder"}));
  EXPECT_EQ(targets[0].app_name, "Visual Studio Code");
  EXPECT_EQ(targets[5].kind, "finder");
  EXPECT_EQ(targets[5].app_name, std::nullopt);

  auto absent = MUST(record_from_json_text<AppSettings>("{}"));
  // A missing key yields the whole built-in list, field by field, and the default selection
  // "vscode" is the id of its first entry.
  EXPECT_EQ(absent.open_app_targets, targets);
  EXPECT_EQ(absent.selected_open_app_id, "vscode");
  EXPECT_TRUE(absent.workspace_groups.empty());
  // An explicit empty list is a stored choice and must not be refilled with the built-in targets.
  auto empty = MUST(record_from_json_text<AppSettings>(R"({"openAppTargets": []})"));
  EXPECT_TRUE(empty.open_app_targets.empty());
  // The file form has to write the empty list out. If it were skipped as empty, the next read
  // would find no key and bring the built-in targets back.
  EXPECT_EQ(MUST(record_from_json_text<AppSettings>(to_file_form(empty))).open_app_targets.size(), 0u);
}

TEST(EmailSettingsRecords, DefaultsAndReading) {
  // No field is required here, so both {} and [] read. Enumeration names match exactly, including
  // case. The two readers word a null enumeration differently, the text reader pointing at the
  // null itself in column 14. They also differ on ten elements for nine fields: the value reader
  // counts them all, while the text reader stops at the tenth, in column 52. Port 0 reads because
  // the check is the range of u16, which 65536 exceeds by one.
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
  // The two durations differ in sign: actionWindowHours takes -5, pollIntervalSeconds refuses it
  // but takes the largest u64. An enumeration may also be given as an object with one key naming
  // the variant and null as its value, as with start_tls.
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

  auto pair = MUST(record_from_json_text<EmailSenderSettings>(R"([true, "qq"])"));
  EmailSenderSettings expected;
  expected.enabled = true;
  expected.provider = EmailSenderProvider::Qq;
  // Comparing whole records also shows that the seven places the array left out kept their
  // defaults.
  EXPECT_EQ(pair, expected);
  EXPECT_EQ(MUST(record_from_json_text<EmailInboundSettings>(R"({"actionWindowHours": -5})")).action_window_hours, -5);
  // The default is true, so reading false proves that the given value was stored.
  EXPECT_FALSE(MUST(record_from_json_text<EmailInboundSettings>(R"({"readOnlyMode": false})")).read_only_mode);

  EXPECT_EQ(to_answer_form(EmailSenderSettings{}),
            R"({"enabled":false,"provider":"custom","senderEmail":"","senderName":"","smtpHost":"",)"
            R"("smtpPort":465,"security":"ssl_tls","username":"","recipientEmail":""})");
  EXPECT_EQ(to_answer_form(EmailInboundSettings{}),
            R"({"enabled":false,"provider":"custom","imapHost":"","imapPort":993,"security":"ssl_tls",)"
            R"("username":"","mailboxFolder":"INBOX","allowedSenders":[],"pollIntervalSeconds":300,)"
            R"("readOnlyMode":true,"actionWindowHours":24,"debugStorageEnabled":false})");
  EXPECT_EQ(enum_string(EmailSenderProvider::Mail126), "126");

  EmailInboundSettings inbound;
  inbound.provider = EmailSenderProvider::Mail163;
  inbound.allowed_senders = {"a@b.c"};
  // The extremes of both 64-bit types would be rounded or overflow if a number passed through a
  // double on the way, so equality after both round trips shows that they stay integers.
  inbound.poll_interval_seconds = std::numeric_limits<std::uint64_t>::max();
  inbound.action_window_hours = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(MUST(record_from_json_text<EmailInboundSettings>(to_file_form(inbound))), inbound);
  EXPECT_EQ(MUST(record_from_json_value<EmailInboundSettings>(to_parsed_value(inbound))), inbound);
}

}  // namespace
}  // namespace tolvex::types
