/*
 * Runs the codex rewind on plain lines first and then on real files in a temporary folder. The
 * early tests cover the search for the cut, the rewriting of session ids and the making of file
 * names. CommitTest then covers the whole commit: the source's lines before the target turn are
 * written under the child's id, and the source files are removed. A remover passed as the last
 * argument lets a test fail one chosen path and check what stays on disk.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "local_usage/codex_rewind.h"
#include "local_usage/fixtures.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::local_usage::codex_rewind {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using testing::json_of;

// A blank line in the middle stays as an empty string and so keeps its line number, while a final
// newline adds no empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(CodexRewind, BoundaryPairsTheTwoCopiesOfAUserMessage) {
  // Turn lines: 1 (item + event), 4, 6; a blank line between copies splits them.
  auto lines = lines_of(meta("s", "/w") + user("first turn text", "id-1", "t") + reply("r", "t") +
                        user("second", "id-2", "t") +
                        R"({"type":"response_item","payload":{"type":"message","role":"user","content":"third"}})" "\n\n" +
                        R"({"type":"event_msg","payload":{"type":"user_message","message":"third"}})" "\n");
  // Turn indexes and line numbers both start at zero: the meta line is 0, the first user message
  // takes 1 and 2, its reply 3, so turn 1 starts at 4.
  EXPECT_EQ(resolve_codex_rewind_boundary_line(lines, 1, std::nullopt, std::nullopt, "s"), 4u);
  EXPECT_EQ(resolve_codex_rewind_boundary_line(lines, 0, std::string(" id-2 "), std::nullopt, "s"), 4u);
  EXPECT_EQ(resolve_codex_rewind_boundary_line(lines, 2, std::string("id-"), std::nullopt, "s"), 6u);
  EXPECT_EQ(resolve_codex_rewind_boundary_line(lines, 3, std::nullopt, std::nullopt, "s"), 8u);
  // The four turns have indexes 0 to 3; the error counts from one, so index 4 is reported as turn
  // 5.
  auto missing = resolve_codex_rewind_boundary_line(lines, 4, std::nullopt, std::nullopt, "s");
  EXPECT_EQ(missing.error(), "target user turn 5 not found in codex session s");

  std::string ten;
  for (int i = 0; i < 10; ++i) ten += user("turn " + std::to_string(i), "u" + std::to_string(i), "t") + reply("r", "t");
  auto many = lines_of(ten);
  // Each turn takes three lines, two for the user message and one for the reply, so a third of the
  // line number is the turn's index.
  auto turn_at = [&](std::uint32_t index, std::uint32_t local) {
    auto line = resolve_codex_rewind_boundary_line(many, index, std::nullopt, local, "s");
    return line ? static_cast<int>(*line / 3) : -1;
  };
  // With 4 local turns, index 2 lies two turns from the end, which among the file's 10 is 10 - 2 =
  // 8. A local count of 12 exceeds the file's turns, so there the index is used as it stands.
  EXPECT_EQ(turn_at(2, 4), 8);
  EXPECT_EQ(turn_at(2, 12), 2);
}

TEST(CodexRewind, IdentifiersAndFileNames) {
  std::set<std::string> aliases{"src"};
  auto line = json_of(R"({"type":"session_meta","payload":{"id":" src ","forked_from_id":"p"}})");
  collect_known_session_aliases(json_of(R"({"type":"turn_context","payload":{"sessionId":"alias2"}})"), aliases);
  rewrite_codex_session_identifiers(line, aliases, "child");
  EXPECT_EQ(testing::json_text(line), R"({"payload":{"forked_from_id":"p","id":"child"},"type":"session_meta"})");
  // A sessionId is replaced at any depth shown here, but a plain id inside an event stays even
  // when it equals an alias; only the session_meta line's own id was rewritten above.
  auto deep = json_of(R"({"type":"event_msg","payload":{"x":[{"sessionId":"alias2","id":"src"}]}})");
  rewrite_codex_session_identifiers(deep, aliases, "child");
  EXPECT_EQ(testing::json_text(deep), R"({"payload":{"x":[{"id":"src","sessionId":"child"}]},"type":"event_msg"})");

  EXPECT_EQ(build_cross_platform_session_file_component("0198-abc"), "0198-abc");
  auto colon = build_cross_platform_session_file_component("a:b");
  EXPECT_TRUE(colon.starts_with("a_b-")) << colon;
  // The stem a_b- is followed by a suffix of 16 characters, which keeps ids that differ only in
  // punctuation from sharing a file.
  EXPECT_EQ(colon.size(), 4u + 16u);
  EXPECT_TRUE(build_cross_platform_session_file_component("___").starts_with("session-"));
  EXPECT_NE(build_cross_platform_session_file_component("a:b"), build_cross_platform_session_file_component("a;b"));
}

struct CommitTest : ::testing::Test {
  testing::TempDir dir;
  fs::path root = dir / "sessions";
  const std::string source = "0198a1b2-0000-7000-8000-0000000000aa";
  const std::string child = "0198a1b2-0000-7000-8000-0000000000bb";
  fs::path source_file;
  fs::path child_file;
  CommitTest() {
    source_file = dir.write("sessions/2026/12/17/rollout-1-" + source + ".jsonl",
                            meta(source, "/w") + "   \n" + "not json\n" + user("one", "m1", "t") + reply("a", "t") +
                                user("two", "m2", "t") + reply("b", "t"));
    child_file = dir.write("sessions/2026/12/17/rollout-2-" + child + ".jsonl", meta(child, "/w", R"(,"forked_from_id":")" + source + "\""));
  }
  // Index 1 is the message with id m2, so requests with and without the id aim at the same cut.
  RewindRequest request(std::optional<std::string> message_id = std::nullopt) {
    return {.source_session_id = source, .target_session_id = child, .target_user_turn_index = 1,
            .target_user_message_id = std::move(message_id)};
  }
};

TEST_F(CommitTest, NewFileHoldsTheTurnsBeforeTheTarget) {
  auto result = commit_codex_rewind("/w", {root}, request(std::string("m2")));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->deleted_count, 1u);
  // The cut replaces the child's own file, the one the app-server indexed.
  auto lines = lines_of(testing::read_file(child_file));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "not json");
  EXPECT_EQ(json_of(lines[0])["payload"]["id"], child);
  EXPECT_FALSE(fs::exists(source_file));
  EXPECT_FALSE(fs::exists(root / "2026/12/17" / ("rewind-" + child + ".jsonl")));

  // Without a file of its own the child's history gets the rewind name.
  fs::remove(child_file);
  // The first commit removed the source, so it has to be written again.
  source_file = dir.write("sessions/2026/12/17/rollout-1-" + source + ".jsonl",
                          meta(source, "/w") + user("one", "m1", "t") + reply("a", "t") + user("two", "m2", "t"));
  ASSERT_TRUE(commit_codex_rewind("/w", {root}, request(std::string("m2"))));
  EXPECT_TRUE(fs::exists(root / "2026/12/17" / ("rewind-" + child + ".jsonl")));
}

TEST_F(CommitTest, FailuresKeepWhatIsNeeded) {
  // The first source removal fails: nothing of the source is gone, the new file goes again.
  auto failing = [&](const fs::path& p) -> Result<void> {
    if (p == source_file) return Err("Operation not permitted (os error 1)");
    return session_delete::remove_file(p);
  };
  auto result = commit_codex_rewind("/w", {root}, request(), failing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to delete source codex session file " + source_file.string() +
                                ": Operation not permitted (os error 1)");
  EXPECT_TRUE(fs::exists(source_file));
  EXPECT_FALSE(fs::exists(root / "2026/12/17" / ("rewind-" + child + ".jsonl")));

  // A second source file: once one is deleted, the new file stays and the answer says so.
  auto second = dir.write("sessions/2026/12/18/" + source + ".jsonl", meta(source, "/w") + user("one", "m1", "t") + user("two", "m2", "t"));
  auto second_fails = [&](const fs::path& p) -> Result<void> {
    if (p == second) return Err("Operation not permitted (os error 1)");
    return session_delete::remove_file(p);
  };
  auto partial = commit_codex_rewind("/w", {root}, request(), second_fails);
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.error().find("1 of 2 source files deleted"), std::string::npos) << partial.error();
  // Either source's folder may take the new file; the test only asks that the history survives in
  // one of them.
  auto kept = fs::exists(root / "2026/12/17" / ("rewind-" + child + ".jsonl")) ||
              fs::exists(root / "2026/12/18" / ("rewind-" + child + ".jsonl"));
  EXPECT_TRUE(kept);
}

TEST_F(CommitTest, ASourceOtherForksReadIsKept) {
  auto other = dir.write("sessions/2026/12/17/other.jsonl", meta("other", "/w", R"(,"forked_from_id":")" + source + "\""));
  auto result = commit_codex_rewind("/w", {root}, request());
  ASSERT_TRUE(result) << result.error();
  // Another fork still names the source as its parent, so the commit succeeds without deleting
  // anything. The child names it too, but that alone does not hold the source back, as the first
  // commit test shows.
  EXPECT_EQ(result->deleted_count, 0u);
  EXPECT_TRUE(fs::exists(source_file));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace tolvex::local_usage::codex_rewind
