// The memory records' JSON forms: every key written, optional ones as null,
// and the reader's refusals with their texts.
#include "project_memory/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "types/json_io.h"

namespace tolvex::project_memory {
namespace {

using ::testing::HasSubstr;

// Holds only the twelve keys the reader insists on; the other sixteen are optional. The helper
// with() edits this text by exact match, so changing its spacing or key order here can break the
// cases below.
constexpr const char* kMinimal =
    R"({"id":"m1","workspaceId":"w1","kind":"note","title":"T","summary":"S","cleanText":"c","tags":[],)"
    R"("importance":"low","source":"manual","fingerprint":"f","createdAt":1,"updatedAt":2})";

// The twelve keys of kMinimal plus sixteen nulls make the 28.
TEST(MemoryRecords, AnItemWithEveryOptionalAbsentWritesAll28KeysAndReadsBackTheSame) {
  auto item = types::record_from_json_text<ProjectMemoryItem>(kMinimal);
  ASSERT_TRUE(item) << item.error();
  auto text = types::to_answer_form(*item);
  // Compares the whole text, so key order and the absence of white space are pinned along with the
  // values. A field added to or moved within the record fails here first.
  EXPECT_EQ(text,
            R"({"id":"m1","workspaceId":"w1","schemaVersion":null,"recordKind":null,"kind":"note","title":"T",)"
            R"("summary":"S","detail":null,"rawText":null,"cleanText":"c","tags":[],"importance":"low",)"
            R"("threadId":null,"turnId":null,"messageId":null,"assistantMessageId":null,"userInput":null,)"
            R"("assistantResponse":null,"assistantThinkingSummary":null,"reviewState":null,"source":"manual",)"
            R"("fingerprint":"f","createdAt":1,"updatedAt":2,"deletedAt":null,"workspaceName":null,)"
            R"("workspacePath":null,"engine":null})");
  // This text spells out sixteen nulls where kMinimal had no keys at all. Equality with the first
  // item therefore shows that an absent key and a null read alike.
  auto again = types::record_from_json_text<ProjectMemoryItem>(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *item);
  // The file form is the same record, pretty.
  EXPECT_EQ(types::record_from_json_text<ProjectMemoryItem>(types::to_file_form(*item)).value(), *item);
}

// Replaces the first occurrence only. The searched text must occur in kMinimal: otherwise find
// gives npos and std::string::replace throws. To drop a key, its comma goes too: replacing
// "tags":[], with nothing leaves well-formed JSON.
std::string with(std::string_view replace, std::string_view by) {
  std::string s = kMinimal;
  s.replace(s.find(replace), replace.size(), by);
  return s;
}

// Builds the positional form of an input whose first element is the workspace id: array_of(3)
// gives ["w1",null,null]. n counts all elements, the id included.
std::string array_of(int n) {
  std::string s = "[\"w1\"";
  for (int i = 1; i < n; ++i) s += ",null";
  return s + "]";
}

TEST(MemoryRecords, ReadersRefuseWithTheirTexts) {
  struct Case {
    const char* name;
    Result<void> result;
    const char* fragment;
  };
  // The five readers drop the parsed value and keep only success or the error text, so that
  // records of different types fit one table.
  auto item = [](std::string text) -> Result<void> {
    TRY(types::record_from_json_text<ProjectMemoryItem>(text));
    return {};
  };
  auto create = [](std::string text) -> Result<void> {
    TRY(types::record_from_json_text<CreateProjectMemoryInput>(text));
    return {};
  };
  auto update = [](std::string text) -> Result<void> {
    TRY(types::record_from_json_text<UpdateProjectMemoryInput>(text));
    return {};
  };
  auto capture = [](std::string text) -> Result<void> {
    TRY(types::record_from_json_text<AutoCaptureInput>(text));
    return {};
  };
  auto items = [](std::string text) -> Result<void> {
    TRY(types::record_from_json_text<std::vector<ProjectMemoryItem>>(text));
    return {};
  };
  // The readers run while this table is being built, before the loop starts. The array rows fall
  // short of the field count on purpose: 20 of 21, 9 of 20, 8 of 9. The value 4294967296 is one
  // more than a u32 can hold.
  const Case cases[] = {
      {"no tags", item(with(R"("tags":[],)", "")), "missing field `tags`"},
      {"null tags", item(with(R"("tags":[])", R"("tags":null)")), "invalid type: null"},
      {"createdAt as a string", item(with(R"("createdAt":1)", R"("createdAt":"1")")), "invalid type: string"},
      {"createdAt with a fraction", item(with(R"("createdAt":1)", R"("createdAt":1.5)")), "invalid type"},
      {"title twice", item(with(R"("title":"T")", R"("title":"T","title":"U")")), "duplicate field `title`"},
      {"text after the array", items(std::string("[") + kMinimal + "]]"), "trailing characters"},
      {"a short item array", item(R"(["m1","w1"])"), "expected struct ProjectMemoryItem with 28 elements"},
      {"a number as an item", item("7"), "expected struct ProjectMemoryItem"},
      {"create without workspaceId", create("{}"), "missing field `workspaceId`"},
      {"create with null workspaceId", create(R"({"workspaceId":null})"), "invalid type: null"},
      {"create of 20", create(array_of(20)), "invalid length 20, expected struct CreateProjectMemoryInput with 21 elements"},
      {"update of 9", update("[null,null,null,null,null,null,null,null,null]"),
       "expected struct UpdateProjectMemoryInput with 20 elements"},
      {"capture without text", capture(R"({"workspaceId":"w1"})"), "missing field `text`"},
      {"capture of 8", capture(R"(["w1","t",null,null,null,null,null,null])"),
       "expected struct AutoCaptureInput with 9 elements"},
      {"schemaVersion past u32", create(R"({"workspaceId":"w1","schemaVersion":4294967296})"), "invalid"},
      {"schemaVersion below 0", create(R"({"workspaceId":"w1","schemaVersion":-1})"), "invalid"},
  };
  for (const auto& c : cases) {
    // Has to come before error() is read, since an accepted text has no error. ASSERT also leaves
    // the test at the first row that was wrongly accepted.
    ASSERT_FALSE(c.result) << c.name;
    // Only a fragment is compared, so wording around it, such as a position in the text, may
    // change freely.
    EXPECT_THAT(c.result.error(), HasSubstr(c.fragment)) << c.name;
  }
}

TEST(MemoryRecords, InputsReadInBothFormsAndSkipUnknownKeys) {
  // Exactly 21 elements are needed, as the row with 20 shows. The first cannot be null because
  // workspaceId is required; the 20 nulls after it leave the optional fields unset.
  auto create = types::record_from_json_text<CreateProjectMemoryInput>(array_of(21));
  ASSERT_TRUE(create) << create.error();
  EXPECT_EQ(create->workspace_id, "w1");
  EXPECT_FALSE(create->fields.title);

  // Nine elements, read by place: the third lands in thread_id and the last in engine.
  auto capture = types::record_from_json_text<AutoCaptureInput>(R"(["w1","text","t1",null,null,null,null,null,"claude"])");
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->thread_id, "t1");
  EXPECT_EQ(capture->engine, "claude");

