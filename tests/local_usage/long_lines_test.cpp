// Lines past the line cap, files without line feeds and stray bytes: each
// reader reports for them what it reports for the same content in a short
// line, in bounded memory.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/time.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/fixtures.h"
#include "local_usage/gemini_sessions.h"
#include "session_logs/log_scan.h"
#include "local_usage/usage_snapshot.h"
#include "local_usage/value_readers.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "session_logs/paths.h"
#include "types/json_io.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;
using namespace fixtures;

// Writes small logs, logs with huge lines and mostly empty large files into a temporary home, then
// checks that the readers report the same counts for long content as for short. The helpers build
// the content and the files, the fixture directs the Claude and Gemini scans to the temporary
// home, and Codex paths are passed in directly. This size is 512 MiB, well above the 200 MB of
// growth the memory checks allow, so a reader that loaded such a file whole would fail them.
constexpr std::uint64_t kSparseBytes = std::uint64_t{512} << 20;

// Peak resident memory of the process, in MB.
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives this value in kB. stod skips the leading blanks and stops at the unit, so
    // "204800 kB" becomes 200.0.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// A file of `holes` bytes that are not there (zeros without line feeds),
// then `tail`.
void write_sparse(const fs::path& path, std::uint64_t holes, const std::string& tail) {
  // The function returns void because the fatal ASSERT macros below can only be used in such a
  // function.
  fs::create_directories(path.parent_path());
  // O_TRUNC drops what an earlier call wrote, so a test can use the same path again with another
  // tail.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Extending an empty file leaves a hole that reads as zeros, so on a file system with sparse
  // files the large size costs almost no disk space. The tail is then written at the offset where
  // the hole ends.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(holes)), 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(holes)), static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

// Content a turn may carry, as JSON values, each past the line cap: one long
// text with escapes, a long list of blocks (past the reduced line's budget),
// and a text longer than one read of the forward reader.
std::vector<std::pair<std::string, std::string>> carried_contents() {
  // The raw string keeps its backslashes, so the text contains JSON escapes and not the characters
  // they stand for. One unit is 16 bytes, and 37500 of them make exactly 600000.
  std::string escaped;
  while (escaped.size() < 600000) escaped += R"(ab\"c\\d\n\u00e9)";
  std::string blocks = "[";
  // 400 blocks of 2000 letters come to 800000 bytes of text before any JSON around them. No single
  // string is long; the length lies in the number of blocks.
  for (int i = 0; i < 400; ++i) {
    blocks += std::string(i ? "," : "") + R"({"type":"text","text":")" + std::string(2000, 'a' + i % 26) + "\"}";
  }
  blocks += "]";
  // "none" is the short baseline. The tests expect the same figures for it as for the long
  // entries, which ties long lines to the behaviour of short ones.
  return {{"none", R"("")"},
          {"one long text", "\"" + escaped + "\""},
          {"many blocks", blocks},
          {"past one read", R"([{"type":"image","data":")" + std::string(3u << 20, 'Q') + R"("}])"}};
}

// Builds one assistant line. The content is inserted as it is, so it must be a complete JSON
// value, quotes included. The usage follows it, so a reader must get past the whole content to
// find the counts. The fixed cache counts add 3 + 4 = 7 tokens to every reply: 10 in and 20 out
// make a total of 37.
std::string claude_reply(const std::string& id, const std::string& content, int in, int out, const std::string& ts) {
  return R"({"type":"assistant","timestamp":")" + ts + R"(","message":{"id":")" + id +
         R"(","model":"claude-sonnet","role":"assistant","content":)" + content + R"(,"usage":{"input_tokens":)" +
         std::to_string(in) + R"(,"output_tokens":)" + std::to_string(out) +
         R"(,"cache_creation_input_tokens":3,"cache_read_input_tokens":4}}})" "\n";
}

// The folder name is encoded from "/w", the same project path the tests pass to the Claude
// functions; with another path the scan would look in a different folder. Clearing the caches
// keeps results of earlier tests out of the new home.
struct LongLinesTest : ::testing::Test {
  testing::TempHome home;
  std::string folder = "claude/projects/" + encode_claude_project_path("/w") + "/";
  LongLinesTest() {
    env::set_override("CLAUDE_HOME", (home.root() / "claude").string());
    env::set_override("GEMINI_CLI_HOME", (home.root() / "g").string());
    clear_scan_caches();
  }
};

