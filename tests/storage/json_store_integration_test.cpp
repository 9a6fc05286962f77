// Real processes on one store: the lock and the atomic replacement must hold
// between programs, not only between threads.
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "storage/json_store.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::storage {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Increments json[key] `times` times, each a read-modify-write under the lock.
[[noreturn]] void increment_in_child(const fs::path& file, const std::string& key, int times) {
  for (int i = 0; i < times; ++i) {
    auto st = with_storage_lock(file, [&]() -> Status {
      auto current = TRY(read_json_store(file, MalformedPolicy::Error));
      json value = current ? *current : json::object();
      value[key] = value.value(key, 0) + 1;
      value["filler"] = std::string(20000, key[0]);  // big enough to take a while
      return write_json_store(file, value);
    });
    if (!st) {
      std::fprintf(stderr, "writer %s: %s\n", key.c_str(), st.error().c_str());
      _exit(1);
    }
    // Real writers do other work between changes. A writer that re-takes the
    // lock at once would starve a waiter that polls every 25 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  _exit(0);
}

TEST(StoreAcrossProcesses, TwoWritersLoseNothingAndReadersNeverSeeATornFile) {
  testing::TempDir dir;
  fs::path file = dir / "shared.json";
  constexpr int kTimes = 150;
  pid_t a = fork();
  if (a == 0) increment_in_child(file, "a", kTimes);
  pid_t b = fork();
  if (b == 0) increment_in_child(file, "b", kTimes);

  int reads = 0;
  bool done = false;
  while (!done) {
    auto r = read_json_store(file, MalformedPolicy::Error);
    ASSERT_TRUE(r) << r.error();
    ++reads;
    int status = 0;
    done = waitpid(a, &status, WNOHANG) == a;
    if (done) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_EQ(waitpid(b, &status, 0), b);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  json end = *read_json_store(file, MalformedPolicy::Error).value();
  EXPECT_EQ(end["a"], kTimes);
  EXPECT_EQ(end["b"], kTimes);
  EXPECT_GT(reads, 1);
  for (auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "shared.json");
}

TEST(StoreAcrossProcesses, WriterKilledMidWriteLeavesOldOrNewFile) {
  testing::TempDir dir;
  fs::path file = dir / "state.json";
  const std::string old_text = testing::json_text(json{{"v", std::string(400000, 'o')}});
  const std::string new_text = testing::json_text(json{{"v", std::string(400000, 'n')}});
  std::mt19937 rng(42);
  for (int round = 0; round < 15; ++round) {
    ASSERT_TRUE(core::write_string_atomically(file, old_text));
    pid_t child = fork();
    if (child == 0) {
      for (;;) {
        (void)core::write_string_atomically(file, new_text);
        (void)core::write_string_atomically(file, old_text);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 20000)(rng)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string text = testing::read_file(file);
    EXPECT_TRUE(text == old_text || text == new_text) << "round " << round << ": " << text.size() << " bytes";
    // Only temporaries may be left over; never a partial target.
    for (auto& e : fs::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      if (name != "state.json") {
        EXPECT_TRUE(name.starts_with(".state.json.") && name.ends_with(".tmp")) << name;
        fs::remove(e.path());
      }
    }
  }
}

// Many writers find the same stale lock at once: exactly one may take it over,
// and every holder must remove its own lock file when done.
TEST(StoreAcrossProcesses, WritersRacingOverAStaleLockLoseNothing) {
  testing::TempDir dir;
  fs::path file = dir / "counter.json";
  fs::path lock = storage_lock_path(file);
  constexpr int kWriters = 8;
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    testing::write_file(lock, "pid=1\n");
    struct timeval old[2] = {{::time(nullptr) - 31, 0}, {::time(nullptr) - 31, 0}};
    ASSERT_EQ(::utimes(lock.c_str(), old), 0);

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
      pid_t child = fork();
      if (child == 0) {
        ::close(start[1]);
        char go;
        (void)!::read(start[0], &go, 1);  // returns when the parent closes its end
        auto st = with_storage_lock(file, [&]() -> Status {
          auto current = TRY(read_json_store(file, MalformedPolicy::Error));
          json value = current ? *current : json::object();
          value["n"] = value.value("n", 0) + 1;
          return write_json_store(file, value);
        });
        if (!st) std::fprintf(stderr, "writer: %s\n", st.error().c_str());
        _exit(st ? 0 : 1);
      }
      children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_FALSE(fs::exists(lock)) << "round " << round;
    fs::remove(lock);
  }
  EXPECT_EQ((*read_json_store(file, MalformedPolicy::Error).value())["n"], kWriters * kRounds);
}

}  // namespace
}  // namespace tolvex::storage
