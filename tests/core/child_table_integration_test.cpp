// The table the program's parts hold their running children in: each held
// child is named with its holder in the registry of live children, ends the
// same way however it is stopped (also when it ignores SIGTERM), and a closed
// table takes no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/child_table.h"
#include "core/process.h"
#include "support/waits.h"

namespace tolvex::process {
namespace {

using namespace std::chrono_literals;

// A child that ignores SIGTERM, as a stuck agent may.
std::unique_ptr<Child> stubborn_child() {
  auto child = Child::spawn({.argv = {"/bin/sh", "-c", "trap '' TERM; exec sleep 600"}});
  EXPECT_TRUE(child) << (child ? std::string() : std::string(child.error()));
  if (!child) return nullptr;
  // The trap is set once the shell has become sleep.
  EXPECT_TRUE(testing::eventually([&] {
    auto id = read_process_identity((*child)->pid());
    return id && !id->argv.empty() && id->argv[0] == "sleep";
  }));
  return std::move(*child);
}

std::optional<std::string> holder_of(pid_t pid) {
  for (const auto& live : list_live_children())
    if (live.identity.pid == pid) return live.holder;
  return std::nullopt;
}

TEST(ChildTable, HeldChildrenAreNamedAndEndEvenWhenTheyIgnoreSigterm) {
  ChildTable table("agent ws-1");
  auto first = stubborn_child();
  auto second = stubborn_child();
  ASSERT_TRUE(first && second);
  pid_t a = first->pid(), b = second->pid();
  ASSERT_TRUE(table.add("turn-a", std::move(first)));
  ASSERT_TRUE(table.add("turn-b", std::move(second)));
  EXPECT_EQ(holder_of(a), "agent ws-1 turn-a");
  EXPECT_EQ(holder_of(b), "agent ws-1 turn-b");
  auto entries = table.entries(static_cast<std::uint64_t>(core::Clock::real().now_ms()));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "turn-a");
  EXPECT_EQ(entries[0].pid, a);

  // One turn stopped: its child is gone and reaped, its mark read once.
  ASSERT_TRUE(table.stop("turn-a"));
  EXPECT_FALSE(pid_alive(a));
  EXPECT_EQ(holder_of(a), std::nullopt) << "a reaped child leaves the registry";
  EXPECT_TRUE(table.take_stopped("turn-a"));
  EXPECT_FALSE(table.take_stopped("turn-a"));
  // Nothing held under a key: nothing to stop and no mark.
  ASSERT_TRUE(table.stop("turn-gone"));
  EXPECT_FALSE(table.take_stopped("turn-gone"));