TEST_F(LongLinesTest, RepliesPastTheLineCapCountAsShortOnes) {
  // The day the replies fall on in the zone in force (the test runs in any zone).
  char day[16];
  // One o'clock UTC on the 17th is still the 16th in a zone six hours behind, so the day key is
  // worked out from the instant instead of being written as a fixed date.
  std::tm local = local_date(*parse_rfc3339_ms("2026-12-17T01:00:01Z"));
  // strftime returns 0 when the text does not fit. The date needs 11 bytes with its terminator, so
  // 16 are enough.
  ASSERT_GT(std::strftime(day, sizeof day, "%Y-%m-%d", &local), 0u);
  std::vector<std::string> days{day};
  // Adds input and output over all days in the result. The Claude check below expects 55 from it,
  // cache tokens included, so the snapshot must already count those within these two fields.
  auto snapshot_tokens = [](const SnapshotFile& f) {
    std::int64_t sum = 0;
    for (const auto& [day, d] : f.days) sum += d.input + d.output;
    return sum;
  };
  for (const auto& [name, content] : carried_contents()) {
    SCOPED_TRACE(name);
    // Each pass rewrites the same files with other content, so a result kept from the previous
    // pass must not answer for the new one.
    clear_scan_caches();
    // Claude: the reply's usage follows its content in the same line.
    auto transcript = home.write(folder + "s.jsonl", claude_reply("m1", R"("")", 5, 6, "2026-12-17T01:00:00Z") +
                                                         claude_reply("m2", content, 10, 20, "2026-12-17T01:00:01Z"));
    auto claude = scan_claude_session_summaries(std::string("/w"));
    ASSERT_TRUE(claude);
    ASSERT_EQ(claude->size(), 1u);
    // The short reply gives 5 + 6 + 7 = 18 and the long one 10 + 20 + 7 = 37, together 55. A
    // skipped long line would leave 18.
    EXPECT_EQ((*claude)[0].usage.total_tokens, 5 + 6 + 10 + 20 + 2 * 7);
    // The session carries the time of its later reply, which is the long one, so the timestamp
    // must be read from that line too.
    EXPECT_EQ((*claude)[0].timestamp, *parse_rfc3339_ms("2026-12-17T01:00:01Z"));
    EXPECT_EQ(snapshot_tokens(scan_claude_snapshot_file(transcript, "s", days, LineReader::Fast)), 5 + 6 + 10 + 20 + 2 * 7);
    // Must return the figures of the long second reply. Falling back to the first would show 5 and
    // 6 instead of 10 and 20.
    auto last = claude_session_last_usage("/w", "s");
    ASSERT_TRUE(last && *last);
    EXPECT_EQ(types::to_answer_form(**last),
              R"({"cache_creation_input_tokens":3,"cache_read_input_tokens":4,"input_tokens":10,"model":"claude-sonnet","output_tokens":20})");

    // Codex: the reply line is long; the token count after it is its own.
    const std::string id = "0198a1b2-0000-7000-8000-00000000000a";
    auto rollout = home.write("codex/sessions/2026/12/17/rollout-" + id + ".jsonl",
                              meta(id, "/w") + user("write a file", "u1", "2026-12-17T01:00:01.000Z") +
                                  R"({"timestamp":"2026-12-17T01:00:02.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":)" +
                                  content + "}}\n" +
                                  token_count(100, 10, 0, 50, 100, 10, 0, 50, "2026-12-17T01:00:03.000Z"));
    auto codex = parse_codex_session_summary(rollout, std::string("/w"));
    ASSERT_TRUE(codex);
    // 100 input and 50 output tokens. The 10 cached ones are already part of the input and are not
    // added again.
    EXPECT_EQ(codex->usage.total_tokens, 150);
    EXPECT_EQ(codex->summary, "write a file");
    EXPECT_EQ(snapshot_tokens(scan_codex_snapshot_file(rollout, days, std::string("/w"), LineReader::Fast)), 150);

    // Gemini: a model message with a long content.
    home.write("g/.gemini/tmp/p/chats/session-1.jsonl",
               R"({"sessionId":"g1","startTime":"2026-12-17T01:00:00Z"})" "\n"
               R"({"id":"u","type":"user","content":[{"text":"hello"}]})" "\n"
               R"({"id":"r","type":"gemini","content":)" + content +
                   R"(,"tokens":{"input":30,"output":7,"cached":0}})" "\n");
    // This scan covers every chat below the Gemini home, and it still finds one session in each
    // pass because session-1.jsonl is overwritten.
    auto gemini = gemini_sessions::scan_gemini_session_summaries(std::nullopt);
    ASSERT_TRUE(gemini);
    ASSERT_EQ(gemini->size(), 1u);
    // 30 input and 7 output tokens, given after the long content in the same line.
    EXPECT_EQ((*gemini)[0].usage.total_tokens, 37);
    EXPECT_EQ((*gemini)[0].summary, "hello");
  }
}

