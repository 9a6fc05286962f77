// Giving free memory back from many threads at once. Where a sanitizer's
// allocator stands in for the C library's, the first trim is the one that
// sets up the library's own heap; two first trims at once left it counting
// one thread too many, and a thread's exit then aborted the program ("malloc
// assertion failure in __malloc_arena_thread_freeres"). Each round runs in a
// fresh child, whose first trims are the racing ones.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/memory.h"

namespace tolvex::core {
namespace {

TEST(CoreMemory, ManyThreadsReturningFreeMemoryAtOnceEndCleanly) {
  int failed = 0;
  for (int round = 0; round < 300; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::atomic<bool> go{false};
      std::vector<std::thread> threads;
      for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
          while (!go.load()) std::this_thread::yield();
          return_free_memory();
        });
      go = true;
      for (auto& t : threads) t.join();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace tolvex::core
