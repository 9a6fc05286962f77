// The memory store on disk: names, folders, shards, private modes, damaged
// files, the migration of the single older file, and two processes appending
// to one day.
#include "project_memory/store.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "core/crypto.h"
#include "core/env.h"
#include "core/log.h"
#include "project_memory/classification.h"
#include "storage/json_store.h"
#include "support/child_timeouts.h"
#include "support/helper_process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "types/json_io.h"

namespace tolvex::project_memory {
namespace {

using testing::read_file;
using testing::write_file;

// Title and text are built from the id, so different ids also give different fingerprints. The
// default workspace begins with a1b2c3d4 to match the folder names used below, and the default
// time is midnight UTC on 2025-03-07.
ProjectMemoryItem record(std::string id, std::string workspace = "a1b2c3d4-0000", std::int64_t at = 1741305600000) {
  ProjectMemoryItem r;
  r.id = std::move(id);
  r.workspace_id = std::move(workspace);
  r.kind = "note";
  r.title = "Title " + r.id;
  r.summary = "Summary";
  r.clean_text = "text of " + r.id;
  r.importance = "low";
  r.source = "manual";
  // Computed from the workspace and the text, so both must be set before this line.
  r.fingerprint = calculate_fingerprint(r.workspace_id, r.clean_text);
  r.created_at = r.updated_at = at;
  return r;
}

// Gives 0 when stat fails, after recording the failure, so a missing file cannot pass for one with
// the right mode.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(MemoryStore, DateFileNames) {
  // An empty shard means that the name is not a day file at all; 0 is the plain name without a
  // number.
  struct Case {
    const char* name;
    std::optional<int> shard;
  };
  // A numbered shard has exactly three digits from 001 to 999. The lock and temporary names matter
  // because such files can lie in the same folder and must not be read as records.
  const Case cases[] = {
      {"2025-03-07.json", 0},
      {"2025-03-07.001.json", 1},
      {"2025-03-07.999.json", 999},
      {"2025-03-07.000.json", std::nullopt},
      {"2025-03-07.1000.json", std::nullopt},
      {"2025-03-07.12.json", std::nullopt},
      {"2025-03-07.json.bak", std::nullopt},
      {"2024-13-45.json", 0},  // by shape, not by calendar
      {".2025-03-07.json.0b6c9a5e-4a47-4b9e-9d55-0c9a4d4e6f10.tmp", std::nullopt},
      {"2025-03-07.json.lock", std::nullopt},
      {"notes.json", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_memory_date_file(c.name), c.shard.has_value()) << c.name;
    // The date is the first ten characters of the name; it is used only for rows that have a
    // shard.
    std::string_view date = std::string_view(c.name).substr(0, 10);
    if (c.shard) {
      EXPECT_EQ(date_file_shard_index(c.name, date), c.shard) << c.name;
    }
  }
  // A valid day file of another date has no index for this one, so shards of different days do not
  // mix.
  EXPECT_EQ(date_file_shard_index("2025-03-07.json", "2025-03-08"), std::nullopt);
  EXPECT_EQ(date_shard_file_path("/f", "2025-03-07", 0), fs::path("/f/2025-03-07.json"));
  // The index is padded to three digits, so 7 becomes 007, the only form the name check accepts.
  EXPECT_EQ(date_shard_file_path("/f", "2025-03-07", 7), fs::path("/f/2025-03-07.007.json"));
  EXPECT_EQ(utc_date(1741305600000), "2025-03-07");
  // A time beyond the calendar gives no date instead of a wrong one. The migration test relies on
  // this for its record m4.
  EXPECT_EQ(utc_date(INT64_MAX), std::nullopt);
}

TEST(MemoryStore, ShardsRollOverAt2MiBAndStayAt999) {
  testing::TempDir dir;
  auto folder = dir.path();
  const std::string date = "2025-03-07";
  // With no file for the day yet, the plain name is chosen.
  EXPECT_EQ(date_file_path_for_append(folder, date).value(), folder / "2025-03-07.json");
  // The limit is 2 x 1024 x 1024 = 2,097,152 bytes. One byte less still takes appends; a file that
  // has reached the limit sends the next one to shard 001.
  write_file(folder / "2025-03-07.json", std::string(2'097'151, ' '));
  EXPECT_EQ(date_file_path_for_append(folder, date).value(), folder / "2025-03-07.json");
  write_file(folder / "2025-03-07.json", std::string(2'097'152, ' '));
  EXPECT_EQ(date_file_path_for_append(folder, date).value(), folder / "2025-03-07.001.json");
  // By index, not by name order or time.
  write_file(folder / "2025-03-07.002.json", "[]");
  write_file(folder / "2025-03-07.001.json", "[]");
  write_file(folder / "2025-03-07.000.json", "[]");
  write_file(folder / "2025-03-07.12.json", "[]");
  // Shard 002 wins although 001 was written after it. The names with 000 and 12 are not shards; if
  // they counted, name order would put 12 last.
  EXPECT_EQ(date_file_path_for_append(folder, date).value(), folder / "2025-03-07.002.json");
  // No name exists after 999, so a full last shard goes on taking records instead of failing the
  // append. The jump from 002 also shows that gaps in the numbers are allowed.
  write_file(folder / "2025-03-07.999.json", std::string(2'097'152, ' '));
  EXPECT_EQ(date_file_path_for_append(folder, date).value(), folder / "2025-03-07.999.json");
}

TEST(MemoryStore, FolderNamesAndRefusedIds) {
  struct Slug {
    std::optional<std::string> name;
    const char* slug;
  };
  // Letters become lower case, and each run of other characters turns into one dash, with none
  // left at the start: the first letter of "Ünïcode" disappears and the ï becomes a dash. A name
  // with nothing left is "unnamed", and a long one is cut.
  const Slug slugs[] = {
      {"My App_Beta", "my-app-beta"}, {"Ünïcode", "n-code"}, {"!!!", "unnamed"},
      {std::nullopt, "unnamed"},      {"", "unnamed"},       {"a/b\\c  d", "a-b-c-d"},
      {std::string(60, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const auto& s : slugs) EXPECT_EQ(slugify_workspace_name(s.name), s.slug) << s.name.value_or("(none)");

  // The folder is the slug, two dashes and the first eight characters of the id. A shorter id, as
  // in the next check, is used whole.
  EXPECT_EQ(workspace_dir_path("/r", "a1b2c3d4-e5f6", std::string("My App_Beta")).value(),
            fs::path("/r/my-app-beta--a1b2c3d4"));
  EXPECT_EQ(workspace_dir_path("/r", "abcde", std::nullopt).value(), fs::path("/r/unnamed--abcde"));
  // A character is never cut in two.
  EXPECT_EQ(workspace_id8("abcdefgé12").value(), "abcdefg");

  // Each of these could lead out of the root or make an awkward folder name. The one with a NUL is
  // given its length of 3, as the string would otherwise end after "a".
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("../../../etc"),
                          std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3), std::string("a\nb"),
                          std::string("-rf")}) {
    auto refused = workspace_dir_path("/r", bad, std::nullopt);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "invalid workspace id");
    // This is a failed result, not the empty optional that a valid but unknown id gives.
    EXPECT_FALSE(resolve_workspace_dir("/r", bad));
  }
}

