/*
 * Checks the lock file, the JSON reads and writes, and the atomic replacement underneath them
 * against real files in temporary folders. The lock tests plant or age a lock file by hand and
 * then try to acquire it, so they depend on the file's path, content and timestamps. The read
 * tests go through a table that separates three outcomes: an error, a file that counts as absent,
 * and a broken file that is kept aside. A read, change and write that must not lose an update has
 * to run entirely inside with_storage_lock, as the thread test does.
 */
#include "storage/json_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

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

// Sets both timestamps to now minus the given age, so a negative age lands in the future: -120 s
// gives a file dated two minutes ahead. The function returns void because ASSERT_EQ needs that,
// and a failure ends only this helper, not the calling test.
void set_age(const fs::path& p, std::chrono::seconds age_or_future) {
  auto when = std::chrono::system_clock::now() - age_or_future;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  // Splits the count because tv_nsec must stay below one second: 1500000000 ns becomes 1 s and
  // 500000000 ns.
  struct timespec ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  struct timespec times[2] = {ts, ts};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Sorted because directory iteration has no defined order, and callers compare the whole list.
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
  // The guard's scope has ended, so its destructor must have removed the file.
  EXPECT_FALSE(fs::exists(dir / "settings.json.lock"));
  // The suffix is added, never swapped for an extension. A trailing slash is dropped first, so the
  // lock for "canvas/" sits beside the folder and not inside it.
  EXPECT_EQ(storage_lock_path(dir / "notes"), dir / "notes.lock");
  EXPECT_EQ(storage_lock_path(dir / "canvas" / ""), dir / "canvas.lock");
}

TEST(StorageLock, StaleAndFreshLocks) {
  // Shortens the wait for a held lock so that the refused cases end quickly. It also keeps the 29
  // s lock from ageing much past 29.2 s while the test waits.
  core::ScopedTimeoutOverride quick("storage.lock_wait", std::chrono::milliseconds(200));
  TempDir dir;
  fs::path target = dir / "settings.json";
  fs::path lock_path = dir / "settings.json.lock";
  struct Case {
    std::chrono::seconds age;  // negative: in the future
    bool taken;
  };
  // The limit for a stale lock lies between 29 and 31 s. A slightly future timestamp still counts
  // as held, but one two minutes ahead is taken over, so a wrong clock cannot block writers for
  // long.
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

// Release must check that the file at the lock path is still its own. Deleting by name alone would
// remove the second writer's lock and let a third one in.
TEST(StorageLock, ReleaseLeavesALockThatIsNoLongerOurs) {
  TempDir dir;
  fs::path target = dir / "w.json";
  auto lock = acquire_storage_lock(target);
  ASSERT_TRUE(lock);
  // Another writer took it over as stale and now holds its own file.
  fs::remove(lock->path());
  write_file(dir / "w.json.lock", "pid=999\n");
  lock->release();
  EXPECT_EQ(read_file(dir / "w.json.lock"), "pid=999\n");
}

TEST(StorageLock, ThreadsOfOneProcessTakeTurns) {
  TempDir dir;
  fs::path target = dir / "counter.json";
  // The counter must exist before the threads start, because they dereference the value read
  // without checking whether it is present.
  ASSERT_TRUE(write_json_store(target, nlohmann::json{{"n", 0}}));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads times 25 rounds must give exactly 100; two overlapping read-modify-write
      // steps would lose a count. All threads share one pid, so the pid in the lock file cannot
      // tell the holders apart.
      for (int i = 0; i < 25; ++i) {
        auto st = with_storage_lock(target, [&]() -> Status {
          auto current = TRY(read_json_store(target, MalformedPolicy::Error));
          return write_json_store(target, {{"n", (*current)["n"].get<int>() + 1}});
        });
        ASSERT_TRUE(st) << st.error();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ((*read_json_store(target, MalformedPolicy::Error).value())["n"], 100);
}

std::vector<std::string> kept_aside(const fs::path& dir, const std::string& name) {
  std::vector<std::string> kept;
  for (const auto& n : names_in(dir))
    if (n.starts_with(name + ".corrupt-")) kept.push_back(n);
  return kept;
}

TEST(JsonStore, ReadMissingEmptyAndBrokenUnderEachPolicy) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    MalformedPolicy policy;
    const char* error;  // nullptr: reads as absent
    bool kept_aside;
  };
  // The reported column is the length of the text read: 0 for the empty file and 6 for the six
  // characters of the cut one. In the latin1 case, byte E9 opens a three-byte UTF-8 sequence, but
  // a quote follows it, so the text is invalid before any JSON parsing matters.
  const Case cases[] = {
      {"nope.json", std::nullopt, MalformedPolicy::Error, nullptr, false},
      {"nope.json", std::nullopt, MalformedPolicy::KeepAsideAndStartEmpty, nullptr, false},
      {"empty.json", "", MalformedPolicy::Error, "EOF while parsing a value at line 1 column 0", false},
      {"cut.json", "{\"a\": ", MalformedPolicy::Error, "EOF while parsing a value at line 1 column 6", false},
      {"empty.json", "", MalformedPolicy::KeepAsideAndStartEmpty, nullptr, true},
      {"cut.json", "{\"a\": ", MalformedPolicy::KeepAsideAndStartEmpty, nullptr, true},
      // A file that cannot be read as text is never moved away or called absent.
      {"latin1.json", "\"\xe9\"", MalformedPolicy::Error, "stream did not contain valid UTF-8", false},
      {"latin1.json", "\"\xe9\"", MalformedPolicy::KeepAsideAndStartEmpty, "stream did not contain valid UTF-8",
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path file = dir / c.name;
    if (c.text) write_file(file, *c.text);
    auto r = read_json_store(file, c.policy);
    SCOPED_TRACE(std::string(c.name) + (c.policy == MalformedPolicy::Error ? " error" : " keep aside"));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      // Absent is a successful result holding no value, not an error.
      EXPECT_FALSE(r->has_value());
    }
    EXPECT_EQ(kept_aside(dir.path(), c.name).size(), c.kept_aside ? 1U : 0U);
    if (c.kept_aside) {
      EXPECT_EQ(read_file(dir / kept_aside(dir.path(), c.name).front()), *c.text);
    } else if (c.text) {
      EXPECT_EQ(read_file(file), *c.text);  // left where it was
    }
  }
}