  // Closing ends the rest and refuses what comes later, ending it too.
  ASSERT_TRUE(table.close());
  EXPECT_FALSE(pid_alive(b));
  EXPECT_TRUE(table.take_stopped("turn-b"));
  auto late = stubborn_child();
  ASSERT_TRUE(late);
  pid_t c = late->pid();
  EXPECT_FALSE(table.add("turn-c", std::move(late)));
  EXPECT_FALSE(pid_alive(c));
  EXPECT_EQ(table.size(), 0u);
}

// A Stop that comes while a turn's program is still being started (the page
// has the turn's id before its child is held) stops that turn: the child it
// then brings is ended and refused. The window closes once the child is held
// or the turn's start is over; a stop outside any turn still marks nothing.
TEST(ChildTable, AStopWhileATurnsChildStartsRefusesThatChild) {
  struct Case {
    const char* name;
    bool stop_all;  // the session's interrupt rather than the turn's
  };
  for (const Case c : {Case{"the turn's stop", false}, Case{"the session's interrupt", true}}) {
    SCOPED_TRACE(c.name);
    ChildTable table("agent ws-3");
    {
      auto starting = table.begin("turn-a");
      ASSERT_TRUE(c.stop_all ? table.stop_all() : table.stop("turn-a"));
      auto late = stubborn_child();
      ASSERT_TRUE(late);
      pid_t pid = late->pid();
      EXPECT_FALSE(table.add("turn-a", std::move(late)));
      EXPECT_FALSE(pid_alive(pid));
      EXPECT_TRUE(table.is_stopped("turn-a"));
    }
    // The next turn of that id starts afresh and keeps its child.
    {
      auto starting = table.begin("turn-a");
      EXPECT_FALSE(table.is_stopped("turn-a"));
      auto next = stubborn_child();
      ASSERT_TRUE(next);
      EXPECT_TRUE(table.add("turn-a", std::move(next)));
    }
    ASSERT_TRUE(table.stop("turn-a"));
    EXPECT_TRUE(table.take_stopped("turn-a"));
    // A turn whose start is over without a child leaves no window open.
    { auto starting = table.begin("turn-b"); }
    ASSERT_TRUE(table.stop("turn-b"));
    EXPECT_FALSE(table.take_stopped("turn-b"));
    EXPECT_EQ(table.size(), 0u);
  }
}

// A turn that ends its child and starts another (a resume after an answer)
// holds nothing in between: a Stop from just before that gap until the next
// child is held refuses that child, and the mark stays for the turn's end.
TEST(ChildTable, AStopBetweenATurnsTwoChildrenRefusesTheNext) {
  enum class StopAt { None, BeforeTheGap, WhileTheFirstIsHeld, InTheGap };
  struct Case {
    const char* name;
    StopAt at;
  };
  for (const Case c : {Case{"no stop", StopAt::None}, Case{"before the gap", StopAt::BeforeTheGap},
                       Case{"while the first is held", StopAt::WhileTheFirstIsHeld},
                       Case{"in the gap", StopAt::InTheGap}}) {
    SCOPED_TRACE(c.name);
    ChildTable table("agent ws-4");
    {
      auto starting = table.begin("turn-a");
      ASSERT_TRUE(table.add("turn-a", stubborn_child()));
    }
    if (c.at == StopAt::BeforeTheGap) { ASSERT_TRUE(table.stop("turn-a")); }
    {
      auto next = table.begin_next("turn-a");
      if (c.at == StopAt::WhileTheFirstIsHeld) { ASSERT_TRUE(table.stop("turn-a")); }
      if (auto first = table.take("turn-a")) { ASSERT_TRUE(ChildTable::end(*first, "first")); }
      if (c.at == StopAt::InTheGap) { ASSERT_TRUE(table.stop("turn-a")); }
      auto second = stubborn_child();
      ASSERT_TRUE(second);
      pid_t pid = second->pid();
      EXPECT_EQ(table.add("turn-a", std::move(second)), c.at == StopAt::None);
      EXPECT_EQ(pid_alive(pid), c.at == StopAt::None);
    }
    EXPECT_EQ(table.take_stopped("turn-a"), c.at != StopAt::None);
    ASSERT_TRUE(table.close());
  }
}

TEST(ChildTable, WhatTheTurnTakesBackIsItsOwnAndADroppedTableEndsTheRest) {
  pid_t kept = 0, left = 0;
  std::unique_ptr<Child> own;
  {
    ChildTable table("agent ws-2");
    auto x = stubborn_child();
    auto y = stubborn_child();
    ASSERT_TRUE(x && y);
    kept = x->pid();
    left = y->pid();
    ASSERT_TRUE(table.add("mine", std::move(x)));
    ASSERT_TRUE(table.add("other", std::move(y)));
    own = table.take("mine");
    ASSERT_TRUE(own);
    EXPECT_EQ(table.take("mine"), nullptr);
    EXPECT_EQ(table.pids(), std::vector<pid_t>{left});
  }
  EXPECT_FALSE(pid_alive(left)) << "the table's end ends what it held";
  EXPECT_TRUE(pid_alive(kept)) << "what was taken is its taker's";
  // The program's exit ends every live child the same way, held or taken.
  EXPECT_GE(end_live_children(100ms), 1u);
  auto status = own->wait(core::Deadline::after(10s));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

}  // namespace
}  // namespace tolvex::process
