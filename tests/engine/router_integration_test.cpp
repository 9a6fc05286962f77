// Messages to the real claude, gemini and opencode through the program's
// engine commands, against the loopback model service: the turn's events as
// the page receives them, a continued conversation, interrupts, the
// synchronous answer and the live children.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "core/sync.h"
#include "engine/claude/engine.h"
#include "engine/gemini/engine.h"
#include "engine/manager.h"
#include "engine/opencode/session.h"
#include "engine/status.h"
#include "event_sink/event_sink.h"
#include "program/steps.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::json_of;
using testing::ModelReply;

// What the page would receive as "app-server-event".
class PageEvents final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view event, std::string_view payload) override {
    if (event == "app-server-event") events_.with([&](auto& v) { v.push_back(json_of(payload)); });
    return {};
  }
  std::vector<json> all() { return events_.get(); }
  // The events from index `from` on: a wait that polls copies only what it
  // has not looked at, not the whole stream of every turn so far.
  std::vector<json> since(std::size_t from) {
    return events_.with([&](const auto& v) {
      return from < v.size() ? std::vector<json>(v.begin() + static_cast<std::ptrdiff_t>(from), v.end()) : std::vector<json>{};
    });
  }
  std::size_t size() {
    return events_.with([](const auto& v) { return v.size(); });
  }

 private:
  core::Synchronized<std::vector<json>> events_;
};

std::string method_of(const json& event) { return event["message"].value("method", ""); }

struct RouterTurns : ::testing::Test {
  testing::TempHome home;
  testing::ModelService model;
  std::shared_ptr<PageEvents> page = std::make_shared<PageEvents>();
  std::optional<testing::ProgramDispatcher> program;
  fs::path work;

  // The three agents' set-ups in one home, one workspace "ws" over their work folder.
  void prepare(const fs::path& claude, const fs::path& gemini, const fs::path& opencode) {
    auto claude_env = testing::claude_setup(home, model, claude);
    auto gemini_env = testing::gemini_setup(home, model, gemini);
    auto opencode_env = testing::opencode_setup(home, model, opencode);
    for (const auto* setup : {&claude_env, &gemini_env, &opencode_env})
      for (const auto& [k, v] : setup->env) env::set_override(k, v);
    env::set_override("IS_SANDBOX", "1");
    env::set_override("GEMINI_CLI_TRUST_WORKSPACE", "true");
    work = claude_env.work;
    program.emplace(home, [this](testing::ProgramDispatcher::Wiring& w) {
      CliEngines engines;
      engines[engine_index(EngineType::Claude)] = claude::make_claude_engine();
      engines[engine_index(EngineType::Gemini)] = gemini::make_gemini_engine();
      engines[engine_index(EngineType::OpenCode)] = opencode::make_opencode_engine();
      w.state->engine_manager = std::make_shared<EngineManager>(std::move(engines));
      w.state->app_settings.with([](auto& s) { s.opencode_enabled = true; });
      w.state->workspaces.with([&](auto& map) {
        map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = work.string()};
      });
      w.emitter = page;
    });
    for (auto [engine, bin] : {std::pair{"claude", claude}, {"gemini", gemini}, {"opencode", opencode}})
      ok("set_engine_config", {{"engineType", engine}, {"config", {{"binPath", bin.string()}}}});
  }
  void TearDown() override {
    if (program && program->state->engine_manager)
      program->state->engine_manager->turn_threads()->shutdown(testing::hang_deadline());
  }

  json ok(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? json_of(answer->text()) : json();
  }
  static json message(std::string engine, std::string text, bool continue_session = false) {
    json args{{"workspaceId", "ws"}, {"text", std::move(text)}, {"engine", engine}, {"continueSession", continue_session}};
    if (engine == "gemini") args["model"] = "gemini-2.5-flash";
    // OpenCode is named no model: its own configuration's model answers.
    return args;
  }
  // The page's events from index `from` up to the end of the turn (its
  // turn/completed, or a turn/error), waited for.
  std::vector<json> until_turn_end(std::size_t from, const std::string& turn_id) {
    std::vector<json> out;
    EXPECT_TRUE(testing::eventually([&] {
      auto events = page->since(from);
      for (std::size_t i = 0; i < events.size(); ++i) {
        auto method = method_of(events[i]);
        bool end = method == "turn/error" ||
                   (method == "turn/completed" && events[i]["message"]["params"].value("turnId", "") == turn_id);
        if (!end) continue;
        out.assign(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return true;
      }
      return false;
    })) << testing::json_text(json(page->all()));
    return out;
  }
  // Waits for the first event of `method` from index `from`.
  bool sees(std::size_t from, const std::string& method, const std::string& containing = "") {
    return testing::eventually([&] {
      auto events = page->since(from);
      for (std::size_t i = 0; i < events.size(); ++i)
        if (method_of(events[i]) == method &&
            (containing.empty() || testing::json_text(events[i]).find(containing) != std::string::npos))
          return true;
      return false;
    });
  }
};

