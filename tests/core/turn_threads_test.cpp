#include "core/turn_threads.h"

#include <gtest/gtest.h>

#include <future>

namespace tolvex::core {
namespace {

// A turn whose answer is in but whose thread waits for late extras is still
// running, yet no longer busy: closing the window need not ask about it.
TEST(TurnThreads, ALingeringThreadRunsButIsNotBusy) {
  TurnThreads threads;
  std::promise<void> working, lingering, done;
  std::promise<void> go_linger, go_end;
  auto linger_now = go_linger.get_future().share();
  auto end_now = go_end.get_future().share();
  ASSERT_TRUE(threads.spawn([&] {
    working.set_value();
    linger_now.wait();
    {
      TurnThreads::Lingering waiting(threads);
      lingering.set_value();
      end_now.wait();
    }
    done.set_value();
  }));
  working.get_future().wait();
  EXPECT_EQ(threads.running(), 1u);
  EXPECT_EQ(threads.busy(), 1u);

  go_linger.set_value();
  lingering.get_future().wait();
  EXPECT_EQ(threads.running(), 1u);
  EXPECT_EQ(threads.busy(), 0u);

  go_end.set_value();
  done.get_future().wait();
  ASSERT_TRUE(threads.wait_idle(Deadline::after(std::chrono::seconds(30))));
  EXPECT_EQ(threads.running(), 0u);
  EXPECT_EQ(threads.busy(), 0u);
}

// After-work of an answered turn (the context probe) runs on the turn's own
// thread; from the moment it says so until it ends, it is no longer busy.
// Other threads saying so change nothing.
TEST(TurnThreads, AThreadLingersForTheRestOfItsRun) {
  TurnThreads threads;
  TurnThreads::linger_rest_of_this_thread();  // not a turn thread: no effect
  std::promise<void> working, lingering, done;
  std::promise<void> go_linger, go_end;
  auto linger_now = go_linger.get_future().share();
  auto end_now = go_end.get_future().share();
  ASSERT_TRUE(threads.spawn([&] {
    working.set_value();
    linger_now.wait();
    TurnThreads::linger_rest_of_this_thread();
    TurnThreads::linger_rest_of_this_thread();  // a second call counts once
    lingering.set_value();
    end_now.wait();
  }));
  working.get_future().wait();
  EXPECT_EQ(threads.busy(), 1u);
  go_linger.set_value();
  lingering.get_future().wait();
  EXPECT_EQ(threads.running(), 1u);
  EXPECT_EQ(threads.busy(), 0u);

  // A second turn on the same threads is busy again.
  ASSERT_TRUE(threads.spawn([&] { done.get_future().wait(); }));
  EXPECT_EQ(threads.busy(), 1u);
  go_end.set_value();
  done.set_value();
  ASSERT_TRUE(threads.wait_idle(Deadline::after(std::chrono::seconds(30))));
  EXPECT_EQ(threads.running(), 0u);
  EXPECT_EQ(threads.busy(), 0u);
}

}  // namespace
}  // namespace tolvex::core