  // null reads as "no value"; keys of the record that a patch does not name are skipped.
  auto patch = types::record_from_json_text<UpdateProjectMemoryInput>(R"({"detail":null,"workspaceId":"w","id":"x"})");
  ASSERT_TRUE(patch) << patch.error();
  EXPECT_FALSE(patch->fields.detail);

  // All 28 places in the order the writer uses for its keys. A field inserted in the middle would
  // shift each value after it, so positional texts depend on that order staying fixed.
  auto positional = types::record_from_json_text<ProjectMemoryItem>(
      R"(["m1","w1",2,null,"note","T","S",null,null,"c",["x"],"low",null,null,null,null,null,null,null,null,)"
      R"("manual","f",1,2,null,null,null,"codex"])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->engine, "codex");
  EXPECT_EQ(positional->schema_version, 2u);

  // The unknown key holds an array, so the reader has to skip a nested value whole, not just a
  // plain one.
  auto item = types::record_from_json_text<ProjectMemoryItem>(with(R"("id":"m1")", R"("id":"m1","extra":[1])"));
  ASSERT_TRUE(item) << item.error();
  EXPECT_FALSE(item->deleted_at);
  EXPECT_EQ(types::record_from_json_text<CreateProjectMemoryInput>(R"({"workspaceId":"w","schemaVersion":2})")
                ->fields.schema_version,
            2u);
}

// Unlike the optional fields of a memory item, no settings key may be left out; here the fifth is
// missing.
TEST(MemoryRecords, SettingsRequireAllFiveKeysAndWriteUnsetOverridesAsNull) {
  auto missing = types::record_from_json_text<ProjectMemorySettings>(
      R"({"autoEnabled":true,"captureMode":"balanced","dedupeEnabled":true,"desensitizeEnabled":true})");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("missing field `workspaceOverrides`"));
  // The workspace "a" appears twice in the overrides, and the later entry wins. That differs from
  // a record's own fields, where a second title is refused as a duplicate. An empty override, as
  // for "b", is accepted.
  auto read = types::record_from_json_text<ProjectMemorySettings>(
      R"({"autoEnabled":false,"captureMode":"x","dedupeEnabled":true,"desensitizeEnabled":true,)"
      R"("workspaceOverrides":{"a":{"autoEnabled":null},"b":{},"a":{"autoEnabled":true}},"other":1})");
  ASSERT_TRUE(read) << read.error();
  // "a" comes out true from its second entry, "b" gets an explicit null, and the unknown key
  // "other" is not written back.
  EXPECT_EQ(types::to_answer_form(*read),
            R"({"autoEnabled":false,"captureMode":"x","dedupeEnabled":true,"desensitizeEnabled":true,)"
            R"("workspaceOverrides":{"a":{"autoEnabled":true},"b":{"autoEnabled":null}}})");
}

}  // namespace
}  // namespace tolvex::project_memory
