// The engine commands as a remote client reaches them: the real tolvex_daemon
// with the real claude, gemini and opencode against the loopback model
// service: turns whose events reach every control connection, interrupts and
// the synchronous answer; and its field rules, over stand-in programs.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "session_management/records.h"
#include "support/agents.h"
#include "support/daemon_client.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "types/json_io.h"

namespace tolvex::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::json_of;
using testing::json_text;
using testing::ModelReply;

constexpr const char* kToken = "engine-token";

bool is_app_server_event(const json& note) { return note.value("method", "") == "app-server-event"; }

// Reads on until the connection has the end of turn `turn_id` (its
// turn/completed or a turn/error); every "app-server-event" up to it, from
// the first.
std::optional<std::vector<json>> events_until_turn_end(testing::DaemonClient& c, const std::string& turn_id) {
  auto ends = [&](const json& note) {
    if (!is_app_server_event(note)) return false;
    auto method = note["params"]["message"].value("method", "");
    return method == "turn/error" ||
           (method == "turn/completed" && note["params"]["message"]["params"].value("turnId", "") == turn_id);
  };
  if (!c.wait_for_note(ends)) return std::nullopt;
  std::vector<json> out;
  for (const auto& note : c.notes()) {
    if (!is_app_server_event(note)) continue;
    out.push_back(note);
    if (ends(note)) break;
  }
  return out;
}
std::size_t app_server_events(const testing::DaemonClient& c) {
  return static_cast<std::size_t>(std::ranges::count_if(c.notes(), is_app_server_event));
}

std::string deltas_of(const std::vector<json>& events, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < events.size(); ++i) {
    const auto& message = events[i]["params"]["message"];
    if (message.value("method", "") == "item/agentMessage/delta") out += message["params"].value("delta", "");
  }
  return out;
}

json error_of(const std::string& text) { return json{{"message", text}}; }

// The daemon's agent processes: its descendants that run `engine`.
std::vector<pid_t> agent_children(pid_t daemon, const std::string& engine) {
  std::vector<pid_t> out;
  for (const auto& p : process::list_descendants(daemon)) {
    bool runs = false;
    for (const auto& arg : p.argv) runs = runs || arg.find(engine) != std::string::npos;
    if (runs) out.push_back(p.pid);
  }
  return out;
}

struct DaemonEngines : ::testing::Test {
  testing::TempHome home;
  testing::ModelService model;
  std::unique_ptr<testing::DaemonProcess> daemon;

