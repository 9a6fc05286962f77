// Messages to the four real agents through the real program's page: the
// page's bridge sends the engine commands and its listeners receive each
// turn's events (one at a time or in batches), against the loopback model
// service.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "core/env.h"
#include "desktop/program_fixture.h"
#include "engine/manager.h"
#include "engine/status.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/waits.h"

namespace tolvex::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ModelReply;

struct AgentPrograms {
  fs::path codex, claude, gemini, opencode;
};

// The program with its page up, one workspace "ws" over the agents' shared
// work folder, each agent's environment and its program given through the page.
struct RouterPage {
  explicit RouterPage(const AgentPrograms& bins) {
    auto codex = testing::codex_setup(f.home, model, bins.codex);
    auto claude = testing::claude_setup(f.home, model, bins.claude);
    auto gemini = testing::gemini_setup(f.home, model, bins.gemini);
    auto opencode = testing::opencode_setup(f.home, model, bins.opencode);
    for (const auto* setup : {&codex, &claude, &gemini, &opencode})
      for (const auto& [name, value] : setup->env) env::set_override(name, value);
    env::set_override("IS_SANDBOX", "1");
    env::set_override("GEMINI_CLI_TRUST_WORKSPACE", "true");
    work = claude.work;
    f.program->state()->app_settings.with([&](types::AppSettings& s) {
      s.codex_bin = bins.codex.string();
      s.opencode_enabled = true;
    });
    f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
      map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = work.string()};
    });
    EXPECT_TRUE(f.wait_for_page());
    EXPECT_TRUE(f.collect_app_server_messages());
    for (auto [engine, bin] : {std::pair{"codex", bins.codex},
                               {"claude", bins.claude},
                               {"gemini", bins.gemini},
                               {"opencode", bins.opencode}})
      call("set_engine_config", {{"engineType", engine}, {"config", {{"binPath", bin.string()}}}});
  }

  // A program dropped without its exit steps still has forwarders waiting out
  // their lifetimes; they stop here, before what they use goes away.
  ~RouterPage() {
    if (f.program && f.program->state()->engine_manager)
      f.program->state()->engine_manager->turn_threads()->shutdown(testing::hang_deadline());
  }

  json call(const std::string& command, const json& args) { return f.page_call(command, args); }

  // Every message the page received so far, in order.
  std::vector<json> seen() { return f.app_server_messages(); }
  std::size_t seen_count() { return f.app_server_message_count(); }
  std::string seen_text() { return testing::json_text(json(seen())); }

  // The messages from index `from` up to the first that `ends` (included), waited for.
  template <class Pred>
  std::vector<json> until(std::size_t from, Pred ends) {
    std::vector<json> out;
    bool found = testing::pump_until([&] {
      auto later = f.app_server_messages(from);
      for (std::size_t i = 0; i < later.size(); ++i)
        if (ends(later[i])) {
          out.assign(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          return true;
        }
      return false;
    });
    EXPECT_TRUE(found) << seen_text();
    return out;
  }
  // Up to the turn's end: its turn/completed, or any turn/error.
  std::vector<json> until_turn_end(std::size_t from, const std::string& turn_id) {
    return until(from, [&](const json& m) {
      auto method = m.value("method", "");
      return method == "turn/error" || (method == "turn/completed" && m["params"].value("turnId", "") == turn_id);
    });
  }

  static json message(const std::string& engine, std::string text, bool continue_session = false) {
    json args{{"workspaceId", "ws"}, {"text", std::move(text)}, {"engine", engine}, {"continueSession", continue_session}};
    if (engine == "gemini") args["model"] = "gemini-2.5-flash";
    // Without a model the router picks one the offline model service cannot serve.
    if (engine == "opencode") args["model"] = "fake/fake-model";
    return args;
  }

  testing::ProgramFixture f;
  testing::ModelService model;
  fs::path work;
};

std::vector<std::string> methods_of(const std::vector<json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.value("method", ""));
  return out;
}

std::string deltas_of(const std::vector<json>& messages) {
  std::string out;
  for (const auto& m : messages)
    if (m.value("method", "") == "item/agentMessage/delta") out += m["params"].value("delta", "");
  return out;
}

std::ptrdiff_t index_of(const std::vector<std::string>& methods, std::string_view method) {
  auto it = std::find(methods.begin(), methods.end(), method);
  return it == methods.end() ? -1 : it - methods.begin();
}

#define TOLVEX_REQUIRE_AGENTS(bins)           \
  TOLVEX_REQUIRE_PEER(codex_bin, "codex");    \
  TOLVEX_REQUIRE_PEER(claude_bin, "claude");  \
  TOLVEX_REQUIRE_PEER(gemini_bin, "gemini");  \
  TOLVEX_REQUIRE_PEER(opencode_bin, "opencode"); \
  AgentPrograms bins{codex_bin, claude_bin, gemini_bin, opencode_bin}

