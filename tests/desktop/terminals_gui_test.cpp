// Terminals and the run console of the real desktop program, driven through
// its page's bridge: what the page writes reaches a shell, the output and the
// run console's events reach the page, and a stop frees the server's port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "program_fixture.h"
#include "support/agents.h"
#include "support/line_client.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/json_text.h"
#include "state/app_state.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// Collects what the page receives of the named events, as the front end would listen.
void listen_in_page(ProgramFixture& f, const std::vector<std::string>& events) {
  std::string script = "window.__seen = window.__seen || [];";
  for (const auto& e : events)
    script += "window.__TOLVEX_IPC__.listen(" + json(e).dump() +
              ", function (p, name) { window.__seen.push({name: name, payload: p}); });";
  ASSERT_TRUE(f.program->shell().run_script("main", script + "return 'ok';"));
}

json seen(ProgramFixture& f) {
  auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__seen || []);");
  return text ? json_of(*text) : json::array();
}

std::string output_seen(ProgramFixture& f, const std::string& event) {
  std::string out;
  for (const auto& e : seen(f))
    if (e["name"] == event) out += e["payload"]["data"].get<std::string>();
  return out;
}

json invoke(ProgramFixture& f, const std::string& command, const json& args) {
  auto answer = json_of(f.raw_call(command, json_text(args)));
  EXPECT_EQ(answer["ok"], true) << command << ": " << answer;
  return answer["value"];
}

// Opens Claude terminal "c1" of workspace "w1" from the page, has it answer
// "say hi" (the model service says "Zebrafish") and ends it with /exit, which
// the page sees as "terminal-exit" "eof". Answers the open's value.
json claude_turn_through_page(ProgramFixture& f) {
  listen_in_page(f, {"terminal-output", "terminal-exit"});
  auto write = [&](const std::string& data) {
    invoke(f, "terminal_write", {{"workspaceId", "w1"}, {"terminalId", "c1"}, {"data", data}});
  };
  auto opened = invoke(f, "terminal_open", {{"workspaceId", "w1"}, {"terminalId", "c1"}, {"cols", 120}, {"rows", 40},
                                            {"kind", "claude"}, {"model", "claude-opus-5"}});
  // The prompt mark: the program reads what is typed from here on.
  if (!pump_until([&] { return output_seen(f, "terminal-output").find("\xE2\x9D\xAF") != std::string::npos; })) {
    ADD_FAILURE() << "no prompt: " << output_seen(f, "terminal-output");
    return opened;
  }
  write("say hi");
  write("\r");
  EXPECT_TRUE(pump_until([&] { return output_seen(f, "terminal-output").find("Zebrafish") != std::string::npos; }));
  write("/exit");
  write("\r");
  EXPECT_TRUE(pump_until([&] {
    for (const auto& e : seen(f))
      if (e["name"] == "terminal-exit" && e["payload"]["reason"] == "eof") return true;
    return false;
  }));
  return opened;
}

