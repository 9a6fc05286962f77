// Turns with the real gemini against the loopback model service: streaming,
// resume, tools, reasoning from the saved chat, failures, interrupt, and what
// the vendor settings, the proxy guard and homeDir do to a real run.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

#include "core/env.h"
#include "core/process.h"
#include "engine/engine_types.h"
#include "engine/event_conversion.h"
#include "engine/gemini/engine.h"
#include "engine/gemini/session.h"
#include "engine/manager.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::engine::gemini {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;


struct GeminiTurns : ::testing::Test {
  testing::TempHome home;
  testing::ModelService model;
  fs::path program;
  testing::AgentSetup setup;

  // The environment of gemini_setup as the application's own, with the work
  // folder trusted; `skip` names variables left out.
  void prepare(const fs::path& gemini, std::initializer_list<std::string_view> skip = {}) {
    program = gemini;
    setup = testing::gemini_setup(home, model, program);
    for (const auto& [name, value] : setup.env) {
      if (std::find(skip.begin(), skip.end(), name) == skip.end()) env::set_override(name, value);
    }
    for (auto name : skip) env::remove_override(std::string(name));
    env::set_override("GEMINI_CLI_TRUST_WORKSPACE", "true");
  }
  std::shared_ptr<GeminiSession> session(std::optional<EngineConfig> config = std::nullopt) {
    EngineConfig c = config.value_or(EngineConfig{});
    c.bin_path = program.string();
    return GeminiSession::create("ws", setup.work, c);
  }
  static SendMessageParams turn(std::string text) { return {.text = std::move(text), .model = "gemini-2.5-flash"}; }
  static std::vector<EngineEvent> drain(core::Broadcast<TurnEvent>::Receiver& events) {
    std::vector<EngineEvent> out;
    while (auto e = events.receive(core::Deadline::zero())) out.push_back(e->event);
    return out;
  }
  template <class T>
  static std::vector<T> of(const std::vector<EngineEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const auto* v = e.get_if<T>()) out.push_back(*v);
    }
    return out;
  }
};

TEST_F(GeminiTurns, StreamsResumesAndKeepsTheSettingsFile) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  prepare(gemini);
  auto settings = home.home() / ".gemini/settings.json";
  auto settings_before = testing::read_file(settings);
  auto s = session();
  auto events = s->subscribe();
  model.enqueue(testing::ModelReply::say({"Hello", " from the fake model."}));
  auto text = s->send_message(turn("say hi"), "t1");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Hello from the fake model.");
  auto seen = drain(events);
  auto started = of<events::SessionStarted>(seen);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].session_id, "pending");
  EXPECT_EQ(started[1].session_id, s->get_session_id().value_or(""));
  EXPECT_EQ(started[1].engine, EngineType::Gemini);
  std::string deltas;
  for (const auto& d : of<events::TextDelta>(seen)) deltas += d.text;
  EXPECT_EQ(deltas, "Hello from the fake model.");
  EXPECT_EQ(of<events::TurnCompleted>(seen).size(), 1u);
  EXPECT_TRUE(seen.back().is<events::TurnCompleted>());
  EXPECT_EQ(testing::read_file(settings), settings_before);

  // The next turn resumes the chat: the first exchange is in its request.
  const std::string first_id = *s->get_session_id();
  model.enqueue(testing::ModelReply::say({"Again."}));
  auto params = turn("and again");
  params.continue_session = true;
  params.session_id = first_id;
  ASSERT_TRUE(s->send_message(params, "t2"));
  EXPECT_EQ(s->get_session_id(), first_id);
  auto requests = model.model_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].http.body.find("say hi"), std::string::npos);
  EXPECT_NE(requests[1].http.body.find("Hello from the fake model."), std::string::npos);

  // A long prompt goes on stdin and reaches the model whole.
  std::string long_prompt(9000, 'x');
  long_prompt += " end";
  model.enqueue(testing::ModelReply::say({"Long."}));
  ASSERT_TRUE(s->send_message(turn(long_prompt), "t3"));
  EXPECT_NE(model.model_requests().back().http.body.find(long_prompt), std::string::npos);
}

