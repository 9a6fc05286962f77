/*
 * Feeds engine events to the Claude, Gemini and OpenCode forwarders and checks the app-server
 * messages and runtime calls that come out. Some tests hand events straight to
 * handle_claude_forwarder_event with a ClaudeForwarderState, which carries ids and counts from one
 * event to the next. The others run a whole loop on a second thread: the test sends turn-tagged
 * events into a broadcast channel, the loop emits into a locked list, and the test waits for a
 * visible effect before it moves the clock or checks the result. That wait matters, because a
 * clock moved before the loop has handled an event would not count towards the time that event
 * starts.
 */
#include "engine/claude_forwarder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/sync.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::engine {
namespace {

namespace ev = events;
using namespace std::chrono_literals;
using testing::json_of;

// Writes the four hooks as strings into one list, so a test can compare their order across hooks
// as well as their number. The list is locked because a forwarder thread appends while the test
// thread reads.
struct RecordingOps final : ClaudeForwarderRuntimeOps {
  core::Synchronized<std::vector<std::string>> calls;
  void queue_runtime_sync(std::string_view reason) override {
    calls.with([&](auto& c) { c.push_back("sync:" + std::string(reason)); });
  }
  void release_terminal() override { calls.with([](auto& c) { c.push_back("release"); }); }
  void touch_turn_activity() override { calls.with([](auto& c) { c.push_back("turn"); }); }
  void touch_stream_activity() override { calls.with([](auto& c) { c.push_back("stream"); }); }
  // Counts exact matches in a copy of the list, so a forwarder may go on appending meanwhile. Sync
  // calls carry their reason and need the full text, such as "sync:turn-start".
  std::size_t count(const std::string& call) {
    auto c = calls.get();
    return static_cast<std::size_t>(std::count(c.begin(), c.end(), call));
  }
};

struct Emitted {
  core::Synchronized<std::vector<event_sink::AppServerEvent>> events;
  // The callback holds a pointer to this object, so the Emitted must outlive every forwarder that
  // was given it.
  AppServerEmit emit() {
    return [this](event_sink::AppServerEvent e) { events.with([&](auto& v) { v.push_back(std::move(e)); }); };
  }
  // A message without a method shows up as an empty string instead of throwing, so the positions
  // still match those in events.
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const auto& e : events.get()) out.push_back(e.message.value("method", ""));
    return out;
  }
};

EngineEvent delta(std::string text) { return ev::TextDelta{"ws", std::move(text)}; }
// Without an argument the event has no result at all, which is different from a result holding
// JSON null.
EngineEvent completed(std::optional<std::string> result = std::nullopt) {
  return ev::TurnCompleted{"ws", result ? std::optional(json_of(*result)) : std::nullopt};
}

// A forwarder loop on a thread of its own, over a broadcast the test feeds.
struct RunningForwarder {
  core::Broadcast<TurnEvent> channel{1024};
  Emitted emitted;
  RecordingOps ops;
  core::ManualClock clock;
  std::atomic<bool> done{false};
  std::thread thread;

  // Every id is derived from the turn, so a test can predict them: turn "g" gives item "item-g"
  // and thread "thread-g". The clock is passed as a pointer to this object's own, which is how
  // f.clock.advance reaches the running loop.
  ForwarderSetup setup(std::string turn) {
    return ForwarderSetup{.turn_id = turn,
                          .thread_id = "thread-" + turn,
                          .item_id = "item-" + turn,
                          .reasoning_item_id = "reasoning-" + turn,
                          .emit = emitted.emit(),
                          .clock = &clock};
  }
  template <class Run>
  void start(Run run) {
    // Subscribing happens on the calling thread, before the loop's thread exists, so an event sent
    // right after start() is not missed however late that thread gets to run.
    auto receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(channel.subscribe());
    thread = std::thread([this, receiver, run]() mutable {
      run(std::move(*receiver));
      // Set only after the loop has returned, so done tells a finished loop from one that is still
      // waiting for events or time.
      done.store(true);
    });
  }
  // The turn id is free to choose, so a test can also send events of a turn that the forwarder
  // does not own.
  void send(const std::string& turn, EngineEvent event) { channel.send(TurnEvent{turn, std::move(event), {}}); }
  bool ends() { return testing::eventually([&] { return done.load(); }); }
  // A failed ASSERT leaves the test with the loop still waiting, so the channel is closed before
  // the join. The join has to happen here: the thread uses the members, and destroying a joinable
  // std::thread ends the program.
  ~RunningForwarder() {
    if (!done.load()) channel.close();
    if (thread.joinable()) thread.join();
  }
};