TEST(TerminalsThroughThePage, ShellEchoesAndTheRunConsoleRunsAndStops) {
  TempDir workspace("ws"), bin("bin");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  f.program->state()->workspaces.with([&](auto& map) {
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "ws", .path = workspace.path().string()};
  });
  f.program->state()->app_settings.with([](types::AppSettings& s) { s.terminal_shell_path = "/bin/bash"; });
  listen_in_page(f, {"terminal-output", "runtime-log:line-appended", "runtime-log:status-changed",
                     "runtime-log:session-exited"});

  auto opened = invoke(f, "terminal_open", {{"workspaceId", "w1"}, {"terminalId", "t1"}, {"cols", 80}, {"rows", 24}});
  EXPECT_TRUE(opened["id"].is_string());
  invoke(f, "terminal_write", {{"workspaceId", "w1"}, {"terminalId", "t1"}, {"data", "echo page$((2+3))\n"}});
  EXPECT_TRUE(pump_until([&] { return output_seen(f, "terminal-output").find("page5") != std::string::npos; }));
  invoke(f, "terminal_close", {{"workspaceId", "w1"}, {"terminalId", "t1"}});

  // A Node project whose dev server listens until it is stopped.
  workspace.write("package.json", R"({"scripts": {"dev": "serve"}})");
  auto npm = bin.write("npm",
                       "#!/bin/sh\nexec /usr/bin/python3 -c \"import socket,time; s=socket.socket(); "
                       "s.bind(('127.0.0.1', 0)); s.listen(); print('port=%d=' % s.getsockname()[1], flush=True); "
                       "time.sleep(300)\"\n");
  ::chmod(npm.c_str(), 0755);
  env::set_override("PATH", bin.path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
  auto started = invoke(f, "runtime_log_start", {{"workspaceId", "w1"}});
  EXPECT_EQ(started["status"], "running");
  std::string console;
  ASSERT_TRUE(pump_until([&] {
    console = output_seen(f, "runtime-log:line-appended");
    return console.find("=\r\n") != std::string::npos;
  }));
  auto port = static_cast<std::uint16_t>(std::stoi(console.substr(console.rfind("port=") + 5)));
  ASSERT_FALSE(process::tcp_listener_pids(port).empty());
  auto stopped = invoke(f, "runtime_log_stop", {{"workspaceId", "w1"}});
  EXPECT_EQ(stopped["exitCode"], 130);
  EXPECT_TRUE(process::tcp_listener_pids(port).empty());
  EXPECT_TRUE(pump_until([&] {
    for (const auto& e : seen(f))
      if (e["name"] == "runtime-log:session-exited" && e["payload"]["status"] == "stopped") return true;
    return false;
  }));
}

// The real interactive Claude program in a terminal the page opened, against
// the model service; its end reaches the page as "terminal-exit".
TEST(TerminalsThroughThePage, ClaudeTerminalRunsATurnAndEnds) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  model.set_fallback(ModelReply::say({"Zebra", "fish"}));
  TempDir workspace("ws");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  const std::string key = "sk-ant-terminal-test-0123456789abcdefghij";
  json config = interactive_claude_config(key, workspace.path());
  // The program points the agent's configuration at its own folder.
  auto config_dir = env::get("CLAUDE_CONFIG_DIR");
  write_file(config_dir ? std::filesystem::path(*config_dir) / ".claude.json" : f.home.home() / ".claude.json",
             json_text(config));
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", key},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"}});
  f.program->state()->workspaces.with([&](auto& map) {
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "ws", .path = workspace.path().string()};
  });
  f.program->state()->app_settings.with([&](types::AppSettings& s) { s.claude_bin = claude.string(); });
  claude_turn_through_page(f);
  EXPECT_EQ(model.model_requests().at(0).model, "claude-opus-5");
}

// In remote mode the page's Claude terminal runs the real `claude` inside the
// real daemon; its output and its end reach the page.
TEST(TerminalsThroughThePage, RemoteClaudeTerminalRunsInTheDaemon) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  model.set_fallback(ModelReply::say({"Zebra", "fish"}));
  TempDir workspace("ws");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  const std::string ws = workspace.path().string();
  const std::string key = "sk-ant-remote-page-0123456789abcdefghij";
  auto daemon = start_interactive_claude_daemon(f.home.root(), claude, ws, "w1", model.base_url(), key);
  ASSERT_TRUE(daemon);
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = daemon->host();
    s.remote_backend_token = "tok";
  });
  auto opened = claude_turn_through_page(f);
  ASSERT_TRUE(opened["id"].is_string());
  // Remote output carries the daemon's session.
  for (const auto& e : seen(f)) {
    if (e["name"] == "terminal-output") {
      EXPECT_EQ(e["payload"]["sessionId"], opened["id"]);
    }
  }
}

}  // namespace
}  // namespace tolvex::testing