// The text of a long line is not read for a summary; its counts are.
TEST_F(LongLinesTest, ALongUserMessageGivesNoSummaryButItsSessionCounts) {
  const std::string id = "0198a1b2-0000-7000-8000-00000000000b";
  // The user helper writes the text into two lines, the response item and the completed item, so
  // both places a summary could come from are past the cap.
  auto rollout = home.write("codex/sessions/2026/12/17/rollout-" + id + ".jsonl",
                            meta(id, "/w") + user(std::string(600000, 'x'), "u1", "2026-12-17T01:00:01.000Z") +
                                reply("done", "2026-12-17T01:00:02.000Z") +
                                token_count(100, 0, 0, 50, 100, 0, 0, 50, "2026-12-17T01:00:03.000Z"));
  auto codex = parse_codex_session_summary(rollout, std::string("/w"));
  ASSERT_TRUE(codex);
  // The reply "done" does not take the place of the missing user text: the summary stays empty
  // while the token count on its own line is still read.
  EXPECT_EQ(codex->summary, std::nullopt);
  EXPECT_EQ(codex->usage.total_tokens, 150);
}

// What makes a short line unreadable makes a long one so too, wherever the
// reader cuts the line into pieces.
TEST_F(LongLinesTest, ABadByteMakesALongLineAsUnreadableAsAShortOne) {
  // The counted flag says whether the reply holding these bytes is expected to add its tokens. The
  // first reply in the file is well formed and counts in every case.
  struct Case {
    const char* name;
    std::string bytes;
    bool counted;
  };
  // The first case is valid UTF-8 and shows that multi-byte characters as such do no harm. 0xff
  // occurs nowhere in UTF-8, 0xe0 0x80 0x80 spells a character in more bytes than allowed, and
  // JSON forbids a raw control character inside a string.
  const Case cases[] = {{"two-byte character", "\xc3\xa9", true},
                        {"stray byte", "\xff", false},
                        {"overlong form", "\xe0\x80\x80", false},
                        {"control character", "\x01", false}};
  for (const auto& c : cases) {
    // The shortest length stays within the line cap, the second exceeds it, and the third, 3 MiB,
    // matches the content named "past one read".
    for (std::size_t length : {std::size_t{10}, std::size_t{600000}, std::size_t{3} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(length));
      clear_scan_caches();
      // The bytes recur every four to six positions, so wherever a reader cuts a long line, one of
      // them lies at or near the cut. They are joined to "abc" at run time, because in a single
      // literal the hex escape would swallow those letters as further digits.
      std::string text;
      while (text.size() < length) text += c.bytes + "abc";
      home.write(folder + "s.jsonl", claude_reply("m1", R"("")", 5, 6, "2026-12-17T01:00:00Z") +
                                         claude_reply("m2", "\"" + text + "\"", 10, 20, "2026-12-17T01:00:01Z"));
      auto claude = scan_claude_session_summaries(std::string("/w"));
      ASSERT_TRUE(claude);
      ASSERT_EQ(claude->size(), 1u);
      // 18 from the first reply, plus 37 when the second is readable: 55 or 18. One bad byte costs
      // the whole reply, not just its text.
      EXPECT_EQ((*claude)[0].usage.total_tokens, 5 + 6 + 7 + (c.counted ? 10 + 20 + 7 : 0));
    }
  }
}

TEST_F(LongLinesTest, FilesWithoutLineFeedsAreReadInBoundedMemory) {
  // Taken before any large file is read. The kernel's peak value does not fall again, so the later
  // difference is the growth beyond the highest use up to this point.
  double before = peak_rss_mb();
  auto transcript = home.root() / folder / "s.jsonl";
  write_sparse(transcript, kSparseBytes, "");
  // A file without any reply is an ordinary empty result: value() would throw if the call had
  // reported an error.
  EXPECT_EQ(claude_session_last_usage("/w", "s").value(), std::nullopt);
  auto listed = scan_claude_session_summaries(std::string("/w"));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());

  // The same with replies after it: they are found, short or long.
  for (const auto& [name, content] : carried_contents()) {
    SCOPED_TRACE(name);
    // The leading line feed ends the run of zeros. Without it the reply would be the tail of one
    // enormous unreadable line and not a line of its own.
    write_sparse(transcript, kSparseBytes, "\n" + claude_reply("m2", content, 10, 20, "2026-12-17T01:00:01Z"));
    auto last = claude_session_last_usage("/w", "s");
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->output_tokens, 20);
  }
  clear_scan_caches();
  // The transcript now holds the content of the last pass, so the single session has one reply: 10
  // + 20 + 7 = 37.
  listed = scan_claude_session_summaries(std::string("/w"));
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].usage.total_tokens, 37);
  EXPECT_LT(peak_rss_mb() - before, 200.0);
}