std::vector<std::string> methods_of(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["message"].value("method", ""));
  return out;
}

std::string deltas_of(const std::vector<json>& events) {
  std::string out;
  for (const auto& e : events)
    if (e["message"].value("method", "") == "item/agentMessage/delta") out += e["message"]["params"].value("delta", "");
  return out;
}

TEST_F(RouterTurns, EachAgentStreamsContinuesAndAnswersSynchronously) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);

  // A busy machine may start an agent slower than the version probe's
  // shipped bound; the bound itself is tested with a program that hangs.
  core::ScopedTimeoutOverride patient(status::kProbeTimeout.name(), testing::kHangBound.get());
  auto statuses = ok("detect_engines", json::object());
  ASSERT_EQ(statuses.size(), 4u);
  for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(statuses[i]["installed"], true) << statuses[i];

  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    std::size_t before = page->size();
    model.enqueue(ModelReply::say({"Hel", "lo ", engine}));
    auto answer = ok("engine_send_message", message(engine, "say hello"));
    ASSERT_EQ(answer["engine"], engine);
    std::string turn_id = answer["turn"]["id"];
    EXPECT_TRUE(turn_id.starts_with(engine + "-turn-"));
    auto events = until_turn_end(before, turn_id);
    EXPECT_EQ(deltas_of(events), "Hello " + engine) << testing::json_text(json(events));
    auto methods = methods_of(events);
    auto completed = std::find(methods.begin(), methods.end(), "turn/completed");
    ASSERT_NE(completed, methods.end());
    // The completion carries the engine's own session as the thread.
    std::string thread = events[static_cast<std::size_t>(completed - methods.begin())]["message"]["params"].value(
        "threadId", "");
    EXPECT_TRUE(thread.starts_with(engine + ":")) << thread;
    if (engine == "claude") {
      ASSERT_NE(completed, methods.begin());
      EXPECT_EQ(*(completed - 1), "item/completed");
      EXPECT_EQ(events[static_cast<std::size_t>(completed - methods.begin()) - 1]["message"]["params"]["item"]["text"],
                "Hello claude");
    }

    // The second message continues the conversation: the model sees the first answer.
    model.enqueue(ModelReply::say({"Again"}));
    std::size_t second_from = page->size();
    auto second = ok("engine_send_message", message(engine, "once more", true));
    EXPECT_EQ(deltas_of(until_turn_end(second_from, second["turn"]["id"])), "Again");
    EXPECT_NE(model.model_requests().back().http.body.find("Hello " + engine), std::string::npos);

    model.enqueue(ModelReply::say({"Sync ", "answer"}));
    auto sync = ok("engine_send_message_sync", message(engine, "sync please", true));
    EXPECT_EQ(sync["engine"], engine);
    EXPECT_EQ(sync["text"], "Sync answer");
  }
}

