#include "bin/tolvex_daemon/server/claude_pty_methods.h"

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/method_table.h"

namespace tolvex::daemon {

using nlohmann::json;

namespace {

class DaemonClaudePtySink final : public ClaudePtyEventSink {
 public:
  explicit DaemonClaudePtySink(std::shared_ptr<DaemonEventSink> sink) : sink_(std::move(sink)) {}
  void emit_output(const std::string& connection_id, const json& params) override {
    sink_->emit_claude_pty_output(connection_id, params);
  }
  void emit_exit(const std::optional<std::string>& connection_id, const json& params) override {
    sink_->emit_claude_pty_exit(connection_id, params);
  }

 private:
  std::shared_ptr<DaemonEventSink> sink_;
};

// A server built without the daemon's state (tests of the table alone).
constexpr std::string_view kNoManager = "Claude terminal state is unavailable";

MethodAnswer ok_reply() { return MethodAnswer(json{{"ok", true}}); }

}  // namespace

std::shared_ptr<ClaudePtyEventSink> claude_pty_sink(std::shared_ptr<DaemonEventSink> sink) {
  return std::make_shared<DaemonClaudePtySink>(std::move(sink));
}

Status register_claude_pty_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state,
                                   const std::shared_ptr<ClaudePtyManager>& manager) {
  constexpr auto pool = MethodRunner::BlockingPool;
  TRY(methods.bind(
      "claude_pty_open",
      [state, manager](const MethodCall& call) -> Result<MethodAnswer> {
        auto request = TRY(parse_claude_pty_open(call.params));
        if (!state) return Err("Claude terminal workspace not found");
        if (!manager) return Err(std::string(kNoManager));
        // A workspace removal waits for opens under way, and none starts during one.
        auto gate = state->begin_claude_pty_open_lifecycle();
        auto path = state->app().workspaces.with([&](const auto& map) -> std::optional<std::string> {
          auto it = map.find(request.workspace_id);
          if (it == map.end()) return std::nullopt;
          return it->second.path;
        });
        if (!path) return Err("Claude terminal workspace not found");
        auto claude_bin = state->app().app_settings.with([](const auto& s) { return s.claude_bin; });
        auto reply = TRY(run_claude_pty_blocking(
            [&] { return manager->open(request, std::string(call.connection_id), *path, claude_bin); }));
        return MethodAnswer(reply.to_json());
      },
      pool));
  TRY(methods.bind(
      "claude_pty_attach",
      [manager](const MethodCall& call) -> Result<MethodAnswer> {
        auto request = TRY(parse_claude_pty_attach(call.params));
        if (!manager) return Err(std::string(kNoManager));
        auto reply =
            TRY(run_claude_pty_blocking([&] { return manager->attach(request, std::string(call.connection_id)); }));
        return MethodAnswer(reply.to_json());
      },
      pool));
  TRY(methods.bind(
      "claude_pty_write",
      [manager](const MethodCall& call) -> Result<MethodAnswer> {
        auto request = TRY(parse_claude_pty_write(call.params));
        if (!manager) return Err(std::string(kNoManager));
        TRY(run_claude_pty_blocking([&] { return manager->write(request, std::string(call.connection_id)); }));
        return ok_reply();
      },
      pool));
  TRY(methods.bind(
      "claude_pty_resize",
      [manager](const MethodCall& call) -> Result<MethodAnswer> {
        auto request = TRY(parse_claude_pty_resize(call.params));
        if (!manager) return Err(std::string(kNoManager));
        TRY(run_claude_pty_blocking([&] { return manager->resize(request, std::string(call.connection_id)); }));
        return ok_reply();
      },
      pool));
  TRY(methods.bind(
      "claude_pty_close",
      [manager](const MethodCall& call) -> Result<MethodAnswer> {
        auto request = TRY(parse_claude_pty_close(call.params));
        if (!manager) return Err(std::string(kNoManager));
        TRY(run_claude_pty_blocking([&] { return manager->close(request, std::string(call.connection_id)); }));
        return ok_reply();
      },
      pool));
  return {};
}

}  // namespace tolvex::daemon
