#pragma once
// The real desktop program in remote mode against the real tolvex_daemon:
// the daemon runs with its own data folder and HOME below the program's
// temporary home, and a control connection of its own asks it directly, so a
// test can hold what the page receives beside what the daemon answers.
//
//   RemoteFixture r;
//   r.daemon_data_file("workspaces.json", ...);
//   ASSERT_TRUE(r.start_daemon());
//   r.remote_mode(true);
//   EXPECT_EQ(r.page_answer("list_workspaces", {}), r.daemon_answer("list_workspaces", {}));

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_fixture.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/peers.h"
#include "types/app_settings.h"

namespace tolvex::testing {

struct RemoteFixture {
  static constexpr const char* kToken = "remote-page-token";

  ProgramFixture f;
  std::unique_ptr<DaemonProcess> daemon;
  std::unique_ptr<LineClient> line;
  std::uint64_t next_id = 1;

  // The daemon's user: its home is the agents' home of daemon_agents(), so
  // the agents' set-ups written there are what the daemon's children read.
  std::filesystem::path daemon_home() const { return f.home.root() / "daemon" / "home"; }
  AgentHome daemon_agents() const { return AgentHome(f.home.root() / "daemon"); }
  std::filesystem::path daemon_data() const { return f.home.root() / "daemon-data"; }

  // The daemon takes PATH from a login shell, which reads its user's
  // profile: `dirs` come first there.
  void daemon_path_first(const std::vector<std::filesystem::path>& dirs) const {
    write_login_profile(daemon_home(), dirs);
  }

  // Starts the daemon (HOME its own folder, `extra_env` added) and opens the
  // test's own control connection to it.
  bool start_daemon(std::vector<std::string> extra_env = {}) {
    std::filesystem::create_directories(daemon_home());
    std::filesystem::create_directories(daemon_data());
    extra_env.insert(extra_env.begin(), "HOME=" + daemon_home().string());
    daemon = DaemonProcess::start({.token = kToken, .data_dir = daemon_data(), .extra_env = std::move(extra_env)});
    if (!daemon) return false;
    line = LineClient::connect(daemon->port());
    if (!line) return false;
    auto auth = line->call(R"({"id":0,"method":"auth","params":")" + std::string(kToken) + "\"}");
    return auth && auth->find("\"result\"") != std::string::npos;
  }

  // Points the program at the daemon (or back at itself).
  void remote_mode(bool on) const {
    f.program->state()->app_settings.with([&](types::AppSettings& s) {
      s.backend_mode = on ? types::BackendMode::Remote : types::BackendMode::Local;
      s.remote_backend_host = daemon ? daemon->host() : "";
      s.remote_backend_token = kToken;
    });
  }

  // The daemon's line for one call on the test's connection, as it sent it;
  // notifications on the way are skipped.
  std::string daemon_line(const std::string& method, const nlohmann::json& params) {
    const auto id = next_id++;
    line->send_line(json_text(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}));
    // One bound for the whole call: notifications keep coming while no answer does.
    const auto deadline = hang_deadline();
    while (auto text = line->read_line(deadline)) {
      auto value = json_of(*text);
      if (value.is_object() && value.contains("id") && value["id"] == id) return *text;
    }
    return "no answer from the daemon";
  }

  // What the daemon answers: the result, or {"error": message}.
  nlohmann::json daemon_answer(const std::string& method, const nlohmann::json& params) {
    auto value = json_of(daemon_line(method, params));
    if (value.contains("result")) return value["result"];
    return nlohmann::json{{"error", value.contains("error") ? value["error"]["message"] : value}};
  }

  // The daemon's answer to one call in the bytes the page receives for it:
  // the result's text as the value ("ok" form: null), or its message.
  std::string daemon_answer_as_page_text(const std::string& method, const nlohmann::json& params) {
    auto text = daemon_line(method, params);
    auto value = json_of(text);
    if (value.contains("error")) return R"({"ok":false,"error":)" + json_text(value["error"]["message"]) + "}";
    const std::string head = R"({"id":)" + json_text(value["id"]) + R"(,"result":)";
    if (!text.starts_with(head) || !text.ends_with("}")) return "unexpected line: " + text;
    auto result = text.substr(head.size(), text.size() - head.size() - 1);
    return R"({"ok":true,"value":)" + (result == R"({"ok":true})" ? std::string("null") : result) + "}";
  }

  // From now on the page keeps what it receives of the named events.
  bool listen_in_page(const std::vector<std::string>& events) const {
    std::string script = "window.__events = window.__events || [];";
    for (const auto& e : events)
      script += "window.__TOLVEX_IPC__.listen(" + json_text(nlohmann::json(e)) +
                ", (p, name) => window.__events.push({name: name, payload: p}));";
    auto done = f.program->shell().run_script("main", script + "return 'ok';");
    return done && *done == "ok";
  }
  // The payloads of event `name` kept so far, in order.
  std::vector<nlohmann::json> page_events(const std::string& name) const {
    std::vector<nlohmann::json> out;
    auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__events || []);");
    if (!text) return out;
    for (const auto& e : json_of(*text))
      if (e["name"] == name) out.push_back(e["payload"]);
    return out;
  }

  // What the page receives, in the daemon's form: the value, {"ok":true} for
  // a command that answers nothing, or {"error": message}.
  nlohmann::json page_answer(const std::string& command, const nlohmann::json& args) {
    auto text = f.raw_call(command, json_text(args));
    if (text.starts_with("script error")) return nlohmann::json{{"error", text}};
    auto answer = json_of(text);
    if (!answer.is_object()) return nlohmann::json{{"error", text}};
    if (answer.value("ok", false)) {
      auto value = answer.contains("value") ? answer["value"] : nlohmann::json();
      return value.is_null() ? nlohmann::json{{"ok", true}} : value;
    }
    return nlohmann::json{{"error", answer.contains("error") ? answer["error"] : answer}};
  }
};

// Replaces every occurrence of `from` in the text of `value`.
inline nlohmann::json masked(const nlohmann::json& value, const std::string& from, const std::string& to) {
  std::string text = json_text(value);
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return json_of(text);
}

}  // namespace tolvex::testing