// With no model chosen, OpenCode runs the model its own configuration names,
// unless the engine's configuration gives a default model; a Claude model id
// asked of OpenCode falls back the same way.
TEST_F(RouterTurns, OpenCodeRunsItsConfiguredModelOrTheEngineDefault) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);
  auto config = testing::json_of(testing::read_file(work / "opencode.json"));
  auto& models = config["provider"]["fake"]["models"];
  models["fake-model-2"] = models["fake-model"];
  testing::write_file(work / "opencode.json", testing::json_text(config));

  auto turn_model = [&](const json& args) {
    std::size_t before = page->size();
    model.enqueue(ModelReply::say({"ok"}));
    auto answer = ok("engine_send_message", args);
    auto events = until_turn_end(before, answer["turn"]["id"]);
    EXPECT_EQ(deltas_of(events), "ok") << testing::json_text(json(events));
    return json_of(model.model_requests().back().http.body).value("model", "");
  };
  EXPECT_EQ(turn_model(message("opencode", "plain")), "fake-model");
  auto claude_id = message("opencode", "claude id");
  claude_id["model"] = "claude-opus-4";
  EXPECT_EQ(turn_model(claude_id), "fake-model");

  ok("set_engine_config", {{"engineType", "opencode"},
                           {"config", {{"binPath", opencode.string()}, {"defaultModel", "fake/fake-model-2"}}}});
  EXPECT_EQ(turn_model(message("opencode", "engine default")), "fake-model-2");
  auto chosen = message("opencode", "chosen");
  chosen["model"] = "fake/fake-model";
  EXPECT_EQ(turn_model(chosen), "fake-model");
}

TEST_F(RouterTurns, InterruptTurnStopsEachAgentAndDiagnosticsSeeTheChildren) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);
  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    auto held = ModelReply::say(std::vector<std::string>(200, "x"));
    held.pace = 200ms;
    model.enqueue(held);
    std::size_t from = page->size();
    auto answer = ok("engine_send_message", message(engine, "hold"));
    std::string turn_id = answer["turn"]["id"];
    // The turn holds while its child is registered (opencode shows no text
    // before its step ends).
    std::vector<std::uint32_t> pids;
    ASSERT_TRUE(testing::eventually([&] {
      pids.clear();
      auto diagnostics = ok("get_engine_active_process_diagnostics", json::object());
      for (const auto& entry : diagnostics["workspaces"])
        if (entry["engine"] == engine)
          for (const auto& pid : entry["activeProcessIds"]) pids.push_back(pid);
      return !pids.empty();
    }));
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(process::pid_alive(static_cast<pid_t>(pids[0])));

    EXPECT_TRUE(ok("engine_interrupt_turn", {{"workspaceId", "ws"}, {"turnId", turn_id}, {"engine", engine}}).is_null());
    EXPECT_TRUE(sees(from, "turn/error", "Session stopped.")) << testing::json_text(json(page->all()));
    EXPECT_TRUE(testing::eventually([&] { return !process::pid_alive(static_cast<pid_t>(pids[0])); }));
  }
}

// At exit every agent's child ends, with the managed runtimes' clean-up on or
// off (the setting keeps only Codex app-servers), and a turn sent after the
// exit began starts none.
TEST_F(RouterTurns, TheExitEndsEveryAgentsChildWhateverTheCleanupSetting) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  for (bool force_cleanup : {false, true}) {
    SCOPED_TRACE(force_cleanup ? "runtimeForceCleanupOnExit on" : "runtimeForceCleanupOnExit off");
    prepare(claude, gemini, opencode);
    std::map<std::string, std::uint32_t> pids;
    for (std::string engine : {"claude", "gemini", "opencode"}) {
      // Held well past any wait of the test: only the exit ends the child.
      model.enqueue(ModelReply::say({"never", "shown"}).slow(120s));
      ok("engine_send_message", message(engine, "hold"));
      ASSERT_TRUE(testing::eventually([&] {
        auto diagnostics = ok("get_engine_active_process_diagnostics", json::object());
        for (const auto& entry : diagnostics["workspaces"])
          if (entry["engine"] == engine && !entry["activeProcessIds"].empty())
            pids[engine] = entry["activeProcessIds"][0];
        return pids.contains(engine);
      })) << engine;
    }
    program::ProgramContext context{.kind = program::ProgramKind::Desktop, .data_dir = home.data(), .state = program->state};
    EXPECT_TRUE(program::run_exit_steps(program::default_program_steps().exit, context, force_cleanup));
    for (const auto& [engine, pid] : pids)
      EXPECT_TRUE(testing::eventually([&] { return !process::pid_alive(static_cast<pid_t>(pid)); }))
          << engine << " outlived the exit";
    // A session asked for after the exit started is closed already.
    auto late = program->state->engine_manager->session_for(EngineType::Gemini, "late", work);
    auto refused = late->send(SendMessageParams{.text = "x", .model = "gemini-2.5-flash"}, "late-turn");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Session stopped.");
    program->state->engine_manager->turn_threads()->shutdown(testing::hang_deadline());
    program.reset();
  }
}