TEST(RouterPage, EachCliAgentStreamsContinuesAndAnswersSynchronously) {
  TOLVEX_REQUIRE_AGENTS(bins);
  RouterPage page(bins);

  // A busy machine may start an agent slower than the version probe's
  // shipped bound; the bound itself is tested with a program that hangs.
  core::ScopedTimeoutOverride patient(status::kProbeTimeout.name(), testing::kHangBound.get());
  auto statuses = page.call("detect_engines", json::object());
  ASSERT_EQ(statuses.size(), 4u) << testing::json_text(statuses);
  for (const auto& status : statuses) EXPECT_EQ(status["installed"], true) << testing::json_text(status);

  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    std::size_t from = page.seen_count();
    page.model.enqueue(ModelReply::say({"Hel", "lo ", engine}));
    auto answer = page.call("engine_send_message", RouterPage::message(engine, "say hello"));
    ASSERT_EQ(answer["engine"], engine) << testing::json_text(answer);
    std::string turn_id = answer["turn"]["id"];
    auto events = page.until_turn_end(from, turn_id);
    auto methods = methods_of(events);
    EXPECT_EQ(deltas_of(events), "Hello " + engine) << testing::json_text(json(events));
    // Claude's pieces carry the stream's timing marks, as the page reads them.
    for (const auto& m : events)
      if (engine == "claude" && m.value("method", "") == "item/agentMessage/delta") {
        EXPECT_EQ(m["params"]["tolvexTiming"].value("source", ""), "claude-stream") << testing::json_text(m);
      }

    // In order: the thread starts, the text streams, the turn completes.
    auto started = index_of(methods, "thread/started");
    auto first_delta = index_of(methods, "item/agentMessage/delta");
    auto completed = index_of(methods, "turn/completed");
    ASSERT_GE(completed, 0) << testing::json_text(json(events));
    EXPECT_GE(started, 0);
    EXPECT_LT(started, first_delta);
    EXPECT_LT(first_delta, completed);
    std::string thread = events[static_cast<std::size_t>(completed)]["params"].value("threadId", "");
    EXPECT_TRUE(thread.starts_with(engine + ":")) << thread;
    // Claude closes its streamed text with a completed agent message; Gemini
    // only without deltas, OpenCode never.
    auto closing = std::count_if(events.begin(), events.end(), [](const json& m) {
      return m.value("method", "") == "item/completed" && m["params"]["item"].value("type", "") == "agentMessage";
    });
    if (engine == "claude") {
      ASSERT_EQ(methods[static_cast<std::size_t>(completed) - 1], "item/completed");
      EXPECT_EQ(events[static_cast<std::size_t>(completed) - 1]["params"]["item"]["text"], "Hello claude");
    } else {
      EXPECT_EQ(closing, 0) << testing::json_text(json(events));
    }

    // The second message continues the conversation: the model sees the first answer.
    page.model.enqueue(ModelReply::say({"Again"}));
    std::size_t second_from = page.seen_count();
    auto second = page.call("engine_send_message", RouterPage::message(engine, "once more", true));
    auto second_events = page.until_turn_end(second_from, second["turn"]["id"]);
    EXPECT_EQ(deltas_of(second_events), "Again") << testing::json_text(json(second_events));
    EXPECT_NE(page.model.model_requests().back().http.body.find("Hello " + engine), std::string::npos);

    page.model.enqueue(ModelReply::say({"Sync ", "answer"}));
    auto sync = page.call("engine_send_message_sync", RouterPage::message(engine, "sync please", true));
    EXPECT_EQ(sync["engine"], engine);
    EXPECT_EQ(sync["text"], "Sync answer");
  }
}

