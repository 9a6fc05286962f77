#pragma once
// A real `codex app-server` against the loopback model service: its home and
// work folder, the launch environment pointed at them, and a batched sink
// into a recording front end. Shared by the client's integration tests.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "backend/app_server_fixtures.h"
#include "backend/app_server/launch.h"
#include "core/env.h"
#include "core/scheduler.h"
#include "event_sink/batched_sink.h"
#include "event_sink/recording_emitter.h"
#include "support/agents.h"
#include "support/model_service.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {

// A codex home and work folder against a model service, the environment of
// the launch pointed at them, and a batched sink into a recording front end.
struct CodexBed {
  explicit CodexBed(const std::filesystem::path& codex, ModelService& model, AgentOptions options = {})
      : setup(codex_setup(home, model, codex, options)), program(codex) {
    auto current = env::snapshot();
    for (const auto& [name, value] : current)
      if (!setup.env.contains(name)) env::remove_override(name);
    for (const auto& [name, value] : setup.env) env::set_override(name, value);
    sink = std::make_shared<event_sink::AppServerEventSink>(batched);
  }
  ~CodexBed() {
    std::map<backend::app_server::WorkspaceSession*, std::shared_ptr<backend::app_server::WorkspaceSession>> unique;
    for (auto& session : sessions) unique.emplace(session.get(), std::move(session));
    sessions.clear();
    for (auto& [raw, session] : unique) stop_session(session);
  }

  std::filesystem::path codex_home() const { return setup.env.at("CODEX_HOME"); }

  void set_config(std::string_view key, std::string_view value) {
    auto path = codex_home() / "config.toml";
    auto text = read_file(path);
    auto at = text.find(std::string(key) + " = ");
    auto end = text.find('\n', at);
    text.replace(at, end - at, std::string(key) + " = \"" + std::string(value) + "\"");
    write_file(path, text);
  }

  Result<std::shared_ptr<backend::app_server::WorkspaceSession>> launch(
      std::string id = "ws-1", std::optional<std::string> program_override = std::nullopt) {
    auto session = backend::app_server::spawn_workspace_session_with_launch_options(
        workspace_entry(id, setup.work.string()), program_override.value_or(program.string()),
        std::nullopt, codex_home().string(), sink, 92.0, true, {});
    if (session) sessions.push_back(*session);
    return session;
  }

  std::vector<nlohmann::json> messages() {
    batched.flush();
    return emitted_messages(*emitter);
  }

  bool wait_for(std::string_view method, std::size_t count = 1) {
    return eventually([&] { return with_method(messages(), method).size() >= count; }, kHangBound.get());
  }

  TempHome home;
  AgentSetup setup;
  std::filesystem::path program;
  core::Scheduler scheduler;
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();
  event_sink::BatchedWebviewEventSink batched{emitter, scheduler};
  std::shared_ptr<event_sink::AppServerEventSink> sink;
  std::vector<std::shared_ptr<backend::app_server::WorkspaceSession>> sessions;
};

}  // namespace tolvex::testing