TEST_F(LongLinesTest, LoadingASessionBesideALargeFile) {
  fs::path root = home.root() / "codex/sessions";
  // Lies in another day's folder under the same root, so the search for the session comes across
  // it. Its name does not contain the session id.
  write_sparse(root / "2026/12/16/rollout-large.jsonl", kSparseBytes, "");
  const std::string id = "0198a1b2-0000-7000-8000-00000000000c";
  std::string image(600000, 'Q');
  auto path = home.write("codex/sessions/2026/12/17/rollout-" + id + ".jsonl",
                         meta(id, "/w") + user("look", "u1", "2026-12-17T01:00:01.000Z") +
                             R"({"timestamp":"2026-12-17T01:00:02.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_image","image_url":")" +
                             image + "\"}]}}\n");
  double before = peak_rss_mb();
  // The second round checks that a repeated load gives the same complete answer as the first.
  for (int call = 0; call < 2; ++call) {
    auto entries = load_codex_session_entries("/w", id, {root});
    ASSERT_TRUE(entries) << entries.error();
    // Loading keeps every line whole, however long.
    ASSERT_EQ(entries->size(), 4u);
    // Four entries: the session header, two lines from the user helper, and the image line at
    // index 3. The image must come back at full length, unlike in the summaries, where long text
    // is not kept.
    EXPECT_EQ((*entries)[3]["payload"]["content"][0]["image_url"].get<std::string>().size(), image.size());
  }
  // Found by its contents too.
  fs::rename(path, root / "2026/12/17/other-name.jsonl");
  // Neither file name carries the id any more, so the session can only be recognised by the id in
  // its first line, with the large file still among the candidates.
  auto by_content = load_codex_session_entries("/w", id, {root});
  ASSERT_TRUE(by_content) << by_content.error();
  EXPECT_EQ(by_content->size(), 4u);
  // Covers both ways of finding the session, by name and by contents, beside a file of 512 MiB.
  EXPECT_LT(peak_rss_mb() - before, 200.0);
}

// A stray byte fails the session's load with the read error (the text is
// not shown altered); the statistics still count the session.
TEST_F(LongLinesTest, AStrayByteInAUserLineFailsTheLoadButNotTheStatistics) {
  fs::path root = home.root() / "codex/sessions";
  const std::string id = "0198a1b2-0000-7000-8000-00000000000d";
  // Rewrites the same rollout with a different user text, so the two versions differ in nothing
  // but the bytes of that text.
  auto write = [&](const std::string& text) {
    return home.write("codex/sessions/2026/12/17/rollout-" + id + ".jsonl",
                      meta(id, "/w") + user(text, "u1", "2026-12-17T01:00:01.000Z") +
                          reply("done", "2026-12-17T01:00:02.000Z") +
                          token_count(100, 0, 0, 50, 100, 0, 0, 50, "2026-12-17T01:00:03.000Z"));
  };
  write("caf\xc3\xa9");
  // The valid two-byte character loads, which shows that the failure below comes from the stray
  // byte and not from text outside ASCII.
  auto clean = load_codex_session_entries("/w", id, {root});
  ASSERT_TRUE(clean) << clean.error();
  auto clean_summary = parse_codex_session_summary(root / ("2026/12/17/rollout-" + id + ".jsonl"), std::string("/w"));

  auto path = write("caf\xff");
  auto stray = load_codex_session_entries("/w", id, {root});
  // Must stop the test if the load succeeds, since error() may only be called on a failed result.
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error(), "stream did not contain valid UTF-8");
  auto summary = parse_codex_session_summary(path, std::string("/w"));
  ASSERT_TRUE(summary);
  // The token count stands on a line of its own, so an unreadable user line leaves the total at
  // the same 150 as in the clean file.
  EXPECT_EQ(summary->usage.total_tokens, clean_summary->usage.total_tokens);
}

TEST_F(LongLinesTest, AGeminiChatWithoutAMessageIsNoSession) {
  // Three forms of a chat without messages: an empty file, a header line alone, and the
  // single-document format with an empty list. The fourth file has one user message and no reply,
  // which is enough to make it a session.
  home.write("g/.gemini/tmp/p/chats/session-empty.jsonl", "");
  home.write("g/.gemini/tmp/p/chats/session-header.jsonl", R"({"sessionId":"h","startTime":"2026-12-17T01:00:00Z"})" "\n");
  home.write("g/.gemini/tmp/p/chats/session-none.json", R"({"sessionId":"n","messages":[]})");
  home.write("g/.gemini/tmp/p/chats/session-one.jsonl", R"({"sessionId":"o","startTime":"2026-12-17T01:00:00Z"})" "\n"
                                                R"({"id":"u","type":"user","content":[{"text":"hello"}]})" "\n");
  auto list = gemini_sessions::scan_gemini_session_summaries(std::nullopt);
  // Files that hold no session are passed over and do not make the scan as a whole fail.
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].session_id, "o");
}

}  // namespace
}  // namespace tolvex::local_usage
