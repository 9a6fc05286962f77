/*
 * Exercises the named JSON stores, and the panel password kept beside them, on real files under a
 * temporary home. Calls that name just a store resolve to the client folder under that home, while
 * the link and pipe test passes its folder explicitly. Tests write through the store functions and
 * then check the raw bytes, file modes, lock files and leftovers on disk, or they plant a damaged,
 * linked or locked file first and watch how read, patch and write each deal with it. A patch
 * merges into what it can read, whereas a write replaces the whole store.
 */
#include "client_storage/client_storage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "support/temp_dir.h"

namespace tolvex::client_storage {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

fs::path client(const TempHome& h) { return h.home() / ".tolvex" / "client"; }

TEST(ClientStore, NamesAreCheckedBeforeTheDisk) {
  TempHome home;
  // The names cover wrong case, emptiness, path parts and a valid name with one letter too many,
  // so neither a prefix match nor a path join can let one through.
  for (std::string bad : {"App", "", "../app", "app/x", "apps"}) {
    EXPECT_EQ(client_store_read(bad).error(), "Invalid client store name: " + bad);
  }
  EXPECT_EQ(client_store_patch("nope", json::array()).error(), "Invalid client store name: nope");
  // The refused patch must not have created even the parent folder, which shows that the name is
  // checked before any directory or lock is made.
  EXPECT_FALSE(fs::exists(home.home() / ".tolvex"));
  // A valid store that has no file yet reads as JSON null, not as an error.
  EXPECT_TRUE(client_store_read("layout").value().is_null());
}

TEST(ClientStore, PatchIsShallowAndSorted) {
  TempHome home;
  ASSERT_TRUE(client_store_patch("app", json{{"z", 1}, {"a", 2}}));
  // The exact bytes count: keys sorted, two spaces of indent and no newline at the end.
  EXPECT_EQ(read_file(client(home) / "app.json"), "{\n  \"a\": 2,\n  \"z\": 1\n}");
  // Number text is fixed as well: 1e-6 is written without a padded exponent, where nlohmann's own
  // dump would give 1e-06.
  ASSERT_TRUE(client_store_patch("threads", json{{"x", 1e-6}, {"n", json::array({1.5, 1e16})}}));
  EXPECT_EQ(read_file(client(home) / "threads.json"), "{\n  \"n\": [\n    1.5,\n    1e+16\n  ],\n  \"x\": 1e-6\n}");
  ASSERT_TRUE(client_store_write("app", json::parse(R"({"a": 1, "b": {"x": 1}})")));
  // Just top-level members are merged: b becomes {"y": 2} and loses x, while a stays. A null is
  // stored as a value and does not delete its key, unlike in a JSON merge patch.
  ASSERT_TRUE(client_store_patch("app", json::parse(R"({"b": {"y": 2}, "c": null})")));
  EXPECT_EQ(client_store_read("app").value(), json::parse(R"({"a": 1, "b": {"y": 2}, "c": null})"));

  // Valid JSON that is no object has no members to merge into, so the patch starts from an empty
  // object and the array is gone.
  write_file(client(home) / "redor.json", "[1,2]");
  ASSERT_TRUE(client_store_patch("redor", json{{"k", true}}));
  EXPECT_EQ(client_store_read("redor").value(), json({{"k", true}}));
  // A default-constructed json is null, which is refused as a patch; the store keeps its content
  // and no lock file stays behind.
  EXPECT_EQ(client_store_patch("redor", json()).error(), "client_store_patch expects an object patch");
  EXPECT_FALSE(fs::exists(client(home) / "redor.json.lock"));
}

TEST(ClientStore, StoresAreReadableByTheirUserAlone) {
  // The layout keeps the unsaved text of open files (a key file's included).
  TempHome home;
  ASSERT_TRUE(client_store_patch("layout", json{{"unsavedFiles", "secret"}}));
  struct stat st {};
  ASSERT_EQ(::stat((client(home) / "layout.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A store written before with a wider mode is narrowed at its next write.
  write_file(client(home) / "app.json", "{}");
  ASSERT_EQ(::chmod((client(home) / "app.json").c_str(), 0644), 0);
  ASSERT_TRUE(client_store_write("app", json{{"a", 1}}));
  ASSERT_EQ(::stat((client(home) / "app.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A store is the client folder's own file: a link in its place is not read
// (where it leads is no store of ours), nor is anything without an end, and
// the next write or patch puts a file of the store's own there, the link's
// target left as it was.
TEST(ClientStore, OnlyAStoresOwnRegularFileIsRead) {
  TempHome home;
  testing::TempDir elsewhere{"tolvex-elsewhere"};
  write_file(elsewhere.path() / "linked.json", R"({"secret": "of another file"})");
  const fs::path dir = home.root() / "data" / "client";
  fs::create_directories(dir);
  struct Case {
    const char* what;
    // Plants the obstacle at the store's path. It runs twice per case, once ahead of the patch and
    // once ahead of the write.
    std::function<void(const fs::path& store)> make;
    std::string error;
  };
  // Reading /dev/zero to its end would never finish, and a plain open of a pipe for reading waits
  // until a writer comes, so a reader that did not check first would hang here instead of failing.
  const Case cases[] = {
      {"a link to a JSON file", [&](const fs::path& store) { fs::create_symlink(elsewhere.path() / "linked.json", store); },
       (dir / "layout.json").string() + " is a symbolic link, which is not followed"},
      {"a link to a device without an end", [](const fs::path& store) { fs::create_symlink("/dev/zero", store); },
       (dir / "layout.json").string() + " is a symbolic link, which is not followed"},
      {"a pipe with no writer", [](const fs::path& store) { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path store = dir / "layout.json";
    c.make(store);
    auto read = client_store_read(dir, "layout");
    ASSERT_FALSE(read) << read->dump();
    EXPECT_EQ(read.error(), c.error);
    // The patch starts from an empty object: the result is {"tabs": 2} alone, with nothing merged
    // in from the link's target.
    ASSERT_TRUE(client_store_patch(dir, "layout", json{{"tabs", 2}}));
    EXPECT_FALSE(fs::is_symlink(store));
    EXPECT_EQ(client_store_read(dir, "layout").value(), json({{"tabs", 2}}));
    // The path must be free again, since neither a symlink nor a pipe can be created over an
    // existing file.
    fs::remove(store);
    c.make(store);
    ASSERT_TRUE(client_store_write(dir, "layout", json{{"open", 1}}));
    EXPECT_FALSE(fs::is_symlink(store));
    EXPECT_EQ(client_store_read(dir, "layout").value(), json({{"open", 1}}));
    fs::remove(store);
  }
  EXPECT_EQ(read_file(elsewhere.path() / "linked.json"), R"({"secret": "of another file"})");
}

// A broken store is the reader's error; a patch, like a write, does not fail
// on it for good: the patch's members make a new file, the broken one kept
// aside beside it.
TEST(ClientStore, BrokenJsonFailsReadButAPatchKeepsItAsideAndAWriteReplacesIt) {
  TempHome home;
  write_file(client(home) / "threads.json", "{broken");
  auto read = client_store_read("threads");
  ASSERT_FALSE(read);
  // Column 2 is the b right after the brace, where a quoted key had to begin.
  EXPECT_EQ(read.error(), "key must be a string at line 1 column 2");
  ASSERT_TRUE(client_store_patch("threads", json{{"kept", true}}));
  EXPECT_EQ(client_store_read("threads").value(), json({{"kept", true}}));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(client(home)))
    if (e.path().filename().string().starts_with("threads.json.corrupt-")) aside.push_back(read_file(e.path()));
  // Exactly one copy is set aside, and it holds the broken bytes unchanged.
  EXPECT_EQ(aside, std::vector<std::string>{"{broken"});
  write_file(client(home) / "threads.json", "{broken");
  ASSERT_TRUE(client_store_write("threads", json{{"ok", 1}}));
  EXPECT_EQ(client_store_read("threads").value(), json({{"ok", 1}}));
}

TEST(ClientStore, FreshLockTimesOutStaleLockIsTakenOver) {
  // Cuts the wait for the lock to 150 ms, so that the timeout case ends quickly.
  core::ScopedTimeoutOverride quick("client_storage.lock_wait", std::chrono::milliseconds(150));
  TempHome home;
  fs::path lock = client(home) / "composer.json.lock";
  write_file(lock, "pid=1\n");
  // The lock file was made just now, so it counts as held, and the write gives up with an error
  // instead of removing it.
  EXPECT_EQ(client_store_write("composer", json(1)).error(), "Timed out waiting for client store lock: " + lock.string());
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 31;
  // The first element is the access time, the second the modification time. Both go 31 seconds
  // back, which is enough for the next write to treat the lock as abandoned.
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, lock.c_str(), times, 0);
  ASSERT_TRUE(client_store_write("composer", json(1)));
  // The writer that took over the stale lock also removes it when done.
  EXPECT_FALSE(fs::exists(lock));
}

TEST(PanelLock, PasswordKeptExactlyAndPrivately) {
  TempHome home;
  // No password yet is a successful read with an empty optional, so callers can tell it from a
  // failed read.
  EXPECT_FALSE(client_panel_lock_password_read().value().has_value());
  ASSERT_TRUE(client_panel_lock_password_write("  secret\n"));
  // Leading spaces and the final newline are part of the password and must come back untouched.
  EXPECT_EQ(client_panel_lock_password_read().value(), "  secret\n");
  struct stat st{};
  ::stat((client(home) / "pwd.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tolvex::client_storage
