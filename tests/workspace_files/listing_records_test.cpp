/*
 * These tests pin the JSON form of the workspace listing records, the path clean-up in front of a
 * listing, and the folder-name and cache-key helpers. Records are read with record_from_json_text,
 * built by workspace_files_response or filled in by hand, then written with to_answer_form and
 * compared as exact text, so key order counts as well as values. The path and refusal tests are
 * tables: each row holds an input and either the cleaned value or the error it must give. No test
 * here touches a disk or shares state with another.
 */
#include <gtest/gtest.h>

#include "support/json_text.h"
#include "types/json_io.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {
namespace {

TEST(ListingRecords, ReadsDefaultsAndWritesKeysInOrder) {
  // Only the two required lists are given. The unknown key `x` is ignored rather than refused, and
  // the missing keys come back as defaults: empty lists, `complete` and `false`. The optional
  // budgets and version are left out of the answer instead of being written as null.
  auto minimal = types::record_from_json_text<WorkspaceFilesResponse>(R"({"files":[],"directories":[],"x":1})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(types::to_answer_form(*minimal),
            R"({"files":[],"directories":[],"gitignored_files":[],"gitignored_directories":[],)"
            R"("scan_state":"complete","limit_hit":false,"directory_entries":[]})");

  auto entry = WorkspaceDirectoryEntry{.path = "node_modules",
                                       .child_state = WorkspaceDirectoryChildState::Unknown,
                                       .special_kind = WorkspaceDirectorySpecialKind::Dependency};
  EXPECT_EQ(types::to_answer_form(entry),
            R"({"path":"node_modules","child_state":"unknown","special_kind":"dependency","has_more":false})");
  // An empty special_kind drops its key altogether, while has_more is still written when it is
  // false.
  entry.special_kind.reset();
  EXPECT_EQ(types::to_answer_form(entry), R"({"path":"node_modules","child_state":"unknown","has_more":false})");

  // One file and no folders, so returnedEntries must come out as 1, well under the 12000 allowed.
  auto response = workspace_files_response({.command = "list_workspace_files",
                                            .surface_id = "workspaces.file.initial-listing",
                                            .depth = 2,
                                            .max_entries = 12000},
                                           {.files = {"a.txt"}}, WorkspaceScanState::Complete, false, {});
  auto text = types::to_answer_form(response);
  auto value = testing::json_of(text);
  // Inside the budget an absent path or cursor is written as an explicit null, unlike special_kind
  // above, whose key disappears.
  EXPECT_TRUE(value["listingBudget"]["requestedPath"].is_null());
  EXPECT_TRUE(value["listingBudget"]["pageCursor"].is_null());
  EXPECT_EQ(value["listingBudget"]["returnedEntries"], 1);
  EXPECT_EQ(value["payloadBudget"]["evidenceClass"], "measured");
  // Only the length is checked, so the test does not depend on how the version text is derived.
  EXPECT_EQ(value["sourceVersion"].get<std::string>().size(), 64u);
  auto back = types::record_from_json_text<WorkspaceFilesResponse>(text);
  ASSERT_TRUE(back);
  // Reading the written text back must give an equal record, which would fail if a field were
  // written under one key and read under another, or lost on the way.
  EXPECT_EQ(*back, response);
}

TEST(ListingRecords, RefusesMissingRequiredFieldsAndUnknownStates) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  // The third row shows that listingBudget may be missing as a whole, as in the minimal record
  // above, but once present it must carry its required fields, here `partial`. The last row gives
  // an object where a list is expected.
  const Case cases[] = {
      {R"({"directories":[]})", "missing field `files`"},
      {R"({"files":[],"directories":[],"directory_entries":[{"path":"a","child_state":"stale"}]})", "stale"},
      {R"({"files":[],"directories":[],"listingBudget":{"maxEntries":1,"returnedEntries":0,"payloadBytes":0,)"
       R"("sourceVersion":"v","scanState":"complete","limitHit":false,"cacheState":"hit"}})",
       "missing field `partial`"},
      {R"({"files":{},"directories":[]})", "a sequence"},
  };
  for (const auto& c : cases) {
    auto read = types::record_from_json_text<WorkspaceFilesResponse>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
  }
  // The same shape as the refused `stale` row, with a known state, so that refusal comes from the
  // state's value and not from the entry's form.
  auto kept = types::record_from_json_text<WorkspaceFilesResponse>(
      R"({"files":[],"directories":["a"],"directory_entries":[{"path":"a","child_state":"partial"}]})");
  ASSERT_TRUE(kept);
  EXPECT_NE(types::to_answer_form(*kept).find(R"("child_state":"partial")"), std::string::npos);
}

TEST(ListingPaths, NormalizesWorkspaceRelativePaths) {
  struct Case {
    const char* input;
    const char* expected;  // or the error
    bool ok;
  };
  // Outer blanks and slashes of either kind go, so `\src\` becomes `src`. A `.` part is refused at
  // the start but kept in the middle, and `..` is refused wherever it stands. `.git` is matched as
  // a whole path part at any depth, which is why `.gitattributes` and `a/.gitignore` pass.
  const Case cases[] = {
      {"src/", "src", true},
      {"\\src\\", "src", true},
      {"  src/lib  ", "src/lib", true},
      {"src/./lib", "src/./lib", true},
      {".gitattributes", ".gitattributes", true},
      {"a/.gitignore", "a/.gitignore", true},
      {"/", "Directory path cannot be empty.", false},
      {" / ", "Directory path cannot be empty.", false},
      {"./src", "Invalid directory path.", false},
      {"src/../lib", "Invalid directory path.", false},
      {"..", "Invalid directory path.", false},
      {".git", "Cannot access .git directory.", false},
      {".git/hooks", "Cannot access .git directory.", false},
      {"a/.git", "Cannot access .git directory.", false},
      {"a/.git/x", "Cannot access .git directory.", false},
  };
  for (const auto& c : cases) {
    // The texts for an empty and an invalid path come from the caller; the one for `.git` is the
    // function's own.
    auto out = normalize_workspace_relative_path(c.input, "Directory path cannot be empty.", "Invalid directory path.");
    if (c.ok) {
      ASSERT_TRUE(out) << c.input << ": " << out.error();
      EXPECT_EQ(*out, c.expected);
    } else {
      ASSERT_FALSE(out) << c.input;
      EXPECT_EQ(out.error(), c.expected);
    }
  }
}

TEST(ListingRecords, NamesSpecialFoldersAndKeyTexts) {
  // The names are compared with case, and `cmake-build-` counts as a prefix that matches even with
  // nothing after it.
  EXPECT_TRUE(is_special_build_artifact_dir_name("cmake-build-debug"));
  EXPECT_TRUE(is_special_build_artifact_dir_name("cmake-build-"));
  EXPECT_FALSE(is_special_build_artifact_dir_name("Build"));
  EXPECT_FALSE(is_special_dependency_dir_name("Node_Modules"));
  // A missing path still leaves its `path=;` slot in the key, so the parts keep their places.
  EXPECT_EQ(workspace_listing_key_text(WorkspaceListingCacheMode::Initial, std::nullopt, 12000),
            "mode=Initial;path=;max=12000;schema=workspace-files-v1");
}

}  // namespace
}  // namespace tolvex::workspace_files
