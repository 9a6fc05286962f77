// The Codex conversation as a remote client holds it: the real tolvex_daemon
// with the real `codex app-server` against the loopback model service. The
// field rules of the daemon's reader, a turn whose events reach the control
// connection, an approval and a compaction answered later, and the login
// answered later and cancelled.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "session_management/records.h"
#include "support/agents.h"
#include "support/daemon_client.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "types/json_io.h"

namespace tolvex::codex_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::json_text;

constexpr const char* kToken = "codex-token";

// The app-server messages a connection received, in order.
std::vector<json> app_server_messages(const testing::DaemonClient& c) {
  std::vector<json> out;
  for (const auto& note : c.notes())
    if (note.value("method", "") == "app-server-event") out.push_back(note["params"]["message"]);
  return out;
}
// The first app-server message with this method from the `from`-th on,
// reading on until it comes; null when the connection ended first.
json app_server_message(testing::DaemonClient& c, std::string_view method, std::size_t from = 0) {
  std::size_t index = 0;
  auto note = c.wait_for_note([&](const json& n) {
    if (n.value("method", "") != "app-server-event") return false;
    return index++ >= from && n["params"]["message"].value("method", "") == method;
  });
  return note ? (*note)["params"]["message"] : json();
}

json error(const std::string& text) { return json{{"message", text}}; }

// A daemon with workspace "ws" whose Codex is the real one, run through a
// script that keeps a copy of every line the daemon writes to it.
struct CodexDaemon : ::testing::Test {
  testing::TempHome home;
  testing::ModelService model;
  testing::AgentSetup setup;
  fs::path input_log;
  std::unique_ptr<testing::DaemonProcess> daemon;
  std::unique_ptr<testing::DaemonClient> control;

  void start(const fs::path& codex) {
    setup = testing::codex_setup(home, model, codex);
    for (const auto& [k, v] : setup.env) env::set_override(k, v);
    input_log = home.root() / "app-server-input.jsonl";
    auto logged = home.write("bin/codex-logged", "#!/bin/sh\ntee -a '" + input_log.string() + "' | '" +
                                                     codex.string() + "' \"$@\"\n");
    ::chmod(logged.c_str(), 0755);
    home.write("daemon/workspaces.json",
               json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", setup.work.string()}}})));
    home.write("daemon/settings.json", json_text(json{{"codexBin", logged.string()}}));
    daemon = testing::DaemonProcess::start({.token = kToken, .data_dir = home.root() / "daemon"});
    ASSERT_TRUE(daemon);
    control = testing::DaemonClient::connect(*daemon, {.token = kToken});
    ASSERT_TRUE(control);
  }

  // The lines the app-server was given, once `line` is among them.
  bool app_server_got(const std::string& line) {
    return testing::eventually([&] {
      return fs::exists(input_log) && testing::read_file(input_log).find("\n" + line + "\n") != std::string::npos;
    });
  }

  // One turn of `thread` answered `reply`, up to its turn/completed.
  bool turn(const std::string& thread, const std::string& text, const std::string& reply = "ok") {
    model.enqueue(testing::ModelReply::say({reply}));
    auto from = app_server_messages(*control).size();
    auto sent = control->call("send_user_message", {{"workspaceId", "ws"}, {"threadId", thread}, {"text", text}});
    EXPECT_TRUE(sent["result"].contains("result")) << json_text(sent);
    auto done = app_server_message(*control, "turn/completed", from);
    return done.is_object() && done["params"]["turn"]["status"] == "completed";
  }
  // The session files codex keeps whose name holds `thread`.
  std::vector<fs::path> files_of(const std::string& thread) const {
    std::vector<fs::path> out;
    for (const auto& f : testing::files_below(setup.logs, ".jsonl"))
      if (f.filename().string().find(thread) != std::string::npos) out.push_back(f);
    return out;
  }

  std::string start_thread() {
    auto started = control->call("start_thread", {{"workspaceId", "ws"}});
    auto id = started["result"]["result"]["thread"]["id"];
    EXPECT_TRUE(id.is_string()) << json_text(started);
    return id.is_string() ? id.get<std::string>() : std::string();
  }
};

TEST_F(CodexDaemon, FieldRulesAndRequestIdsAsGiven) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  start(codex);
  // The passive reads start no app-server.
  EXPECT_EQ(json_text(control->call("model_list", {{"workspaceId", "ws"}})["result"]),
            R"({"data":[],"degraded":true,"reason":"workspace not connected","runtimeAvailable":false})");
  EXPECT_EQ(control->call("list_mcp_server_status", {{"workspaceId", "ws"}})["error"], error("workspace not connected"));
  EXPECT_FALSE(fs::exists(input_log));