// The page answers a real claude's approval and its question through
// respond_to_server_request, the command it uses, by the request's id; after
// the approval the resumed reply is an agent message of its own, and the
// turn's final text keeps the two replies apart, accepted or declined.
TEST_F(RouterTurns, ClaudesApprovalAndQuestionAnsweredThroughRespondToServerRequest) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);
  // The CLI's default mode writes inside the folder; these rules make it ask.
  testing::write_file(work / ".claude" / "settings.json", R"({"permissions":{"ask":["Write","Edit"]}})");
  const char* question =
      R"({"questions":[{"question":"Pick one","header":"Choice","multiSelect":false,)"
      R"("options":[{"label":"A","description":"first"},{"label":"B","description":"second"}]}]})";
  struct Case {
    const char* name;
    std::vector<ModelReply> replies;  // queued; empty: the write of `file` is asked for
    const char* request_method;
    const char* result;
    const char* file = nullptr;
  };
  const Case cases[] = {
      // The CLI refuses the tool and asks the model again; that request is
      // held, so the asking child still runs when the answer comes.
      {"question",
       {ModelReply::tool_call("AskUserQuestion", question), ModelReply::say({"held"}).slow(30s),
        ModelReply::say({"Picked A."})},
       "item/tool/requestUserInput",
       R"({"answers":{"q-0":{"answers":["A"]}}})"},
      {"accepted", {}, "item/fileChange/requestApproval", R"({"decision":"accept"})", "a.txt"},
      {"declined", {}, "item/fileChange/requestApproval", R"({"decision":"decline"})", "b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& reply : c.replies) model.enqueue(reply);
    if (c.file) {
      // The first request asks for the write; the reply to the CLI's refusal
      // and the reply to the resume both say the same, so glued they would
      // show. Whether the refused child answers before the resume or not,
      // nothing stays queued for the next case.
      auto write = testing::json_text(json{{"file_path", (work / c.file).string()}, {"content", "approved\n"}});
      model.respond_with([write](const testing::ModelRequest& r) -> std::optional<ModelReply> {
        if (!r.follow_up && r.user_text.find("go on") != std::string::npos) return ModelReply::tool_call("Write", write);
        return ModelReply::say({"Done after approval."});
      });
    }
    auto before = model.model_requests().size();
    std::size_t from = page->size();
    auto args = message("claude", "go on");
    args["accessMode"] = "default";
    std::string turn_id = ok("engine_send_message", args)["turn"]["id"];
    json request_id;
    ASSERT_TRUE(testing::eventually([&] {
      auto events = page->since(from);
      for (std::size_t i = 0; i < events.size(); ++i)
        if (method_of(events[i]) == c.request_method) request_id = events[i]["message"]["id"];
      return !request_id.is_null();
    })) << testing::json_text(json(page->all()));
    if (std::string(c.name) == "question") {
      ASSERT_TRUE(model.wait_for_model_requests(before + 2, testing::hang_deadline()));
    }
    EXPECT_TRUE(ok("respond_to_server_request",
                   {{"workspaceId", "ws"}, {"requestId", request_id}, {"result", json_of(c.result)}})
                    .is_null());
    auto events = until_turn_end(from, turn_id);
    model.respond_with(nullptr);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(method_of(events.back()), "turn/completed") << testing::json_text(json(events));

    // Each agent message streams under an item of its own.
    std::vector<std::string> items;
    std::map<std::string, std::string> streamed;
    for (const auto& e : events)
      if (method_of(e) == "item/agentMessage/delta") {
        std::string item = e["message"]["params"]["itemId"];
        if (!streamed.contains(item)) items.push_back(item);
        streamed[item] += e["message"]["params"].value("delta", "");
      }
    for (const auto& [item, text] : streamed) EXPECT_NE(text, "Done after approval.Done after approval.") << item;
    if (c.file) {
      EXPECT_EQ(fs::exists(work / c.file), std::string(c.name) == "accepted");
      // The reply to the refusal and the reply after the approval, each whole.
      EXPECT_FALSE(streamed.empty());
      for (const auto& [item, text] : streamed) EXPECT_EQ(text, "Done after approval.") << item;
      // The final text holds each message once, a blank line between them.
      std::string parts;
      for (const auto& item : items) parts += (parts.empty() ? "" : "\n\n") + streamed[item];
      const json& result = events.back()["message"]["params"]["result"];
      EXPECT_EQ(result.value("text", ""), parts) << testing::json_text(result);
      // Each message is a reply of its own: the refused CLI asks the model
      // again, and so does the resumed one. Every request after the one that
      // asked for the write was answered with that text, once per message.
      EXPECT_EQ(items.size(), model.model_requests().size() - before - 1);
      // The call streams its block and then repeats it in the whole
      // assistant message: the page is told once that it started.
      std::map<std::string, int> started;
      for (const auto& e : events)
        if (method_of(e) == "item/started" && e["message"]["params"]["item"].value("type", "") == "fileChange")
          ++started[e["message"]["params"]["item"].value("id", "")];
      EXPECT_EQ(started.size(), 1u) << testing::json_text(json(events));
      for (const auto& [item, count] : started) EXPECT_EQ(count, 1) << item;
      // A declined change ends failed, with the decline as its error.
      bool accepted = std::string(c.name) == "accepted";
      for (const auto& e : events)
        if (method_of(e) == "item/completed" && e["message"]["params"]["item"].value("type", "") == "fileChange") {
          EXPECT_EQ(e["message"]["params"]["item"].value("status", ""), accepted ? "completed" : "failed");
          if (!accepted) {
            EXPECT_EQ(e["message"]["params"]["error"], "File change was declined in the approval dialog.")
                << testing::json_text(e);
          }
        }
    } else {
      auto requests = model.model_requests();
      EXPECT_TRUE(std::ranges::any_of(requests, [](const auto& r) {
        return r.user_text.find("AskUserQuestionResultBase64:") != std::string::npos;
      })) << "the answer reached the model";
    }
  }
}