TEST(MemoryStore, AWorkspaceKeepsItsFolderAfterARename) {
  testing::TempDir dir;
  fs::create_directories(dir / "old-name--a1b2c3d4");
  fs::create_directories(dir / "zz-other--a1b2c3d4");
  write_file(dir / "x--a1b2c3d4", "not a folder");
  // The lookup goes by the eight characters after the dashes and ignores the slug, so a new
  // workspace name still finds the old folder. Of two folders that match, the first by name is
  // taken, and a plain file with a matching name is no candidate.
  auto found = resolve_workspace_dir(dir.path(), "a1b2c3d4-new");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, dir / "old-name--a1b2c3d4");
  EXPECT_FALSE(resolve_workspace_dir(dir.path(), "ffffffff").value());
  // A root that does not exist yet counts as "no folder", not as an error, so a first start needs
  // no special handling by the caller.
  EXPECT_FALSE(resolve_workspace_dir(dir / "missing", "ffffffff").value());
}

TEST(MemoryStore, FoldersAreUserOnlyAndDayFilesStaySoAfterReplace) {
  testing::TempDir dir;
  auto root = dir / "home" / "project-memory";
  auto folder = root / "app--a1b2c3d4";
  // Neither the root nor its parent exists yet; the append creates the whole chain, and the modes
  // below are those it gave the folders.
  ASSERT_TRUE(append_record(folder, "2025-03-07", record("m1")));
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  auto file = folder / "2025-03-07.json";
  EXPECT_EQ(mode_of(file), 0600u);
  ::chmod(file.c_str(), 0644);
  // The file was just loosened to 0644. The second append must bring it back to 0600 and not carry
  // over the mode it found.
  ASSERT_TRUE(append_record(folder, "2025-03-07", record("m2")));
  EXPECT_EQ(mode_of(file), 0600u);
  ASSERT_TRUE(write_settings(root, ProjectMemorySettings{}));
  EXPECT_EQ(mode_of(root / "settings.json"), 0600u);
  EXPECT_EQ(read_workspace_memories(folder).value().size(), 2u);
  // No lock file stays behind, and the file is the pretty array.
  EXPECT_FALSE(fs::exists(folder / "2025-03-07.json.lock"));
  // Pins the start of the layout: two spaces for an element and four for its keys.
  EXPECT_TRUE(read_file(file).starts_with("[\n  {\n    \"id\": \"m1\","));
}