  auto started = control->call("start_thread", {{"workspaceId", "ws"}, {"providerProfileId", " __disk__ "}});
  ASSERT_TRUE(started["result"]["result"]["thread"]["id"].is_string()) << json_text(started);
  auto thread = started["result"]["result"]["thread"]["id"].get<std::string>();

  auto provider_refusal = [](std::string_view id) {
    return error(fmt::format("Codex provider-scoped runtime is unavailable in daemon mode for provider {}; "
                             "use desktop runtime or select disk .codex provider.",
                             id));
  };
  auto not_metadata = types::record_from_json_value<session_management::AutoSessionMetadata>(json(5));
  ASSERT_FALSE(not_metadata);
  struct Case {
    const char* method;
    json params;
    json answer;  // the whole response's "result", or its "error"
    bool ok;
  };
  const Case cases[] = {
      {"respond_to_server_request",
       {{"workspaceId", "ws"}, {"requestId", 7}, {"result", {{"decision", "accept"}}}},
       {{"ok", true}},
       true},
      {"respond_to_server_request", {{"workspaceId", "ws"}, {"requestId", "7"}, {"result", nullptr}}, {{"ok", true}}, true},
      {"respond_to_server_request",
       {{"workspaceId", "ws"}, {"requestId", true}, {"result", json::object()}},
       error("missing requestId"),
       false},
      {"respond_to_server_request", {{"workspaceId", "ws"}, {"result", json::object()}}, error("missing requestId"), false},
      {"respond_to_server_request", {{"workspaceId", "ws"}, {"requestId", 7}}, error("missing `result`"), false},
      {"start_thread", {{"workspaceId", "ws"}, {"providerProfileId", " team "}}, provider_refusal("team"), false},
      {"fork_thread",
       {{"workspaceId", "ws"}, {"threadId", thread}, {"providerProfileId", "__DISK__"}},
       provider_refusal("__DISK__"),
       false},
      {"start_thread", {{"workspaceId", "ws"}, {"autoSession", 5}}, error(not_metadata.error()), false},
  };
  for (const auto& c : cases) {
    auto response = control->call(c.method, c.params);
    EXPECT_EQ(response[c.ok ? "result" : "error"], c.answer) << c.method << " " << json_text(c.params) << " -> "
                                                             << json_text(response);
  }
  // Each id reached the app-server with its own JSON type.
  EXPECT_TRUE(app_server_got(R"({"id":7,"result":{"decision":"accept"}})"));
  EXPECT_TRUE(app_server_got(R"({"id":"7","result":null})"));
}

TEST_F(CodexDaemon, ATurnWithAnApprovalThenACompaction) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  start(codex);
  auto thread = start_thread();
  model.enqueue(testing::ModelReply::command("echo approved > cmd.txt", {.needs_approval = true}));
  model.enqueue(testing::ModelReply::say({"ran it"}));
  auto sent = control->call("send_user_message", {{"workspaceId", "ws"}, {"threadId", thread}, {"text", "run it"}});
  ASSERT_TRUE(sent["result"].contains("result")) << json_text(sent);

  // The app-server's request reaches the control connection; its answer goes
  // back with the id as the app-server gave it.
  auto request = app_server_message(*control, "item/commandExecution/requestApproval");
  ASSERT_TRUE(request.is_object());
  ASSERT_TRUE(request["id"].is_number()) << json_text(request);
  EXPECT_EQ(control->call("respond_to_server_request",
                          {{"workspaceId", "ws"}, {"requestId", request["id"]}, {"result", {{"decision", "accept"}}}})["result"],
            json({{"ok", true}}));
  auto completed = app_server_message(*control, "turn/completed");
  ASSERT_TRUE(completed.is_object());
  EXPECT_EQ(completed["params"]["turn"]["status"], "completed") << json_text(completed);
  EXPECT_TRUE(fs::exists(setup.work / "cmd.txt"));

  auto before = app_server_messages(*control).size();
  EXPECT_EQ(control->call("thread_compact", {{"workspaceId", "ws"}, {"threadId", " " + thread + " "}})["result"],
            json({{"method", "thread/compact/start"}, {"ok", true}}));
  auto unknown = control->call("thread_compact", {{"workspaceId", "ws"}, {"threadId", "no-such-thread"}});
  EXPECT_TRUE(unknown["error"]["message"].get<std::string>().starts_with(
      "all compaction methods failed for thread no-such-thread: thread/compact/start: "))
      << json_text(unknown);
  // The app-server reports a Codex compaction itself: the daemon adds no
  // manual notice, neither for the compaction nor for the failed one (each
  // would have come before its answer).
  auto seen = app_server_messages(*control);
  for (std::size_t i = before; i < seen.size(); ++i) {
    const json& m = seen[i];
    EXPECT_FALSE(m.contains("params") && m["params"].is_object() && m["params"].value("manual", false))
        << json_text(m);
  }

  // A refusal of the app-server is the answer, whole.
  auto refused = control->call("resume_thread", {{"workspaceId", "ws"}, {"threadId", "no-such-thread"}});
  EXPECT_TRUE(refused["result"].contains("id")) << json_text(refused);
  EXPECT_TRUE(refused["result"].contains("error")) << json_text(refused);
  EXPECT_TRUE(control->call("turn_interrupt", {{"workspaceId", "ws"}, {"threadId", thread}, {"turnId", "none"}})["result"]
                  .contains("id"));
  EXPECT_TRUE(control->call("model_list", {{"workspaceId", "ws"}})["result"]["result"].contains("data"));
  auto archived = control->call("archive_thread", {{"workspaceId", "ws"}, {"threadId", thread}});
  EXPECT_TRUE(archived["result"].contains("result")) << json_text(archived);
}