TEST_F(RouterTurns, AProgramThatCannotStartEndsEachTurnAtOnce) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);
  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    auto missing = home.root() / "missing" / engine;
    ok("set_engine_config", {{"engineType", engine}, {"config", {{"binPath", missing.string()}}}});
    // A new session takes the new configuration.
    program->state->engine_manager->remove_session(*engine_from_wire_name(engine), "ws");
    std::size_t from = page->size();
    ok("engine_send_message", message(engine, "hi"));
    EXPECT_TRUE(sees(from, "turn/error")) << testing::json_text(json(page->all()));
  }
}

// How many processes hold `session_id` on their command line at one time,
// sampled while `running` is true; the largest count seen. A listing is not
// taken at one instant (one process may end and the next start while it is
// read), so those it found count only when they are all still there after it.
std::size_t max_holders(const std::string& session_id, const std::atomic<bool>& running) {
  std::size_t most = 0;
  while (running.load()) {
    std::vector<process::ProcessIdentity> holders;
    for (auto& p : process::list_processes())
      if (!p.argv.empty() && p.argv[0].find("claude") != std::string::npos &&
          std::find(p.argv.begin(), p.argv.end(), session_id) != p.argv.end())
        holders.push_back(std::move(p));
    std::size_t now = holders.size();
    if (now > 1) {
      for (const auto& h : holders) {
        auto still = process::read_process_identity(h.pid);
        if (!still || still->start_ticks != h.start_ticks) --now;
      }
    }
    most = std::max(most, now);
    std::this_thread::sleep_for(5ms);
  }
  return most;
}