TEST_F(GeminiTurns, ToolsReasoningAndFailures) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  prepare(gemini);
  auto s = session();
  auto events = s->subscribe();
  model.enqueue(testing::ModelReply::command("echo fake-tool-ran > fake_out.txt"));
  model.enqueue(testing::ModelReply::say({"Done."}));
  auto params = turn("run it");
  params.access_mode = "full-access";
  ASSERT_TRUE(s->send_message(params, "tool"));
  auto seen = drain(events);
  EXPECT_EQ(of<events::ToolStarted>(seen).size(), 1u);
  auto ended = of<events::ToolCompleted>(seen);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(fs::exists(setup.work / "fake_out.txt"));
  // gemini's result names only the call's id: the end is still the
  // command's, not some other tool called by that id.
  EXPECT_EQ(ended[0].tool_name, "run_shell_command");
  auto shown = events::engine_event_to_app_server_event_with_turn_context(EngineEvent(ended[0]), "gemini:t", "i", std::nullopt);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->message["params"]["item"]["type"], "commandExecution") << testing::json_text(shown->message);

  // Thoughts reach only the saved chat; the turn reads them from there.
  testing::ModelReply thinking = testing::ModelReply::say({"Thought about it."});
  thinking.thoughts = {"**Planning**\nI will answer briefly."};
  model.enqueue(thinking);
  ASSERT_TRUE(s->send_message(turn("think"), "think"));
  auto reasoning = of<events::ReasoningDelta>(drain(events));
  ASSERT_FALSE(reasoning.empty());
  EXPECT_NE(reasoning.front().text.find("Planning"), std::string::npos) << reasoning.front().text;

  // An interrupt while nothing runs leaves no mark on a later turn's failure.
  ASSERT_TRUE(s->interrupt());
  model.enqueue(testing::ModelReply::http_error(400, "scripted failure"));
  auto failed = s->send_message(turn("fail"), "fail");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("scripted failure"), std::string::npos) << failed.error();
  auto errors = of<events::TurnError>(drain(events));
  ASSERT_FALSE(errors.empty());

  env::remove_override("GEMINI_CLI_TRUST_WORKSPACE");
  auto untrusted = s->send_message(turn("hi"), "untrusted");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("[GEMINI_FOLDER_UNTRUSTED] Gemini does not trust this folder yet"))
      << untrusted.error();
  EXPECT_NE(untrusted.error().find("Gemini said: Gemini CLI is not running in a trusted directory"), std::string::npos)
      << untrusted.error();
  EXPECT_EQ(untrusted.error().find('\x1b'), std::string::npos);
}

// A conversation whose first turn failed before Gemini wrote its chat holds
// a session id Gemini never recorded (the one the page was answered): once
// the folder is trusted, its next turn starts a session instead of failing
// to resume one, and the turn after that resumes the new one.
TEST_F(GeminiTurns, ASessionGeminiNeverRecordedIsStartedAnew) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  prepare(gemini);
  env::remove_override("GEMINI_CLI_TRUST_WORKSPACE");
  auto s = session();
  auto events = s->subscribe();
  auto untrusted = s->send_message(turn("say hi"), "untrusted");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("[GEMINI_FOLDER_UNTRUSTED]")) << untrusted.error();
  EXPECT_EQ(model.model_requests().size(), 0u);
  (void)drain(events);

  env::set_override("GEMINI_CLI_TRUST_WORKSPACE", "true");
  model.enqueue(testing::ModelReply::say({"Answered after all."}));
  auto params = turn("say it now");
  params.continue_session = true;
  params.session_id = "3f2b8c1e-5d4a-4e6b-9c7d-2a1b0c9d8e7f";
  auto answered = s->send_message(params, "trusted");
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(*answered, "Answered after all.");
  auto started = of<events::SessionStarted>(drain(events));
  ASSERT_EQ(started.size(), 2u);
  EXPECT_NE(started[1].session_id, *params.session_id);

  model.enqueue(testing::ModelReply::say({"Still here."}));
  params.text = "and again";
  params.session_id = started[1].session_id;
  ASSERT_TRUE(s->send_message(params, "resumed"));
  EXPECT_EQ(of<events::SessionStarted>(drain(events)).back().session_id, started[1].session_id);
  EXPECT_NE(model.model_requests().back().http.body.find("say it now"), std::string::npos);
}

