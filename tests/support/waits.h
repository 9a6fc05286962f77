#pragma once
// How long a test waits for what has no time-out of its own to end it.
//
// A test waits for what it asserts; how long that may take is the product's
// business (its named time-outs), not a guess at the machine's speed. Where a
// wait needs a bound anyway (a command that never answers, a child that hangs),
// it is this one: long enough that only a hang reaches it, short enough that
// the hang fails the test with a message before ctest ends the whole suite.
//
//   auto line = reader.next_line(testing::hang_deadline());

#include <chrono>
#include <thread>

#include "core/deadline.h"

namespace tolvex::testing {

// The limit ctest gives one suite's process (scripts/test.sh).
inline constexpr std::chrono::seconds kSuiteTimeLimit{600};

inline constexpr std::chrono::seconds kHangLimit = kSuiteTimeLimit / 2;
inline constexpr core::NamedTimeout kHangBound{"testbed.hang_bound", kHangLimit};

inline core::Deadline hang_deadline() { return core::Deadline::after(kHangBound.get()); }

// What a wait does between two looks at what it waits for. Window tests whose
// program runs on the test's own thread turn that thread's main loop here
// (desktop/shell_fixture.h): a wait that looks only at a file or at what a
// model was asked would otherwise hold the program still, its page's next
// command unheard, while it waits for what that command does.
inline void (*between_looks)() = nullptr;

// Waits until pred() holds, polling; false once the deadline has passed.
template <class Pred>
bool eventually(Pred pred, core::Deadline deadline = hang_deadline()) {
  while (!pred()) {
    if (deadline.expired()) return false;
    if (between_looks) between_looks();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tolvex::testing
