/*
 * Tests the file layer that the stores build on: lock files placed beside their target, JSON
 * reading and writing, and the atomic replacement of a file. A change normally takes the lock,
 * reads the target, writes the new text in one step and lets the guard remove the lock. The tests
 * cover both that path and its edges, such as stale locks, failures inside the locked section,
 * unreadable folders and symlinks.
 */
#include "storage/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace tolvex::storage {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Subtracts the age from now, so a negative age gives a time in the future: -10 means ten seconds
// ahead. The nanoseconds are split for timespec, so 1500000000 becomes 1 second and 500000000
// nanoseconds.
void set_age(const fs::path& p, std::chrono::seconds age_or_future) {
  auto when = std::chrono::system_clock::now() - age_or_future;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  struct timespec ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  struct timespec times[2] = {ts, ts};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Sorted, because directory_iterator gives its entries in no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StorageLock, LockFileBesideTargetHoldsPidAndGoesWithGuard) {
  TempDir dir;
  fs::path target = dir / "settings.json";
  {
    auto lock = acquire_storage_lock(target);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_EQ(lock->path(), dir / "settings.json.lock");
    EXPECT_EQ(read_file(dir / "settings.json.lock"), fmt::format("pid={}\n", ::getpid()));
  }
  // The guard ended with the block above, and its destructor removed the file.
  EXPECT_FALSE(fs::exists(dir / "settings.json.lock"));
  EXPECT_EQ(storage_lock_path(dir / "notes"), dir / "notes.lock");
  // The path ends in a slash and so has an empty filename. The lock must still lie beside the
  // folder, not inside it as "canvas/.lock".
  EXPECT_EQ(storage_lock_path(dir / "canvas" / ""), dir / "canvas.lock");
}

TEST(StorageLock, StaleAndFreshLocks) {
  core::ScopedTimeoutOverride quick("storage.lock_wait", std::chrono::milliseconds(200));
  TempDir dir;
  fs::path target = dir / "settings.json";
  fs::path lock_path = dir / "settings.json.lock";
  struct Case {
    std::chrono::seconds age;  // negative: in the future
    bool taken;
  };
  // A lock 31 seconds old is taken and one of 29 is not; the 200 ms wait brings the latter only to
  // about 29.2. A time slightly ahead, as from a small clock difference, is respected, but one 120
  // seconds ahead counts as stale, or it would block writers until the clock caught up.
  for (Case c : {Case{std::chrono::seconds(31), true}, Case{std::chrono::seconds(29), false},
                 Case{std::chrono::seconds(-10), false}, Case{std::chrono::seconds(-120), true}}) {
    write_file(lock_path, "pid=1\n");
    set_age(lock_path, c.age);
    auto lock = acquire_storage_lock(target);
    if (c.taken) {
      ASSERT_TRUE(lock) << "age " << c.age.count() << ": " << lock.error();
    } else {
      ASSERT_FALSE(lock) << "age " << c.age.count();
      EXPECT_EQ(lock.error(), "Timed out waiting for storage file lock: " + lock_path.string());
      EXPECT_EQ(read_file(lock_path), "pid=1\n");  // untouched
    }
  }
}

TEST(StorageLock, ReleaseLeavesALockThatIsNoLongerOurs) {
  TempDir dir;
  fs::path target = dir / "w.json";
  auto lock = acquire_storage_lock(target);
  ASSERT_TRUE(lock);
  // Another writer took it over as stale and now holds its own file.
  fs::remove(lock->path());
  write_file(dir / "w.json.lock", "pid=999\n");
  // The path is the same for both holders, so release has to look at the file itself before it
  // removes anything.
  lock->release();
  EXPECT_EQ(read_file(dir / "w.json.lock"), "pid=999\n");
}

TEST(StorageLock, ThreadsOfOneProcessTakeTurns) {
  TempDir dir;
  fs::path target = dir / "counter.json";
  ASSERT_TRUE(write_json_file(target, nlohmann::json{{"n", 0}}));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // Reading and writing both happen under the lock. Otherwise two threads could read 5 and
        // both write 6, and the total would fall short of 4 times 25.
        auto st = with_storage_lock(target, [&]() -> Status {
          auto current = TRY(read_json_file(target));
          nlohmann::json next = {{"n", (*current)["n"].get<int>() + 1}};
          return core::write_string_atomically(target, TRY(to_pretty_json(target, next)));
        });
        ASSERT_TRUE(st) << st.error();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ((*read_json_file(target).value())["n"], 100);
}

