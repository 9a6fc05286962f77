/*
 * Checks how patches change a session and what event each one yields. `apply_session_patch` writes
 * the fields a patch carries into the registry and returns the event to announce, while
 * `PatchQueue` does this in the background and hands the events to an emitter. A manual clock
 * makes the timestamps exact.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "browser_agent/session_patch.h"
#include "browser_agent/sessions.h"
#include "browser_agent/platform.h"
#include "browser_agent/renderers.h"
#include "core/deadline.h"
#include "event_sink/recording_emitter.h"
#include "support/waits.h"
#include "types/json_io.h"

namespace tolvex::browser_agent {
namespace {

struct SessionPatchTest : ::testing::Test {
  core::ManualClock clock;
  // The registry holds a pointer to `clock`, so the clock is declared first. It is shared because
  // the patch queue takes a share of it too.
  std::shared_ptr<SessionRegistry> registry = std::make_shared<SessionRegistry>(&clock);
  SessionRegistry& sessions = *registry;
  std::string id;

  SessionPatchTest() {
    // The clock is set before the session is created, so its first timestamps are known and lie
    // before those of the patches.
    set_now(1000);
    id = sessions.create({.workspace_id = "w", .url = "https://a.test/", .owner_surface = ""}, BrowserAgentSettings{})
             .value()
             .browser_session_id;
  }
  void set_now(std::int64_t ms) {
    clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
  }
};

TEST_F(SessionPatchTest, EachPatchChangesWhatItCarriesAndAnnouncesItAsGiven) {
  using S = BrowserSessionStatus;
  struct Step {
    const char* name;
    SessionPatch patch;
    S status;
    std::string url;
    std::optional<std::string> title, error_code;
  };
  // The steps build on one session, so each row shows what the earlier ones left behind. The
  // refused navigation carries no URL and the one from the first step stays; the last step carries
  // no error code and `blocked_scheme` stays.
  const Step steps[] = {
      {"page loads", {.status = S::Loading, .url = "https://b.test/x"}, S::Loading, "https://b.test/x", std::nullopt,
       std::nullopt},
      {"title", {.title = "Docs"}, S::Loading, "https://b.test/x", "Docs", std::nullopt},
      {"refused navigation keeps the page's URL",
       {.status = S::Blocked, .error_code = "blocked_scheme", .diagnostic_message = "no"},
       S::Blocked, "https://b.test/x", "Docs", "blocked_scheme"},
      {"blank title clears it", {.title = "   "}, S::Blocked, "https://b.test/x", std::nullopt, "blocked_scheme"},
      {"finished", {.status = S::Ready, .url = "https://b.test/y"}, S::Ready, "https://b.test/y", std::nullopt,
       "blocked_scheme"},
  };
  std::int64_t now = 2000;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // The steps run at 2010, 2020 and so on up to 2050, so each timestamp can come only from its
    // own patch.
    set_now(now += 10);
    auto event = apply_session_patch(sessions, id, step.patch);
    ASSERT_TRUE(event);
    auto s = sessions.find(id).value();
    EXPECT_EQ(s.status, step.status);
    EXPECT_EQ(s.url, step.url);
    EXPECT_EQ(s.normalized_url, step.url);
    EXPECT_EQ(s.title, step.title);
    EXPECT_EQ(s.error_code, step.error_code);
    EXPECT_EQ(s.updated_at, static_cast<std::uint64_t>(now));
    EXPECT_EQ(s.last_activated_at, static_cast<std::uint64_t>(now));
    EXPECT_EQ(event->status, step.status);
    // The event repeats the URL and title as the patch gave them, null or blank included, while
    // the session stores the tidied result. The status is different: it is the session's own after
    // the patch.
    EXPECT_EQ(event->url, step.patch.url);
    EXPECT_EQ(event->title, step.patch.title);
    EXPECT_EQ(event->occurred_at, static_cast<std::uint64_t>(now));
  }
  // The clock still stands at 2050. The patch has no status, yet the event says `ready`, and its
  // `errorCode` is null although the session still holds `blocked_scheme`.
  auto event = apply_session_patch(sessions, id, {.title = "   "});
  EXPECT_EQ(types::to_answer_form(*event),
            R"({"browserSessionId":")" + id +
                R"(","label":"browser-agent-webview-main","url":null,"title":"   ","status":"ready",)"
                R"("occurredAt":2050,"errorCode":null,"diagnosticMessage":null})");
  // The clock going back does not move the session's time back.
  set_now(10);
  // An empty patch still gives an event, and its time is the later of the clock and the session's
  // last update: 2050, not 10.
  EXPECT_EQ(apply_session_patch(sessions, id, {})->occurred_at, 2050u);
  // An unknown session gives no event at all.
  EXPECT_FALSE(apply_session_patch(sessions, "gone", {.status = S::Ready}));
}

// A patch that comes after the close (queued while the page still loaded)
// leaves the session closed, and its event says so.
TEST_F(SessionPatchTest, AClosedSessionStaysClosed) {
  RendererBindings renderers;
  ASSERT_TRUE(sessions.close(id, renderers, nullptr));
  for (auto status : {BrowserSessionStatus::Loading, BrowserSessionStatus::Ready, BrowserSessionStatus::Failed}) {
    auto event = apply_session_patch(sessions, id, {.status = status, .title = "late"});
    ASSERT_TRUE(event);
    // The event carries the status the session really has, so a listener does not take a closed
    // session for a loading one.
    EXPECT_EQ(event->status, BrowserSessionStatus::Closed);
    EXPECT_EQ(sessions.find(id)->status, BrowserSessionStatus::Closed);
  }
}

TEST_F(SessionPatchTest, QueuedPatchesApplyAndEmitInTheOrderStarted) {
  auto emitter = std::make_shared<event_sink::RecordingEmitter>();
  auto queue = std::make_shared<PatchQueue>(registry, emitter);
  const int kPatches = 200;
  for (int i = 0; i < kPatches; ++i)
    queue->start(id, {.status = i % 2 ? BrowserSessionStatus::Ready : BrowserSessionStatus::Loading,
                      .title = "t" + std::to_string(i)});
  // A patch for an unknown session emits nothing and must not hold up the queue, which the patch
  // after it proves.
  queue->start("gone", {.status = BrowserSessionStatus::Ready});
  queue->start(id, {.title = "last"});
  // 200 numbered patches and the last one make 201 events; the one for the unknown session is not
  // counted.
  ASSERT_TRUE(testing::eventually([&] { return emitter->count() == kPatches + 1; }));
  auto events = emitter->named(kWebviewEvent);
  for (int i = 0; i < kPatches; ++i) EXPECT_EQ(events[i].payload()["title"], "t" + std::to_string(i));
  EXPECT_EQ(events.back().payload()["title"], "last");
  EXPECT_EQ(sessions.find(id)->title, "last");
  // The last patch carries only a title, so the status is still the one from patch 199, an odd
  // number and therefore Ready.
  EXPECT_EQ(sessions.find(id)->status, BrowserSessionStatus::Ready);
}

}  // namespace
}  // namespace tolvex::browser_agent