TEST(MemoryStore, AMalformedRecordHidesNothingElseAndSurvivesRewrites) {
  testing::TempDir dir;
  auto folder = dir / "app--a1b2c3d4";
  auto good = types::to_file_form(record("m1"));
  // Null tags are what the reader refuses. The inner lines are already indented as they stand
  // inside the array, so this text can be compared byte for byte later.
  std::string bad = "{\n    \"id\": \"broken\",\n    \"tags\": null\n  }";
  auto indent = [](std::string s) {
    // Adds two spaces after each line break. The step of 3 passes the break and the new spaces;
    // without it the same break would be found forever.
    for (std::size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 3) s.replace(i, 1, "\n  ");
    return s;
  };
  // The refused element sits between two good ones, so its place in the order is tested as well.
  std::string text = "[\n  " + indent(good) + ",\n  " + bad + ",\n  " + indent(types::to_file_form(record("m2"))) + "\n]";
  write_file(folder / "2025-03-07.json", text);

  auto read = read_date_file(folder / "2025-03-07.json");
  ASSERT_TRUE(read) << read.error();
  // The file reads successfully with two items although it has three elements; the reason for the
  // refusal is kept beside them in first_error.
  EXPECT_EQ(read->items.size(), 2u);
  ASSERT_TRUE(read->first_error);
  EXPECT_THAT(*read->first_error, ::testing::HasSubstr("invalid type: null"));
  EXPECT_EQ(day_file_text(*read), text);  // written back as it was

  // Appends go to the next shard; the damaged file is left alone.
  ASSERT_TRUE(append_record(folder, "2025-03-07", record("m3")));
  EXPECT_EQ(read_file(folder / "2025-03-07.json"), text);
  // The first file is far below the size limit, so the refused element alone is what sends m3 to
  // the next shard.
  EXPECT_TRUE(fs::exists(folder / "2025-03-07.001.json"));

  // Removing another record rewrites the file around the refused element.
  ASSERT_TRUE(update_date_file(folder / "2025-03-07.json", [](DayFile& file) -> Result<bool> {
    // Index 0 is m1, the element before the refused one. Returning true reports a change, and the
    // file is then rewritten.
    file.erase(0);
    return true;
  }));
  auto after = read_file(folder / "2025-03-07.json");
  // The refused element keeps its exact bytes while its neighbour goes, and the commas still fit.
  EXPECT_EQ(after, "[\n  " + bad + ",\n  " + indent(types::to_file_form(record("m2"))) + "\n]");
  EXPECT_EQ(read_workspace_memories(folder).value().size(), 2u);  // m2 and m3
}

TEST(MemoryStore, ATruncatedDayFileStaysAsItIsWhileAppendsGoOn) {
  testing::TempDir dir;
  auto folder = dir / "app--a1b2c3d4";
  ASSERT_TRUE(append_record(folder, "2025-03-07", record("m1")));
  auto full = read_file(folder / "2025-03-07.json");
  // Half the text is no complete JSON array, so reading fails outright, unlike a single refused
  // element in an otherwise sound file.
  auto cut = full.substr(0, full.size() / 2);
  write_file(folder / "2025-03-07.json", cut);
  EXPECT_FALSE(read_date_file(folder / "2025-03-07.json"));
  // Two appends, so that the second has to find the shard the first one opened.
  for (auto id : {"m2", "m3"}) ASSERT_TRUE(append_record(folder, "2025-03-07", record(id)));
  EXPECT_EQ(read_file(folder / "2025-03-07.json"), cut);
  // Counts m2 and m3. The unreadable file is passed over and does not make the whole folder fail.
  EXPECT_EQ(read_workspace_memories(folder).value().size(), 2u);
  // A lone brace, an empty file and white space.
  write_file(folder / "2025-03-08.json", "{");
  write_file(folder / "2025-03-09.json", "");
  write_file(folder / "2025-03-10.json", " \n ");
  EXPECT_FALSE(read_date_file(folder / "2025-03-08.json"));
  // An empty day file is a day without records, whereas the lone brace above is an error.
  EXPECT_TRUE(read_date_file(folder / "2025-03-09.json").value().items.empty());
  // The count is unchanged: none of the three new files adds a record or stops the others from
  // being read.
  EXPECT_EQ(read_workspace_memories(folder).value().size(), 2u);
}