// A stop is SIGKILL to the whole tree at once: no SIGTERM first (the tool's
// trap would write its mark), and the re-launched gemini goes too.
TEST_F(GeminiTurns, InterruptEndsTheWholeTree) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  prepare(gemini, {"GEMINI_CLI_NO_RELAUNCH"});
  auto s = session();
  const auto marker = home.root() / "got-sigterm";
  model.enqueue(testing::ModelReply::command("trap 'echo term > " + marker.string() + "' TERM; sleep 300 & wait"));
  auto params = turn("sleep");
  params.access_mode = "full-access";
  std::optional<Result<std::string>> outcome;
  std::thread running([&] { outcome = s->send_message(params, "long"); });

  std::vector<process::ProcessIdentity> tree;
  ASSERT_TRUE(testing::eventually([&] {
    auto active = s->active_process_snapshots();
    if (active.empty()) return false;
    tree = process::list_descendants(active[0].pid);
    tree.push_back({.pid = active[0].pid});
    return std::any_of(tree.begin(), tree.end(), [](const process::ProcessIdentity& p) {
      return std::find(p.argv.begin(), p.argv.end(), "300") != p.argv.end() ||
             (!p.argv.empty() && p.argv.back().find("sleep 300") != std::string::npos);
    });
  }));
  EXPECT_GE(tree.size(), 3u);  // gemini, its re-launched self, the tool
  ASSERT_TRUE(s->interrupt());
  running.join();
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error(), "Session stopped.");
  for (const auto& p : tree) {
    auto now = process::list_processes();
    bool alive = std::any_of(now.begin(), now.end(), [&](const process::ProcessIdentity& q) {
      return q.pid == p.pid && (p.start_ticks == 0 || q.start_ticks == p.start_ticks);
    });
    EXPECT_FALSE(alive) << p.pid << " " << (p.argv.empty() ? "" : p.argv.back());
  }
  EXPECT_TRUE(s->active_process_snapshots().empty());
  EXPECT_FALSE(fs::exists(marker)) << "the tree was sent SIGTERM before SIGKILL";

  // The mark was that turn's: the next turn runs as usual.
  env::set_override("GEMINI_CLI_NO_RELAUNCH", "true");
  ASSERT_TRUE(s->interrupt());  // nothing running: marks nothing
  EXPECT_TRUE(s->interrupt_turn("gone"));
  model.enqueue(testing::ModelReply::say({"After."}));
  auto after = s->send_message(turn("again"), "long");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, "After.");
}

TEST_F(GeminiTurns, ProviderStoreProxyGuardAndHomeDir) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  prepare(gemini, {"GEMINI_API_KEY", "GOOGLE_GEMINI_BASE_URL"});
  // gemini alone would ask for a Google login; the store's mode says otherwise.
  home.write("home/.gemini/settings.json", R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");
  home.write("home/.tolvex/config.json",
             testing::json_text(json{{"gemini",
                                      {{"enabled", true},
                                       {"auth_mode", "gemini_api_key"},
                                       {"env", {{"GEMINI_API_KEY", "x"}, {"GOOGLE_GEMINI_BASE_URL", model.base_url()}}}}}}));
  // A proxy on loopback where nothing listens: dropped for the turn.
  int dead = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(dead, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  env::set_override("HTTP_PROXY", proxy);
  env::set_override("HTTPS_PROXY", proxy);

  auto s = session();
  model.enqueue(testing::ModelReply::say({"Keyed."}));
  auto text = s->send_message(turn("hi"), "t1");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Keyed.");
  EXPECT_EQ(testing::json_of(testing::read_file(home.home() / ".gemini/settings.json"))["security"]["auth"]["selectedType"],
            "gemini-api-key");

  // homeDir "~/g": gemini gets the absolute folder, so its chats are there.
  auto in_g = session(EngineConfig{.home_dir = "~/g"});
  model.enqueue(testing::ModelReply::say({"Elsewhere."}));
  auto other = in_g->send_message(turn("hi"), "t2");
  ASSERT_TRUE(other) << other.error();
  EXPECT_FALSE(testing::files_below(home.home() / "g/.gemini/tmp", ".jsonl").empty());
  EXPECT_FALSE(fs::exists(setup.work / "~"));
  ::close(dead);
}

// Through the engine manager, as the router reaches it; a deleted chat is not resumed.
TEST_F(GeminiTurns, EngineManagerSessionsAndADeletedChat) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  prepare(gemini);
  testing::ProgramDispatcher program_commands(home);
  CliEngines engines;
  engines[engine_index(EngineType::Gemini)] = make_gemini_engine();
  auto manager = std::make_shared<EngineManager>(std::move(engines));
  manager->set_engine_config(EngineType::Gemini, EngineConfig{.bin_path = program.string()});
  program_commands.state->engine_manager = manager;
  auto s = as_gemini_session(manager->session_for(EngineType::Gemini, "ws", setup.work));
  ASSERT_TRUE(s);
  EXPECT_EQ(manager->session_for(EngineType::Gemini, "ws", setup.work), s);
  model.enqueue(testing::ModelReply::say({"One."}));
  ASSERT_TRUE(s->send_message(turn("one"), "t1"));
  auto id = *s->get_session_id();
  auto deleted = program_commands.call("delete_gemini_session",
                                       json{{"workspacePath", setup.work.string()}, {"sessionId", id}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_FALSE(s->get_session_id());
  model.enqueue(testing::ModelReply::say({"Two."}));
  auto params = turn("two");
  params.continue_session = true;
  params.session_id = s->get_session_id();
  auto second = s->send_message(params, "t2");
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(s->get_session_id(), id);
}

}  // namespace
}  // namespace tolvex::engine::gemini