// Runs fn in a child process that cannot enter `dir` (as "nobody" when we are
// root, else with the folder's permissions removed); answers fn's exit code.
int run_locked_out(const fs::path& dir, const std::function<bool()>& fn) {
  // Permission bits do not stop root, so root has to change user instead.
  bool root = ::geteuid() == 0;
  if (!root) fs::permissions(dir, fs::perms::none);
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Restored so that the folder can be entered and deleted again.
  if (!root) fs::permissions(dir, fs::perms::owner_all);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

// Runs under the policy that would otherwise start empty, where mistaking a locked folder for a
// missing file would hide existing data. The child reports through its exit code, since assertions
// failing there would not reach this process.
TEST(JsonStore, UnsearchableFolderIsAnErrorNotAMissingFile) {
  TempDir dir;
  write_file(dir / "locked" / "settings.json", "{}");
  fs::path file = dir / "locked" / "settings.json";
  int rc = run_locked_out(dir / "locked", [&] {
    auto r = read_json_store(file, MalformedPolicy::KeepAsideAndStartEmpty);
    return !r && r.error().find("Permission denied") != std::string::npos;
  });
  EXPECT_EQ(rc, 0);
}

TEST(JsonStore, WriteCreatesFoldersAndLeavesOnlyTheTarget) {
  TempDir dir;
  fs::path target = dir / "a" / "b" / "store.json";
  nlohmann::json value = {{"z", 1}, {"a", {1, 2e-6}}};
  ASSERT_TRUE(write_json_store(target, value));
  // Keys come out sorted whatever the order above, with two-space indentation, a short exponent
  // and no final newline.
  EXPECT_EQ(read_file(target), "{\n  \"a\": [\n    1,\n    2e-6\n  ],\n  \"z\": 1\n}");
  EXPECT_EQ(names_in(dir / "a" / "b"), std::vector<std::string>{"store.json"});

  // The target already exists with its earlier mode, so a private write must also narrow the mode
  // of a file it replaces.
  ASSERT_TRUE(write_json_store(target, value, FileAccess::Private));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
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
  // A lock left behind by the failed call would make this one wait instead of returning 7.
  Result<int> ok = with_storage_lock(target, []() -> Result<int> { return 7; });
  EXPECT_EQ(ok.value(), 7);
}

TEST(AtomicReplace, KeepsModeFollowsLinksAndCreatesPrivateFiles) {
  TempDir dir;
  fs::path real = dir / "elsewhere" / "config.toml";
  write_file(real, "old");
  // Mode 0640, which differs from the 0600 expected of the new file below, so a fixed mode could
  // not pass both checks.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(dir / "home");
  fs::create_symlink(real, dir / "home" / "config.toml");

  // A rename onto the link's own path would replace the link with a plain file and leave the real
  // one old, so the link has to be resolved first.
  ASSERT_TRUE(core::replace_file_atomically(dir / "home" / "config.toml", "new", {.through_symlink = true}));
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "config.toml"));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_TRUE(core::replace_file_atomically(dir / "auth.json", "{}", {.new_file_mode = 0600}));
  EXPECT_EQ(fs::status(dir / "auth.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace tolvex::storage