TEST(MemoryStore, ARenamedWorkspaceMigratesIntoOneFolderOnce) {
  testing::TempDir dir;
  auto root = dir / "project-memory";
  // Both records belong to one workspace under two names, which must not lead to two folders.
  auto early = record("m1", "a1b2c3d4-w", 1741305600000);  // 2025-03-07
  early.workspace_name = "Old Name";
  auto late = record("m2", "a1b2c3d4-w", 1741392000000);   // 2025-03-08
  late.workspace_name = "New Name";
  auto other = record("m3", "ffff0000", 1741305600000);
  auto far = record("m4", "ffff0000", INT64_MAX);  // no calendar date: today's file
  // The older file is one array that mixes the records of several workspaces.
  write_file(root / "memories.json", types::to_file_form(std::vector{early, late, other, far}));
  const std::int64_t now = 1767225600000;  // 2026-01-01

  ASSERT_TRUE(ensure_migrated(root, now));
  EXPECT_FALSE(fs::exists(root / "memories.json"));
  EXPECT_TRUE(fs::exists(root / "memories.json.bak"));
  auto folder = resolve_workspace_dir(root, "a1b2c3d4-w").value();
  ASSERT_TRUE(folder);
  // The folder takes its name from m2, which is later in time and also later in the file, and m1
  // goes there too.
  EXPECT_EQ(*folder, root / "new-name--a1b2c3d4");
  EXPECT_EQ(read_workspace_memories(*folder).value().size(), 2u);
  // m4 has no calendar date, so its file is named after the time passed in, 2026-01-01. Neither
  // record of this workspace has a name, hence "unnamed".
  EXPECT_TRUE(fs::exists(root / "unnamed--ffff0000" / "2026-01-01.json"));

  // A rerun over records already copied adds nothing.
  fs::rename(root / "memories.json.bak", root / "memories.json");
  // Stands for a run that copied the records but did not get to rename the older file. The count
  // below stays at 2 instead of growing to 4.
  ASSERT_TRUE(ensure_migrated(root, now));
  EXPECT_EQ(read_workspace_memories(*folder).value().size(), 2u);
  EXPECT_FALSE(fs::exists(root / "memories.json"));

  // An unreadable older file stops every migration and stays.
  write_file(root / "memories.json", "[{");
  // The broken text must stay under its own name: moving it to the backup would make the next
  // start believe that the migration was done.
  EXPECT_FALSE(ensure_migrated(root, now));
  EXPECT_TRUE(fs::exists(root / "memories.json"));
  write_file(root / "memories.json", "  ");
  // White space alone counts as an older file without records, so it is cleared away like a
  // migrated one.
  ASSERT_TRUE(ensure_migrated(root, now));
  EXPECT_FALSE(fs::exists(root / "memories.json"));
}

// A legacy record the reader refuses does not move, is named in the log with
// the count, and stays in the backup as it was.
TEST(MemoryStore, ARefusedLegacyRecordIsLoggedAndKept) {
  // Set up before the migration runs, so that its messages are captured.
  log::CaptureLog log;
  testing::TempDir dir;
  auto root = dir / "project-memory";
  std::string bad = R"({"id": "broken", "tags": null})";
  // The refused record appears twice, so the logged count of 2 differs from a mere mention of the
  // first error.
  std::string text = "[" + types::to_file_form(record("m1", "a1b2c3d4-w")) + ", " + bad + ", " +
                     types::to_file_form(record("m2", "a1b2c3d4-w")) + ", " + bad + "]";
  write_file(root / "memories.json", text);
  ASSERT_TRUE(ensure_migrated(root, 1767225600000));
  auto folder = resolve_workspace_dir(root, "a1b2c3d4-w").value();
  ASSERT_TRUE(folder);
  EXPECT_EQ(read_workspace_memories(*folder).value().size(), 2u);
  // The backup equals the original byte for byte, so what was not moved can still be recovered
  // from it.
  EXPECT_EQ(read_file(root / "memories.json.bak"), text);
  auto lines = log.lines();
  auto logged = std::ranges::find_if(lines, [](const std::string& l) {
    // Count and reason must stand in the same line; two separate messages would not match.
    return l.find("2 legacy record(s)") != std::string::npos && l.find("invalid type: null") != std::string::npos;
  });
  EXPECT_NE(logged, lines.end()) << ::testing::PrintToString(lines);
}