  // The three agents' set-ups in one home and a daemon with workspace "ws"
  // over their work folder. Claude comes from the settings; gemini and
  // opencode from the per-user tool folder the daemon searches.
  void start(const fs::path& claude, const fs::path& gemini, const fs::path& opencode) {
    auto claude_env = testing::claude_setup(home, model, claude);
    auto gemini_env = testing::gemini_setup(home, model, gemini);
    auto opencode_env = testing::opencode_setup(home, model, opencode);
    for (const auto* setup : {&claude_env, &gemini_env, &opencode_env})
      for (const auto& [k, v] : setup->env) env::set_override(k, v);
    env::set_override("IS_SANDBOX", "1");
    env::set_override("GEMINI_CLI_TRUST_WORKSPACE", "true");
    auto bin = home.home() / ".local/bin";
    fs::create_directories(bin);
    fs::create_symlink(gemini, bin / "gemini");
    fs::create_symlink(opencode, bin / "opencode");
    auto work = claude_env.work;
    home.write("daemon/workspaces.json",
               json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", work.string()}}})));
    home.write("daemon/settings.json",
               json_text(json{{"claudeBin", claude.string()}, {"opencodeEnabled", true}, {"geminiEnabled", true}}));
    daemon = testing::DaemonProcess::start({.token = kToken, .data_dir = home.root() / "daemon"});
    ASSERT_TRUE(daemon);
  }

  static json message(const std::string& engine, const std::string& text) {
    json args{{"workspaceId", "ws"}, {"text", text}, {"engine", engine}, {"continueSession", false}};
    if (engine == "gemini") args["model"] = "gemini-2.5-flash";
    if (engine == "opencode") args["model"] = "fake/fake-model";
    return args;
  }
};

#define TOLVEX_DAEMON_AGENTS()              \
  TOLVEX_REQUIRE_PEER(claude, "claude");     \
  TOLVEX_REQUIRE_PEER(gemini, "gemini");     \
  TOLVEX_REQUIRE_PEER(opencode, "opencode"); \
  start(claude, gemini, opencode);           \
  if (HasFatalFailure()) return

// How the daemon reads the engine commands' fields, and what it does
// differently from the desktop.
TEST_F(DaemonEngines, FieldRules) {
  // Only the daemon's reading of the fields is checked here, never a turn:
  // programs that answer --version at once stand in for the agents, whose
  // start-up on a busy machine may run past the version probe's time-out
  // (then "not installed", as the detection has it).
  testing::FakeBin bin;
  const char* const version = "echo 1.0.0";
  start(bin.add("claude", version), bin.add("gemini", version), bin.add("opencode", version));
  if (HasFatalFailure()) return;
  auto c = testing::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(c);
  auto bad_auto_session = json_of(R"({"sessionPurpose":"x","visibility":"sideways"})");
  auto decoded = types::record_from_json_value<session_management::AutoSessionMetadata>(bad_auto_session);
  ASSERT_FALSE(decoded);

  struct Case {
    const char* method;
    json params;
    json result;  // or the error's message, when `error`
    bool error = false;
  };
  const Case cases[] = {
      // Engine names: trimmed, any case; a name of nothing is invalid when required.
      {"switch_engine", {{"engineType", " Gemini "}}, {{"ok", true}}},
      {"get_active_engine", json::object(), "gemini"},
      {"switch_engine", {{"engineType", "bard"}}, "invalid `engineType`", true},
      {"switch_engine", json::object(), "missing or invalid `engineType`", true},
      {"switch_engine", {{"engineType", 5}}, "missing or invalid `engineType`", true},
      {"get_engine_status", {{"engineType", "bard"}}, "invalid `engineType`", true},
      {"switch_engine", {{"engineType", "CLAUDE"}}, {{"ok", true}}},
      {"get_active_engine", json::object(), "claude"},
      // ... and an optional one that names nothing is the active engine.
      {"engine_send_message", {{"workspaceId", "nowhere"}, {"text", "hi"}, {"engine", "bard"}, {"continueSession", false}},
       "Workspace not found", true},
      {"engine_interrupt_turn", {{"workspaceId", "ws"}, {"turnId", "t"}, {"engine", "bard"}}, {{"ok", true}}},
      {"engine_interrupt", {{"workspaceId", "ws"}}, {{"ok", true}}},
      // autoSession: null is none; another shape answers the decoder's message.
      {"engine_send_message",
       {{"workspaceId", "nowhere"}, {"text", "hi"}, {"autoSession", nullptr}, {"continueSession", false}},
       "Workspace not found", true},
      {"engine_send_message",
       {{"workspaceId", "nowhere"}, {"text", "hi"}, {"autoSession", bad_auto_session}, {"continueSession", false}},
       decoded.error(), true},
      {"engine_send_message_sync", {{"workspaceId", "ws"}, {"text", " \n"}, {"continueSession", false}},
       "Prompt text cannot be empty", true},
      // Over the daemon an absent continueSession is false (the desktop's
      // command table requires it); one of another type stays refused.
      {"engine_send_message", {{"workspaceId", "nowhere"}, {"text", "hi"}}, "Workspace not found", true},
      {"engine_send_message_sync", {{"workspaceId", "ws"}, {"text", " \n"}}, "Prompt text cannot be empty", true},
      // Codex: the thread is required, and the synchronous send is refused.
      {"engine_send_message", {{"workspaceId", "ws"}, {"text", "hi"}, {"engine", " codex"}, {"continueSession", true}},
       "threadId is required for codex engine_send_message", true},
      {"engine_send_message_sync", {{"workspaceId", "ws"}, {"text", "hi"}, {"engine", "Codex"}, {"continueSession", true}},
       "engine_send_message_sync for codex is not supported in daemon mode", true},
  };
  for (const auto& row : cases) {
    auto answer = c->call(row.method, row.params);
    json expected = row.error ? json{{"error", error_of(row.result)}} : json{{"result", row.result}};
    answer.erase("id");
    EXPECT_EQ(answer, expected) << row.method << " " << json_text(row.params);
  }
  // A continueSession that is not a boolean is refused before any turn (read
  // as false it would start a new conversation); null is read as for any
  // other optional flag, and absent means a new conversation.
  const json refused = error_of("missing or invalid `continueSession`");
  for (const char* method : {"engine_send_message", "engine_send_message_sync"}) {
    for (const auto& flag : {json("true"), json(1)}) {
      json params{{"workspaceId", "ws"}, {"text", "hi"}, {"engine", "claude"}, {"continueSession", flag}};
      auto answer = c->call(method, params);
      answer.erase("id");
      EXPECT_EQ(answer, (json{{"error", refused}})) << method << " " << json_text(params);
    }
    json absent{{"workspaceId", "nowhere"}, {"text", "hi"}, {"engine", "claude"}};
    auto absent_answer = json_text(c->call(method, absent));
    EXPECT_EQ(absent_answer.find("continueSession"), std::string::npos) << method << " " << absent_answer;
    json null_flag = absent, null_other = absent;
    null_flag["continueSession"] = nullptr;
    null_other["disableThinking"] = nullptr;
    auto flag_answer = c->call(method, null_flag), other_answer = c->call(method, null_other);
    EXPECT_EQ(flag_answer.contains("error"), other_answer.contains("error")) << method;
  }

  // An empty thread goes on to the Codex turn command, whatever it answers.
  auto codex = c->call("engine_send_message",
                       {{"workspaceId", "ws"}, {"text", "hi"}, {"engine", "codex"}, {"threadId", ""}, {"continueSession", false}});
  EXPECT_NE(json_text(codex).find("\"id\""), std::string::npos);
  EXPECT_EQ(json_text(codex).find("threadId is required"), std::string::npos) << json_text(codex);
}

// Each agent's turn: answered as started at once, and every event reaches
// both control connections alike and in the same order, up to the turn's
// completion; the synchronous send answers the final text.
TEST_F(DaemonEngines, TurnsReachEveryControlConnection) {
  TOLVEX_DAEMON_AGENTS();
  auto a = testing::DaemonClient::connect(*daemon, {.token = kToken});
  auto b = testing::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(a && b);
  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    std::size_t from = app_server_events(*a);
    model.enqueue(ModelReply::say({"Hel", "lo ", engine}));
    auto answer = a->call("engine_send_message", message(engine, "say hello"));
    ASSERT_TRUE(answer.contains("result")) << json_text(answer);
    auto result = answer["result"];
    EXPECT_EQ(result["engine"], engine);
    EXPECT_EQ(result["turn"]["status"], "started");
    std::string turn_id = result["turn"]["id"];
    auto seen_a = events_until_turn_end(*a, turn_id);
    auto seen_b = events_until_turn_end(*b, turn_id);
    ASSERT_TRUE(seen_a && seen_b);
    EXPECT_EQ(*seen_a, *seen_b);
    auto last = seen_a->back()["params"]["message"];
    EXPECT_EQ(last["method"], "turn/completed") << json_text(last);
    EXPECT_EQ(deltas_of(*seen_a, from), "Hello " + engine);
    // Claude's pieces carry the stream's timing marks in their line.
    for (std::size_t i = from; engine == "claude" && i < seen_a->size(); ++i) {
      const auto& m = (*seen_a)[i]["params"]["message"];
      if (m.value("method", "") == "item/agentMessage/delta") {
        EXPECT_EQ(m["params"]["tolvexTiming"].value("source", ""), "claude-stream") << json_text(m);
      }
    }

    model.enqueue(ModelReply::say({"Sync ", "answer"}));
    auto sync = a->call("engine_send_message_sync", message(engine, "sync please"));
    ASSERT_TRUE(sync.contains("result")) << json_text(sync);
    EXPECT_EQ(sync["result"]["engine"], engine);
    EXPECT_EQ(sync["result"]["text"], "Sync answer");
    // A new Claude conversation gets no id from the daemon (claude picks its
    // own); Gemini and OpenCode are handed a fresh one, answered back.
    const auto& session_id = sync["result"]["sessionId"];
    if (engine == "claude") {
      EXPECT_TRUE(session_id.is_null()) << json_text(sync);
    } else {
      EXPECT_TRUE(session_id.is_string() && session_id.get<std::string>().size() == 36) << json_text(sync);
    }
  }
}