TEST_F(CodexDaemon, TitlesOnlyOnARunningSessionAndEveryClientSeesTheHelper) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  start(codex);
  // The daemon never starts a session for a title.
  EXPECT_EQ(control->call("generate_thread_title",
                          {{"workspaceId", "ws"}, {"threadId", "t1"}, {"userMessage", "fix the login"}})["error"],
            error("workspace not connected"));
  EXPECT_FALSE(fs::exists(input_log));
  // Nor for a compaction; and a Claude thread id is taken as received.
  EXPECT_EQ(control->call("thread_compact", {{"workspaceId", "ws"}, {"threadId", "t1"}})["error"],
            error("workspace not connected"));
  EXPECT_EQ(control->call("thread_compact", {{"workspaceId", "ws"}, {"threadId", " claude:x"}})["error"],
            error("Claude thread id is invalid:  claude:x"));
  EXPECT_FALSE(fs::exists(input_log));

  auto thread = start_thread();
  auto watcher = testing::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(watcher);
  model.enqueue(testing::ModelReply::say({"\"Login Redirect", " Fix\"", "\nThe user wants a fix."}));
  auto title = control->call("generate_thread_title",
                             {{"workspaceId", "ws"}, {"threadId", thread}, {"userMessage", " fix the login redirect "}});
  EXPECT_EQ(title["result"], "Login Redirect Fix") << json_text(title);
  EXPECT_EQ(control->call("list_thread_titles", {{"workspaceId", "ws"}})["result"][thread], "Login Redirect Fix");

  // The other connection sees the helper thread start and the cue to hide it.
  // The cue follows the helper's start answer while the start notice is
  // forwarded on its own road, so either may come first (the page keeps the
  // hidden ids and drops a later notice of one).
  auto hide = app_server_message(*watcher, "codex/backgroundThread");
  ASSERT_TRUE(hide.is_object());
  EXPECT_EQ(hide["params"]["action"], "hide");
  const std::string helper = hide["params"]["threadId"];
  EXPECT_NE(helper, thread);
  bool started = false;
  for (std::size_t i = 0; !started; ++i) {
    // Reads on (to the next start notice) once what was seen is used up.
    if (i >= app_server_messages(*watcher).size()) {
      ASSERT_TRUE(app_server_message(*watcher, "thread/started", i).is_object()) << "no thread/started of the helper";
    }
    const json m = app_server_messages(*watcher)[i];
    started = m.value("method", "") == "thread/started" && json_text(m).find(helper) != std::string::npos;
  }
}

