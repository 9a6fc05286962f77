/*
 * Writes small rollout files into a temporary sessions folder and checks what the codex session
 * code makes of them. The summary tests parse one file at a time and follow its tokens, times,
 * workspace, source and changed lines. The scan tests go over the whole folder and check scope,
 * order, the page cut and the cache's response to changed files. The last tests load a session's
 * entries and delete sessions in batches, where one session's failure must not spoil the others.
 * Expected numbers follow from the fixture lines each test writes, so a changed line usually means
 * a changed expectation.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/time.h"
#include "core/unicode.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/fixtures.h"
#include "session_logs/log_scan.h"
#include "local_usage/session_delete.h"
#include "local_usage/value_readers.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;
using namespace fixtures;

// The root is built from the temporary folder, so dir must stay declared before it. Paths given to
// write are relative to that root, which is the folder the scans are handed.
struct CodexSessionsTest : ::testing::Test {
  testing::TempDir dir;
  fs::path root = dir / "home/sessions";
  fs::path write(const std::string& rel, const std::string& text) { return dir.write("home/sessions/" + rel, text); }
};

TEST_F(CodexSessionsTest, SummaryOfOneRollout) {
  const std::string id = "01a2818d-d539-7cd1-9284-def15ca38d1b";
  auto path = write("2026/12/17/rollout-2026-12-17T01-11-26-" + id + ".jsonl",
                    meta(id, "/w/alpha") + turn_context("/w/alpha") +
                        user("<environment_context>x</environment_context>", "e0", "2026-12-17T01:00:02.000Z") +
                        user("write a file", "u1", "2026-12-17T01:00:03.000Z") +
                        reply("done", "2026-12-17T01:00:04.000Z") +
                        token_count(1000, 300, 200, 50, 1000, 300, 200, 50, "2026-12-17T01:00:05.000Z") +
                        // the same totals again, with no reply in between: nothing new
                        token_count(1000, 300, 200, 50, 1000, 300, 200, 50, "2026-12-17T01:00:06.000Z") +
                        reply("more", "2026-12-17T01:00:07.000Z") +
                        token_count(3000, 900, 300, 150, 2000, 600, 100, 100, "2026-12-17T01:00:08.000Z"));
  auto summary = parse_codex_session_summary(path, std::string("/w/alpha"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->session_id, id);
  // The file's stem is kept as an alias, so the session can also be known by its rollout name.
  EXPECT_EQ(summary->session_id_aliases, std::vector<std::string>{"rollout-2026-12-17T01-11-26-" + id});
  // The time is that of the newest line, the last token count, not of the session's start.
  EXPECT_EQ(summary->timestamp, *tolvex::parse_rfc3339_ms("2026-12-17T01:00:08.000Z"));
  EXPECT_EQ(summary->cwd, "/w/alpha");
  EXPECT_EQ(summary->model, "gpt-5.5");
  // Every token once: 3000 sent = 1800 fresh + 900 cache reads + 300 cache writes.
  EXPECT_EQ(summary->usage.input_tokens, 1800);
  EXPECT_EQ(summary->usage.cache_read_tokens, 900);
  EXPECT_EQ(summary->usage.cache_write_tokens, 300);
  EXPECT_EQ(summary->usage.output_tokens, 150);
  EXPECT_EQ(summary->usage.total_tokens, 3150);  // the file's last total_tokens
  // Cache writes are priced like fresh input, so 1800 + 300 = 2100 tokens cost 3 per million; the
  // 150 output tokens cost 15 and the 900 cache reads 0.3 per million.
  EXPECT_DOUBLE_EQ(summary->cost, 2100 / 1e6 * 3 + 150 / 1e6 * 15 + 900 / 1e6 * 0.3);
  // The environment block is the first user message in the file but is passed over; the summary is
  // the first message after it.
  EXPECT_EQ(summary->summary, "write a file");
  EXPECT_EQ(summary->source, "tolvex_app");
  EXPECT_EQ(summary->provider, "fake");
  EXPECT_EQ(summary->physical_path, path.string());
  EXPECT_EQ(summary->file_size_bytes, fs::file_size(path));

  // A workspace that does not match the session's folder gives no summary at all, while no
  // workspace accepts any session.
  EXPECT_FALSE(parse_codex_session_summary(path, std::string("/w/beta")));
  EXPECT_TRUE(parse_codex_session_summary(path, std::nullopt));
}

// A summary is made from the start of a long message alone; it must read as
// one made from the whole message.
TEST_F(CodexSessionsTest, SummariesOfLongMessagesEqualThoseOfTheWholeText) {
  auto text = [](const std::string& s) { return "\"" + s + "\""; };
  auto part = [](const char* key, const std::string& s) { return std::string("{\"") + key + "\":\"" + s + "\"}"; };
  // Each entry is raw JSON for the message's content, either a string or a list of parts. In the
  // entry with escaped characters, 5 + 1016 = 1021 bytes come before three characters of two bytes
  // each, so a cut between bytes 1021 and 1027 can land inside one of them.
  const std::string contents[] = {
      text("short"),
      text(std::string(3000, 'x')),
      // Blanks, escapes and characters of two bytes where the text is cut.
      text("short" + std::string(3000, ' ') + "tail"),
      text("short\\n\\t" + std::string(1500, ' ') + "\\n"),
      text("short" + std::string(1016, ' ') + "\\u00e9\\u00e9\\u00e9" + std::string(2000, 'b')),
      text(std::string(5, ' ') + "<environment_context>" + std::string(2000, 'c') + "</environment_context>"),
      // Parts joined, blank ones left out, and parts past the cut.
      "[" + part("text", "  ") + "," + part("value", "short") + "," +
          part("content", "b" + std::string(3000, ' ') + "c") + "," + part("text", std::string(3000, 'q')) + "]",
      "[" + part("text", std::string(1500, 'a')) + "," + part("text", "more") + "]",
      "[" + part("other", "x") + "]",
  };
  int n = 0;
  for (const auto& content : contents) {
    // The text member beside the content gives the message a second place to take text from, which
    // matters for the last entry, whose only part has none of the keys the other parts use.
    std::string message = R"({"type":"message","role":"user","content":)" + content + R"(,"text":"fallback"})";
    auto path = write("2026/12/17/rollout-long-" + std::to_string(n++) + ".jsonl",
                      meta("s", "/w") + R"({"timestamp":"2026-12-17T01:00:02.000Z","type":"response_item","payload":)" +
                          message + "}\n");
    // The expectation comes from extracting the whole message and shortening it afterwards, so the
    // test compares two routes to one result and holds no fixed strings.
    auto whole = extract_codex_message_text(testing::json_of(message));
    ASSERT_TRUE(whole) << content;
    std::optional<std::string> expected;
    // A message that starts with the environment block once trimmed is no summary, so the entry
    // with five leading blanks expects none.
    if (!unicode::trim(*whole).starts_with("<environment_context>")) expected = truncate_summary(*whole);
    // Both line readers must agree with the whole text, and thereby with each other.
    for (auto reader : {LineReader::Fast, LineReader::Plain}) {
      auto summary = parse_codex_session_summary(path, std::nullopt, reader);
      ASSERT_TRUE(summary) << content;
      EXPECT_EQ(summary->summary, expected) << content;
    }
  }
}

TEST_F(CodexSessionsTest, ForkCountsOnlyItsOwnReplies) {
  // A forked thread's file continues from the parent's totals (3000/150) and
  // first repeats them before any reply of its own.
  auto path = write("2026/12/17/rollout-fork.jsonl",
                    meta("child", "/w", R"(,"forked_from_id":"parent")") +
                        token_count(3000, 900, 300, 150, 2000, 600, 100, 100, "2026-12-17T02:00:00.000Z") +
                        user("again", "u9", "2026-12-17T02:00:01.000Z") +
                        R"({"timestamp":"2026-12-17T02:00:02.000Z","type":"compacted","payload":{"message":""}})" "\n" +
                        token_count(3500, 1000, 300, 160, 500, 100, 0, 10, "2026-12-17T02:00:03.000Z"));
  auto summary = parse_codex_session_summary(path, std::nullopt);
  ASSERT_TRUE(summary);
  // The first count comes before any reply and adds nothing, although it names a last usage of
  // 2000 and 100. The compaction counts as a reply, so the next one adds 500 input and 10 output,
  // 510 in all; of the 500, 100 are cache reads and 400 fresh.
  EXPECT_EQ(summary->usage.total_tokens, 510);
  EXPECT_EQ(summary->usage.input_tokens, 400);
  EXPECT_EQ(summary->usage.cache_read_tokens, 100);
  EXPECT_EQ(summary->model, "gpt-5.1");  // the compaction reply names no model
}

// A review Codex runs in a sub-agent's thread belongs to the conversation
// that asked for it; a fork, which names its source too, is one of its own.
TEST_F(CodexSessionsTest, ASubAgentsSessionNamesTheThreadItRanFor) {
  // The extra text is spliced into the session_meta payload as raw JSON, so it has to begin with a
  // comma unless it is empty.
  struct Case {
    const char* name;
    std::string extra;
    std::optional<std::string> parent;
  };
  // Either mark of a sub-agent is enough, the source object or the thread_source kind, and blanks
  // around the parent's id are trimmed. A parent_thread_id without such a mark, as in the fork, is
  // ignored, and an empty one counts as none.
  const Case cases[] = {
      {"review", R"(,"source":{"subagent":"review"},"thread_source":"subagent","parent_thread_id":"p1")", "p1"},
      {"a sub-agent known by its kind", R"(,"thread_source":"subagent","parent_thread_id":" p2 ")", "p2"},
      {"a fork", R"(,"forked_from_id":"p3","parent_thread_id":"p3")", std::nullopt},
      {"a sub-agent naming no thread", R"(,"source":{"subagent":"review"},"parent_thread_id":"")", std::nullopt},
      {"a conversation", "", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    auto path = write("2026/12/17/rollout-sub-" + std::to_string(n) + ".jsonl",
                      meta("s" + std::to_string(n), "/w", c.extra) + user("Review the current code changes", "u1", "2026-12-17T01:00:03.000Z"));
    auto summary = parse_codex_session_summary(path, std::string("/w"));
    ASSERT_TRUE(summary) << c.name;
    EXPECT_EQ(summary->parent_session_id, c.parent) << c.name;
  }
}

// A line's members and its payload's are looked through once: a member
// given twice reads as its last value, as a look-up by name reads it, for
// the line's kind, time and payload and for the payload's type and role.
TEST_F(CodexSessionsTest, MembersGivenTwiceReadAsTheirLast) {
  struct Case {
    const char* name;
    std::string reply;  // the line before the token count
    // Tokens count only after a reply, so this shows how the line before was read: 40 + 2 = 42 if
    // it was taken as a reply, otherwise 0.
    std::int64_t tokens;
    // Seconds past 01:00:00. The usage line is at 5, so the other line's time shows only when it
    // is read as 9.
    std::int64_t timestamp;
  };
  // There are no running totals in this line, only the last usage, so the count has to be taken
  // from that.
  const std::string usage =
      R"({"timestamp":"2026-12-17T01:00:05.000Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":40,"output_tokens":2}}}})" "\n";
  // The order of the two values is what each case tests. In the first, response_item comes last
  // and the line is a reply; in the second the same two values are swapped and it is not. The
  // payload type case also shows that a function call counts as a reply while its output does not.
  const Case cases[] = {
      {"kind", R"({"timestamp":"2026-12-17T01:00:01.000Z","type":"event_msg","type":"response_item","payload":{"type":"message","role":"assistant"}})", 42, 5},
      {"kind, last not a reply", R"({"timestamp":"2026-12-17T01:00:01.000Z","type":"response_item","type":"event_msg","payload":{"type":"message","role":"assistant"}})", 0, 5},
      {"payload", R"({"timestamp":"2026-12-17T01:00:01.000Z","type":"response_item","payload":{"type":"message","role":"user"},"payload":{"type":"message","role":"assistant"}})", 42, 5},
      {"payload, last no object", R"({"timestamp":"2026-12-17T01:00:01.000Z","type":"response_item","payload":{"type":"message","role":"assistant"},"payload":[]})", 0, 5},
      {"role", R"({"timestamp":"2026-12-17T01:00:01.000Z","type":"response_item","payload":{"type":"message","role":"assistant","role":"user"}})", 0, 5},
      {"payload type", R"({"timestamp":"2026-12-17T01:00:01.000Z","type":"response_item","payload":{"type":"function_call_output","type":"function_call"}})", 42, 5},
      {"time", R"({"timestamp":"2026-12-17T01:00:09.000Z","timestamp":"2026-12-17T01:00:01.000Z","type":"compacted","payload":{}})", 42, 5},
      {"time, last later", R"({"timestamp":"2026-12-17T01:00:01.000Z","type":"compacted","payload":{},"timestamp":"2026-12-17T01:00:09.000Z"})", 42, 9},
  };
  for (const auto& c : cases) {
    auto path = write(std::string("2026/12/17/rollout-") + c.name + ".jsonl", meta("twice", "/w") + c.reply + "\n" + usage);
    // The same file goes through both readers, since each has to settle a repeated member in the
    // same way.
    for (auto reader : {LineReader::Fast, LineReader::Plain}) {
      auto summary = parse_codex_session_summary(path, std::nullopt, reader);
      ASSERT_TRUE(summary) << c.name;
      EXPECT_EQ(summary->usage.total_tokens, c.tokens) << c.name;
      EXPECT_EQ(summary->timestamp, *parse_rfc3339_ms("2026-12-17T01:00:00.000Z") + c.timestamp * 1000) << c.name;
    }
  }
}

TEST_F(CodexSessionsTest, SourcesProvidersAndChangedLines) {
  struct Case {
    std::string originator;
    std::string source;
    std::optional<std::string> expected;
  };
  // The originator decides when there is one: the desktop and command line names are mapped to
  // short ones, and another name is kept as written even beside a source. The source is used only
  // when no originator is given.
  const Case cases[] = {
      {R"("originator":"Codex Desktop",)", R"("source":"vscode",)", "desktop"},
      {R"("originator":"codex_cli_rs",)", "", "cli"},
      {R"("originator":"codex_vscode",)", R"("source":"vscode",)", "codex_vscode"},
      {"", R"("source":"vscode",)", "vscode"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto path = write("s" + std::to_string(n++) + ".jsonl",
                      R"({"type":"session_meta","payload":{)" + c.originator + c.source + R"("id":"x"}})" "\n");
    auto summary = parse_codex_session_summary(path, std::nullopt);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->source, c.expected) << c.originator << c.source;
  }

  // The patch changes three lines, two added and one removed; its +++ header is not counted.
  const std::string patch = R"({"type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","call_id":"c1","input":"+++ a\n+x\n+y\n-z\n"}})" "\n";
  // The result is itself JSON inside a string, and an exit code of 0 there is what lets the patch
  // with the same call_id count. The plain text of the failed variant leaves it at 0.
  const std::string ok = R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"c1","output":"{\"metadata\":{\"exit_code\":0}}"}})" "\n";
  const std::string failed = R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"c1","output":"error"}})" "\n";
  const std::string stat = R"({"type":"response_item","payload":{"type":"function_call_output","output":"x\n 2 files changed, 10 insertions(+), 3 deletions(-)\n"}})" "\n";
  const std::string head = R"({"type":"session_meta","payload":{"id":"p"}})" "\n";
  auto lines = [&](const std::string& body) {
    return parse_codex_session_summary(write("p" + std::to_string(n++) + ".jsonl", head + body), std::nullopt)->modified_lines;
  };
  EXPECT_EQ(lines(patch + ok), 3);
  EXPECT_EQ(lines(patch + failed), 0);
  EXPECT_EQ(lines(stat), 13);
  // Once a patch has counted, the diff statistics are not added to it: the answer is 3, not 3 + 13
  // = 16. Alone, the statistics give 10 + 3 = 13.
  EXPECT_EQ(lines(patch + ok + stat), 3);
  // Without the session_meta line that the other bodies get from head, the same output yields no
  // summary.
  EXPECT_FALSE(parse_codex_session_summary(write("only-output.jsonl", stat), std::nullopt));

  // The profile id is read from the path, as the folder below codex-provider-homes. The p1 folder
  // further down lies elsewhere and names no profile.
  auto managed = dir.write("app/codex-provider-homes/p1/sessions/2025/01/01/r.jsonl", head);
  auto s = parse_codex_session_summary(managed, std::nullopt);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->provider_profile_id, "p1");
  EXPECT_EQ(s->provider_profile_source, "managed");
  EXPECT_EQ(s->provider_availability, "unknown");
  auto plain = parse_codex_session_summary(dir.write("other/p1/sessions/r.jsonl", head), std::nullopt);
  EXPECT_FALSE(plain->provider_profile_id);
}

TEST_F(CodexSessionsTest, WorkspaceScopeAndScanOrder) {
  // The later turn context moves this session to /elsewhere, so it drops out of the scan of /w
  // although its meta line names that folder. A session in a folder below, like c, stays in.
  write("a.jsonl", meta("a", "/w") + turn_context("/elsewhere") + user("hi", "u", "2026-12-17T03:00:00.000Z"));
  write("b.jsonl", meta("b", "/w") + user("older", "u", "2026-12-17T01:00:00.000Z"));
  write("c.jsonl", meta("c", "/w/sub") + user("newer", "u", "2026-12-17T02:00:00.000Z"));
  auto scoped = scan_codex_session_summaries(std::string("/w"), {root});
  ASSERT_EQ(scoped.size(), 2u);
  EXPECT_EQ(scoped[0].session_id, "c");
  EXPECT_EQ(scoped[1].session_id, "b");
  EXPECT_EQ(scan_codex_session_summaries(std::nullopt, {root}).size(), 3u);
}

// A page's cut comes after the ordering, with "now" for a session without a
// time; the timed summaries are the scan cache's own, not copies.
TEST_F(CodexSessionsTest, NewestRefsCutAfterOrdering) {
  write("a.jsonl", meta("a", "/w") + user("older", "u", "2026-12-17T01:00:00.000Z"));
  write("b.jsonl", R"({"type":"session_meta","payload":{"id":"b","cwd":"/w"}})" "\n");
  write("c.jsonl", meta("c", "/w") + user("newer", "u", "2026-12-17T02:00:00.000Z"));
  // Taken before the scan, so that the time given to the session without one can be checked
  // against a lower bound.
  std::int64_t before = now_ms();
  auto all = newest_codex_session_summary_refs(std::nullopt, {root});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->session_id, "b");
  EXPECT_GE(all[0]->timestamp, before);
  EXPECT_EQ(all[1]->session_id, "c");
  EXPECT_EQ(all[2]->session_id, "a");
  auto page = newest_codex_session_summary_refs(std::nullopt, {root}, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]->session_id, "b");
  // Comparing addresses shows that both calls hand out the same cached object. The first entry is
  // compared by id only, as its time is set anew.
  EXPECT_EQ(page[1].get(), all[1].get());
  auto copies = scan_codex_session_summaries(std::nullopt, {root});
  ASSERT_EQ(copies.size(), 3u);
  // Starts at 1 because entry 0 is the session without a time, whose "now" may differ between the
  // two scans.
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(copies[i], *all[i]);
}

TEST_F(CodexSessionsTest, CachedScansFollowChanges) {
  auto path = write("r.jsonl", meta("r", "/w") + reply("a", "2026-12-17T01:00:00.000Z") +
                                   token_count(100, 0, 0, 10, 100, 0, 0, 10, "2026-12-17T01:00:01.000Z"));
  // Scans anew at each call and gives -1 when no session is found, which tells a removed file from
  // one with no tokens.
  auto tokens = [&] {
    auto list = scan_codex_session_summaries(std::nullopt, {root});
    return list.empty() ? -1 : list[0].usage.total_tokens;
  };
  // The second call sees an unchanged file and must give the same answer.
  EXPECT_EQ(tokens(), 110);
  EXPECT_EQ(tokens(), 110);
  // Appended.
  testing::write_file(path, testing::read_file(path) + reply("b", "2026-12-17T01:00:02.000Z") +
                                token_count(300, 0, 0, 30, 200, 0, 0, 20, "2026-12-17T01:00:03.000Z"));
  // The appended reply adds 200 + 20 to the earlier 110.
  EXPECT_EQ(tokens(), 330);
  // Rewritten with the same size and time stamp: the inode tells.
  auto text = testing::read_file(path);
  auto same_size = text;
  // The text replaced is 18 characters long and so is its replacement, which keeps the file size.
  // Only the last reply's output changes, from 20 to 40, while the running totals stay, so 110 +
  // 200 + 40 = 350 shows that the reply's own usage is what is added.
  same_size.replace(same_size.find("\"output_tokens\":20"), 18, "\"output_tokens\":40");
  auto mtime = fs::last_write_time(path);
  auto other = dir.write("tmp-r", same_size);
  fs::last_write_time(other, mtime);
  // Renaming another file into place gives the path a new inode; writing the text into the old
  // file would have kept it.
  fs::rename(other, path);
  EXPECT_EQ(tokens(), 350);
  fs::remove(path);
  EXPECT_EQ(tokens(), -1);
}

TEST_F(CodexSessionsTest, LoadingASessionBeingWritten) {
  const std::string id = "0198a1b2-0000-7000-8000-000000000001";
  const std::string whole = meta(id, "/w") + "\n   \n" + user("hi", "u1", "2026-12-17T01:00:00.000Z");
  write("2026/12/17/rollout-x-" + id + ".jsonl", whole);
  auto entries = load_codex_session_entries("/w", id, {root});
  ASSERT_TRUE(entries) << entries.error();
  // Blank lines are skipped: one entry is the meta line, the other two are the copies of the user
  // message.
  EXPECT_EQ(entries->size(), 3u);
  // A line that is not JSON fails the load, a cut-off last line (the agent
  // still writing it) as well as one inside.
  for (const auto& text : {whole + R"({"timestamp":"2026-12-1)", meta(id, "/w") + "{cut\n" + user("hi", "u1", "x")}) {
    write("2026/12/17/rollout-x-" + id + ".jsonl", text);
    auto broken = load_codex_session_entries("/w", id, {root});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("failed to parse codex session entry " + (root / "2026/12/17").string()))
        << broken.error();
  }
  // The file is there but belongs to /w, and asking from another workspace gives the same answer
  // as a missing file.
  auto elsewhere = load_codex_session_entries("/other", id, {root});
  EXPECT_EQ(elsewhere.error(), "codex session file not found for session " + id);
}

TEST_F(CodexSessionsTest, DeletionPlansAndFailures) {
  using namespace session_delete;
  const std::string uuid = "0198a1b2-0000-7000-8000-00000000000a";
  // The session files differ in how they can be found: by the id in the name, by the id in the
  // meta line alone, in another workspace, or twice without any workspace. The last one offers the
  // id 7 only in its name and in an event's payload, and neither is accepted.
  auto named = write("2026/rollout-1-" + uuid + ".jsonl", meta(uuid, "/w"));
  auto by_content = write("2026/other.jsonl", meta("s2", "/w"));
  auto elsewhere = write("2026/s3.jsonl", meta("s3", "/x"));
  auto bare1 = write("2026/s4.jsonl", R"({"type":"session_meta","payload":{"id":"s4"}})" "\n");
  auto bare2 = write("2027/s4.jsonl", R"({"type":"session_meta","payload":{"id":"s4"}})" "\n");
  auto short_name = write("2026/rollout-7.jsonl", R"({"type":"event_msg","payload":{"id":"7"}})" "\n");
  // Message ids inside other lines are no session ids.
  write("2026/msgs.jsonl", meta("m", "/w") + user("t", "s2", "x"));

  auto results = delete_codex_session_files_batch({"s3", "s4", "7", uuid, "s2", "s2-again"}, "/w", {root});
  ASSERT_TRUE(results) << results.error();
  // Failures come first and deletions after them, each group in the order asked for, so an index
  // here is not the position in the request. Callers have to go by session_id.
  ASSERT_EQ(results->size(), 6u);
  EXPECT_EQ((*results)[0].error, "codex session file not found for session s3");
  EXPECT_EQ((*results)[1].error, "ambiguous codex session files for session s4: 2 candidates missing workspace metadata");
  EXPECT_EQ((*results)[2].error, "codex session file not found for session 7");
  EXPECT_EQ((*results)[3].error, "codex session file not found for session s2-again");
  EXPECT_EQ((*results)[4].session_id, uuid);
  EXPECT_TRUE((*results)[4].deleted);
  // One file only: msgs.jsonl carries s2 as a message id and must not be taken for that session.
  EXPECT_EQ((*results)[5].deleted_count, 1u);
  EXPECT_FALSE(fs::exists(named));
  EXPECT_FALSE(fs::exists(by_content));
  EXPECT_TRUE(fs::exists(elsewhere) && fs::exists(bare1) && fs::exists(bare2) && fs::exists(short_name));

  // A parent whose fork stays is kept; deleting both together is fine.
  write("2028/parent.jsonl", meta("parent", "/w"));
  write("2028/child.jsonl", meta("child", "/w", R"(,"forked_from_id":"parent")"));
  auto refused = delete_codex_session_files_batch({"parent"}, "/w", {root});
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[0].error, "codex session parent is the fork parent of child; delete those threads first");
  // The fork is part of the same request, so no thread is left that needs the parent.
  auto both = delete_codex_session_files_batch({"parent", "child"}, "/w", {root});
  EXPECT_TRUE((*both)[0].deleted && (*both)[1].deleted);

  // A removal that fails is reported for its session only.
  write("2029/a.jsonl", meta("a", "/w"));
  write("2029/b.jsonl", meta("b", "/w"));
  // The remover refuses one path and passes the rest to the real one, so b is still deleted after
  // a has failed.
  auto failing = delete_codex_session_files_batch({"a", "b"}, "/w", {root}, [](const fs::path& p) -> Result<void> {
    if (p.filename() == "a.jsonl") return Err("Permission denied (os error 13)");
    return remove_file(p);
  });
  ASSERT_TRUE(failing);
  EXPECT_EQ((*failing)[0].error, "failed to delete codex session file " + (root / "2029/a.jsonl").string() +
                                     ": Permission denied (os error 13)");
  EXPECT_FALSE((*failing)[0].deleted);
  EXPECT_TRUE((*failing)[1].deleted);

  fs::permissions(write("2030/unreadable.jsonl", meta("u", "/w")), fs::perms::none);
  // Root can read the file whatever its permissions, so the check runs only for other users. One
  // unreadable file fails the whole batch with a single error, even though the session asked for
  // is in another file.
  if (::geteuid() != 0) {
    auto whole = delete_codex_session_files_batch({"a"}, "/w", {root});
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().starts_with("failed to open codex session file "));
  }
}

}  // namespace
}  // namespace tolvex::local_usage
