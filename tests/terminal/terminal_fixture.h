#pragma once
// A program's terminal commands over a temp home, with its front-end events
// recorded, and waits on what the terminals emit.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_sink/event_sink.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "terminal/terminals.h"
#include "types/app_settings.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
};

class EventRecorder final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), json_of(payload)});
    changed_.notify_all();
    return {};
  }
  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The "data" of every "terminal-output" of a terminal, joined.
  std::string output_of(const std::string& terminal_id) {
    std::string out;
    for (const auto& e : events())
      if (e.name == "terminal-output" && e.payload["terminalId"] == terminal_id) out += e.payload["data"].get<std::string>();
    return out;
  }
  bool wait_for_output(const std::string& terminal_id, const std::string& needle) {
    return eventually([&] { return output_of(terminal_id).find(needle) != std::string::npos; });
  }
  std::size_t count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : events()) n += e.name == name;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

class TerminalProgram {
 public:
  TempHome home;
  TempDir workspace{"ws"};
  std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
  std::unique_ptr<ProgramDispatcher> program;

  explicit TerminalProgram(std::vector<std::string> workspace_ids = {"w1"}) {
    program = std::make_unique<ProgramDispatcher>(home, [&](ProgramDispatcher::Wiring& wiring) {
      wiring.emitter = events;
      wiring.state->workspaces.with([&](auto& map) {
        for (const auto& id : workspace_ids)
          map[id] = types::WorkspaceEntry{.id = id, .name = id, .path = workspace.path().string()};
      });
      wiring.state->app_settings.with([](types::AppSettings& s) { s.terminal_shell_path = "/bin/bash"; });
    });
  }
  ~TerminalProgram() { terminal::cleanup_all_terminal_sessions(*program->state->terminals); }

  terminal::TerminalRegistry& registry() { return *program->state->terminals; }

  command_registry::CommandAnswer open(const std::string& workspace_id, const std::string& terminal_id,
                                       nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json args{{"workspaceId", workspace_id}, {"terminalId", terminal_id}, {"cols", 80}, {"rows", 24}};
    args.update(extra);
    return program->call("terminal_open", args);
  }
  command_registry::CommandAnswer write(const std::string& workspace_id, const std::string& terminal_id,
                                        const std::string& data) {
    return program->call("terminal_write", {{"workspaceId", workspace_id}, {"terminalId", terminal_id}, {"data", data}});
  }
  command_registry::CommandAnswer close(const std::string& workspace_id, const std::string& terminal_id) {
    return program->call("terminal_close", {{"workspaceId", workspace_id}, {"terminalId", terminal_id}});
  }
};

}  // namespace tolvex::testing
