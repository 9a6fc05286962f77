// The git and GitHub answers: the writer's form and the reader's rules and
// messages for each family.

#include <gtest/gtest.h>

#include "support/json_text.h"
#include "types/git.h"
#include "types/github.h"
#include "types/json_io.h"
#include "types/read_cases.h"

namespace tolvex::types {
namespace {

using test_cases::expect_reads;
using test_cases::ReadCase;
using testing::json_of;

// Reads the text from a parsed value and writes it back in the answer form.
template <class T>
std::string round_trip(std::string_view text) {
  auto read = record_from_json_value<T>(json_of(std::string(text)));
  // A fatal ASSERT can't be used in a function that returns a value, so a failed read is recorded
  // here and an empty string goes back, which then fails the caller's comparison too.
  EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error());
  return read ? to_answer_form(*read) : std::string();
}

TEST(GitDiffRecords, ReadAndWriteAsTheAnswerForm) {
  // `lineCount` is no field of this record and is dropped. Absent flags come back as false and
  // absent image fields as null, so the answer carries each key even when the input had only two.
  EXPECT_EQ(round_trip<GitFileDiff>(R"({"path":"a.txt","diff":"d","lineCount":3})"),
            R"({"path":"a.txt","diff":"d","isBinary":false,"isImage":false,"oldImageData":null,)"
            R"("newImageData":null,"oldImageMime":null,"newImageMime":null})");
  // An array is read by position, here with all nine values given; null in an image position
  // stands for no value.
  EXPECT_EQ(round_trip<GitCommitDiff>(R"(["p","C","d",true,true,null,"bmV3",null,"image/png"])"),
            R"({"path":"p","status":"C","diff":"d","isBinary":true,"isImage":true,"oldImageData":null,)"
            R"("newImageData":"bmV3","oldImageMime":null,"newImageMime":"image/png"})");
  EXPECT_EQ(round_trip<std::vector<GitFileDiff>>("[]"), "[]");

  // In the array form the flags may be left off the end but the image fields may not. ["p","d"]
  // therefore reports length 4: positions 2 and 3 take false, and position 4 is the first that
  // can't be filled. With nine elements the two readers differ: the parsed value knows its full
  // size and reports 9, while the text reader stops at the extra element, the `1` at column 42.
  expect_reads<GitFileDiff>({
      {R"({"diff":"d"})", "missing field `path`"},
      {R"({"path":"p","diff":"d","isBinary":null})", "invalid type: null, expected a boolean"},
      {R"(["p","d"])", "invalid length 4, expected struct GitFileDiff with 8 elements"},
      {R"(["p","d",false,false,null,null,null,null,1])", "invalid length 9, expected fewer elements in array",
       "trailing characters at line 1 column 42"},
      {R"("p")", "invalid type: string \"p\", expected struct GitFileDiff"},
  });
  expect_reads<GitCommitDiff>({{R"({"path":"p","diff":"d"})", "missing field `status`"}});
  // Null is not taken as an empty list.
  expect_reads<std::vector<GitCommitDiff>>({{"null", "invalid type: null, expected a sequence"}});
}

TEST(GitLogRecords, BudgetLeftOutWhenAbsentAndCountsStrict) {
  // `refs` is absent from the input and comes back as an empty list, and the negative timestamp
  // survives because the field is signed.
  EXPECT_EQ(round_trip<GitHistoryCommit>(R"({"sha":"s","shortSha":"s","summary":"","message":"","author":"a",)"
                                         R"("authorEmail":"e","timestamp":-5,"parents":[]})"),
            R"({"sha":"s","shortSha":"s","summary":"","message":"","author":"a","authorEmail":"e",)"
            R"("timestamp":-5,"parents":[],"refs":[]})");
  // `parents` is required while `refs` has a default, so the eight-element array, which stops just
  // before `refs`, still reads. An explicit null in that position fails, because the default
  // covers absence only.
  expect_reads<GitHistoryCommit>({
      {R"({"sha":"s","shortSha":"s","summary":"","message":"","author":"a","authorEmail":"e","timestamp":1})",
       "missing field `parents`"},
      {R"(["s","s","","","a","e",1,[],null])", "invalid type: null, expected a sequence"},
      {R"(["s","s","","","a","e",1,[]])", ""},
  });
  // A negative count is an invalid value, not an invalid type: -1 is an integer but lies outside
  // u64.
  expect_reads<GitHistoryResponse>({
      {R"({"snapshotId":"x","total":-1,"offset":0,"limit":1,"hasMore":false,"commits":[]})",
       "invalid value: integer `-1`, expected u64"},
      {R"(["x",0,0,1,false])", "invalid length 5, expected struct GitHistoryResponse with 6 elements"},
  });
  // A fraction is refused rather than cut down to 1.
  expect_reads<GitLogEntry>({{R"({"sha":"s","summary":"","author":"","timestamp":1.5})",
                              "invalid type: floating point `1.5`, expected i64"}});
}

TEST(GitCommitDetailsRecords, FileEntriesNeedEveryRequiredPosition) {
  // The text stops right after `"files":`, so the caller has to append the list and the closing
  // brace. It also puts the totals before the files, while the expected answer has them after:
  // output order comes from the record, not from the input.
  const std::string details_head =
      R"({"sha":"s","summary":"","message":"","author":"","authorEmail":"","committer":"","committerEmail":"",)"
      R"("authorTime":-1,"commitTime":0,"parents":[],"totalAdditions":0,"totalDeletions":0,"files":)";
  EXPECT_EQ(round_trip<GitCommitDetails>(details_head +
                                         R"([{"path":"a","status":"M","additions":1,"deletions":0,"diff":"",)"
                                         R"("lineCount":0,"truncated":false,"Extra":1}]})"),
            R"({"sha":"s","summary":"","message":"","author":"","authorEmail":"","committer":"",)"
            R"("committerEmail":"","authorTime":-1,"commitTime":0,"parents":[],"files":[{"path":"a",)"
            R"("oldPath":null,"status":"M","additions":1,"deletions":0,"isBinary":false,"isImage":false,)"
            R"("diff":"","lineCount":0,"truncated":false}],"totalAdditions":0,"totalDeletions":0})");
  // Five and six elements both report length 7. The flags at positions 5 and 6 have defaults, so
  // the first position that can't be filled is `diff` at 7, however many of the flags were given.
  expect_reads<GitCommitFileChange>({
      {R"(["a",null,"M",1,0,false])", "invalid length 7, expected struct GitCommitFileChange with 10 elements"},
      {R"(["a",null,"M",1,0])", "invalid length 7, expected struct GitCommitFileChange with 10 elements"},
      {R"({"path":"a","status":"M","additions":1,"deletions":0,"diff":"","lineCount":-1,"truncated":false})",
       "invalid value: integer `-1`, expected u64"},
  });
  // Keys match by exact case, so `Sha` counts as unknown and `sha` is missing. In the second case
  // `sha` is missing as well, but the bad `parents` value is reported: values are read before
  // absent fields are looked for.
  expect_reads<GitCommitDetails>({{R"({"Sha":"s"})", "missing field `sha`"},
                                  {R"({"parents":null})", "invalid type: null, expected a sequence"}});
}

TEST(GitBranchAndPushRecords, WrittenWithNullsAndReadWithDefaults) {
  // `status` is kept as free text; an unfamiliar word such as "weird" is neither refused nor
  // replaced.
  EXPECT_EQ(round_trip<GitBranchUpdateResult>(R"({"branch":"b","status":"weird","message":"m"})"),
            R"({"branch":"b","status":"weird","reason":null,"message":"m","worktreePath":null})");
  // `reason` at position 2 may be absent, `message` at position 3 may not, so two elements report
  // length 3.
  expect_reads<GitBranchUpdateResult>(
      {{R"(["b","s"])", "invalid length 3, expected struct GitBranchUpdateResult with 5 elements"}});
  expect_reads<GitPushPreviewResponse>({{R"({"sourceBranch":"a","targetRemote":"o","targetBranch":"m",)"
                                         R"("targetRef":"r","hasMore":false,"commits":[]})",
                                         "missing field `targetFound`"}});
  // A parsed value holds its keys sorted, so `last_commit` comes before `name` here, although the
  // initializer sets `name` first. This record's keys also use underscores, unlike the camel-case
  // keys of the others.
  EXPECT_EQ(write_json(to_parsed_value(BranchInfo{.name = "main", .last_commit = 3}), JsonForm::Answer),
            R"({"last_commit":3,"name":"main"})");
}

TEST(GitPrWorkflowRecords, EveryArrayPositionIsRequired) {
  // Only three of the six stage fields are given; the round trip below must add the other three as
  // null.
  const std::string stage = R"({"key":"create-pr","status":"ok","detail":"d"})";
  EXPECT_EQ(round_trip<GitPrWorkflowResult>(R"({"ok":true,"status":"success","message":"m","stages":[)" + stage + "]}"),
            R"({"ok":true,"status":"success","message":"m","errorCategory":null,"nextActionHint":null,)"
            R"("prUrl":null,"prNumber":null,"existingPr":null,"retryCommand":null,"stages":[{"key":"create-pr",)"
            R"("status":"ok","detail":"d","command":null,"stdout":null,"stderr":null}]})");
  // An error inside a nested stage surfaces with its bare message, without saying which stage it
  // came from. The last case shows that a nested record may be given as an array while its parent
  // is an object.
  expect_reads<GitPrWorkflowResult>({
      {R"({"status":"s","message":"m","stages":[]})", "missing field `ok`"},
      {R"({"ok":true,"status":"s","message":"m","prNumber":-1,"stages":[]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"ok":true,"status":"s","message":"m","stages":[{"key":"k","status":"s"}]})", "missing field `detail`"},
      {R"({"ok":true,"status":"s","message":"m","stages":[],"existingPr":[1,"t","u","OPEN","h","b"]})", ""},
  });
  // In an object the last three fields may be left out, but in an array they have to be spelled
  // out as null.
  expect_reads<GitPrWorkflowStage>(
      {{R"(["k","s","d"])", "invalid length 3, expected struct GitPrWorkflowStage with 6 elements"}});
}

TEST(GitHubRecords, ReadFromGhOutput) {
  // gh prints keys in byte order and author objects with more keys than ours.
  auto prs = record_from_json_text<std::vector<GitHubPullRequest>>(
      R"([{"author":{"id":"x","is_bot":false,"login":"octo","name":"O"},"baseRefName":"main","body":"",)"
      R"("createdAt":"c","headRefName":"h","isDraft":false,"number":7,"title":"t","updatedAt":"u","url":"w"}])");
  ASSERT_TRUE(prs) << prs.error();
  // The extra author keys `id`, `is_bot` and `name` are dropped, and the fields come out in the
  // record's order rather than the sorted order of the input.
  EXPECT_EQ(to_answer_form(std::span<const GitHubPullRequest>(*prs)),
            R"([{"number":7,"title":"t","url":"w","updatedAt":"u","createdAt":"c","body":"",)"
            R"("headRefName":"h","baseRefName":"main","isDraft":false,"author":{"login":"octo"}}])");

  struct TextCase {
    std::string text;
    std::string error_start;  // empty: reads
  };
  // A repeated key fails even when both values are equal, whereas the unknown key `state` is
  // skipped.
  for (const auto& c : std::vector<TextCase>{
           {"[]", ""},
           {R"([{"number":1,"title":"t","url":"u","updatedAt":"x","state":"OPEN"}])", ""},
           {R"([[7,"t","u","x"]])", ""},
           {R"([{"number":1,"number":1,"title":"t","url":"u","updatedAt":"x"}])", "duplicate field `number`"},
           {R"([] x)", "trailing characters"},
           {R"([{"number":1,"url":"u","updatedAt":"x"}])", "missing field `title`"},
           {R"([{"number":-1,"title":"t","url":"u","updatedAt":"x"}])", "invalid value"},
           {R"([[7,"t","u"]])", "invalid length 3, expected struct GitHubIssue with 4 elements"},
       }) {
    auto got = record_from_json_text<std::vector<GitHubIssue>>(c.text);
    if (c.error_start.empty()) {
      EXPECT_TRUE(got) << c.text << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.text;
      // Only the start is compared, because the text reader appends a line and column to its
      // messages.
      EXPECT_TRUE(got.error().starts_with(c.error_start)) << c.text << " -> " << got.error();
    }
  }
  // `body` may be absent but not null; a default fills in a missing key and doesn't excuse a wrong
  // value.
  expect_reads<GitHubPullRequestComment>({
      {R"({"id":1,"createdAt":"c"})", ""},
      {R"({"id":1,"createdAt":"c","body":null})", "invalid type: null, expected a string"},
      {R"({"body":"b","createdAt":"c"})", "missing field `id`"},
  });
  // The text "false" is not converted to a boolean.
  expect_reads<GitHubPullRequest>({{R"({"number":1,"title":"t","url":"u","updatedAt":"x","createdAt":"c",)"
                                    R"("body":"","headRefName":"h","baseRefName":"b","isDraft":"false"})",
                                    "invalid type: string \"false\", expected a boolean"}});
}

}  // namespace
}  // namespace tolvex::types
