/*
 * Checks how heartbeats sent by renderers are read, stored and turned into reports of silence. An
 * input, keyed or positional, is read and bounded, then becomes a record stamped with the time it
 * was received. The store keeps the latest record of each scope and compares that time with the
 * caller's clock, so most tests pass plain numbers for the time. A watchdog pass over the store
 * adds a report for a scope that is silent too long and drops one that is long gone. The last test
 * drives the program's own watchdog step with a manual clock, where the passes must follow in
 * order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/deadline.h"
#include "core/scheduler.h"
#include "program/steps.h"
#include "renderer_stability/heartbeat.h"
#include "renderer_stability/store.h"
#include "state/app_state.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::renderer_stability {
namespace {

using nlohmann::json;
using testing::json_of;
using testing::json_text;

// Changes overwrite keys or add new ones but cannot take one away, so a case about a missing key
// has to erase it from the result.
json input_with(json changes) {
  json input{{"appScope", "main"},
             {"rendererId", "r1"},
             {"sequence", 1},
             {"sentAt", 1000},
             {"platform", "linux"},
             {"appVersion", "1.0"},
             {"visibilityState", "visible"},
             {"documentReadyState", "complete"}};
  for (auto& [k, v] : changes.items()) input[k] = v;
  return input;
}

// The time of receipt is given by the caller and is separate from sentAt, which stays at 1000 in
// most inputs here. Silence is measured from the time of receipt.
RendererHeartbeatRecord record_of(const json& input, std::int64_t received_at) {
  auto read = read_heartbeat_input(input);
  EXPECT_TRUE(read) << (read ? "" : read.error());
  return RendererHeartbeatRecord::from_input(*read, received_at);
}

// Odd values are repaired instead of refused: long strings are cut, a negative time becomes 0, a
// blank scope becomes "main", and a blank optional id counts as absent.
TEST(RendererHeartbeat, InputIsBoundedAndDefaulted) {
  auto record = record_of(input_with({{"appScope", "   "},
                                      {"rendererId", std::string(200, 'r')},
                                      {"visibilityState", std::string(40, 'v')},
                                      {"sentAt", -5},
                                      {"workspaceId", "  "},
                                      {"threadId", "  t1 "},
                                      {"platform", ""}}),
                          7);
  EXPECT_EQ(record.app_scope, "main");
  // 200 characters went in and 160 are kept; the visibility state has a limit of its own, 32 of
  // 40.
  EXPECT_EQ(record.renderer_id, std::string(160, 'r'));
  EXPECT_EQ(record.visibility_state, std::string(32, 'v'));
  EXPECT_EQ(record.sent_at, 0);
  EXPECT_EQ(record.platform, "unknown");
  EXPECT_FALSE(record.workspace_id.has_value());
  EXPECT_EQ(record.thread_id, "t1");
  auto written = json_of(types::to_answer_form(record));
  EXPECT_FALSE(written.contains("workspaceId"));
  // No support or pressure: every flag "unsupported", counts null, attempts 0.
  EXPECT_EQ(written["support"], json({{"nativeProcessFailureHook", "unsupported"},
                                      {"memory", "unsupported"},
                                      {"longTask", "unsupported"},
                                      {"processCount", "unsupported"}}));
  // Searching the text, unlike comparing parsed objects, also pins the order of the keys. The two
  // closing braces show that pressure comes last in the record.
  EXPECT_NE(types::to_answer_form(record).find(
                R"("pressure":{"activeEngineCount":null,"activeStreamingTurnCount":null,"helperProcessCount":null,)"
            R"("memorySupportState":"unsupported","usedJsHeapSize":null,"totalJsHeapSize":null,)"
            R"("jsHeapSizeLimit":null,"longTaskSupportState":"unsupported","recoveryAttemptCount":0}})"),
            std::string::npos);
}

TEST(RendererHeartbeat, ReaderFormsAndRefusals) {
  // The positional form, with the values in the order of the fields. The two nulls are the
  // optional workspace and thread ids; support and pressure may follow as an eleventh and a
  // twelfth value.
  json ten = json::array({"s", "r", 1, 2, "linux", "1.0", nullptr, nullptr, "visible", "complete"});
  json twelve_nulls = ten;
  twelve_nulls.push_back(nullptr);
  twelve_nulls.push_back(nullptr);
  json flags = json::array({"supported", "unsupported", "not-implemented", "supported"});
  json pressure = json::array({1, 2, nullptr, "supported", 10, nullptr, 30, "unsupported", 3});
  json full = ten;
  full.push_back(flags);
  full.push_back(pressure);
  json nine = ten;
  // Removes the last of the ten values, documentReadyState, which is required in both forms.
  nine.erase(9);
  json thirteen = full;
  thirteen.push_back(1);
  struct Case {
    const char* name;
    json value;
    bool ok;
  };
  // The two forms differ on null: the positional one takes it for support and pressure, the keyed
  // one refuses a support key that is present but null. Numbers of the wrong kind are refused,
  // although a negative sentAt is accepted and clamped.
  const Case cases[] = {
      {"array of ten", ten, true},
      {"array with null support and pressure", twelve_nulls, true},
      {"array of twelve", full, true},
      {"array of nine", nine, false},
      {"array of thirteen", thirteen, false},
      {"negative sequence", input_with({{"sequence", -1}}), false},
      {"fractional sentAt", input_with({{"sentAt", 1.5}}), false},
      {"keyed null support", input_with({{"support", nullptr}}), false},
      {"unknown support state", input_with({{"support", {{"nativeProcessFailureHook", "maybe"},
                                                         {"memory", "supported"},
                                                         {"longTask", "supported"},
                                                         {"processCount", "supported"}}}}),
       false},
      {"pressure count above 65535", input_with({{"pressure", {{"memorySupportState", "supported"},
                                                                {"longTaskSupportState", "supported"},
                                                                {"recoveryAttemptCount", 70000}}}}),
       false},
      {"missing documentReadyState", [] { auto i = input_with({}); i.erase("documentReadyState"); return i; }(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_heartbeat_input(c.value).has_value(), c.ok) << c.name;
  auto read = read_heartbeat_input(full);
  ASSERT_TRUE(read);
  // The third flag and the sixth pressure value are checked because a slip of one place in the
  // reader would show there: their neighbours hold different values.
  EXPECT_EQ(read->support.long_task, RendererSupportState::NotImplemented);
  EXPECT_EQ(read->pressure.total_js_heap_size, std::nullopt);
  EXPECT_EQ(read->pressure.recovery_attempt_count, 3);
}

TEST(RendererHeartbeatStore, ThresholdEvictionAndReplacement) {
  RendererHeartbeatStore store;
  store.record(record_of(input_with({{"appScope", "a"}, {"sequence", 5}}), 1'000'000));
  // 1'045'000 less 1'000'000 is 45'000 ms, exactly the threshold, which still counts as healthy.
  // One millisecond more is a miss, and missed_by_ms counts only the part beyond the threshold.
  EXPECT_EQ(store.status_for_scope("a", 1'045'000, kHeartbeatThresholdMs).classification, "healthy");
  auto missed = store.status_for_scope("a", 1'045'001, kHeartbeatThresholdMs);
  EXPECT_EQ(missed.classification, "heartbeat_missed");
  EXPECT_EQ(missed.missed_by_ms, 1);
  // A clock gone back is no silence.
  EXPECT_EQ(store.status_for_scope("a", 10, kHeartbeatThresholdMs).classification, "healthy");
  EXPECT_EQ(store.status_for_scope("zzz", 10, kHeartbeatThresholdMs).classification, "unknown");
  // A lower sequence still replaces.
  store.record(record_of(input_with({{"appScope", "a"}, {"sequence", 1}}), 1'000'001));
  // The sequence went from 5 down to 1, so the order of arrival decides which record is the
  // latest.
  EXPECT_EQ(store.status_for_scope("a", 1'000'001, kHeartbeatThresholdMs).latest->sequence, 1u);

  // Sixteen scopes: "a" is the oldest; a 17th evicts it, a known one evicts nothing.
  for (int i = 1; i < 16; ++i)
    store.record(record_of(input_with({{"appScope", "s" + std::to_string(i)}}), 2'000'000 + i));
  // Scopes s1 to s15 and "a" make sixteen. The time passed to snapshot is 0 because only the
  // number of entries matters here.
  ASSERT_EQ(store.snapshot(0, kHeartbeatThresholdMs).statuses.size(), 16u);
  store.record(record_of(input_with({{"appScope", "s3"}}), 3'000'000));
  // "heartbeat_missed" and not "unknown" shows that "a" is still held after the update of s3. Two
  // lines further on, the answer "unknown" shows that it has been evicted.
  EXPECT_EQ(store.status_for_scope("a", 3'000'000, kHeartbeatThresholdMs).classification, "heartbeat_missed");
  store.record(record_of(input_with({{"appScope", "new"}}), 3'000'001));
  EXPECT_EQ(store.status_for_scope("a", 3'000'001, kHeartbeatThresholdMs).classification, "unknown");
  EXPECT_EQ(store.snapshot(0, kHeartbeatThresholdMs).statuses.size(), 16u);
}

// A closed window's scope leaves the store: it is never reported as silent.
TEST(RendererHeartbeatStore, AForgottenScopeIsNotReported) {
  RendererHeartbeatStore store;
  store.record(record_of(input_with({{"appScope", "about"}}), 1'000'000));
  store.record(record_of(input_with({{"appScope", "main"}}), 1'000'000));
  store.forget_scope("about");
  // Both scopes have been silent for 100 s, well past the threshold, so only forgetting "about"
  // can keep it out of the reports.
  auto reports = store.collect_watchdog_diagnostics(1'100'000, kHeartbeatThresholdMs);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].app_scope, "main");
  EXPECT_EQ(store.status_for_scope("about", 1'100'000, kHeartbeatThresholdMs).classification, "unknown");
}

TEST(RendererHeartbeatStore, ReportsAreKeptToTheLastSixtyFour) {
  RendererHeartbeatStore store;
  std::int64_t now = 10'000'000;
  store.record(record_of(input_with({{"appScope", "quiet"}}), now));
  // The limit on passes ends the loop if reports stop coming, and the assertion after it then
  // fails instead of the test hanging.
  int reports = 0;
  // A report every threshold: 70 of them, then the scope is long gone (20 thresholds).
  for (int pass = 1; reports < 70 && pass < 200; ++pass) {
    now += kHeartbeatThresholdMs;
    // The heartbeat is recorded anew in each pass, received one millisecond more than a threshold
    // ago. That keeps the scope just silent enough to report and never so old that it is dropped.
    store.record(record_of(input_with({{"appScope", "quiet"}}), now - kHeartbeatThresholdMs - 1));
    reports += static_cast<int>(store.collect_watchdog_diagnostics(now, kHeartbeatThresholdMs).size());
  }
  ASSERT_EQ(reports, 70);
  auto kept = store.snapshot(now, kHeartbeatThresholdMs).watchdog_diagnostics;
  // Of the 70 reports the oldest six are gone; the rest are held oldest first, as the timestamps
  // of the two ends show.
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_LT(kept.front().timestamp, kept.back().timestamp);
}

// The program's own step, on a scheduler driven by hand.
TEST(RendererWatchdog, ReportsASilentScopeEveryThirdPassUntilItIsGone) {
  testing::TempDir dir;
  core::ManualClock clock;
  core::Scheduler scheduler(clock);
  program::ProgramContext program;
  program.state = state::AppState::load(dir.path());
  program.scheduler = &scheduler;
  auto steps = program::default_program_steps();
  // The step is looked up by its name in the program's real list, so renaming it there breaks this
  // test.
  auto* step = steps.find_start("renderer watchdog");
  ASSERT_NE(step, nullptr);
  ASSERT_TRUE(step->run(program));

  auto& store = *program.state->renderer_heartbeats;
  auto start = clock.now_ms();
  // The five seconds keep the passes off the threshold. Without them the third pass would find
  // exactly 45 s of silence, which still counts as healthy, and no report would be made.
  store.with([&](RendererHeartbeatStore& s) { s.record(record_of(input_with({{"appScope", "w"}}), start - 5'000)); });
  // Each call moves the clock on by 15 s and runs what is due. The argument does not set the time
  // but only checks it, so calls must follow in steps of 15. The result is the total of reports
  // kept so far, not the number made by this pass.
  auto reported_at = [&](int seconds) {
    clock.advance(std::chrono::seconds(15));
    scheduler.run_due();
    EXPECT_EQ(clock.now_ms() - start, seconds * 1000);
    return store.with([](RendererHeartbeatStore& s) { return s.snapshot(0, kHeartbeatThresholdMs).watchdog_diagnostics.size(); });
  };
  // Passes at 15, 30, 45 s after the start: silent 20, 35, 50 s.
  EXPECT_EQ(reported_at(15), 0u);
  EXPECT_EQ(reported_at(30), 0u);
  EXPECT_EQ(reported_at(45), 1u);  // silent 50 s
  EXPECT_EQ(reported_at(60), 1u);  // 65 s
  EXPECT_EQ(reported_at(75), 1u);  // 80 s
  // The first report came at 45 s, so this pass is the first one a full threshold after it; the
  // passes at 60 and 75 s add nothing.
  EXPECT_EQ(reported_at(90), 2u);  // 95 s: the next report
  auto second = store.with([](RendererHeartbeatStore& s) { return s.snapshot(0, kHeartbeatThresholdMs).watchdog_diagnostics.back(); });
  // That is 50'000 ms: the lateness counts from the last heartbeat and does not start again with
  // the earlier report.
  EXPECT_EQ(second.missed_by_ms, 95'000 - kHeartbeatThresholdMs);
  EXPECT_EQ(second.label, "renderer.heartbeat_missed");
  // After twenty thresholds of silence the scope leaves the store.
  for (int s = 105; s <= 915; s += 15) reported_at(s);
  auto statuses = store.with([](RendererHeartbeatStore& s) { return s.snapshot(0, kHeartbeatThresholdMs).statuses; });
  EXPECT_TRUE(statuses.empty());
  program.keep_alive.clear();
}

}  // namespace
}  // namespace tolvex::renderer_stability