// Three outcomes are kept apart: a missing file is success without a value, an empty file is a
// parse error, and bytes that are not UTF-8, like the lone \xe9, are a read error.
TEST(JsonStore, ReadMissingEmptyAndBroken) {
  TempDir dir;
  auto missing = read_json_file(dir / "nope.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  write_file(dir / "empty.json", "");
  auto empty = read_json_file(dir / "empty.json");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            "failed to parse " + (dir / "empty.json").string() + ": EOF while parsing a value at line 1 column 0");

  write_file(dir / "latin1.json", "\"\xe9\"");
  auto bad = read_json_file(dir / "latin1.json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("failed to read ")) << bad.error();
}

// Runs fn in a child process that cannot enter `dir` (as "nobody" when we are
// root, else with the folder's permissions removed); answers fn's exit code.
int run_locked_out(const fs::path& dir, const std::function<bool()>& fn) {
  bool root = ::geteuid() == 0;
  if (!root) fs::permissions(dir, fs::perms::none);
  // A failed EXPECT in the child would not reach the parent, so fn answers with a bool that
  // becomes the exit code: 0 for true, 1 for false. 3 means the child could not change its user,
  // and 4 that it did not exit normally.
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Restored in the parent so that the temporary folder can be cleaned up.
  if (!root) fs::permissions(dir, fs::perms::owner_all);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

TEST(JsonStore, UnsearchableFolderIsAnErrorNotAMissingFile) {
  TempDir dir;
  write_file(dir / "locked" / "settings.json", "{}");
  fs::path file = dir / "locked" / "settings.json";
  int rc = run_locked_out(dir / "locked", [&] {
    // A missing file reads as success without a value, so a blocked one reported that way would
    // pass for a file that was never written.
    auto r = read_json_file(file);
    return !r && r.error().find("Permission denied") != std::string::npos;
  });
  EXPECT_EQ(rc, 0);
}

TEST(JsonStore, WriteCreatesFoldersAndLeavesOnlyTheTarget) {
  TempDir dir;
  fs::path target = dir / "a" / "b" / "store.json";
  // ordered_json keeps "z" before "a", and the file must do the same. The small number is expected
  // as 2e-6, where nlohmann's own dump writes 2e-06.
  nlohmann::ordered_json value = {{"z", 1}, {"a", {1, 2e-6}}};
  ASSERT_TRUE(write_json_file(target, value));
  EXPECT_EQ(read_file(target), "{\n  \"z\": 1,\n  \"a\": [\n    1,\n    2e-6\n  ]\n}");
  EXPECT_EQ(names_in(dir / "a" / "b"), std::vector<std::string>{"store.json"});
}

TEST(JsonStore, BadTargets) {
  auto root = core::write_string_atomically("/", "x");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), "Storage path has no parent: /");
  TempDir dir;
  fs::path dots = dir / "sub" / "..";
  auto up = core::write_string_atomically(dots, "x");
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error(), "Storage path has invalid filename: " + dots.string());
}

TEST(JsonStore, WithStorageLockReleasesAfterAFailure) {
  TempDir dir;
  fs::path target = dir / "x.json";
  Result<int> r = with_storage_lock(target, []() -> Result<int> { return Err("boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  EXPECT_FALSE(fs::exists(dir / "x.json.lock"));
  // Would wait on a lock left over from the failed call, so it also shows that the target can be
  // used again.
  Result<int> ok = with_storage_lock(target, []() -> Result<int> { return 7; });
  EXPECT_EQ(ok.value(), 7);
}

TEST(AtomicReplace, KeepsModeFollowsLinksAndCreatesPrivateFiles) {
  TempDir dir;
  fs::path real = dir / "elsewhere" / "config.toml";
  write_file(real, "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(dir / "home");
  fs::create_symlink(real, dir / "home" / "config.toml");

  // Renaming a new file onto the link would replace the link itself; with through_symlink the file
  // it points to gets the new text.
  ASSERT_TRUE(core::replace_file_atomically(dir / "home" / "config.toml", "new", {.through_symlink = true}));
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "config.toml"));
  EXPECT_EQ(read_file(real), "new");
  // An atomic replacement brings in a new file, so the old mode, 0640 here, has to be carried over
  // to it.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // There is no auth.json yet whose mode could be kept, so new_file_mode decides.
  ASSERT_TRUE(core::replace_file_atomically(dir / "auth.json", "{}", {.new_file_mode = 0600}));
  EXPECT_EQ(fs::status(dir / "auth.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace tolvex::storage
