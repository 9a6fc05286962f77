#include <gtest/gtest.h>

#include <ctime>

#include "core/deadline.h"
#include "core/file_io.h"
#include "desktop/program_fixture.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

// The page's three diagnostics tools through its bridge: a bundle without the
// page's secrets, heartbeats judged until the page falls silent, and an error
// report in the day's log with its credentials redacted.
TEST(DiagnosticsPage, BundleHeartbeatsAndErrorLog) {
  // Short enough that a page falling silent shows within the test.
  core::ScopedTimeoutOverride threshold("renderer_stability.heartbeat_threshold", std::chrono::milliseconds(400));
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  const std::string token = "page-chat-token-5a1f09";
  f.home.write("home/.tolvex/client/threads.json", json_text(nlohmann::json{{"chatToken", token}}));

  auto bundle = f.page_call("export_diagnostics_bundle", nlohmann::json::object());
  ASSERT_TRUE(bundle.is_object());
  auto bytes = core::read_file_bytes(bundle["filePath"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->find(token), std::string::npos);
  EXPECT_EQ(json_of(*bytes)["generatedAt"], bundle["generatedAt"]);

  auto status = f.page_call("record_renderer_heartbeat",
                            {{"input",
                              {{"appScope", " main-window "},
                               {"rendererId", "r"},
                               {"sequence", 1},
                               {"sentAt", 5},
                               {"platform", "linux"},
                               {"appVersion", "1"},
                               {"visibilityState", "visible"},
                               {"documentReadyState", "complete"}}}});
  EXPECT_EQ(status["classification"], "healthy");
  EXPECT_EQ(status["latest"]["appScope"], "main-window");
  EXPECT_EQ(status["nativeHookSupport"].size(), 3u);
  auto refused = f.raw_call("record_renderer_heartbeat", R"({"input":{"appScope":"x"}})");
  EXPECT_TRUE(refused.starts_with(R"({"ok":false,"error":"invalid args `input` for command `record_renderer_heartbeat`)"))
      << refused;
  // The page sends nothing more: the scope is reported missed.
  nlohmann::json snapshot;
  EXPECT_TRUE(pump_until([&] {
    snapshot = f.page_call("get_renderer_stability_snapshot", nlohmann::json::object());
    return snapshot["statuses"].size() == 1 && snapshot["statuses"][0]["classification"] == "heartbeat_missed";
  })) << json_text(snapshot);
  EXPECT_EQ(snapshot["nativeProcessFailures"], nlohmann::json::array());

  auto logged = f.page_call("append_client_error_log",
                            {{"entry",
                              {{"schemaVersion", 1},
                               {"timestamp", "2025-03-01T12:00:00Z"},
                               {"source", "fetch"},
                               {"label", "request failed"},
                               {"payload", {{"headers", {{"Authorization", "Bearer abc"}}}, {"status", 500}}}}}});
  auto path = logged["filePath"].get<std::string>();
  // The day file is the entry's day in the machine's zone, whichever zone the test runs in.
  std::time_t at = 1740830400;  // 2025-03-01T12:00:00Z
  std::tm local{};
  ASSERT_NE(localtime_r(&at, &local), nullptr);
  char day[16];
  ASSERT_GT(std::strftime(day, sizeof day, "%Y-%m-%d", &local), 0u);
  EXPECT_TRUE(path.ends_with("/.tolvex/error-log/" + std::string(day) + ".jsonl")) << path;
  auto line = core::read_file_bytes(path);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"schemaVersion":1,"timestamp":"2025-03-01T12:00:00Z","source":"fetch","label":"request failed",)"
                   R"("payload":{"headers":{"Authorization":"[redacted]"},"status":500}})"
                   "\n");
}

}  // namespace
}  // namespace tolvex::testing