// A turn whose model stream is held: interrupting it ends its agent child.
TEST_F(DaemonEngines, InterruptTurnLeavesNoChild) {
  TOLVEX_DAEMON_AGENTS();
  auto c = testing::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(c);
  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    std::size_t before = model.model_requests().size();
    auto held = ModelReply::say(std::vector<std::string>(300, "x"));
    held.pace = 200ms;
    model.enqueue(held);
    auto answer = c->call("engine_send_message", message(engine, "hold"));
    ASSERT_TRUE(answer.contains("result")) << json_text(answer);
    std::string turn_id = answer["result"]["turn"]["id"];
    ASSERT_TRUE(model.wait_for_model_requests(before + 1, testing::hang_deadline()));
    auto children = agent_children(daemon->pid(), engine);
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(c->call("engine_interrupt_turn", {{"workspaceId", "ws"}, {"turnId", turn_id}, {"engine", engine}}),
              json_of(R"({"id":)" + std::to_string(answer["id"].get<int>() + 1) + R"(,"result":{"ok":true}})"));
    EXPECT_TRUE(testing::eventually([&] {
      for (auto pid : children)
        if (process::pid_alive(pid)) return false;
      return true;
    }));
  }
}

// A message continues Claude's conversation only when the caller says so
// with a boolean: "true" as text is refused and reaches no model, where it
// used to start a new conversation that the model saw without the earlier
// messages.
TEST_F(DaemonEngines, AClaudeMessageContinuesOnlyWhenTheCallerSaysSo) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  testing::FakeBin bin;
  start(claude, bin.add("gemini", "echo 1.0.0"), bin.add("opencode", "echo 1.0.0"));
  if (HasFatalFailure()) return;
  auto c = testing::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(c);
  model.enqueue(ModelReply::say({"Noted"}));
  auto first = c->call("engine_send_message_sync", message("claude", "remember the word apricot"));
  ASSERT_TRUE(first.contains("result")) << json_text(first);
  const auto asked = model.model_requests().size();

  auto next = message("claude", "which word was it?");
  next["continueSession"] = "true";
  auto refused = c->call("engine_send_message_sync", next);
  EXPECT_EQ(refused["error"], error_of("missing or invalid `continueSession`")) << json_text(refused);
  EXPECT_EQ(model.model_requests().size(), asked);

  model.enqueue(ModelReply::say({"apricot"}));
  next["continueSession"] = true;
  auto answer = c->call("engine_send_message_sync", next);
  ASSERT_TRUE(answer.contains("result")) << json_text(answer);
  EXPECT_EQ(answer["result"]["text"], "apricot");
  auto requests = model.model_requests();
  ASSERT_GT(requests.size(), asked);
  EXPECT_EQ(requests.back().user_text, "which word was it?");
  EXPECT_NE(requests.back().http.body.find("remember the word apricot"), std::string::npos);
}

// Without the opencode program the daemon answers the detected models (none
// here), not the resolver's error.
TEST_F(DaemonEngines, OpenCodeModelsWithoutTheProgramAreTheDetectedOnes) {
  testing::FakeBin bin;
  start(bin.add("claude", "echo 1.0.0"), bin.add("gemini", "echo 1.0.0"), home.root() / "no-opencode-here");
  if (HasFatalFailure()) return;
  auto c = testing::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(c);
  for (const json& params : {json{{"engineType", "opencode"}}, json{{"engineType", "opencode"}, {"forceRefresh", true}}}) {
    auto answer = c->call("get_engine_models", params);
    answer.erase("id");
    EXPECT_EQ(answer, (json{{"result", json::array()}})) << json_text(params);
  }
}

}  // namespace
}  // namespace tolvex::engine
