/*
 * Runs model downloads end to end against an HTTP server on the loopback address and checks three
 * things: the events sent to the page, the files on disk and the download state left behind. A
 * command answers before its transfer has ended, so the tests poll the recorded events or the
 * partial file with a deadline instead of trusting the answer alone. The server is declared before
 * the fixture in each scope that has both, so it is destroyed after it. Bodies that would run for
 * many minutes serve the tests that must interrupt a transfer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/dictation_fixture.h"
#include "dictation/download.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/waits.h"

namespace tolvex::dictation {
namespace {

using testing::DictationFixture;
using testing::HttpReply;
using testing::LoopbackHttpServer;

// Parses the payloads recorded so far, oldest first. The result is a snapshot: events that arrive
// later show up only in a new call, so polling code must call it each time.
std::vector<nlohmann::json> download_events(const DictationFixture& f) {
  std::vector<nlohmann::json> out;
  for (const auto& e : f.emitter->named("dictation-download")) out.push_back(e.payload());
  return out;
}

// May be polled before the first event has arrived; the empty check must come first, because
// back() on an empty vector is undefined.
bool last_state_is(const DictationFixture& f, std::string_view state) {
  auto events = download_events(f);
  return !events.empty() && events.back()["state"] == state;
}

// A body of n pieces, `pace` apart, with no length announced.
HttpReply slow_body(const std::string& piece, int n, std::chrono::milliseconds pace) {
  HttpReply reply;
  // n must not be negative, as the cast would turn it into a huge count.
  reply.stream.assign(static_cast<std::size_t>(n), piece);
  reply.pace = pace;
  return reply;
}

// The whole body that slow_body sends for the same piece and n, for comparing with the file on
// disk.
std::string joined(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(DictationDownload, FetchesChecksAndMovesTheModelIntoPlace) {
  LoopbackHttpServer server;
  std::string bytes(300000, 'x');
  server.route("/ggml-tiny.bin", {.body = bytes});
  // Ties the "tiny" row to these bytes so that the check after the transfer passes. The "wrong
  // bytes" case further down leaves this step out and ends in a hash mismatch.
  DictationFixture f(testing::expect(testing::test_catalogue(server.url()), "tiny", bytes));
  // If the download appended to this old partial file, or left its tail in place, the comparison
  // with the served bytes below would fail.
  f.data.write("models/whisper/ggml-tiny.bin.partial", "left from an earlier run, longer than nothing");

  auto started = f.call("dictation_download_model", {{"modelId", "tiny"}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(testing::json_of(started->text())["modelId"], "tiny");
  ASSERT_TRUE(testing::eventually([&] { return last_state_is(f, "ready"); }));

  auto events = download_events(f);
  // The first event goes out before any length is known, so its total is null although the server
  // does announce one.
  EXPECT_EQ(events.front(), testing::json_of(R"({"state":"downloading","modelId":"tiny",
      "progress":{"downloadedBytes":0,"totalBytes":null},"error":null,"path":null})"));
  // Skips the first event, checked above, and the last, which is "ready". Writing i + 1 < size()
  // avoids the unsigned wrap that size() - 1 would give on an empty list. Each event between them
  // carries the announced total, here 300000.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["state"], "downloading");
    EXPECT_EQ(events[i]["progress"]["totalBytes"], bytes.size());
  }
  EXPECT_EQ(events.back()["path"], (f.models() / "ggml-tiny.bin").string());
  EXPECT_EQ(testing::read_file(f.models() / "ggml-tiny.bin"), bytes);
  EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-tiny.bin.partial"));
  // The record of the running download must be cleared as well, or a later call could take the
  // finished one for still active.
  EXPECT_EQ(f.dictation->state.get().download, std::nullopt);

  // Already there: "ready" at once, no event, no request.
  auto again = f.call("dictation_download_model", {{"modelId", "tiny"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(testing::json_of(again->text())["state"], "ready");
  EXPECT_EQ(download_events(f).size(), events.size());
  // Counts the requests of both calls together: one for the real download and none for the repeat.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(DictationDownload, FailuresEndInAnErrorAndLeaveNoFile) {
  struct Case {
    std::string name;
    HttpReply reply;
    std::string error_prefix;
  };
  std::vector<Case> cases = {
      {"wrong bytes", {.body = "not the model"}, "Model hash mismatch; download canceled."},
      {"not found", {.status = 404, .body = "gone"}, "Model download failed: HTTP status 404"},
      {"empty not found", {.status = 404}, "Model download failed: HTTP status 404"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server;
    server.route("/ggml-base.bin", c.reply);
    DictationFixture f(testing::test_catalogue(server.url()));
    // With no modelId the command falls back to "base" here, which is why the route and the file
    // checks use ggml-base.bin.
    ASSERT_TRUE(f.call("dictation_download_model"));
    ASSERT_TRUE(testing::eventually([&] { return last_state_is(f, "error"); }));
    auto error = download_events(f).back()["error"].get<std::string>();
    // Only the start of the message is fixed; the streamed text shows the full message when the
    // prefix differs.
    EXPECT_TRUE(error.starts_with(c.error_prefix)) << error;
    EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-base.bin"));
    EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-base.bin.partial"));
    // The failed download left nothing: a later query is "missing".
    auto later = f.call("dictation_model_status");
    ASSERT_TRUE(later);
    EXPECT_EQ(testing::json_of(later->text())["state"], "missing");
  }
  // No server at all: the request fails before a response.
  DictationFixture f(testing::test_catalogue("http://127.0.0.1:1"));
  ASSERT_TRUE(f.call("dictation_download_model"));
  ASSERT_TRUE(testing::eventually([&] { return last_state_is(f, "error"); }));
  // The wording tells the two kinds of failure apart: "Failed to download model" when no response
  // came, "Model download failed" when the response or the transfer went wrong.
  EXPECT_TRUE(download_events(f).back()["error"].get<std::string>().starts_with("Failed to download model: "));
}

// A body that still moves, but far below the low-speed limit, fails once the
// limit's window has passed, and leaves no file behind.
TEST(DictationDownload, ATrickleFailsAtTheLowSpeedLimit) {
  LoopbackHttpServer server;
  // 16 bytes every 100 ms is about 160 bytes a second, and 100000 pieces would need some 10000
  // seconds, so the body cannot end by itself within the test.
  server.route("/ggml-base.bin", slow_body(std::string(16, 't'), 100000, std::chrono::milliseconds(100)));
  // Shortens the window to one second so the limit is reached quickly. It is declared before the
  // fixture and so still holds while the fixture is torn down.
  core::ScopedTimeoutOverride quick(kModelLowSpeedWindow.name(), std::chrono::seconds(1));
  DictationFixture f(testing::test_catalogue(server.url()));
  ASSERT_TRUE(f.call("dictation_download_model"));
  ASSERT_TRUE(testing::eventually([&] { return last_state_is(f, "error"); }));
  auto error = download_events(f).back()["error"].get<std::string>();
  EXPECT_TRUE(error.starts_with("Model download failed: ")) << error;
  EXPECT_NE(error.find("too slow"), std::string::npos) << error;  // the transfer's own words
  EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-base.bin"));
  EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-base.bin.partial"));
  EXPECT_EQ(f.dictation->state.get().download, std::nullopt);
}

TEST(DictationDownload, UnannouncedLengthReportsNullTotals) {
  LoopbackHttpServer server;
  std::string piece(4096, 'p');
  // 40 pieces of 4096 bytes make 163840 bytes, spread over roughly 0.8 seconds, so the transfer is
  // not over in a single read.
  server.route("/ggml-base.bin", slow_body(piece, 40, std::chrono::milliseconds(20)));
  DictationFixture f(testing::expect(testing::test_catalogue(server.url()), "base", joined(piece, 40)));
  ASSERT_TRUE(f.call("dictation_download_model"));
  ASSERT_TRUE(testing::eventually([&] { return last_state_is(f, "ready"); }));
  for (const auto& e : download_events(f))
    if (e["state"] == "downloading") {
      // Holds for every progress event, not just the first: with no announced length, the total
      // must stay null instead of being guessed from the bytes received.
      EXPECT_TRUE(e["progress"]["totalBytes"].is_null());
    }
  EXPECT_EQ(testing::read_file(f.models() / "ggml-base.bin"), joined(piece, 40));
}

TEST(DictationDownload, CancelStopsASlowBodyAndNothingFollows) {
  LoopbackHttpServer server;
  server.route("/ggml-base.bin", slow_body(std::string(1024, 'c'), 100000, std::chrono::milliseconds(20)));
  DictationFixture f(testing::test_catalogue(server.url()));
  ASSERT_TRUE(f.call("dictation_download_model"));
  // The partial file proves that the transfer has reached the disk, so the cancel below has a file
  // to remove and not just a request to drop.
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(f.models() / "ggml-base.bin.partial"); }));

  // A second call while it runs answers its status and starts nothing.
  auto second = f.call("dictation_download_model");
  ASSERT_TRUE(second);
  EXPECT_EQ(testing::json_of(second->text())["state"], "downloading");

  auto before = download_events(f).size();
  auto cancelled = f.call("dictation_cancel_download");
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(testing::json_of(cancelled->text())["state"], "missing");
  // Waiting for the task to end first gives a late progress or error event its chance to appear
  // before the events are counted.
  ASSERT_TRUE(f.dictation->wait_tasks_ended(testing::hang_deadline()));
  auto events = download_events(f);
  // One event for the cancel and nothing else: the stopped task reports neither an error nor more
  // progress.
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back()["state"], "missing");
  EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-base.bin.partial"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(DictationDownload, AReplacedDownloadLeavesTheNewOneAlone) {
  LoopbackHttpServer server;
  server.route("/ggml-tiny.bin", slow_body(std::string(1024, 'a'), 100000, std::chrono::milliseconds(20)));
  server.route("/ggml-small.bin", slow_body(std::string(1024, 'b'), 100000, std::chrono::milliseconds(20)));
  DictationFixture f(testing::test_catalogue(server.url()));
  ASSERT_TRUE(f.call("dictation_download_model", {{"modelId", "tiny"}}));
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(f.models() / "ggml-tiny.bin.partial"); }));
  // A refresh of another model hides the download from the page, not from
  // the bookkeeping: asking for "tiny" again starts no second writer.
  ASSERT_TRUE(f.call("dictation_model_status", {{"modelId", "base"}}));
  auto tiny = f.call("dictation_download_model", {{"modelId", "tiny"}});
  ASSERT_TRUE(tiny);
  EXPECT_EQ(testing::json_of(tiny->text())["state"], "downloading");
  EXPECT_EQ(server.requests().size(), 1u);

  // Another model replaces it; the old task stops and never touches the state.
  ASSERT_TRUE(f.call("dictation_download_model", {{"modelId", "small"}}));
  // The second request shows that "small" really started, whereas the count above stayed at one
  // for the repeated "tiny".
  ASSERT_TRUE(server.wait_for_requests(2, testing::hang_deadline()));
  // Waits until "small" has received bytes. Progress is tested for null before its count is read,
  // because statuses such as "missing" carry none.
  ASSERT_TRUE(testing::eventually([&] {
    auto events = download_events(f);
    return !events.empty() && events.back()["modelId"] == "small" && !events.back()["progress"].is_null() &&
           events.back()["progress"]["downloadedBytes"] > 0;
  }));
  // The replaced download must end silently: an "error" or "missing" event for "tiny" would
  // overwrite what the page shows for "small".
  for (const auto& e : download_events(f))
    if (e["modelId"] == "tiny") {
      EXPECT_EQ(e["state"], "downloading");
    }
  auto small = f.call("dictation_model_status", {{"modelId", "small"}});
  ASSERT_TRUE(small);
  EXPECT_EQ(testing::json_of(small->text())["state"], "downloading");

  auto cancelled = f.call("dictation_cancel_download", {{"modelId", "small"}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(testing::json_of(cancelled->text())["state"], "missing");
  // Covers the replaced "tiny" task as well as the cancelled one, so the last event checked next
  // is final.
  ASSERT_TRUE(f.dictation->wait_tasks_ended(testing::hang_deadline()));
  EXPECT_EQ(download_events(f).back()["state"], "missing");
  EXPECT_EQ(download_events(f).back()["modelId"], "small");
  EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-small.bin.partial"));
}

}  // namespace
}  // namespace tolvex::dictation
