// The Claude forwarder's stall warning: a stream delta whose conversion and
// emission start too long after its arrival is logged, with the turn's counts.

#include "engine/claude_forwarder.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/log.h"

namespace tolvex::engine {
namespace {

namespace ev = events;
using namespace std::chrono_literals;

// A clock that moves on by `step` at every steady reading: the time between
// the forwarder's reading on arrival and its reading before emission is one step.
class SteppingClock final : public core::Clock {
 public:
  explicit SteppingClock(core::Duration step) : step_(step) {}
  core::SteadyClock::time_point steady_now() const override {
    std::lock_guard lock(mutex_);
    now_ += step_;
    return now_;
  }
  std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }

 private:
  mutable std::mutex mutex_;
  mutable core::SteadyClock::time_point now_ = core::SteadyClock::now();
  core::Duration step_;
};

struct QuietOps final : ClaudeForwarderRuntimeOps {
  void queue_runtime_sync(std::string_view) override {}
  void release_terminal() override {}
  void touch_turn_activity() override {}
  void touch_stream_activity() override {}
};

std::size_t stall_lines(const log::CaptureLog& log) {
  std::size_t n = 0;
  for (const auto& line : log.lines())
    if (line.find("backend-forwarder-stall") != std::string::npos) ++n;
  return n;
}

TEST(ClaudeForwarderStall, OnlyStreamDeltasAtOrPastTheLimitWarn) {
  struct Case {
    core::Duration step;
    EngineEvent event;
    bool warns;
  };
  const Case cases[] = {
      {499ms, ev::TextDelta{"ws", "a"}, false},
      {500ms, ev::TextDelta{"ws", "a"}, true},
      {2s, ev::ReasoningDelta{"ws", "r"}, true},
      // Not a stream delta: however slow, no warning.
      {2s, ev::TurnStarted{"ws", "t1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.count());
    log::CaptureLog log;
    SteppingClock clock(c.step);
    QuietOps ops;
    ClaudeForwarderState state("t1", "th", "item", "reason");
    handle_claude_forwarder_event(c.event, std::nullopt, state, ops, [](event_sink::AppServerEvent) {}, clock);
    EXPECT_EQ(stall_lines(log), c.warns ? 1u : 0u);
  }
}

TEST(ClaudeForwarderStall, TheWarningNamesTheTurnAndItsCounts) {
  log::CaptureLog log;
  SteppingClock clock(700ms);
  QuietOps ops;
  ClaudeForwarderState state("t1", "claude:abc", "item", "reason");
  std::size_t emitted = 0;
  auto emit = [&](event_sink::AppServerEvent) { ++emitted; };
  handle_claude_forwarder_event(ev::TurnStarted{"ws", "t1"}, std::nullopt, state, ops, emit, clock);
  handle_claude_forwarder_event(ev::TextDelta{"ws", "a"}, std::nullopt, state, ops, emit, clock);
  handle_claude_forwarder_event(ev::TextDelta{"ws", "b"}, std::nullopt, state, ops, emit, clock);
  // The slow deltas are still delivered.
  EXPECT_EQ(emitted, 3u);
  ASSERT_EQ(stall_lines(log), 2u);
  EXPECT_TRUE(log.contains(
      "backend-forwarder-stall workspace_id=ws thread_id=claude:abc forwarding_ms=700 event_count=3 delta_count=2"))
      << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace tolvex::engine
