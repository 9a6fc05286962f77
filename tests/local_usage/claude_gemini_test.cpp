/*
 * Tests how session logs of two command-line tools become usage summaries. Each test points the
 * tool's home at a temporary folder, writes transcripts in the layout the scanner looks for,
 * scans, and compares the totals with sums worked out by hand. The fixtures repeat replies, copy
 * sessions and mix in odd files, because counting each reply once is the main thing at stake.
 * Environment overrides and cleared caches come before a test's first scan.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/time.h"
#include "engine/claude_history/paths.h"
#include "engine/gemini_history/chat_files.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/fixtures.h"
#include "local_usage/gemini_sessions.h"
#include "session_logs/log_scan.h"
#include "local_usage/value_readers.h"
#include "support/temp_dir.h"
#include "session_logs/paths.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;

// Builds one transcript line. The write and read arguments are the cache creation and cache read
// tokens. extra goes in as raw JSON between two members, so unless it is empty it must end with a
// comma.
std::string assistant(const std::string& id, const std::string& model, int in, int out, int write, int read,
                      const std::string& ts, const std::string& extra = "") {
  return R"({"type":"assistant","timestamp":")" + ts + R"(",)" + extra + R"("message":{"id":")" + id +
         R"(","model":")" + model + R"(","usage":{"input_tokens":)" + std::to_string(in) + R"(,"output_tokens":)" +
         std::to_string(out) + R"(,"cache_creation_input_tokens":)" + std::to_string(write) +
         R"(,"cache_read_input_tokens":)" + std::to_string(read) + "}}}\n";
}

struct ClaudeTest : ::testing::Test {
  testing::TempHome home;
  fs::path projects;
  ClaudeTest() {
    env::set_override("CLAUDE_HOME", (home.root() / "claude").string());
    projects = home.root() / "claude/projects";
    // Results kept from an earlier scan must not answer for this test's files.
    clear_scan_caches();
  }
};

TEST_F(ClaudeTest, EachReplyOnceForksAndNoSubagents) {
  // The folder name has to be the encoded workspace path, or the scan for "/w/my.proj" would not
  // find these files.
  const std::string folder = "claude/projects/" + encode_claude_project_path("/w/my.proj") + "/";
  // One reply logged once per content block, each line with the whole usage.
  home.write(folder + "s1.jsonl",
             R"({"type":"summary","summary":"first"})" "\n" R"({"type":"summary","summary":"second"})" "\n" +
                 assistant("m1", "claude-opus-4-1", 10, 1, 100, 1000, "2026-12-17T01:00:00Z") +
                 assistant("m1", "claude-opus-4-1", 10, 5, 100, 1000, "2026-12-17T01:00:01Z") +
                 assistant("m2", "claude-sonnet", 20, 2, 0, 0, "2026-12-17T01:00:02Z"));
  // Sub-agents' transcripts (below the session's folder, or named agent-*)
  // are counted into no session.
  home.write(folder + "s1/subagents/agent-a.jsonl", assistant("m9", "claude-haiku-4", 7, 3, 0, 0, "2026-12-17T01:00:09Z"));
  // A fork copies its parent's lines, each marked with the parent's id.
  home.write(folder + "s2.jsonl",
             assistant("m1", "claude-opus-4-1", 10, 5, 100, 1000, "2026-12-17T01:00:01Z", R"("requestSessionId":"s1",)") +
                 assistant("m3", "claude-sonnet", 30, 3, 0, 0, "2026-12-17T02:00:00Z", R"("requestSessionId":"s2",)"));
  home.write(folder + "agent-x.jsonl", assistant("m4", "claude-sonnet", 1, 1, 0, 0, "2026-12-17T01:00:00Z"));
  // A session whose usage is all zero gets no summary, so only s1 and s2 are left.
  home.write(folder + "zero.jsonl", assistant("m5", "claude-sonnet", 0, 0, 0, 0, "2026-12-17T01:00:00Z"));

  auto list = scan_claude_session_summaries(std::string("/w/my.proj"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // The newest session comes first: s2 ends an hour after s1.
  const auto& s2 = (*list)[0];
  const auto& s1 = (*list)[1];
  EXPECT_EQ(s2.session_id, "s2");
  // Only m3 counts, 30 + 3; the m1 line copied from s1 adds nothing here.
  EXPECT_EQ(s2.usage.total_tokens, 33);
  EXPECT_EQ(s1.session_id, "s1");
  EXPECT_EQ(s1.summary, "first");
  EXPECT_EQ(s1.model, "claude-opus-4-1");
  // m1 counts once with its later line, so output is 5 + 2 = 7 and not 8. Input is 10 + 20, and
  // the total is 30 + 7 + 100 + 1000 = 1137.
  EXPECT_EQ(s1.usage.input_tokens, 30);
  EXPECT_EQ(s1.usage.output_tokens, 7);
  EXPECT_EQ(s1.usage.cache_write_tokens, 100);
  EXPECT_EQ(s1.usage.cache_read_tokens, 1000);
  EXPECT_EQ(s1.usage.total_tokens, 1137);
  EXPECT_EQ(s1.timestamp, *tolvex::parse_rfc3339_ms("2026-12-17T01:00:02Z"));
  // Prices are per million tokens, and each reply is charged at its own model's price, not at that
  // of the session's model. Opus comes to 3900 / 1e6 and sonnet to 90 / 1e6, together 0.00399.
  double opus = (10 * 15.0 + 5 * 75.0 + 100 * 18.75 + 1000 * 1.5) / 1e6;
  double sonnet = (20 * 3.0 + 2 * 15.0) / 1e6;
  EXPECT_NEAR(s1.cost, opus + sonnet, 1e-12);

  EXPECT_EQ(scan_claude_session_summaries(std::nullopt)->size(), 2u);
}

// The context probe's copy of a session, beside it for a moment (and left
// out for good once removed, for a scan that raced its removal), counts no
// usage of its own.
TEST_F(ClaudeTest, TheContextProbesCopyOfASessionCountsNothing) {
  const std::string folder = "claude/projects/" + encode_claude_project_path("/w/app") + "/";
  const std::string lines = assistant("m1", "claude-sonnet", 10, 1, 0, 0, "2026-12-17T01:00:00Z");
  home.write(folder + "real.jsonl", lines);
  // Holds the same reply as real.jsonl and stays on disk, so only its id keeps it out of the list.
  // The object below is gone before the scan, which means the exclusion has to outlast it.
  home.write(folder + "probe-copy.jsonl", lines);
  { engine::claude_history::TransientTranscript copy("probe-copy"); }
  auto list = scan_claude_session_summaries(std::string("/w/app"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].session_id, "real");
  EXPECT_EQ((*list)[0].usage.total_tokens, 11);
}

TEST_F(ClaudeTest, LastUsageReadsFromTheEnd) {
  const std::string folder = "claude/projects/" + encode_claude_project_path("/w") + "/";
  // Makes the last line long, so that a search from the end has to go back some 200000 bytes
  // before it meets any usage.
  std::string big(200000, 'x');
  home.write(folder + "s.jsonl", assistant("m1", "claude-a", 1, 2, 3, 4, "t") +
                                     R"({"type":"assistant","message":{"usage":{"cache_read_input_tokens":9}}})" "\n" +
                                     assistant("m2", "claude-b", 0, 0, 0, 0, "t") + R"({"type":"user","x":")" + big +
                                     "\"}\n\n");
  auto last = claude_session_last_usage("/w", "s");
  ASSERT_TRUE(last && *last);
  // The all-zero reply m2 is passed over for the one before it. That one names no model, and none
  // is borrowed from its neighbours, so the model is empty.
  EXPECT_EQ((*last)->cache_read_input_tokens, 9);
  EXPECT_EQ((*last)->model, "");
  // An unknown session is no error, just no value. An id with a slash is an error, but a blank
  // workspace is answered first, before the id is checked.
  EXPECT_EQ(claude_session_last_usage("/w", "missing").value(), std::nullopt);
  EXPECT_EQ(claude_session_last_usage("/w", "a/b").error(), "invalid session_id");
  EXPECT_EQ(claude_session_last_usage(" ", "a/b").value(), std::nullopt);
}

TEST(GeminiChats, FinderAndSummaries) {
  testing::TempHome home;
  fs::path base = home.root() / "g";
  env::set_override("GEMINI_CLI_HOME", base.string());
  clear_scan_caches();
  auto write = [&](const std::string& rel, const std::string& text) { return home.write("g/.gemini/" + rel, text); };
  // The root is read from the marker with the blanks around it trimmed. The marker for beta is
  // blank and names no root, so beta gets its root from projects.json.
  write("tmp/alpha/.project_root", " /w/alpha \n");
  write("history/beta/.project_root", "  ");
  write("projects.json", R"({"projects":{"/w/beta":"beta","/w/zzz":"beta"}})");
  // Reply r appears twice under one id and counts once. The later "$set" line moves the session's
  // time to 03:00.
  write("tmp/alpha/chats/session-1.jsonl",
        R"({"sessionId":"g1","startTime":"2026-12-17T01:00:00Z","lastUpdated":"2026-12-17T01:00:00Z"})" "\n"
        R"({"id":"c","type":"user","content":[{"text":"<session_context>\nctx"}]})" "\n"
        R"({"id":"u","type":"user","content":[{"text":"write"},{"text":"a file"}]})" "\n"
        R"({"id":"r","type":"gemini","model":"gemini-x","tokens":{"input":100,"output":10,"cached":40,"thoughts":5,"tool":3,"total":118}})" "\n"
        R"({"id":"r","type":"gemini","model":"gemini-x","tokens":{"input":100,"output":10,"cached":40,"thoughts":5,"tool":3,"total":118},"toolCalls":[]})" "\n"
        R"({"$set":{"lastUpdated":"2026-12-17T03:00:00Z"}})" "\n");
  write("tmp/beta/chats/session-2.json",
        R"({"sessionId":"g2","messages":[{"type":"USER","content":"hello"},{"type":"model","modelId":"m2","tokens":{"input":"7","output":1}}]})");
  write("tmp/beta/chats/session-3.JSON", "{}");
  write("tmp/beta/other/session-4.json", "{}");

  auto all = gemini_sessions::scan_gemini_session_summaries(std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  const auto& g1 = (*all)[0].session_id == "g1" ? (*all)[0] : (*all)[1];
  // The message that opens with the session context is skipped, and the parts of the next one are
  // joined with a space.
  EXPECT_EQ(g1.summary, "write a file");
  EXPECT_EQ(g1.model, "gemini-x");
  // Cached tokens are taken out of the input and tool tokens added: 100 - 40 + 3 = 63. Thoughts
  // count as output, 10 + 5 = 15, and with the 40 cached this gives the logged total of 118.
  EXPECT_EQ(g1.usage.input_tokens, 63);
  EXPECT_EQ(g1.usage.output_tokens, 15);
  EXPECT_EQ(g1.usage.cache_read_tokens, 40);
  EXPECT_EQ(g1.usage.total_tokens, 118);
  EXPECT_EQ(g1.timestamp, *tolvex::parse_rfc3339_ms("2026-12-17T03:00:00Z"));
  EXPECT_EQ(g1.cost, 0.0);

  // Of two roots with the alias beta, the later in byte order holds.
  auto beta = gemini_sessions::scan_gemini_session_summaries(std::string("/w/zzz/sub"));
  ASSERT_EQ(beta->size(), 1u);
  EXPECT_EQ((*beta)[0].session_id, "g2");
  EXPECT_EQ((*beta)[0].model, "m2");
  // A workspace above the project roots takes in both sessions, just as one below a root matched
  // above.
  EXPECT_EQ(gemini_sessions::scan_gemini_session_summaries(std::string("/w"))->size(), 2u);
  // "/w/beta" lost the alias to "/w/zzz", so no session belongs to it.
  EXPECT_TRUE(gemini_sessions::scan_gemini_session_summaries(std::string("/w/beta"))->empty());

  namespace gh = engine::gemini_history;
  // Backslashes become slashes and the trailing one goes; then come the forms with a lower-case
  // drive letter and all in lower case.
  EXPECT_EQ(gh::build_path_variants("C:\\Work\\App\\"), (std::vector<std::string>{"C:/Work/App", "c:/Work/App", "c:/work/app"}));
  EXPECT_TRUE(gh::matches_workspace_path("/private/var/x", gh::build_workspace_path_variants("/var/x")));
  // A shared prefix is not enough: the match has to end at a folder boundary.
  EXPECT_FALSE(gh::matches_workspace_path("/Users/me/projector", gh::build_workspace_path_variants("/Users/me/proj")));
  EXPECT_TRUE(gh::matches_workspace_path("/", gh::build_workspace_path_variants("/Users/me/proj")));
  EXPECT_EQ(gh::resolve_gemini_base_dir(std::string(" ~/g ")), fs::path(env::home_dir()) / "g/.gemini");
  // With nothing after the slash the tilde is left unexpanded.
  EXPECT_EQ(gh::resolve_gemini_base_dir(std::string("~/")), fs::path("~/.gemini"));
  // Ids are trimmed before the check; ".." alone is refused, while a dot inside a name is fine.
  EXPECT_FALSE(gh::normalize_session_id(" .. "));
  EXPECT_EQ(gh::normalize_session_id(" a.b "), "a.b");
}

}  // namespace
}  // namespace tolvex::local_usage
