#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/program_fixture.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/model_service.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// From now on the page keeps every "vantiro-chat-stream" event.
bool collect_chat_events(ProgramFixture& f) {
  auto ok = f.program->shell().run_script(
      "main",
      "window.__chat = []; window.__TOLVEX_IPC__.listen('vantiro-chat-stream', e => window.__chat.push(e)); "
      "return 'ok';");
  return ok && *ok == "ok";
}

std::string chat_events(ProgramFixture& f) {
  auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__chat);");
  std::string out;
  if (!text) return out;
  for (const auto& e : json_of(*text)) {
    json event = e.contains("payload") ? e["payload"] : e;
    out += event["id"].get<std::string>() + ":" + event["kind"].get<std::string>() +
           (event.contains("text") ? "(" + event["text"].get<std::string>() + ")" : "") + ";";
  }
  return out;
}

json stream_args(const std::string& id, const std::string& base, const std::string& api) {
  return {{"requestId", id}, {"token", "tok"}, {"baseUrl", base}, {"api", api}, {"model", "m"}, {"maxTokens", 16},
          {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})}};
}

TEST(VantiroChatPage, StreamsAndCancelsThroughThePage) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_TRUE(collect_chat_events(f));

  ModelService model;
  model.set_title_requests(false);
  model.enqueue(ModelReply::say({"Hel", "lo"}));
  model.enqueue(ModelReply::say({"Hi"}));
  EXPECT_EQ(f.page_call("vantiro_chat_stream", stream_args("a", model.base_url(), "openai")), json(nullptr));
  EXPECT_EQ(f.page_call("vantiro_chat_stream", stream_args("b", model.base_url(), "anthropic")), json(nullptr));
  ASSERT_TRUE(pump_until([&] { return chat_events(f).ends_with("b:done;"); })) << chat_events(f);
  EXPECT_EQ(chat_events(f), "a:delta();a:delta(Hel);a:delta(lo);a:done;b:delta(Hi);b:done;");

  // A held stream: its call stays open until the cancel ends it.
  LoopbackHttpServer server;
  server.route("/v1/chat/completions",
               {.headers = {{"Content-Type", "text/event-stream"}},
                .stream = {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n", "data: [DONE]\n\n"},
                .pace = std::chrono::hours(1)});
  auto started = f.program->shell().run_script(
      "main", "window.__held = null; window.__TOLVEX_IPC__.__post('vantiro_chat_stream', " +
                  json_text(stream_args("held", server.url(), "openai")) +
                  ").then(t => { window.__held = String(t); }); return 'started';");
  ASSERT_TRUE(started);
  ASSERT_TRUE(pump_until([&] { return chat_events(f).ends_with("held:delta(x);"); })) << chat_events(f);
  EXPECT_EQ(f.page_call("vantiro_chat_cancel", {{"requestId", "held"}}), json(nullptr));
  ASSERT_TRUE(pump_until([&] {
    auto held = f.program->shell().run_script("main", "return window.__held === null ? '' : window.__held;");
    return held && !held->empty();
  }));
  EXPECT_TRUE(chat_events(f).ends_with("held:delta(x);held:done;")) << chat_events(f);
}

}  // namespace
}  // namespace tolvex::testing