TEST(ClaudeForwarder, StreamedTextClosesWithSyntheticMessageBeforeCompletion) {
  core::ManualClock clock;
  RecordingOps ops;
  Emitted emitted;
  ClaudeForwarderState state("t1", "th", "item", "reason");
  handle_claude_forwarder_event(ev::SessionStarted{"ws", "abc", "t1", EngineType::Claude}, std::nullopt, state, ops,
                                emitted.emit(), clock);
  handle_claude_forwarder_event(delta("Hel"), std::nullopt, state, ops, emitted.emit(), clock);
  handle_claude_forwarder_event(delta("lo"), std::nullopt, state, ops, emitted.emit(), clock);
  // The result's own text "other" must lose to what was streamed: "Hel" and "lo" close as "Hello".
  // The true return marks the event that ends the turn.
  EXPECT_TRUE(handle_claude_forwarder_event(completed(R"({"result":"other"})"), std::nullopt, state, ops,
                                            emitted.emit(), clock));
  auto events = emitted.events.get();
  // Guards the index arithmetic below, which counts from the end: the synthetic message is second
  // to last, right before the completion.
  ASSERT_GE(events.size(), 4u);
  const auto& synthetic = events[events.size() - 2];
  EXPECT_EQ(synthetic.message["method"], "item/completed");
  EXPECT_EQ(synthetic.message["params"]["threadId"], "claude:abc");
  EXPECT_EQ(testing::json_text(synthetic.message["params"]["item"]),
            R"({"id":"item","status":"completed","text":"Hello","type":"agentMessage"})");
  EXPECT_EQ(events.back().message["method"], "turn/completed");
  EXPECT_EQ(events.back().message["params"]["threadId"], "claude:abc");
  // The session-started notification itself still carries the old thread id.
  EXPECT_EQ(events.front().message["params"].value("threadId", ""), "th");
  EXPECT_EQ(ops.count("release"), 1u);
}

TEST(ClaudeForwarder, TheReplyAfterAnApprovalIsAMessageOfItsOwn) {
  core::ManualClock clock;
  RecordingOps ops;
  Emitted emitted;
  ClaudeForwarderState state("t1", "th", "item", "reason");
  auto handle = [&](EngineEvent e) { return handle_claude_forwarder_event(e, std::nullopt, state, ops, emitted.emit(), clock); };
  handle(delta("Done after approval."));
  handle(ev::ApprovalRequest{"ws", "Write", std::nullopt, json_of(R"("r1")"), std::nullopt});
  // The true marks the first delta after the approval. The next delta carries no mark and must
  // still land in the same new item.
  handle(ev::TextDelta{"ws", "Done ", true});
  handle(delta("after approval."));
  // The final text equals both messages, so a forwarder that joined them or closed only one would
  // be caught by the per-item comparison below.
  EXPECT_TRUE(handle(completed(R"({"result":"Done after approval.","syntheticApprovalResolved":true})")));

  // Each message's deltas under one item, and each item completed with its own text.
  std::map<std::string, std::string> streamed, closed;
  // The map sorts by id, so the order in which items first appear is kept separately.
  std::vector<std::string> order;
  for (const auto& e : emitted.events.get()) {
    const auto& params = e.message["params"];
    if (e.message["method"] == "item/agentMessage/delta") {
      std::string id = params["itemId"];
      if (!streamed.contains(id)) order.push_back(id);
      streamed[id] += params["delta"].get<std::string>();
    } else if (e.message["method"] == "item/completed" && params["item"]["type"] == "agentMessage") {
      closed[params["item"]["id"]] = params["item"]["text"];
    }
  }
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "item");
  EXPECT_TRUE(order[1].starts_with("claude-item-")) << order[1];
  for (const auto& id : order) {
    EXPECT_EQ(streamed[id], "Done after approval.") << id;
    EXPECT_EQ(closed[id], "Done after approval.") << id;
  }
  // A reply with nothing streamed before it keeps the turn's item.
  ClaudeForwarderState fresh("t2", "th", "item2", "reason");
  handle_claude_forwarder_event(ev::TextDelta{"ws", "Hi", true}, std::nullopt, fresh, ops, emitted.emit(), clock);
  EXPECT_EQ(fresh.item_id, "item2");
}