TEST_F(RouterTurns, APrewarmedClaudeIsTakenOrStoppedButNeverShared) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);
  auto warmed = ok("engine_prewarm", {{"workspaceId", "ws"}});
  ASSERT_TRUE(warmed["prewarmedSessionId"].is_string()) << warmed;
  std::string parked = warmed["prewarmedSessionId"];

  // A new conversation takes the parked child's session id.
  std::atomic<bool> sampling{true};
  auto sampler = std::async(std::launch::async, [&] { return max_holders(parked, sampling); });
  model.enqueue(ModelReply::say({"Warm"}));
  std::size_t from = page->size();
  auto first = ok("engine_send_message", message("claude", "hi"));
  EXPECT_EQ(first["sessionId"], parked);
  EXPECT_EQ(deltas_of(until_turn_end(from, first["turn"]["id"])), "Warm");
  sampling = false;
  EXPECT_LE(sampler.get(), 1u);

  // A continuation of a session whose parked child was warmed for a new
  // conversation cannot take it: the child is stopped before the turn's own.
  auto again = ok("engine_prewarm", {{"workspaceId", "ws"}, {"model", "claude-other-model"}});
  ASSERT_TRUE(again["prewarmedSessionId"].is_string());
  std::string second_parked = again["prewarmedSessionId"];
  sampling = true;
  auto second_sampler = std::async(std::launch::async, [&] { return max_holders(second_parked, sampling); });
  model.enqueue(ModelReply::say({"Resumed"}));
  from = page->size();
  auto args = message("claude", "continue");
  args["continueSession"] = true;
  args["sessionId"] = second_parked;
  auto second = ok("engine_send_message", args);
  until_turn_end(from, second["turn"]["id"]);
  sampling = false;
  EXPECT_LE(second_sampler.get(), 1u);
}

TEST_F(RouterTurns, ASynchronousTurnPastItsLimitLeavesNoChild) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);
  core::ScopedTimeoutOverride limit("engine.sync_send", 3s);
  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    auto held = ModelReply::say(std::vector<std::string>(300, "x"));
    held.pace = 200ms;
    model.enqueue(held);
    auto answer = program->call("engine_send_message_sync", message(engine, "hold"));
    ASSERT_FALSE(answer);
    std::string display = engine == "claude" ? "Claude" : engine == "gemini" ? "Gemini" : "OpenCode";
    EXPECT_EQ(answer.error(), display + " response timed out");
    EXPECT_TRUE(testing::eventually([&] {
      auto diagnostics = ok("get_engine_active_process_diagnostics", json::object());
      for (const auto& entry : diagnostics["workspaces"])
        if (entry["engine"] == engine && !entry["activeProcessIds"].empty()) return false;
      return true;
    }));
  }
}

TEST_F(RouterTurns, AClaudeFoundOnlyInTheExtraSearchFoldersRunsTurns) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  prepare(claude, gemini, opencode);
  auto bin = home.home() / ".local/bin";
  fs::create_directories(bin);
  fs::create_symlink(claude, bin / "claude");
  env::set_override("PATH", "/usr/bin:/bin");
  ok("set_engine_config", {{"engineType", "claude"}, {"config", json::object()}});
  program->state->engine_manager->remove_session(EngineType::Claude, "ws");
  model.enqueue(ModelReply::say({"Found"}));
  std::size_t from = page->size();
  auto answer = ok("engine_send_message", message("claude", "hi"));
  EXPECT_EQ(deltas_of(until_turn_end(from, answer["turn"]["id"])), "Found");
}

}  // namespace
}  // namespace tolvex::engine
