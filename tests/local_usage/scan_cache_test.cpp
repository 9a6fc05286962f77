/*
 * Checks that scans answering from kept listings and file reads give what a scan with empty caches
 * gives. The fixture builds Codex, Claude and Gemini logs in a temporary home, and a list of
 * changes is applied to them in order, each on the tree the one before left. After a change the
 * folders are dated back, a cached scan is taken, the caches are cleared and a second scan is
 * compared with it. The caches are shared by the whole process, so that order matters: clearing
 * them earlier would leave nothing to test. The last test looks at folder listings alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "core/env.h"
#include "core/time.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/fixtures.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "local_usage/usage_snapshot.h"
#include "local_usage/value_readers.h"
#include "support/temp_dir.h"
#include "session_logs/paths.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;
using namespace fixtures;

// One transcript line, ended by its newline so that calls can be joined into a file. The cache
// counts are fixed at 3 and 4; the message id tells replies apart.
std::string assistant(const std::string& id, int in, int out, const std::string& ts) {
  return R"({"type":"assistant","timestamp":")" + ts + R"(","message":{"id":")" + id +
         R"(","model":"claude-sonnet","usage":{"input_tokens":)" + std::to_string(in) + R"(,"output_tokens":)" +
         std::to_string(out) + R"(,"cache_creation_input_tokens":3,"cache_read_input_tokens":4}}})" "\n";
}

// A chat of two lines, a header and one reply. Start and last update share one time, and the total
// is input plus the 5 output tokens: an input of 50 gives 55.
std::string gemini_chat(const std::string& id, int in, const std::string& ts) {
  return R"({"sessionId":")" + id + R"(","startTime":")" + ts + R"(","lastUpdated":")" + ts + R"("})" "\n" +
         R"({"id":"r)" + id + R"(","type":"gemini","model":"gemini-x","tokens":{"input":)" + std::to_string(in) +
         R"(,"output":5,"cached":1,"thoughts":0,"tool":0,"total":)" + std::to_string(in + 5) + "}}\n";
}

// Cached scans against fresh ones while the tree changes under them.
struct ScanCacheTest : ::testing::Test {
  testing::TempHome home;
  fs::path root = home.root() / "codex/sessions";
  // As many days as scan() asks for, oldest first, so the last key is today and lines stamped
  // today fall in the window.
  std::vector<std::string> keys = make_day_keys(tolvex::now_ms(), 90);
  std::string today = keys.back();
  // A key such as 2026-12-17 becomes 2026/12/17, the nesting of the Codex day folders.
  std::string day_folder = today.substr(0, 4) + "/" + today.substr(5, 2) + "/" + today.substr(8, 2);
  std::string claude_folder = "claude/projects/" + encode_claude_project_path("/w") + "/";
  int step = 0;

  // Claude and Gemini are found through these overrides, while the Codex root is handed to the
  // scans directly. Clearing comes last, so that nothing kept from an earlier test's home answers
  // for this one.
  ScanCacheTest() {
    env::set_override("CLAUDE_HOME", (home.root() / "claude").string());
    env::set_override("GEMINI_CLI_HOME", (home.root() / "gemini").string());
    clear_scan_caches();
  }
  // Takes minutes 0 to 59, padded to two digits: ts(5) ends in T10:05:00+05:30, which is 04:35
  // UTC. The offset makes the readers convert a time that is not in UTC.
  std::string ts(int minute) const { return today + "T10:" + (minute < 10 ? "0" : "") + std::to_string(minute) + ":00+05:30"; }
  fs::path codex(const std::string& rel, const std::string& text) { return home.write("codex/sessions/" + rel, text); }
  // The first four counts are the running total and the next four the latest turn; they are equal
  // here because this is the session's first count. The count comes a minute after the reply, so
  // minute may be at most 58.
  std::string rollout(const std::string& id, int minute, long long in) const {
    return meta(id, "/w") + turn_context("/w", ts(minute)) + reply("r", ts(minute)) +
           token_count(in, 10, 5, 20, in, 10, 5, 20, ts(minute + 1));
  }

  // Folders changed now would be listed again anyway (their mtime may yet
  // take a change in the same tick): date them back, each step to another
  // time, so that the scans below rely on kept listings.
  void age_folders() {
    ++step;
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(1) - std::chrono::seconds(step);
    for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
      // Only folders are dated back: files keep their times, which the scans may need to notice a
      // change. Links are left out because setting the time would follow them to their target.
      if (entry.is_directory() && !entry.is_symlink()) fs::last_write_time(entry.path(), when);
    }
    // The iterator yields what is below the home but not the home itself.
    fs::last_write_time(home.root(), when);
  }

  struct Answer {
    std::vector<types::LocalUsageSessionSummary> sessions;
    types::LocalUsageSnapshot snapshot;
  };
  Answer scan() {
    Answer a;
    // A failed scan is reported and leaves its part of the answer empty, so the test goes on to
    // its comparisons.
    auto sessions = scan_all_provider_session_summaries(std::nullopt, {root});
    EXPECT_TRUE(sessions);
    if (sessions) a.sessions = std::move(*sessions);
    auto snapshot = scan_local_usage_core(90, std::nullopt, {root});
    EXPECT_TRUE(snapshot);
    if (snapshot) a.snapshot = std::move(*snapshot);
    // The time of the scan differs between two calls, and would make equal snapshots compare
    // unequal.
    a.snapshot.updated_at = 0;
    return a;
  }
  // Readable lines for failure messages; the records are compared whole too.
  static std::vector<std::string> describe(const Answer& a) {
    std::vector<std::string> out;
    for (const auto& s : a.sessions) {
      out.push_back(s.session_id + " tokens=" + std::to_string(s.usage.total_tokens) +
                    " at=" + std::to_string(s.timestamp) + " bytes=" + std::to_string(s.file_size_bytes.value_or(0)));
    }
    for (const auto& d : a.snapshot.days) {
      // Days without tokens or runs are left out, or a failure would print up to 90 lines.
      if (d.total_tokens != 0 || d.agent_runs != 0) {
        out.push_back(d.day + " tokens=" + std::to_string(d.total_tokens) + " runs=" + std::to_string(d.agent_runs) +
                      " ms=" + std::to_string(d.agent_time_ms));
      }
    }
    return out;
  }
  struct Change {
    std::string what;
    std::function<void()> apply;
  };
  // Each change must show, and the cached scan after it equal a fresh one.
  void apply_each(const std::vector<Change>& changes) {
    for (const auto& change : changes) {
      // Besides giving the answer to compare with, this scan fills the caches, so that the change
      // happens under kept data.
      auto before = scan();
      change.apply();
      age_folders();
      auto after = scan();
      // Without this check a change that altered nothing would pass, since a stale answer would
      // then equal a fresh one.
      EXPECT_NE(describe(before), describe(after)) << change.what << ": the change went unseen";
      expect_cached_equals_fresh(change.what);
    }
  }
  void expect_cached_equals_fresh(const std::string& what) {
    // This must run before the caches are cleared. The fresh scan then fills them again, which
    // leaves them warm for the next change.
    auto cached = scan();
    clear_scan_caches();
    auto fresh = scan();
    EXPECT_EQ(describe(cached), describe(fresh)) << what;
    EXPECT_TRUE(cached.sessions == fresh.sessions && cached.snapshot == fresh.snapshot) << what;
  }
};

TEST_F(ScanCacheTest, CachedScansEqualFreshOnesAsTheTreeChanges) {
  auto a = codex(day_folder + "/a.jsonl", rollout("a", 0, 100));
  // The folder is dated 2020 but the lines are stamped today, so the session belongs in the window
  // although its folder's date lies far outside it.
  auto old = codex("2020/01/01/old.jsonl", rollout("old", 5, 1000));
  home.write(claude_folder + "s1.jsonl", assistant("m1", 10, 1, ts(2)));
  home.write("gemini/.gemini/tmp/alpha/chats/session-1.jsonl", gemini_chat("g1", 50, ts(3)));
  age_folders();
  expect_cached_equals_fresh("first");

  std::vector<Change> changes{
      {"a rollout grows",
       [&] { testing::write_file(a, testing::read_file(a) + reply("s", ts(20)) + token_count(300, 20, 5, 50, 200, 10, 0, 30, ts(21))); }},
      {"a rollout is rewritten to the same size and time, and renamed over",
       [&] {
         auto text = testing::read_file(a);
         // Needs the growth step before it, which wrote the count of 30; without it find would
         // return npos and replace would throw. Old and new text are both 18 characters, so the
         // size stays the same.
         text.replace(text.find("\"output_tokens\":30"), 18, "\"output_tokens\":70");
         auto mtime = fs::last_write_time(a);
         auto tmp = home.write("codex/sessions/" + day_folder + "/a.tmp", text);
         // With size and modification time both equal to the old file's, a cache keyed on those
         // two alone would miss the new contents.
         fs::last_write_time(tmp, mtime);
         fs::rename(tmp, a);
       }},
      {"a rollout is added to a listed folder", [&] { codex(day_folder + "/b.jsonl", rollout("b", 30, 400)); }},
      {"a dated folder is added", [&] { codex("2019/06/01/c.jsonl", rollout("c", 31, 500)); }},
      {"a rollout of an earlier folder is written to today",
       [&] { testing::write_file(old, testing::read_file(old) + reply("t", ts(40)) + token_count(1500, 0, 0, 150, 500, 0, 0, 50, ts(41))); }},
      {"a dated folder is removed", [&] { fs::remove_all(root / "2019"); }},
      {"a rollout is deleted", [&] { fs::remove(a); }},
      {"a session is added and another deleted",
       [&] {
         home.write(claude_folder + "s2.jsonl", assistant("m2", 20, 2, ts(44)));
         // One session in and one out keeps their number the same, so a count of files could not
         // reveal the change.
         fs::remove(home.root() / (claude_folder + "s1.jsonl"));
       }},
      {"a chat is added", [&] { home.write("gemini/.gemini/tmp/alpha/chats/session-2.jsonl", gemini_chat("g2", 60, ts(45))); }},
      {"a project folder is removed", [&] { fs::remove_all(home.root() / "gemini/.gemini/tmp/alpha"); }},
  };
  apply_each(changes);

  // A session's sub-agents are sessions of their own, beside it or in its
  // folder: their tokens are not counted into it, nor as sessions here.
  home.write(claude_folder + "s9.jsonl", assistant("m8", 9, 1, ts(46)));
  age_folders();
  auto before = scan();
  home.write(claude_folder + "s9/subagents/agent-x.jsonl", assistant("m9", 7, 3, ts(47)));
  home.write(claude_folder + "agent-y.jsonl", assistant("m10", 8, 2, ts(48)));
  age_folders();
  // Here the answer must stay as it was, the opposite of what apply_each demands, so these steps
  // are written out.
  EXPECT_EQ(describe(before), describe(scan()));
  expect_cached_equals_fresh("sub-agents");
}

TEST_F(ScanCacheTest, LargeFilesThatGrowAreReadOnFromWhereTheyEnded) {
  // Whole lines without token counts, repeated until they pass kResumableBytes by at least 4096
  // bytes. The counted lines stand before them, so reading on from the end must keep what was
  // already added up.
  auto filler = [&](const std::string& json_kind) {
    std::string line = json_kind == "codex"
                           ? R"({"timestamp":")" + ts(1) + R"(","type":"event_msg","payload":{"type":"exec_command_end","output":")"
                           : R"({"type":"user","timestamp":")" + ts(1) + R"(","message":{"content":")";
    line += std::string(4000, 'x') + "\"}}\n";
    std::string out;
    while (out.size() < kResumableBytes + 4096) out += line;
    return out;
  };
  auto rollout_path = codex(day_folder + "/big.jsonl", rollout("big", 0, 100) + filler("codex"));
  auto transcript = home.write(claude_folder + "big.jsonl", assistant("m1", 10, 1, ts(2)) + filler("claude"));
  age_folders();
  expect_cached_equals_fresh("first");

  auto append = [](const fs::path& path, const std::string& text) {
    testing::write_file(path, testing::read_file(path) + text);
  };
  std::string token_line = token_count(300, 20, 5, 50, 200, 10, 0, 30, ts(21));
  std::vector<Change> changes{
      {"whole lines appended",
       [&] {
         append(rollout_path, reply("s", ts(20)) + token_line);
         append(transcript, assistant("m2", 20, 2, ts(22)));
       }},
      {"half a line appended",
       [&] {
         // The reply is a whole line, but the count after it stops halfway, with no newline. It
         // must be neither counted now nor passed over once its rest arrives.
         append(rollout_path, reply("t", ts(30)) + token_line.substr(0, token_line.size() / 2));
         append(transcript, assistant("m3", 30, 3, ts(31)).substr(0, 40));
       }},
      {"the line finished",
       [&] {
         append(rollout_path, token_line.substr(token_line.size() / 2));
         // The same arguments build the same line again, so its text from byte 40 on fits exactly
         // to the 40 bytes already written.
         auto line = assistant("m3", 30, 3, ts(31));
         append(transcript, line.substr(40));
       }},
      {"rewritten in place, longer and with other lines before the end",
       [&] {
         // A second filler makes the file longer than before, so by size alone it looks like an
         // append, though its earlier counts have changed.
         testing::write_file(rollout_path, rollout("big", 0, 700) + filler("codex") + filler("codex"));
         testing::write_file(transcript, assistant("m7", 70, 7, ts(2)) + filler("claude") + filler("claude"));
       }},
      {"rewritten in place with the same first bytes, then appended to",
       [&] {
         auto text = testing::read_file(rollout_path);
         // Each search starts from the beginning and the loop ends once no 700 is left. Both texts
         // have 18 characters, so later lines keep their offsets and only the bytes in the middle
         // differ.
         for (auto at = text.find("\"input_tokens\":700"); at != std::string::npos; at = text.find("\"input_tokens\":700")) {
           text.replace(at, 18, "\"input_tokens\":900");
         }
         testing::write_file(rollout_path, text + reply("u", ts(40)) + token_line);
       }},
  };
  apply_each(changes);
}

TEST(FolderListings, KeptWhileTheFolderIsUnchangedAndRefreshedAfter) {
  testing::TempDir dir;
  // Written in reverse order, so that the expected names below also show the listing is sorted.
  dir.write("f/b.jsonl", "");
  dir.write("f/a.jsonl", "");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // An hour-old time lets the listing be kept; with the time of the writes just made it would be
  // read again on each call.
  fs::last_write_time(dir / "f", old);
  auto names = [&] {
    std::vector<std::string> out;
    if (auto listing = list_folder(dir / "f")) {
      for (const auto& e : listing->entries) out.push_back(e.name);
    }
    return out;
  };
  auto first = list_folder(dir / "f");
  // Compares the listings by identity, not by their names: the second call must return the very
  // one kept from the first.
  EXPECT_EQ(first, list_folder(dir / "f")) << "an unchanged folder is listed once";
  EXPECT_EQ(names(), (std::vector<std::string>{"a.jsonl", "b.jsonl"}));
  // Adding a file moves the folder's modification time to now, which makes the kept listing out of
  // date.
  dir.write("f/c.jsonl", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.jsonl", "b.jsonl", "c.jsonl"}));
  // A folder changed just now is listed again on every call.
  EXPECT_NE(list_folder(dir / "f"), list_folder(dir / "f"));
  fs::remove_all(dir / "f");
  // A folder that is gone gives null even though a listing of it was kept, and not an empty
  // listing.
  EXPECT_EQ(list_folder(dir / "f"), nullptr);
}

}  // namespace
}  // namespace tolvex::local_usage