TEST(RouterPage, CodexIsDelegatedToItsConversationAndAnswersSynchronously) {
  TOLVEX_REQUIRE_AGENTS(bins);
  RouterPage page(bins);

  auto answer = page.call("engine_send_message", RouterPage::message("codex", "say hello"));
  EXPECT_EQ(answer["delegateTo"], "send_user_message") << testing::json_text(answer);
  EXPECT_EQ(answer["engine"], "codex");

  // The page follows the delegation and receives that turn's notifications.
  auto started = page.call("start_thread", {{"workspaceId", "ws"}});
  auto thread = started.at("result").at("thread").at("id").get<std::string>();
  for (auto [text, reply] : {std::pair{"say hello", "Hello codex"}, {"once more", "Again"}}) {
    std::size_t from = page.seen_count();
    page.model.enqueue(ModelReply::say({reply}));
    page.call("send_user_message", {{"workspaceId", "ws"}, {"threadId", thread}, {"text", text}});
    auto events = page.until(from, [](const json& m) { return m.value("method", "") == "turn/completed"; });
    EXPECT_EQ(deltas_of(events), reply) << testing::json_text(json(events));
  }
  EXPECT_NE(page.model.model_requests().back().http.body.find("Hello codex"), std::string::npos);

  // A held turn stops through Codex's own interrupt.
  auto held = ModelReply::say(std::vector<std::string>(200, "x"));
  held.pace = 200ms;
  page.model.enqueue(held);
  std::size_t held_from = page.seen_count();
  page.call("send_user_message", {{"workspaceId", "ws"}, {"threadId", thread}, {"text", "hold"}});
  auto streaming = page.until(held_from, [](const json& m) { return m.value("method", "") == "item/agentMessage/delta"; });
  ASSERT_FALSE(streaming.empty());
  std::string turn_id;
  for (const auto& m : streaming)
    if (m.value("method", "") == "turn/started") turn_id = m["params"]["turn"].value("id", "");
  ASSERT_FALSE(turn_id.empty()) << testing::json_text(json(streaming));
  page.call("turn_interrupt", {{"workspaceId", "ws"}, {"threadId", thread}, {"turnId", turn_id}});
  auto stopped = page.until(held_from, [](const json& m) { return m.value("method", "") == "turn/completed"; });
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ(stopped.back()["params"]["turn"].value("status", ""), "interrupted") << testing::json_text(stopped.back());
  EXPECT_LT(deltas_of(stopped).size(), 200u);

  // The synchronous answer runs on a hidden thread: the page gets its hide event and nothing of its turn.
  std::size_t from = page.seen_count();
  page.model.enqueue(ModelReply::say({"Sync ", "answer"}));
  auto sync = page.call("engine_send_message_sync", RouterPage::message("codex", "sync please"));
  EXPECT_EQ(sync["engine"], "codex");
  EXPECT_EQ(sync["text"], "Sync answer");
  auto all = page.seen();
  ASSERT_GE(all.size(), from) << page.seen_text();
  std::vector<json> since(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  auto hides = std::count_if(since.begin(), since.end(), [](const json& m) {
    return m.value("method", "") == "codex/backgroundThread" && m["params"].value("action", "") == "hide";
  });
  ASSERT_EQ(hides, 1) << page.seen_text();
  std::string hidden;
  for (const auto& m : since)
    if (m.value("method", "") == "codex/backgroundThread") hidden = m["params"].value("threadId", "");
  ASSERT_FALSE(hidden.empty());
  EXPECT_NE(hidden, thread);
  // The hidden thread's own start and archiving may reach the page around
  // its hide event; nothing of its turn does.
  for (const auto& m : since) {
    auto method = m.value("method", "");
    EXPECT_FALSE(method.starts_with("item/") || method.starts_with("turn/")) << testing::json_text(m);
  }
}

TEST(RouterPage, InterruptStopsEachCliAgentsHeldTurn) {
  TOLVEX_REQUIRE_AGENTS(bins);
  RouterPage page(bins);
  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    // A slow stream holds the turn until it is stopped.
    auto held = ModelReply::say(std::vector<std::string>(200, "x"));
    held.pace = 200ms;
    page.model.enqueue(held);
    auto asked = page.model.model_requests().size();
    std::size_t from = page.seen_count();
    auto answer = page.call("engine_send_message", RouterPage::message(engine, "hold"));
    std::string turn_id = answer["turn"]["id"];
    // The child runs and its stream has begun (opencode shows no text
    // before its step ends).
    ASSERT_TRUE(testing::pump_until([&] { return page.model.model_requests().size() > asked; }));
    ASSERT_TRUE(testing::pump_until([&] {
      auto diagnostics = page.call("get_engine_active_process_diagnostics", json::object());
      for (const auto& entry : diagnostics["workspaces"])
        if (entry["engine"] == engine && !entry["activeProcessIds"].empty()) return true;
      return false;
    }));

    EXPECT_TRUE(
        page.call("engine_interrupt_turn", {{"workspaceId", "ws"}, {"turnId", turn_id}, {"engine", engine}}).is_null());
    auto events = page.until(from, [](const json& m) { return m.value("method", "") == "turn/error"; });
    ASSERT_FALSE(events.empty());
    EXPECT_NE(testing::json_text(events.back()).find("Session stopped."), std::string::npos)
        << testing::json_text(events.back());
    EXPECT_EQ(index_of(methods_of(events), "turn/completed"), -1) << testing::json_text(json(events));
  }
}

}  // namespace
}  // namespace tolvex::engine
