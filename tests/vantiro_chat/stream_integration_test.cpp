/*
 * Streams chat replies from local HTTP servers through run_stream and compares the events that
 * arrive with an expected transcript. A test queues replies or routes, builds a request with
 * params and hands a Recorder's sink to run_stream, then reads the Recorder and the requests the
 * server saw. run_stream blocks until its stream has ended, so the tests that stop a held stream
 * run it on a second thread. VantiroChatState carries cancels from one stream to the next, so the
 * order of cancel and run_stream calls on one state is part of what is tested.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/model_service.h"
#include "support/waits.h"
#include "vantiro_chat/stream.h"

namespace tolvex::vantiro_chat {
namespace {

using nlohmann::json;

// The events of streams, in arrival order.
class Recorder {
 public:
  // The callable keeps a pointer to this Recorder, so the Recorder has to outlive the stream that
  // emits into it.
  EmitChatEvent sink() {
    return [this](const ChatStreamEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    };
  }
  // Each event becomes its kind, its text in parentheses if it has one, and a semicolon. An event
  // with empty text reads "delta();" while one with no text reads "done;", so the transcript tells
  // the two apart.
  std::string text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& e : events_) out += e.kind + (e.text ? "(" + *e.text + ")" : "") + ";";
    return out;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  // Returns a copy made under the lock, so a caller can loop over it while a stream is still
  // adding events.
  std::vector<ChatStreamEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Mutable because the const readers lock it too; the sink may be running on another thread.
  mutable std::mutex mutex_;
  std::vector<ChatStreamEvent> events_;
};

ChatStreamParams params(std::string base, std::string api, std::string id = "req-1") {
  ChatStreamParams p;
  p.request_id = std::move(id);
  p.token = "secret";
  // The added slash makes the tests cover joining: the endpoint paths they expect start with a
  // single slash, so the base's own slash must not be doubled.
  p.base_url = std::move(base) + "/";
  p.api = std::move(api);
  p.model = "m";
  p.max_tokens = 64;
  p.messages = {{"user", "hello", {}}};
  return p;
}

TEST(VantiroChatStream, StreamsBothProtocolsFromTheModelService) {
  struct Case {
    const char* api;
    const char* events;
    const char* path;
  };
  const Case cases[] = {
      // The first chunk carries the role with an empty content: an empty delta.
      {"openai", "delta();reasoning(thin);reasoning(king);delta(Hel);delta(lo);done;", "/v1/chat/completions"},
      {"anthropic", "delta(Hel);delta(lo);done;", "/v1/messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api);
    // A new service for each protocol, so the request count below starts from zero in both rounds.
    testing::ModelService model;
    model.set_title_requests(false);
    auto reply = testing::ModelReply::say({"Hel", "lo"});
    // Both protocols get the same reply with reasoning in it, but only the openai transcript shows
    // reasoning events; the anthropic one goes straight to the answer's deltas.
    reply.reasoning = {"thin", "king"};
    model.enqueue(reply);
    VantiroChatState state;
    Recorder events;
    run_stream(params(model.base_url(), c.api), state, events.sink());
    EXPECT_EQ(events.text(), c.events);
    for (const auto& e : events.events()) EXPECT_EQ(e.id, "req-1");
    auto requests = model.requests();
    // Stops the test here on a wrong count, as requests[0] below needs an element.
    ASSERT_EQ(requests.size(), 1u);
    const auto& http = requests[0].http;
    EXPECT_EQ(http.path, c.path);
    // The token travels as a bearer token for the anthropic protocol too, so x-api-key stays empty
    // in both rounds. Only the version header depends on the protocol.
    EXPECT_EQ(http.header("authorization"), "Bearer secret");
    EXPECT_EQ(http.header("x-api-key"), "");
    EXPECT_EQ(http.header("anthropic-version"), std::string(c.api) == "openai" ? "" : "2023-06-01");
    EXPECT_TRUE(requests[0].stream);
    EXPECT_EQ(testing::json_of(http.body)["stream"], json(true));
  }
}

TEST(VantiroChatStream, FailuresEndWithOneError) {
  testing::ModelService model;
  model.set_title_requests(false);
  std::string long_body;
  // One-byte and two-byte characters alternate, giving 1000 characters in 1500 bytes. A limit
  // counted in bytes would therefore show fewer characters than one counted in characters.
  for (int i = 0; i < 1000; ++i) long_body += (i % 2) ? "é" : "x";
  model.enqueue(testing::ModelReply::http_error(401, long_body));
  VantiroChatState state;
  {
    Recorder events;
    run_stream(params(model.base_url(), "openai"), state, events.sink());
    auto got = events.events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, "error");
    const std::string prefix = "请求失败 (401)：";
    ASSERT_TRUE(got[0].text->starts_with(prefix)) << *got[0].text;
    // The service's body is its error record; the shown part is its first 300 characters.
    std::string shown = got[0].text->substr(prefix.size());
    // The two checks together fix the length. A cut at 300 changes nothing, so there are at most
    // 300 characters; a cut at 299 does change it, so there are exactly 300.
    EXPECT_EQ(unicode::truncate_scalars(shown, 300), shown);
    EXPECT_NE(unicode::truncate_scalars(shown, 299), shown);
  }
  // A body cut inside an event is not a whole answer.
  for (const char* api : {"openai", "anthropic"}) {
    model.enqueue(testing::ModelReply::say({"a", "b", "c"}).cut(2));
    Recorder events;
    run_stream(params(model.base_url(), api), state, events.sink());
    auto got = events.events();
    // Deltas from before the cut may have arrived already, so only the last event is required to
    // be the error.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().kind, "error") << api;
    EXPECT_TRUE(got.back().text->starts_with("网络错误：")) << *got.back().text;
  }
  // Nothing listens.
  {
    Recorder events;
    run_stream(params("http://127.0.0.1:1", "openai"), state, events.sink());
    auto got = events.events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].text->starts_with("网络错误：")) << *got[0].text;
  }
  // A token that would add a header of its own is never sent.
  {
    Recorder events;
    auto p = params(model.base_url(), "openai");
    p.token = "t\r\nx-admin: 1";
    // The service has already answered the earlier blocks, so the count is compared with this
    // value and not with zero.
    std::size_t before = model.requests().size();
    run_stream(p, state, events.sink());
    // The bad token is reported through the same error event as a network failure, so the reader
    // of the events still gets an end.
    EXPECT_EQ(events.text(), "error(网络错误：invalid header value);");
    EXPECT_EQ(model.requests().size(), before);
  }
}

TEST(VantiroChatStream, LoopbackStreams) {
  testing::LoopbackHttpServer server;
  // Only the first event has an "event:" line; the other two are recognised by the type inside
  // their data alone.
  const std::string responses =
      "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\",\"delta\":\"A\"}\n\n"
      "data: {\"type\":\"response.reasoning_summary_text.delta\",\"delta\":\"R\"}\n\n"
      "data: {\"type\":\"response.completed\",\"response\":{}}\n\n";
  // The split after 30 bytes falls inside the first line, which is 33 bytes long: one chunk ends
  // in "output_text.de" and the next begins with "lta". The reader has to join chunks before it
  // looks for lines.
  server.route("/api/v1/chat/completions",
               {.headers = {{"Content-Type", "text/event-stream"}},
                .stream = {responses.substr(0, 30), responses.substr(30)}});
  // The middle event has an error key whose value is null. The key alone ends the stream with an
  // error, and the chunk after it must not be delivered.
  server.route("/v1/chat/completions",
               {.headers = {{"Content-Type", "text/event-stream"}},
                .stream = {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n", "data: {\"error\":null}\n\n",
                           "data: {\"choices\":[{\"delta\":{\"content\":\"never\"}}]}\n\n"}});
  VantiroChatState state;
  {
    Recorder events;
    // The "owui" api posts to the /api/v1 route and gets the typed response events, while "openai"
    // below uses the /v1 route on the same server.
    auto p = params(server.url(), "owui");
    p.files = json::array({{{"id", "f1"}}});
    run_stream(p, state, events.sink());
    EXPECT_EQ(events.text(), "delta(A);reasoning(R);done;");
    // The last request is the one this block just made; its body has to carry the files array
    // unchanged.
    auto body = testing::json_of(server.requests().back().body);
    EXPECT_EQ(body["files"], json::array({{{"id", "f1"}}}));
  }
  {
    Recorder events;
    run_stream(params(server.url(), "openai"), state, events.sink());
    EXPECT_EQ(events.text(), "delta(x);error(服务返回错误);");
  }
}

TEST(VantiroChatStream, CancelStopsAHeldStreamAndAnEarlyCancelIsKept) {
  testing::LoopbackHttpServer server;
  // One chunk, then nothing for longer than any test runs.
  server.route("/v1/chat/completions",
               {.headers = {{"Content-Type", "text/event-stream"}},
                .stream = {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n", "data: [DONE]\n\n"},
                .pace = std::chrono::hours(1)});
  VantiroChatState state;
  Recorder events;
  // The thread uses server, state and events by reference, so it has to be joined before they are
  // destroyed.
  std::thread stream([&] { run_stream(params(server.url(), "openai", "held"), state, events.sink()); });
  // Waiting for the first delta makes sure the cancel meets a running stream. Sent sooner, it
  // could be kept as an early cancel and no delta would arrive.
  ASSERT_TRUE(testing::eventually([&] { return events.size() == 1; }));
  state.cancel("held");
  // The next chunk is an hour away, so this join returns in time only if the cancel breaks the
  // wait.
  stream.join();
  // A cancelled stream ends with done, not with an error.
  EXPECT_EQ(events.text(), "delta(first);done;");

  // A cancel for a stream that already ended is dropped: the next one runs.
  // A cancel before its stream stops it before any request.
  server.route("/v1/messages", {.headers = {{"Content-Type", "text/event-stream"}},
                                .stream = {"data: {\"type\":\"message_stop\"}\n\n"}});
  // The state has to tell an id whose stream has ended from one it has not seen yet: this cancel
  // is dropped, while the one for "early" below is kept.
  state.cancel("held");
  Recorder again;
  std::size_t before = server.requests().size();
  run_stream(params(server.url(), "anthropic", "held"), state, again.sink());
  EXPECT_EQ(again.text(), "done;");
  EXPECT_EQ(server.requests().size(), before + 1) << "the late cancel stopped the next stream of that id";
  // A stream stopped before it starts and one that runs to message_stop both give "done;". Only
  // the number of requests tells them apart, so it is noted before each run.
  std::size_t requests = server.requests().size();
  state.cancel("early");
  Recorder early;
  run_stream(params(server.url(), "anthropic", "early"), state, early.sink());
  EXPECT_EQ(early.text(), "done;");
  EXPECT_EQ(server.requests().size(), requests);
  // Consumed, and a second cancel for the stopped stream is late: the same id streams again.
  state.cancel("early");
  Recorder later;
  run_stream(params(server.url(), "anthropic", "early"), state, later.sink());
  EXPECT_EQ(later.text(), "done;");
  EXPECT_EQ(server.requests().size(), requests + 1);
}

TEST(VantiroChatStream, SilenceEndsAStreamAndOldCancelsExpire) {
  testing::LoopbackHttpServer server;
  server.route("/v1/chat/completions",
               {.headers = {{"Content-Type", "text/event-stream"}},
                .stream = {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n", "data: [DONE]\n\n"},
                .pace = std::chrono::hours(1)});
  server.route("/v1/messages", {.headers = {{"Content-Type", "text/event-stream"}},
                                .stream = {"data: {\"type\":\"message_stop\"}\n\n"}});
  VantiroChatState state;
  {
    // Lowers the silence limit to one second for this block. The server would hold its second
    // chunk for an hour, so the limit is what ends the stream.
    core::ScopedTimeoutOverride silence(kChatStreamSilence.name(), std::chrono::seconds(1));
    Recorder events;
    run_stream(params(server.url(), "openai"), state, events.sink());
    auto got = events.events();
    // The delta received before the silence is kept, and the stream closes with an error because
    // [DONE] never came.
    ASSERT_EQ(got.size(), 2u) << events.text();
    EXPECT_EQ(got[0].kind, "delta");
    EXPECT_EQ(got[1].kind, "error");
    EXPECT_TRUE(got[1].text->starts_with("网络错误：")) << *got[1].text;
  }
  {
    // With a keep time of zero the cancel has already expired when its stream starts, so it must
    // not stop that stream.
    core::ScopedTimeoutOverride kept(kEarlyCancelKept.name(), std::chrono::milliseconds(0));
    state.cancel("stale");
    Recorder events;
    run_stream(params(server.url(), "anthropic", "stale"), state, events.sink());
    EXPECT_EQ(events.text(), "done;");
    // An early cancel would also give "done;", so the path of the last request is the proof that
    // this stream really ran. The request before it went to the other route.
    EXPECT_EQ(server.requests().back().path, "/v1/messages");
  }
}

TEST(VantiroChatStream, ProgramExitEndsAHeldStream) {
  testing::LoopbackHttpServer server;
  // The first chunk is an event-stream comment, which makes no event. The stream is open and held,
  // yet the Recorder stays empty until it ends.
  server.route("/v1/messages", {.headers = {{"Content-Type", "text/event-stream"}},
                                .stream = {": ping\n\n", "data: {\"type\":\"message_stop\"}\n\n"},
                                .pace = std::chrono::hours(1)});
  auto state = std::make_shared<VantiroChatState>();
  Recorder events;
  auto threads = state->threads();
  // The lambda holds threads by value and the rest by reference; the shutdown below waits for the
  // thread, which keeps those references valid.
  ASSERT_TRUE(threads->spawn([&, threads] {
    // The last argument is asked whether to stop. It turns true once shutdown begins, which ends
    // the stream without any cancel.
    run_stream(params(server.url(), "anthropic"), *state, events.sink(), [threads] { return threads->stopping(); });
  }));
  // The request must have reached the server before the shutdown, or the test could stop a stream
  // that was never held.
  ASSERT_TRUE(server.wait_for_requests(1, testing::hang_deadline()));
  threads->shutdown(testing::hang_deadline());
  EXPECT_EQ(threads->running(), 0u);
  EXPECT_EQ(events.text(), "done;");
}

}  // namespace
}  // namespace tolvex::vantiro_chat
