/*
 * Checks the readers that pull times, counts, ids and text out of loosely shaped session log
 * records, then the code that picks session folders for a workspace and lists the logs in them.
 * Most tests pair a literal record or path with its exact result, so a changed fallback order
 * shows up as a single wrong row. The folder tests build a small tree on disk and compare whole
 * lists, because order and the absence of repeats are part of the result. Some tests change
 * process-wide state such as TZ or folder permissions and must put it back before they end.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <fmt/format.h>

#include "app_paths/app_paths.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"
#include "session_logs/log_scan.h"
#include "support/json_text.h"
#include "local_usage/fixtures.h"
#include "support/temp_dir.h"
#include "session_logs/paths.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;
using testing::json_of;

TEST(ValueReaders, TimestampsAndIntegers) {
  EXPECT_EQ(read_timestamp_ms(json_of(R"({"timestamp":1700000000})")), 1700000000000);
  EXPECT_EQ(read_timestamp_ms(json_of(R"({"timestamp":1700000000000})")), 1700000000000);
  EXPECT_EQ(read_timestamp_ms(json_of(R"({"timestamp":0})")), 0);
  EXPECT_EQ(read_timestamp_ms(json_of(R"({"timestamp":1700000000.9})")), 1700000000000);
  EXPECT_EQ(read_timestamp_ms(json_of(R"({"timestamp":"2025-01-01T00:00:01.500Z"})")), 1735689601500);
  EXPECT_EQ(read_timestamp_ms(json_of(R"({"timestamp":"yesterday"})")), std::nullopt);
  // The same number that the general reader accepts gives nothing here.
  EXPECT_EQ(read_claude_timestamp(json_of(R"({"timestamp":1700000000})")), std::nullopt);

  struct Case {
    const char* object;
    std::int64_t expected;
  };
  // The first key that is present decides, even when it holds null, so the first row gives 0 and
  // not 5. Numbers out of range are clamped to INT64_MAX, but a string of digits that overflows
  // counts as unreadable and gives 0. Fractions are cut towards zero: -7.9 becomes -7, where
  // rounding down would give -8.
  const Case cases[] = {
      {R"({"input_tokens":null,"inputTokens":5})", 0},
      {R"({"inputTokens":5})", 5},
      {R"({"input_tokens":" +12 "})", 12},
      {R"({"input_tokens":"12a"})", 0},
      {R"({"input_tokens":"-"})", 0},
      {R"({"input_tokens":"99999999999999999999"})", 0},
      {R"({"input_tokens":1e30})", INT64_MAX},
      {R"({"input_tokens":-7.9})", -7},
      {R"({"input_tokens":18446744073709551615})", INT64_MAX},
      {R"({})", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_i64(json_of(c.object), {"input_tokens", "inputTokens"}), c.expected) << c.object;
  }
}

TEST(ValueReaders, DayKeysFollowTheLocalZone) {
  // POSIX counts TZ offsets westward, which is why the minus sign means east.
  fixtures::ScopedZone zone("UTC-05:30");  // five and a half hours east of UTC
  EXPECT_EQ(day_key_for_timestamp_ms(0), "1970-01-01");
  // 18:33:20 UTC plus 5:30 is 00:03:20 on the next day, so a key built from UTC would say
  // 2024-12-31.
  EXPECT_EQ(day_key_for_timestamp_ms(1735670000000), "2025-01-01");  // 18:33 UTC on Dec 31
  // One millisecond before the epoch is still 05:29 on January 1 in this zone; a negative time
  // must not fall back a day by itself.
  EXPECT_EQ(day_key_for_timestamp_ms(-1), "1970-01-01");
}

// DayKeys knows a day by its bounds once it has looked one time of it up:
// every time must still get its own local date, across changes of the
// clock (at night, at midnight, by half hours), in any order.
TEST(ValueReaders, DayKeysGiveEachTimeItsOwnDate) {
  // Copied into a string because the setenv calls below may invalidate the pointer getenv returns.
  std::string pinned = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";  // NOLINT: test setup
  std::vector<std::int64_t> times;
  const std::int64_t from = 1514764800000;  // 2018-01-01
  // The step is 2233789 ms, a little over 37 minutes, which divides neither an hour nor a day. The
  // roughly 28000 times therefore land at shifting points of the clock and fall close to both
  // sides of many midnights.
  for (std::int64_t t = from; t < from + 2 * 365 * 86400000LL; t += 37 * 60000 + 13789) times.push_back(t);
  // Times far from the dense range: the epoch, just before it, more than a day before it, and one
  // well past the year 9999.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-86400001}, std::int64_t{300000000000000}}) {
    times.push_back(t);
  }
  std::vector<std::int64_t> shuffled = times;
  // A fixed seed keeps the shuffled order the same from run to run, so a failure can be repeated.
  std::mt19937 random(7);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  // Sao Paulo moved its clocks forward at midnight in 2018, so that day began at 01:00, and Lord
  // Howe shifts by only 30 minutes. Both break code that assumes days of 24 hours or changes of a
  // whole hour.
  for (const char* zone : {pinned.c_str(), "America/New_York", "America/Sao_Paulo", "Australia/Lord_Howe",
                           "Pacific/Chatham", "Asia/Tehran", "Europe/Dublin"}) {
    ::setenv("TZ", zone, 1);  // NOLINT: restored below
    ::tzset();
    for (const auto* order : {&times, &shuffled}) {
      // Made anew for each zone and order, since day bounds learned under one zone are wrong in
      // the next.
      DayKeys keys;
      int wrong = 0;
      for (std::int64_t t : *order) {
        auto expected = day_key_for_timestamp_ms(t);
        auto got = keys(t);
        // The count rises only on a mismatch, and only the first three are printed; the check
        // after the loop reports the total.
        if (got != expected && ++wrong <= 3) {
          ADD_FAILURE() << zone << " " << t << ": " << got.value_or("none") << " for " << expected.value_or("none");
        }
      }
      EXPECT_EQ(wrong, 0) << zone;
    }
  }
  ::setenv("TZ", pinned.c_str(), 1);  // NOLINT: test setup
  ::tzset();
}

// Each reader tries several places in a record and takes the first usable one. These lines fix the
// order of those places and what counts as unusable.
TEST(ValueReaders, LineReaders) {
  auto line = json_of(R"({"type":"turn_context","payload":{"cwd":"  /w/a ","model":"gpt-x",
      "info":{"model":"other"}}})");
  EXPECT_EQ(extract_cwd(line), "/w/a");
  // The model directly in the payload wins over the one in its `info`.
  EXPECT_EQ(extract_model_from_turn_context(line), "gpt-x");
  // `info.model` is a number and is passed over. The payload's own model comes next, ahead of
  // `info.model_name`, so the answer is "p" and not "n".
  EXPECT_EQ(extract_model_from_token_count(json_of(R"({"payload":{"info":{"model":7,"model_name":"n"},"model":"p"}})")),
            "p");
  EXPECT_EQ(extract_model_from_token_count(json_of(R"({"payload":{"info":{"model_name":"n"}}})")), "n");
  EXPECT_EQ(extract_model_from_token_count(json_of(R"({"model":"top","payload":{}})")), "top");

  EXPECT_EQ(extract_session_id_from_session_value(json_of(R"({"session_id":" s1 ","payload":{"id":"p"}})")), "s1");
  // The first present top-level key decides the top level even when unusable.
  EXPECT_EQ(extract_session_id_from_session_value(json_of(R"({"session_id":5,"id":"x","payload":{"id":"p"}})")), "p");
  EXPECT_EQ(extract_session_id_from_session_value(json_of(R"({"payload":{"session_meta":{"sessionId":"m"}}})")), "m");
  EXPECT_EQ(extract_session_id_from_session_value(json_of(R"([1])")), std::nullopt);

  EXPECT_EQ(extract_cwd(json_of(R"({"payload":{"turn_context":{"cwd":"/t"}}})")), "/t");
  EXPECT_EQ(extract_cwd(json_of(R"({"session_meta":{"session_meta":{"cwd":"/m"}}})")), "/m");
  // A path of blanks counts as missing, not as an empty path.
  EXPECT_EQ(extract_cwd(json_of(R"({"payload":{"context":{"cwd":" "}}})")), std::nullopt);

  // Parts are trimmed and joined with a blank line; the part with neither `text` nor `value` adds
  // nothing, not even a separator.
  EXPECT_EQ(extract_codex_message_text(json_of(R"({"content":[{"text":" a "},{"type":"x"},{"value":"b"}]})")),
            "a\n\nb");
  EXPECT_EQ(extract_codex_message_text(json_of(R"({"content":"  ","message":" m "})")), "m");
  // Unlike message text, tool output is joined with a single newline. The blank entry is dropped.
  EXPECT_EQ(extract_tool_output_text(json_of(R"({"output":["a"," ",{"stdout":"b"}]})")), "a\nb");
  // With no known output field, the whole value is returned as compact JSON, so nothing is lost.
  EXPECT_EQ(extract_tool_output_text(json_of(R"({"x":1})")), R"({"x":1})");
  EXPECT_EQ(stringify_tool_output_value(json_of(R"([1,2])")), "[1,2]");
}

TEST(ValueReaders, SummariesPatchesAndDiffStatistics) {
  std::string s45(45, 'x');
  EXPECT_EQ(truncate_summary(s45), s45);
  EXPECT_EQ(truncate_summary(s45 + "y"), s45 + "...");
  // The limit of 45 counts characters, not bytes: 44 x's and one é fit, and the second é is
  // replaced by the dots. Cutting at byte 45 would split the é in half.
  EXPECT_EQ(truncate_summary(std::string(44, 'x') + "éé"), std::string(44, 'x') + "é...");
  EXPECT_EQ(truncate_summary(" a\nb "), "a b");
  EXPECT_EQ(truncate_summary(" \n "), std::nullopt);

  // The two file headers, the context line and the end marker are not counted, which leaves +add
  // and -del.
  EXPECT_EQ(count_apply_patch_changed_lines("+++ a\n--- b\n+add\n-del\n ctx\n*** End Patch\r\n"), 2u);
  // Three plus signs are a header only when a space or tab follows. A bare "+++" is an added line
  // whose text is "++".
  EXPECT_EQ(count_apply_patch_changed_lines("+++\n"), 1u);
  EXPECT_EQ(count_apply_patch_changed_lines("+++\tx\n+y\r\n"), 1u);

  struct Case {
    const char* output;
    bool success;
  };
  // Exit codes may be numbers or strings, and an unreadable one lets the next field decide. A
  // success phrase in the output text is enough even beside `exitCode` 1, while a failed
  // verification outweighs the phrase.
  const Case cases[] = {
      {R"({"metadata":{"exit_code":0}})", true},
      {R"({"exitCode":"0"})", true},
      {R"({"exitCode":1,"output":"exit code: 0"})", true},
      {R"({"exitCode":1,"output":"nope"})", false},
      {"Verification FAILED; Process exited with code 0", false},
      {"done, process exited with code 0", true},
      {"[0]", false},
      {"   ", false},
      {R"({"metadata":{"exit_code":"x"},"exitCode":0})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_successful_apply_patch_output(c.output), c.success) << c.output;

  std::string stat = " 2 files changed, 10 insertions(+), 3 deletions(-)";
  EXPECT_EQ(read_number_before_keyword(stat, "files changed"), 2);
  // The keyword is matched as part of a word, so "insertion" serves both singular and plural.
  EXPECT_EQ(read_number_before_keyword(stat, "insertion"), 10);
  EXPECT_EQ(read_number_before_keyword(stat, "deletion"), 3);
  EXPECT_EQ(read_number_before_keyword("no digits deletion", "deletion"), std::nullopt);
  EXPECT_EQ(parse_diff_stat_line_changed_count(" src/a.cpp | 12 +++---"), 12);
  // A count without a file name before the bar is not a statistics line.
  EXPECT_EQ(parse_diff_stat_line_changed_count(" | 12"), std::nullopt);

  EXPECT_EQ(encode_claude_project_path("/Users/a/my.proj dir"), "-Users-a-my-proj-dir");
  // é is two bytes in UTF-8 but becomes one dash, so the replacement does not go byte by byte.
  EXPECT_EQ(encode_claude_project_path("/h/Jos\u00e9"), "-h-Jos-");
}

TEST(SessionRoots, PathMatching) {
  struct Case {
    const char* path;
    const char* workspace;
    bool matches;
  };
  // A match must end at a folder boundary, so "/Users/a/project" is not inside "/Users/a/proj".
  // The "/private" prefix may be on either side or missing. The workspace "/" takes in any real
  // path, but a blank workspace or an empty path matches nothing.
  const Case cases[] = {
      {"/Users/a/proj/src", "/Users/a/proj", true},
      {"/Users/a/proj/src", "/private/Users/a/proj", true},
      {"/Users/a/project", "/Users/a/proj", false},
      {"/private/var/folders/t/proj", "/var/folders/t/proj", true},
      {"/var/folders/t/proj", "/private/var/folders/t/proj", true},
      {"/anything", "/", true},
      {"/x", "", false},
      {"/x", "   ", false},
      {"/Users/a/proj/", "/Users/a/proj", true},
      {"  /Users/a/proj  ", "/Users/a/proj", true},
      {"/Users/A/proj", "/Users/a/proj", false},
      {"C:\\work\\x\\", "C:/work", true},
      {"", "/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_matches_workspace(c.path, c.workspace), c.matches) << c.path << " in " << c.workspace;
  }
  EXPECT_EQ(build_posix_workspace_match_variants("/"), (std::vector<std::string>{"/", "/private/"}));
  // Only a whole "/private" folder counts as the prefix. "/privateer" merely starts with the same
  // letters, so it gains the prefix instead of losing it.
  EXPECT_EQ(build_posix_workspace_match_variants("/privateer"), (std::vector<std::string>{"/private/privateer", "/privateer"}));
  EXPECT_EQ(build_posix_workspace_match_variants("/private"), (std::vector<std::string>{"/private"}));
  EXPECT_EQ(normalize_posix_workspace_match_path("//"), "");
  EXPECT_EQ(normalize_posix_workspace_match_path("/a/b///"), "/a/b");
}

TEST(SessionRoots, ResolutionOrderAndProviderHomes) {
  testing::TempHome home;
  env::set_override("CODEX_HOME", (home.root() / "default").string());
  auto app_home = app_paths::app_home_dir();
  ASSERT_TRUE(app_home) << app_home.error();
  fs::path providers = *app_home / "codex-provider-homes";
  // Made in reverse, so that the expected a before b shows sorting by name and not order of
  // creation.
  fs::create_directories(providers / "b");
  fs::create_directories(providers / "a");
  fs::create_directories(home.root() / "linked");
  // Neither this linked folder nor the plain file below may appear among the roots: only real
  // folders count as provider homes.
  fs::create_symlink(home.root() / "linked", providers / "c-link");
  home.write("x", "");
  fs::copy_file(home.root() / "x", providers / "plain");

  storage::WorkspaceMap registry;
  registry["p"] = types::WorkspaceEntry{.id = "p", .name = "p", .path = "/Users/a/proj"};
  registry["p"].settings.codex_home = (home.root() / "proj-home").string();
  registry["s"] = types::WorkspaceEntry{.id = "s", .name = "s", .path = "/Users/a/proj/sub"};
  registry["s"].settings.codex_home = (home.root() / "sub-home/").string();
  registry["w"] = types::WorkspaceEntry{
      .id = "w", .name = "w", .path = "/Users/a/proj/sub/wt", .kind = types::WorkspaceKind::Worktree, .parent_id = "s"};

  // Both "p" and "s" contain this path. The deeper workspace wins, so the list starts with
  // sub-home and proj-home is absent.
  auto roots = resolve_sessions_roots_with_diagnostics(registry, "/Users/a/proj/sub/x");
  EXPECT_TRUE(roots.diagnostics.empty());
  // The order is the workspace's own home, then the default home, then the managed provider homes,
  // each with `sessions` before `archived_sessions`.
  std::vector<fs::path> expected{home.root() / "sub-home/" / "sessions", home.root() / "sub-home/" / "archived_sessions",
                                 home.root() / "default" / "sessions", home.root() / "default" / "archived_sessions",
                                 providers / "a" / "sessions", providers / "a" / "archived_sessions",
                                 providers / "b" / "sessions", providers / "b" / "archived_sessions"};
  EXPECT_EQ(roots.roots, expected);

  // A worktree without a home of its own takes its parent's.
  auto worktree = resolve_sessions_roots(registry, "/Users/a/proj/sub/wt/deep");
  ASSERT_FALSE(worktree.empty());
  EXPECT_EQ(worktree.front(), home.root() / "sub-home/" / "sessions");

  // A root written with and without a trailing slash is kept once, first place.
  std::vector<fs::path> built;
  std::set<std::string> taken;
  push_unique_session_roots(built, taken, {"/r/sessions/", "/r/x", "/r/sessions"});
  EXPECT_EQ(built, (std::vector<fs::path>{"/r/sessions/", "/r/x"}));

  // With no permissions the listing fails, which must yield one diagnostic and no roots. The
  // rights are restored before any check, so the temporary tree can be removed even if a check
  // fails.
  fs::permissions(providers, fs::perms::none);
  auto locked = resolve_managed_codex_provider_session_roots();
  fs::permissions(providers, fs::perms::owner_all);
  // Root ignores permission bits, so the listing would succeed there.
  if (::geteuid() != 0) {
    EXPECT_TRUE(locked.first.empty());
    // Stops the test here if the list is empty, as the next line reads its first element.
    ASSERT_EQ(locked.second.size(), 1u);
    EXPECT_TRUE(locked.second[0].starts_with("codex-provider-homes-unreadable:"));
  }
}

// Folder a holds a link back to the root, so the walk ends only if visited folders are remembered.
// UPPER.JSONL and c.json are left out because the extension must be exactly ".jsonl".
TEST(CollectJsonl, ByteOrderOnceAndLinkCyclesEnd) {
  testing::TempDir dir;
  dir.write("root/b/2.jsonl", "");
  dir.write("root/a/1.jsonl", "");
  dir.write("root/a/UPPER.JSONL", "");
  dir.write("root/c.jsonl", "");
  dir.write("root/c.json", "");
  fs::create_directory_symlink(dir / "root", dir / "root/a/loop");
  std::vector<fs::path> out;
  // Shared by both calls, so the second one, on a folder already covered, adds nothing.
  SeenPaths seen;
  collect_jsonl_files(dir / "root", out, seen);
  collect_jsonl_files(dir / "root/b", out, seen);
  EXPECT_EQ(out, (std::vector<fs::path>{dir / "root/a/1.jsonl", dir / "root/b/2.jsonl", dir / "root/c.jsonl"}));
}

// Folders of one level are listed side by side; the list must be the one
// a walk down one folder at a time gives, whatever the tree's shape.
TEST(CollectJsonl, DepthFirstByteOrderWhateverTheTreesShape) {
  struct Case {
    std::string what;
    std::vector<std::string> files;              // made, relative to the root
    std::vector<std::pair<std::string, std::string>> links;  // link, target (relative to the test folder)
    std::vector<std::string> expected;           // relative to the root
  };
  // Ten days in each of four months give 40 files. Months and days are padded to two digits, so
  // the order of making is also byte order and the list serves as both input and expected result.
  std::vector<std::string> days;
  for (int month : {9, 10, 11, 12}) {
    for (int day = 1; day <= 30; day += 3) days.push_back(fmt::format("2026/{:02}/{:02}/rollout-{}.jsonl", month, day, day));
  }
  // Order goes name by name down the tree, not by whole path: folder "a" precedes "a.jsonl",
  // although '.' sorts before '/' in a plain string comparison. A file named just ".jsonl" has no
  // extension and is skipped, while a folder named "x.jsonl" is entered. Linked entries are listed
  // under the link's path, at the link's place.
  const Case cases[] = {
      {"days over months and years",
       {"2026/01/02/r0.jsonl", "2025/12/31/r1.jsonl", "2026/01/01/r3.jsonl", "2026/01/01/r2.jsonl", "2026/10/05/r9.jsonl"},
       {},
       {"2025/12/31/r1.jsonl", "2026/01/01/r2.jsonl", "2026/01/01/r3.jsonl", "2026/01/02/r0.jsonl",
        "2026/10/05/r9.jsonl"}},
      {"a quarter of day folders", days, {}, days},
      {"files beside folders, a folder named like a log, names that are no logs",
       {"b.jsonl", "a.jsonl", "a/x.jsonl", "a/b/y.jsonl", "a/c.jsonl", "x.jsonl/z.jsonl", ".jsonl", "notes.txt",
        "a/b/deep/er/e.jsonl"},
       {},
       {"a/b/deep/er/e.jsonl", "a/b/y.jsonl", "a/c.jsonl", "a/x.jsonl", "a.jsonl", "b.jsonl", "x.jsonl/z.jsonl"}},
      {"a linked folder in the middle of the tree",
       {"a/1.jsonl", "c/3.jsonl"},
       {{"root/b", "outside"}},
       {"a/1.jsonl", "b/o.jsonl", "c/3.jsonl"}},
      {"a linked log and a link back up",
       {"a/1.jsonl", "b/2.jsonl"},
       {{"root/a/up", "root"}, {"root/b/linked.jsonl", "outside/o.jsonl"}},
       {"a/1.jsonl", "b/2.jsonl", "b/linked.jsonl"}},
      {"an empty tree", {}, {}, {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    fs::create_directories(dir / "root");
    // Present in every case but outside the root, so it may turn up only where a link leads to it.
    dir.write("outside/o.jsonl", "");
    for (const auto& f : c.files) {
      if (f.ends_with("/")) {
        fs::create_directories(dir / "root" / f);
      } else {
        dir.write("root/" + f, "");
      }
    }
    // Links come after the files because the kind of link depends on what the target already is.
    for (const auto& [link, target] : c.links) {
      if (fs::is_directory(dir / target)) {
        fs::create_directory_symlink(dir / target, dir / link);
      } else {
        fs::create_symlink(dir / target, dir / link);
      }
    }
    // Keeps a scan from being answered out of what an earlier case left behind.
    clear_scan_caches();
    std::vector<fs::path> out;
    SeenPaths seen;
    collect_jsonl_files(dir / "root", out, seen);
    std::vector<fs::path> expected;
    for (const auto& e : c.expected) expected.push_back(dir / "root" / e);
    EXPECT_EQ(out, expected) << c.what;
  }
}

}  // namespace
}  // namespace tolvex::local_usage