TEST(MemoryStore, SettingsDefaultWhenAbsentAndFailWhenEmpty) {
  testing::TempDir dir;
  // A missing file is normal and gives the defaults, with no overrides.
  auto settings = read_settings(dir.path());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(types::to_answer_form(*settings),
            R"({"autoEnabled":true,"captureMode":"balanced","dedupeEnabled":true,"desensitizeEnabled":true,"workspaceOverrides":{}})");
  write_file(dir / "settings.json", "");
  // An empty settings file is an error, unlike an empty day file: falling back to the defaults
  // here would silently replace the user's choices.
  EXPECT_FALSE(read_settings(dir.path()));
}

constexpr int kEachProcess = 500;
// Passed to append_record as the shard size in place of the usual 2 MiB.
constexpr std::uintmax_t kSmallShards = 64 * 1024;  // many roll-overs while both write
// The lock file is polled (every 25 ms) and not fair: a writer that takes it
// again the moment it let go can keep the other past the lock's 5 s wait on
// a loaded machine, and that append then fails as it should. What is tested
// here is that nothing is lost, so both processes wait for the lock as long
// as the test may run. A short pause after each append lets the other in, as
// appends that come apart in real use do; the two still meet on every shard.
constexpr auto kBetweenAppends = std::chrono::milliseconds(2);

// The DISABLED_ prefix keeps an ordinary run from starting this; the test below starts it by name
// in a second process. The folder and the id prefix arrive through the environment.
TEST(MemoryStoreHelper, DISABLED_Append) {
  fs::path folder = env::get_or("TOLVEX_MEMORY_HELPER_FOLDER", "");
  auto prefix = env::get_or("TOLVEX_MEMORY_HELPER_PREFIX", "x");
  for (int i = 0; i < kEachProcess; ++i) {
    // A failed append ends the helper with a failing exit status, which the parent checks after
    // waiting.
    ASSERT_TRUE(append_record(folder, "2025-03-07", record(prefix + std::to_string(i)), kSmallShards));
    std::this_thread::sleep_for(kBetweenAppends);
  }
}

TEST(MemoryStore, TwoProcessesAppendingToOneDayLoseNothing) {
  testing::TempDir dir;
  auto folder = dir / "project-memory" / "app--a1b2c3d4";
  // Covers this process only. The child is given the same longer lock wait through its
  // environment, since an override in memory does not reach another process.
  core::ScopedTimeoutOverride patient(storage::kStorageLockWait.name(), testing::kHangBound.get());
  auto child = testing::spawn_helper_test(
      "MemoryStoreHelper.DISABLED_Append",
      {{"TOLVEX_MEMORY_HELPER_FOLDER", folder.string()},
       {"TOLVEX_MEMORY_HELPER_PREFIX", "child-"},
       testing::timeout_overrides_env({{storage::kStorageLockWait.name(), testing::kHangBound.get()}})});
  ASSERT_TRUE(child) << child.error();
  for (int i = 0; i < kEachProcess; ++i) {
    // The ids start with "test-" and the child's with "child-", so no two of the 1000 records are
    // alike.
    ASSERT_TRUE(append_record(folder, "2025-03-07", record("test-" + std::to_string(i)), kSmallShards));
    std::this_thread::sleep_for(kBetweenAppends);
  }
  // The child must have finished before anything is counted; otherwise its last records could
  // still be on their way.
  auto status = (*child)->wait(testing::hang_deadline());
  ASSERT_TRUE(status && status->success());

  auto files = list_date_files(folder).value();
  // Proves that shards really rolled over while both were writing; with a single file the harder
  // case would go untested.
  EXPECT_GT(files.size(), 1u);
  std::size_t count = 0;
  for (const auto& file : files) {
    auto read = read_date_file(file);
    // An element the reader refused would be in kept, so damaged records show up here and not just
    // as a lower count.
    ASSERT_TRUE(read && read->kept.empty()) << file;
    count += read->items.size();
  }
  // 2 x 500 = 1000. Fewer means that one process overwrote the other's record, more that a record
  // was written twice.
  EXPECT_EQ(count, 2u * kEachProcess);
}

}  // namespace
}  // namespace tolvex::project_memory
