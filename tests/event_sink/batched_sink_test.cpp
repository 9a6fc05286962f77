/*
 * Checks how events travel from producers to the front end through the direct sink, which emits
 * each one at once, and the batched sink, which queues them per workspace. A queue is emptied by a
 * periodic tick, by the end of a turn or runtime, by reaching its size limit, or when the last
 * sink sharing it goes away. Most tests drive the ticks from a manual clock on the test thread and
 * read the result from a recording emitter. The race tests use real threads to show that batches
 * of one workspace keep their order and that no event is lost or repeated.
 */
#include "event_sink/batched_sink.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/env.h"
#include "core/sync.h"
#include "event_sink/recording_emitter.h"

namespace tolvex::event_sink {
namespace {

using nlohmann::json;

// The number n travels in params and serves as the event's identity in the order checks below.
AppServerEvent ev(const std::string& ws, const std::string& method, int n = 0) {
  return {ws, json{{"method", method}, {"params", {{"n", n}}}}};
}

// The "n" params of one batch payload, prefixed with the workspace.
std::vector<std::string> batch_ids(const EmittedEvent& e) {
  // An event of workspace A with method item/delta and n = 1 becomes "A:item/delta1", so a whole
  // batch can be compared as a list of strings.
  std::vector<std::string> out;
  for (const auto& item : e.payload())
    out.push_back(item["workspace_id"].get<std::string>() + ":" + item["message"]["method"].get<std::string>() +
                  std::to_string(item["message"]["params"]["n"].get<int>()));
  return out;
}

// A scheduler on a manual clock: ticks run on the test thread when time moves.
struct ManualTicks {
  // The scheduler is built on this clock, so the clock has to be declared before it.
  core::ManualClock clock;
  core::Scheduler scheduler{clock};
  // Moving the clock alone runs nothing; due tasks run only in run_due, on the calling thread, so
  // their effects are complete when this returns.
  void advance(core::Duration d) {
    clock.advance(d);
    scheduler.run_due();
  }
  std::size_t registrations() const { return scheduler.task_count(); }
};

// Each test gets its own emitter and timer, declared outside the sink, so both outlive the sinks
// that the test creates on its stack.
struct BatchedSinkTest : ::testing::Test {
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  ManualTicks timer;
};

TEST_F(BatchedSinkTest, TickEmitsOneBatchPerWorkspaceInFirstArrivalOrder) {
  BatchedWebviewEventSink sink(emitter, timer.scheduler);
  timer.advance(core::Duration(0));  // the first tick comes at once and finds nothing
  EXPECT_EQ(emitter->count(), 0u);

  sink.emit_app_server_event(ev("A", "item/delta", 1));
  sink.emit_app_server_event(ev("B", "item/delta", 1));
  sink.emit_app_server_event(ev("A", "item/delta", 2));
  // The default period is 40: at 39 the events are still queued, and one more step makes the tick
  // due.
  timer.advance(core::Duration(39));
  EXPECT_EQ(emitter->count(), 0u);
  timer.advance(core::Duration(1));

  auto events = emitter->take();
  // Three events give two batches. A comes first because it was queued first, and its second event
  // joins its batch although B's arrived in between.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "app-server-event-batch");
  EXPECT_EQ(batch_ids(events[0]), (std::vector<std::string>{"A:item/delta1", "A:item/delta2"}));
  EXPECT_EQ(batch_ids(events[1]), (std::vector<std::string>{"B:item/delta1"}));
  // Keys of each element in the documented order, as the page receives them.
  EXPECT_TRUE(events[0].payload_json.starts_with(R"([{"workspace_id":"A","message":{)")) << events[0].payload_json;

  timer.advance(core::Duration(40));  // nothing pending: nothing emitted
  EXPECT_EQ(emitter->count(), 0u);
}

TEST_F(BatchedSinkTest, TurnEndDrainsItsWorkspaceAtOnceAndLeavesOthersQueued) {
  BatchedWebviewEventSink sink(emitter, timer.scheduler);
  sink.emit_app_server_event(ev("A", "item/delta", 1));
  sink.emit_app_server_event(ev("B", "item/delta", 1));
  sink.emit_app_server_event(ev("A", "item/delta", 2));
  sink.emit_app_server_event(ev("A", "turn/completed", 3));

  // The clock has not moved, so this batch was emitted within the turn/completed call itself. It
  // carries the earlier deltas along, which keeps them ahead of the turn's end.
  auto events = emitter->take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(batch_ids(events[0]),
            (std::vector<std::string>{"A:item/delta1", "A:item/delta2", "A:turn/completed3"}));
  // Only B's single event remains, and it waits for the ordinary tick.
  EXPECT_EQ(sink.pending(), 1u);

  timer.advance(core::Duration(40));
  events = emitter->take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(batch_ids(events[0]), (std::vector<std::string>{"B:item/delta1"}));
}

// A stream faster than the ticks: whoever fills a workspace's queue emits it
// at once, so the queue stays bounded, and nothing is lost or reordered.
TEST_F(BatchedSinkTest, AFullQueueIsEmittedByItsProducerInOrder) {
  BatchedWebviewEventSink sink(emitter, timer.scheduler);
  const int limit = static_cast<int>(kMaxQueuedEventsPerWorkspace);
  sink.emit_app_server_event(ev("B", "item/delta", 0));
  for (int i = 0; i < 2 * limit + 5; ++i) {
    sink.emit_app_server_event(ev("A", "item/delta", i));
    // The count covers both workspaces. Just before A's queue is emitted it holds one less than
    // the limit, and B's waiting event brings the total to exactly the limit.
    ASSERT_LE(sink.pending(), kMaxQueuedEventsPerWorkspace);
  }
  auto events = emitter->take();
  ASSERT_EQ(events.size(), 2u);
  // A's 2 * limit + 5 events fill its queue twice, giving the two batches above; five of A's are
  // left, plus the one of B.
  EXPECT_EQ(sink.pending(), 6u);
  timer.advance(core::Duration(40));
  auto rest = emitter->take();
  // B has been waiting since before A's first event, so its batch precedes A's remaining five.
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(batch_ids(rest[0]), (std::vector<std::string>{"B:item/delta0"}));
  events.push_back(rest[1]);
  int expected = 0;
  // Walks the two full batches and then the remainder with one running counter; a lost, repeated
  // or swapped event breaks the sequence.
  for (const auto& e : events)
    for (const auto& item : e.payload()) EXPECT_EQ(item["message"]["params"]["n"].get<int>(), expected++);
  EXPECT_EQ(expected, 2 * limit + 5);
  EXPECT_EQ(batch_ids(events[0]).size(), kMaxQueuedEventsPerWorkspace);
}

TEST_F(BatchedSinkTest, OnlyATopLevelStringMethodEndsATurn) {
  struct Case {
    json message;
    bool ends;
  };
  // The last cases hold the right text in the wrong place: nested in params, as a number, inside
  // an array, or as a bare string. They must be answered with false, not with an exception from
  // looking up a key in a non-object.
  const Case cases[] = {
      {{{"method", "turn/completed"}}, true},
      {{{"method", "turn/error"}}, true},
      {{{"method", "runtime/ended"}}, true},
      {{{"method", "turn/started"}}, false},
      {{{"params", {{"method", "turn/completed"}}}}, false},
      {{{"method", 5}}, false},
      {json::array({"turn/completed"}), false},
      {"turn/completed", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ends_turn_or_runtime(c.message), c.ends) << c.message.dump();
}

TEST_F(BatchedSinkTest, CopiesShareQueuesAndSeparateSinksDoNot) {
  BatchedWebviewEventSink one(emitter, timer.scheduler);
  BatchedWebviewEventSink copy = one;
  BatchedWebviewEventSink other(emitter, timer.scheduler);
  // The flush task belongs to the shared state, not to the handle: the first sink and its copy
  // have one between them, and the separate sink has its own.
  EXPECT_EQ(timer.registrations(), 2u);
  one.emit_app_server_event(ev("A", "x", 1));
  copy.emit_app_server_event(ev("A", "x", 2));
  other.emit_app_server_event(ev("A", "x", 3));
  EXPECT_EQ(one.pending(), 2u);
  EXPECT_EQ(other.pending(), 1u);
  timer.advance(core::Duration(40));
  auto events = emitter->take();
  // Both states hold events for A, yet they are emitted apart. The sum of the sizes is checked
  // because the test does not fix which of the two ticks first.
  ASSERT_EQ(events.size(), 2u);  // one batch per sink state
  EXPECT_EQ(batch_ids(events[0]).size() + batch_ids(events[1]).size(), 3u);
}

TEST_F(BatchedSinkTest, FlushTaskEndsWithTheLastSinkAndDeliversWhatWasQueued) {
  {
    BatchedWebviewEventSink sink(emitter, timer.scheduler);
    auto copy = std::make_unique<BatchedWebviewEventSink>(sink);
    sink.emit_app_server_event(ev("A", "x", 1));
    EXPECT_EQ(timer.registrations(), 1u);
    copy.reset();
    EXPECT_EQ(timer.registrations(), 1u);  // one sink still shares the state
  }
  // The clock was never advanced, so it is the destruction of the last sink that both removes the
  // task and emits the queued event.
  EXPECT_EQ(timer.registrations(), 0u);
  auto events = emitter->take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(batch_ids(events[0]), (std::vector<std::string>{"A:x1"}));
}

TEST_F(BatchedSinkTest, EmitFailuresLoseTheBatchWithoutRetry) {
  BatchedWebviewEventSink sink(emitter, timer.scheduler);
  sink.emit_app_server_event(ev("A", "x", 1));
  emitter->fail_with("webview gone");
  // The batch leaves the queue before it is emitted, so a failed emission has nothing to go back
  // to. The second tick, with the emitter working again, therefore finds an empty queue.
  timer.advance(core::Duration(40));
  emitter->fail_with(std::nullopt);
  timer.advance(core::Duration(40));
  EXPECT_EQ(emitter->count(), 0u);
  EXPECT_EQ(sink.pending(), 0u);
}

// The rule kept is that workspace_order names exactly the workspaces that have a batch. Draining
// one takes it out of both containers, even from the middle, and leaves the others in their order;
// draining a workspace with nothing queued yields no batch.
TEST(BatchedEventStateTest, DrainsKeepTheInvariant) {
  BatchedEventState state;
  EXPECT_FALSE(state.drain_workspace_batch("A"));
  state.push(ev("A", "x", 1));
  state.push(ev("B", "x", 1));
  state.push(ev("C", "x", 1));
  auto b = state.drain_workspace_batch("B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 1u);
  EXPECT_EQ(state.workspace_order, (std::deque<std::string>{"A", "C"}));
  auto all = state.drain_all_workspace_batches();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0][0].workspace_id, "A");
  EXPECT_EQ(all[1][0].workspace_id, "C");
  EXPECT_TRUE(state.workspace_order.empty());
  EXPECT_TRUE(state.workspace_batches.empty());
}

TEST(TerminalOutputTest, RuntimeConsoleOutputIsAlsoARunLogLineInBothSinks) {
  ManualTicks timer;
  auto emitter = std::make_shared<RecordingEmitter>();
  WebviewEventSink direct(emitter);
  BatchedWebviewEventSink batched(emitter, timer.scheduler);
  // Both sinks are called through the base class and must behave alike. The batched one emits
  // terminal output at once too, as no tick runs here.
  for (EventSink* sink : {static_cast<EventSink*>(&direct), static_cast<EventSink*>(&batched)}) {
    sink->emit_terminal_output({"ws", "runtime-console", "line\n", 7, std::nullopt});
    sink->emit_terminal_output({"ws", "term-1", "$ ", std::nullopt, "s1"});
    auto events = emitter->take();
    // Two calls give three events, because the runtime-console terminal is emitted under a second
    // name with an identical payload while term-1 is not. An unset seq or sessionId is left out of
    // the JSON, not written as null.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "terminal-output");
    EXPECT_EQ(events[1].name, "runtime-log:line-appended");
    EXPECT_EQ(events[0].payload_json, events[1].payload_json);
    EXPECT_EQ(events[0].payload_json,
              R"({"workspaceId":"ws","terminalId":"runtime-console","data":"line\n","seq":7})");
    EXPECT_EQ(events[2].name, "terminal-output");
    EXPECT_EQ(events[2].payload_json, R"({"workspaceId":"ws","terminalId":"term-1","data":"$ ","sessionId":"s1"})");
  }
}

TEST(DirectSinkTest, EmitsEachEventAtOnce) {
  auto emitter = std::make_shared<RecordingEmitter>();
  WebviewEventSink sink(emitter);
  sink.emit_app_server_event({"ws", json{{"method", "item/delta"}}});
  auto events = emitter->take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "app-server-event");
  // A single event is sent as a plain object, whereas the batched sink sends an array even for one
  // event.
  EXPECT_EQ(events[0].payload_json, R"({"workspace_id":"ws","message":{"method":"item/delta"}})");
}

TEST(BuildEventSinkTest, VariableSelectsTheSink) {
  struct Case {
    std::optional<std::string> value;
    bool batched;
  };
  // Batching is on unless the value, stripped of surrounding whitespace and compared without
  // regard to case, is one of off, false, 0 or no. An empty value, "0 0" and a byte that is not
  // valid UTF-8 therefore leave it on.
  const Case cases[] = {
      {std::nullopt, true}, {" Off ", false}, {"FALSE", false}, {"0", false},   {"no", false},
      {"\tno\n", false},    {"1", true},      {"yes", true},    {"", true},     {"0 0", true},
      {"\xff", true},
  };
  ManualTicks timer;
  auto emitter = std::make_shared<RecordingEmitter>();
  for (const auto& c : cases) {
    env::ScopedOverrides saved;
    if (c.value)
      env::set_override("TOLVEX_APP_SERVER_EVENT_BATCH", *c.value);
    else
      env::remove_override("TOLVEX_APP_SERVER_EVENT_BATCH");
    EXPECT_EQ(build_event_sink(emitter, timer.scheduler).is_batched(), c.batched) << (c.value ? *c.value : "<unset>");
  }
}

// A flush and a turn end racing for one workspace: its batches still reach the
// front end in drain order, and every event is delivered exactly once.
TEST(BatchedSinkRaceTest, BatchesOfOneWorkspaceArriveInOrder) {
  auto emitter = std::make_shared<RecordingEmitter>();
  ManualTicks timer;
  BatchedWebviewEventSink sink(emitter, timer.scheduler);
  constexpr int kEvents = 3000;
  std::thread producer([&] {
    // Each tenth event ends a turn, so the producer keeps draining the workspace itself while the
    // other thread flushes the same queue.
    for (int i = 0; i < kEvents; ++i)
      sink.emit_app_server_event(ev("A", i % 10 == 9 ? "turn/completed" : "item/delta", i));
  });
  std::thread flusher([&] {
    for (int i = 0; i < 2000; ++i) sink.flush();
  });
  producer.join();
  flusher.join();
  // With both threads joined, this delivers what may still be queued, so the count below is exact.
  sink.flush();
  int expected = 0;
  for (const auto& e : emitter->events())
    for (const auto& item : e.payload()) EXPECT_EQ(item["message"]["params"]["n"].get<int>(), expected++);
  EXPECT_EQ(expected, kEvents);
}

// An emitter that lets a test wait for emissions.
struct WaitableEmitter final : FrontendEmitter {
  // Records before signalling, so that a woken waiter finds the new emission already counted.
  Status emit(std::string_view name, std::string_view payload) override {
    auto status = recorded.emit(name, payload);
    arrived.notify_one();
    return status;
  }
  bool wait_for_count(std::size_t n) {
    // The count decides, not the signal, since one wake-up can stand for several emissions or for
    // one already seen. Each wait gets a fresh ten-second deadline.
    while (recorded.count() < n)
      if (!arrived.wait(core::Deadline::after(std::chrono::seconds(10)))) return false;
    return true;
  }
  RecordingEmitter recorded;
  core::WakeSignal arrived;
};

TEST(BatchedSinkOnRealScheduler, TicksOnTheSchedulerThreadAndStopsWithTheLastSink) {
  auto emitter = std::make_shared<WaitableEmitter>();
  core::Scheduler scheduler;
  {
    BatchedWebviewEventSink sink(emitter, scheduler, core::Duration(1));
    EXPECT_EQ(scheduler.task_count(), 1u);
    sink.emit_app_server_event(ev("A", "x", 1));
    // Waiting for the first emission before sending the second event forces two separate batches;
    // sent back to back, both could leave in one tick.
    ASSERT_TRUE(emitter->wait_for_count(1));
    sink.emit_app_server_event(ev("A", "x", 2));
    ASSERT_TRUE(emitter->wait_for_count(2));
  }
  // A tick that was running when the sink went holds the sink's state until it
  // ends, and the task goes with that state.
  auto gone = core::Deadline::after(std::chrono::seconds(10));
  while (scheduler.task_count() != 0 && !gone.expired()) std::this_thread::yield();
  EXPECT_EQ(scheduler.task_count(), 0u);
  auto events = emitter->recorded.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(batch_ids(events[1]), (std::vector<std::string>{"A:x2"}));
}

// The interleaving that breaks ordering without the ordering lock, forced: a
// tick has drained the workspace and is inside the emitter when a turn end of
// the same workspace arrives. The turn's batch must still come second.
TEST(BatchedSinkRaceTest, TurnEndWaitsForTheBatchDrainedBeforeIt) {
  // Holds the first emission until the test opens the gate and records it only then. Later calls
  // are recorded immediately, so a turn end that failed to wait would appear ahead of the gated
  // batch.
  struct GateEmitter final : FrontendEmitter {
    Status emit(std::string_view name, std::string_view payload) override {
      if (calls.fetch_add(1) != 0) {
        auto status = recorded.emit(name, payload);
        turn_end_settled.notify();  // it overtook the gated batch
        return status;
      }
      first_entered.notify();
      gate.wait();
      return recorded.emit(name, payload);
    }
    std::atomic<int> calls{0};
    core::Latch first_entered, turn_end_settled, gate;
    RecordingEmitter recorded;
  };
  auto emitter = std::make_shared<GateEmitter>();
  ManualTicks timer;
  BatchedWebviewEventSink sink(emitter, timer.scheduler);
  // The hook signals that a thread is about to wait for its turn to emit, so the test needs no
  // sleep to know the turn end has got that far. It refers to the local emitter, which is declared
  // before the sink and so outlives it.
  sink.set_ordering_wait_hook([&] { emitter->turn_end_settled.notify(); });
  for (int i = 0; i < 3; ++i) sink.emit_app_server_event(ev("A", "item/delta", i));

  std::thread tick([&] { sink.flush(); });
  // Once the tick is inside the emitter, the three deltas have been drained, and the turn end can
  // only form a second batch.
  bool tick_gated = emitter->first_entered.wait(core::Deadline::after(std::chrono::seconds(10)));
  std::thread turn([&] { sink.emit_app_server_event(ev("A", "turn/completed", 3)); });
  // The turn end either waits for the tick's emission or has overtaken it.
  bool settled = emitter->turn_end_settled.wait(core::Deadline::after(std::chrono::seconds(10)));
  // The gate is opened and both threads are joined before the assertion: a failing ASSERT returns
  // from the test, and destroying a thread that is still joinable would terminate the program.
  emitter->gate.notify();
  tick.join();
  turn.join();
  ASSERT_TRUE(tick_gated && settled);

  auto events = emitter->recorded.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(batch_ids(events[0]), (std::vector<std::string>{"A:item/delta0", "A:item/delta1", "A:item/delta2"}));
  EXPECT_EQ(batch_ids(events[1]), (std::vector<std::string>{"A:turn/completed3"}));
}

}  // namespace
}  // namespace tolvex::event_sink