TEST(ClaudeForwarder, RuntimeSyncSpacingAndBurstCounts) {
  core::ManualClock clock;
  RecordingOps ops;
  Emitted emitted;
  ClaudeForwarderState state("t1", "th", "item", "reason");
  // Moves the clock first, so the step is the time between the previous event and this one.
  auto at = [&](std::chrono::milliseconds step, EngineEvent event) {
    clock.advance(step);
    handle_claude_forwarder_event(event, std::nullopt, state, ops, emitted.emit(), clock);
  };
  // The events fall at 0, 500, 1900 and 2100 ms. Each delta touches the stream, but only the one
  // at 2100 ms also queues a heartbeat sync; those at 500 and 1900 ms come too soon.
  at(0ms, ev::TurnStarted{"ws", "t1"});
  at(500ms, delta("a"));
  at(1400ms, delta("b"));
  at(200ms, delta("c"));
  EXPECT_EQ(ops.calls.get(), (std::vector<std::string>{"turn", "sync:turn-start", "stream", "stream", "stream",
                                                       "sync:stream-heartbeat"}));

  // Emission gaps of 200, 1500 and 300 ms between four deltas.
  ClaudeForwarderState gaps("t2", "th", "item", "reason");
  // The first delta has none before it, so four deltas make three gaps and the largest is 1500 ms.
  // The time the clock already shows from the first half does not count, because gaps belong to
  // the state.
  for (auto step : {0ms, 200ms, 1500ms, 300ms}) {
    clock.advance(step);
    handle_claude_forwarder_event(delta("x"), std::nullopt, gaps, ops, emitted.emit(), clock);
  }
  EXPECT_EQ(gaps.max_forwarding_gap_ms, 1500u);
  EXPECT_EQ(gaps.burst_delta_count, 2u);
  EXPECT_EQ(gaps.delta_count, 4u);
  EXPECT_EQ(gaps.event_count, 4u);
}

TEST(ClaudeForwarder, TwoTurnsOfOneSessionEachForwardOnlyTheirOwn) {
  core::Broadcast<TurnEvent> channel{1024};
  Emitted first, second;
  RecordingOps ops_first, ops_second;
  auto run = [&](Emitted& emitted, RecordingOps& ops, std::string turn) {
    auto receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(channel.subscribe());
    ForwarderSetup setup{.turn_id = turn, .thread_id = turn, .item_id = "i", .emit = emitted.emit()};
    // The setup is copied into the thread but ops is held by reference, so both threads must be
    // joined before the ops go out of scope.
    return std::thread([receiver, setup, &ops]() mutable { run_claude_forwarder(std::move(*receiver), ops, setup); });
  };
  auto a = run(first, ops_first, "A");
  auto b = run(second, ops_second, "B");
  for (int i = 0; i < 50; ++i) {
    channel.send(TurnEvent{"A", delta("a"), {}});
    channel.send(TurnEvent{"B", delta("b"), {}});
  }
  // An error is the last event of each turn and ends its loop; without it the joins below would
  // wait on an open channel.
  channel.send(TurnEvent{"A", ev::TurnError{"ws", "boom", std::nullopt}, {}});
  channel.send(TurnEvent{"B", ev::TurnError{"ws", "bang", std::nullopt}, {}});
  a.join();
  b.join();
  for (auto* emitted : {&first, &second}) {
    auto events = emitted->events.get();
    // Fifty deltas and the error. Anything of the other turn would raise the count or show the
    // wrong letter.
    ASSERT_EQ(events.size(), 51u);
    std::string expected = emitted == &first ? "a" : "b";
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(events[i].message["params"].value("delta", ""), expected);
  }
  EXPECT_EQ(ops_first.count("stream"), 50u);
  EXPECT_EQ(ops_first.count("release"), 1u);
}

