#pragma once
// The real desktop program in this process, set up but with its loop run by
// the test (pump_until) or by DesktopProgram::run.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/shell.h"
#include "desktop_app/desktop_program.h"
#include "program/steps.h"
#include "shell_fixture.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

struct ProgramFixture {
  TempHome home;
  std::unique_ptr<desktop_app::DesktopProgram> program;
  int next_call_ = 0;

  explicit ProgramFixture(program::ProgramSteps steps = program::default_program_steps()) {
    // The program takes PATH from its user's login shell: the agents it
    // starts run on the tests' Node.js.
    ensure_login_profile({{"HOME", home.home().string()}});
    auto created = desktop_app::DesktopProgram::create(std::move(steps));
    if (!created) {
      ADD_FAILURE() << created.error().message;
      return;
    }
    program = std::move(*created);
    auto st = program->setup();
    EXPECT_TRUE(st) << (st ? "" : st.error());
  }

  // Waits until the embedded front end's bridge exists.
  bool wait_for_page() {
    return pump_until([&] {
      auto ready = program->shell().run_script("main", "return String(!!window.__TOLVEX_IPC__);");
      return ready && *ready == "true";
    });
  }

  // Posts one command as the page's bridge script does and answers the text
  // the page receives. The page keeps the answer until it comes: a command may
  // take longer (a whole turn) than one script may run.
  std::string raw_call(const std::string& command, const std::string& args_json) {
    const std::string slot = "window.__calls[" + std::to_string(next_call_++) + "]";
    auto started = program->shell().run_script(
        "main", "window.__calls = window.__calls || {}; " + slot + " = null; window.__TOLVEX_IPC__.__post(" +
                    nlohmann::json(command).dump() + ", " + args_json + ").then(t => { " + slot +
                    " = typeof t === 'string' ? t : JSON.stringify(t); }, e => { " + slot + " = 'script error: ' + e; }); return 'started';");
    if (!started) return "script error: " + started.error();
    std::string answer;
    bool answered = pump_until([&] {
      auto text = program->shell().run_script("main", "const v = " + slot + "; return v === null ? '' : 'A' + v;");
      if (!text || text->empty()) return false;
      answer = text->substr(1);
      return true;
    });
    return answered ? answer : "script error: no answer";
  }

  // The value the page receives ({"ok": true, "value": ...}); a failed
  // command fails the test and gives null.
  nlohmann::json page_call(const std::string& command, const nlohmann::json& args) {
    auto text = raw_call(command, json_text(args));
    auto answer = json_of(text);
    EXPECT_TRUE(answer.is_object() && answer.value("ok", false)) << command << ": " << text;
    return answer.is_object() && answer.contains("value") ? answer["value"] : nlohmann::json();
  }

  // The place a window keeps as its own (a member of the "app" store named
  // by its label), empty while it keeps none.
  std::string kept_place(const std::string& window = "main") {
    auto kept = page_call("client_store_read", {{"store", "app"}});
    const auto own = kept.is_object() ? kept.find("place:window:" + window) : kept.end();
    return own != kept.end() && own->is_object() && own->contains("value") && (*own)["value"].is_string()
               ? (*own)["value"].get<std::string>()
               : "";
  }

  // From now on the page keeps every app-server message it receives, one at
  // a time ("app-server-event") or in batches ("app-server-event-batch").
  bool collect_app_server_messages() {
    auto listening = program->shell().run_script(
        "main",
        "window.__seen = []; const ipc = window.__TOLVEX_IPC__; "
        "ipc.listen('app-server-event', e => window.__seen.push(e)); "
        "ipc.listen('app-server-event-batch', b => { for (const e of b) window.__seen.push(e); }); "
        "return 'ok';");
    return listening && *listening == "ok";
  }

  // The messages kept so far from index `from` on, in the order the page
  // received them. A wait that polls asks only for what it has not seen: a
  // turn's stream runs to thousands of messages.
  std::vector<nlohmann::json> app_server_messages(std::size_t from = 0) {
    auto text = program->shell().run_script(
        "main", "return JSON.stringify(window.__seen.slice(" + std::to_string(from) + "));");
    std::vector<nlohmann::json> out;
    if (!text) return out;
    for (const auto& event : json_of(*text)) out.push_back(event.contains("message") ? event["message"] : event);
    return out;
  }

  // How many messages the page has kept so far.
  std::size_t app_server_message_count() {
    auto text = program->shell().run_script("main", "return String(window.__seen.length);");
    return text ? std::stoul(*text) : 0;
  }
};

}  // namespace tolvex::testing