TEST_F(CodexDaemon, DeletesAndARewindRemoveTheFilesAndTheChildGoesOn) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  start(codex);
  auto source = start_thread();
  ASSERT_TRUE(turn(source, "hello", "one"));
  ASSERT_TRUE(turn(source, "second", "two"));
  ASSERT_TRUE(testing::eventually([&] { return !files_of(source).empty(); }));

  for (const json& index : {json(nullptr), json("1")})
    EXPECT_EQ(control->call("rewind_codex_thread",
                            {{"workspaceId", "ws"}, {"threadId", source}, {"targetUserTurnIndex", index}})["error"],
              error("targetUserTurnIndex is required"));
  auto rewound = control->call("rewind_codex_thread",
                               {{"workspaceId", "ws"}, {"threadId", source}, {"targetUserTurnIndex", 1}});
  ASSERT_TRUE(rewound["result"]["thread"]["id"].is_string()) << json_text(rewound);
  const std::string child = rewound["result"]["thread"]["id"];
  EXPECT_NE(child, source);
  EXPECT_GT(rewound["result"].value("deletedCount", 0), 0) << json_text(rewound);
  EXPECT_TRUE(files_of(source).empty());
  // The child was resumed on the fresh app-server and goes on from the first exchange.
  ASSERT_TRUE(turn(child, "third"));
  auto last = model.model_requests().back();
  EXPECT_EQ(last.user_text, "third");
  EXPECT_NE(last.http.body.find(R"("text":"hello")"), std::string::npos);
  EXPECT_EQ(last.http.body.find(R"("text":"second")"), std::string::npos);

  auto one = start_thread();
  auto two = start_thread();
  for (const auto& t : {one, two}) ASSERT_TRUE(turn(t, "to delete"));
  ASSERT_TRUE(testing::eventually([&] { return !files_of(one).empty() && !files_of(two).empty(); }));
  auto deleted = control->call("delete_codex_session", {{"workspaceId", "ws"}, {"sessionId", one}});
  EXPECT_EQ(deleted["result"]["deleted"], true) << json_text(deleted);
  EXPECT_TRUE(files_of(one).empty());
  auto both = control->call("delete_codex_sessions", {{"workspaceId", "ws"}, {"sessionIds", {two, "no-such-session"}}});
  ASSERT_EQ(both["result"]["results"].size(), 2u) << json_text(both);
  for (const auto& r : both["result"]["results"])
    EXPECT_EQ(r["deleted"], r["sessionId"] == two) << json_text(r);
  EXPECT_TRUE(files_of(two).empty());
  EXPECT_FALSE(files_of(child).empty());
}

// Whether the process ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid) {
  auto path = fs::path("/proc") / std::to_string(pid) / "stat";
  if (!fs::exists(path)) return true;
  auto stat = testing::read_file(path);
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

TEST(CodexDaemonLogin, AnsweredLaterAndCancelled) {
  testing::TempHome home;
  auto pid_file = home.root() / "helper.pid";
  // A login that waits on a helper of its own, as the real one's native
  // child does; a quick one that signs in at once.
  auto codex = home.write("bin/codex", "#!/bin/sh\ncase \"$*\" in\n  *--quick*) echo \"signed in: $*\" ;;\n"
                                       "  *) sleep 86400 & echo $! > '" + pid_file.string() + "'; wait ;;\nesac\n");
  ::chmod(codex.c_str(), 0755);
  fs::create_directories(home.root() / "ws");
  fs::create_directories(home.root() / "quick");
  json quick{{"id", "quick"}, {"name", "quick"}, {"path", (home.root() / "quick").string()}, {"settings", {{"codexArgs", "--quick"}}}};
  home.write("daemon/workspaces.json",
             json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", (home.root() / "ws").string()}}, quick})));
  home.write("daemon/settings.json", json_text(json{{"codexBin", codex.string()}}));
  auto daemon = testing::DaemonProcess::start({.token = kToken, .data_dir = home.root() / "daemon"});
  ASSERT_TRUE(daemon);
  auto control = testing::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(control);

  EXPECT_EQ(control->call("codex_login", {{"workspaceId", "quick"}})["result"],
            json({{"output", "signed in: --quick login"}}));
  EXPECT_EQ(control->call("codex_login_cancel", {{"workspaceId", "ws"}})["result"], json({{"canceled", false}}));

  auto login = control->send("codex_login", {{"workspaceId", "ws"}});
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(pid_file) && !testing::read_file(pid_file).empty(); }));
  auto helper = std::stoi(testing::read_file(pid_file));
  // The waiting login holds the connection back from nothing.
  EXPECT_TRUE(testing::eventually([&] {
    return control->call("codex_login_cancel", {{"workspaceId", "ws"}})["result"] == json({{"canceled", true}});
  }));
  EXPECT_EQ(control->answer(login)["error"], error("Codex login canceled."));
  // The whole group went: the helper too.
  EXPECT_TRUE(testing::eventually([&] { return ended(helper); })) << helper;
  if (!ended(helper)) ::kill(helper, SIGKILL);
  EXPECT_EQ(control->call("codex_login_cancel", {{"workspaceId", "ws"}})["result"], json({{"canceled", false}}));
  EXPECT_EQ(control->call("codex_login", {{"workspaceId", "nope"}})["error"], error("workspace not found"));
}

}  // namespace
}  // namespace tolvex::codex_commands