TEST(ClaudeForwarder, GraceEndsWithContextUsageOrAfterItsTime) {
  {
    RunningForwarder f;
    auto setup = f.setup("t");
    f.start([&](auto receiver) { run_claude_forwarder(std::move(receiver), f.ops, setup); });
    f.send("t", completed());
    f.send("t", ev::UsageUpdate{.workspace_id = "ws", .context_usage_source = "stream"});
    f.send("t", ev::UsageUpdate{.workspace_id = "ws", .context_usage_source = "context_command"});
    // The clock stands still in this block, so the loop can only have ended because of the
    // "context_command" update. The "stream" update before it was forwarded and did not end the
    // grace.
    ASSERT_TRUE(f.ends());
    auto methods = f.emitted.methods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "thread/tokenUsage/updated"), 2);
  }
  {
    RunningForwarder f;
    auto setup = f.setup("t");
    f.start([&](auto receiver) { run_claude_forwarder(std::move(receiver), f.ops, setup); });
    f.send("t", completed());
    // The release shows that the completion has been handled and the grace has begun; only then
    // may the clock move.
    ASSERT_TRUE(testing::eventually([&] { return f.ops.count("release") == 1; }));
    f.clock.advance(34s);
    f.send("t", ev::UsageUpdate{.workspace_id = "ws", .context_usage_source = "stream"});
    ASSERT_TRUE(testing::eventually([&] { return f.emitted.events.get().size() == 2; }));
    EXPECT_FALSE(f.done.load());
    // Now 36 s after the completion. The update at 34 s was forwarded but did not start the grace
    // anew, or the loop would still be running.
    f.clock.advance(2s);
    EXPECT_TRUE(f.ends());
  }
}

TEST(ClaudeForwarder, LifetimeEndReleasesTheTurnsLeases) {
  RunningForwarder f;
  auto setup = f.setup("t");
  f.start([&](auto receiver) { run_claude_forwarder(std::move(receiver), f.ops, setup); });
  f.send("t", ev::TurnStarted{"ws", "t"});
  f.send("t", delta("x"));
  // Makes sure that the loop has started and handled the delta before its whole lifetime passes at
  // once.
  ASSERT_TRUE(testing::eventually([&] { return f.ops.count("stream") == 1; }));
  f.clock.advance(kForwarderLifetime.get() + 1s);
  ASSERT_TRUE(f.ends());
  // No completion or error was sent, so the release comes from the lifetime running out, and it
  // happens once.
  EXPECT_EQ(f.ops.count("release"), 1u);
}

TEST(GeminiForwarder, SyntheticMessageOnlyWithoutDeltasAndGrace) {
  {
    RunningForwarder f;
    auto setup = f.setup("g");
    f.start([&](auto receiver) { run_gemini_forwarder(std::move(receiver), setup); });
    f.send("g", delta("streamed"));
    f.send("g", completed(R"({"text":"final"})"));
    // An error of another turn must be neither emitted nor taken as the end of this one.
    f.send("other", ev::TurnError{"ws", "x", std::nullopt});
    // The delta and the completion. Text was streamed, so "final" does not become an item of its
    // own.
    ASSERT_TRUE(testing::eventually([&] { return f.emitted.events.get().size() == 2; }));
    f.clock.advance(kGeminiCompletionGrace.get());
    ASSERT_TRUE(f.ends());
    EXPECT_EQ(f.emitted.methods(), (std::vector<std::string>{"item/agentMessage/delta", "turn/completed"}));
  }
  {
    RunningForwarder f;
    auto setup = f.setup("g");
    f.start([&](auto receiver) { run_gemini_forwarder(std::move(receiver), setup); });
    f.send("g", ev::SessionStarted{"ws", "s9", "g", EngineType::Gemini});
    f.send("g", completed(R"({"text":"final"})"));
    // A late error during the grace ends the loop without any move of the clock.
    f.send("g", ev::TurnError{"ws", "late", std::nullopt});
    ASSERT_TRUE(f.ends());
    auto events = f.emitted.events.get();
    // Session start, synthetic item, completion. The bound is a minimum, so the test does not
    // settle whether the late error is emitted too.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].message["method"], "item/completed");
    EXPECT_EQ(events[1].message["params"]["item"]["id"], "item-g");
    EXPECT_EQ(events[1].message["params"]["item"]["text"], "final");
    EXPECT_EQ(events[1].message["params"]["threadId"], "gemini:s9");
  }
}

TEST(OpenCodeForwarder, EndsAtCompletionAndFollowsSessionId) {
  RunningForwarder f;
  auto setup = f.setup("o");
  f.start([&](auto receiver) { run_opencode_forwarder(std::move(receiver), setup); });
  f.send("o", ev::SessionStarted{"ws", "ses_1", "o", EngineType::OpenCode});
  f.send("o", delta("hi"));
  f.send("o", completed());
  // The clock is not moved, so the completion alone ends this loop; there is no grace to wait out.
  ASSERT_TRUE(f.ends());
  auto events = f.emitted.events.get();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].message["params"].value("threadId", ""), "opencode:ses_1");
  // The flag is reached through a pointer, so the test can read from its own setup what the loop
  // has set.
  EXPECT_TRUE(setup.terminal_seen->load());
}

}  // namespace
}  // namespace tolvex::engine