namespace tolvex::event_sink {
namespace {

// Fails by exception, where RecordingEmitter's fail_with stands for an error returned as a status.
struct ThrowingEmitter final : FrontendEmitter {
  Status emit(std::string_view, std::string_view) override { throw std::runtime_error("webview destroyed"); }
};

TEST(EmitterFaultTest, AFaultingEmitterNeverReachesTheProducer) {
  auto emitter = std::make_shared<ThrowingEmitter>();
  ManualTicks timer;
  BatchedWebviewEventSink batched(emitter, timer.scheduler);
  WebviewEventSink direct(emitter);
  // The calls cover the different routes to the emitter: a turn end emits on the caller's thread,
  // the next event is only queued and fails later in the tick, and the direct sink emits within
  // each call.
  EXPECT_NO_THROW(batched.emit_app_server_event({"A", {{"method", "turn/completed"}}}));
  EXPECT_NO_THROW(batched.emit_app_server_event({"A", {{"method", "x"}}}));
  EXPECT_NO_THROW(timer.advance(core::Duration(40)));
  EXPECT_NO_THROW(direct.emit_app_server_event({"A", {{"method", "x"}}}));
  EXPECT_NO_THROW(direct.emit_terminal_output({"A", "t", "x", std::nullopt, std::nullopt}));
  // The batches whose emission threw are dropped like those that failed with a status, so they do
  // not pile up in the queue.
  EXPECT_EQ(batched.pending(), 0u);
}

}  // namespace
}  // namespace tolvex::event_sink
