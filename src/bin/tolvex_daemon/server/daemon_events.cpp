/*
 * Turns backend events into single JSON notification lines and hands them to client connections by
 * two paths: the hub writes an event once and broadcasts the shared line, while the router queues
 * a line for one connection, found by its id. The sink feeds both, and the front-end emitter turns
 * named events with JSON text into sink calls. Hub and router copy the wake callback under their
 * mutex but call it after unlocking, so the callback may call back into them without deadlock.
 */
#include "bin/tolvex_daemon/server/daemon_events.h"

#include "core/log.h"
#include "storage/set_aside_notice.h"
#include "types/app_settings.h"
#include "types/workspace.h"
#include "types/json_io.h"

namespace tolvex::daemon {

using nlohmann::json;

std::string protocol_line(const json& value) { return types::write_json(value, types::JsonForm::Answer); }

namespace {

// A failure while building or writing the message ends here as a logged nullopt, so it costs one
// notification and does not unwind into the code that emitted the event.
std::optional<std::string> notification(std::string_view method, json params) {
  try {
    json message = json::object();
    message["method"] = std::string(method);
    message["params"] = std::move(params);
    return protocol_line(message);
  } catch (const std::exception& e) {
    log::warn("[daemon] dropping notification {}: {}", method, e.what());
    return std::nullopt;
  }
}

// The members written in key order, as protocol_line writes them, without
// copying the message into a tree of its own first (an event stream's
// per-event cost).
std::optional<std::string> app_server_notification(const event_sink::AppServerEvent& e) {
  try {
    // For a message {} and workspace "w1" the params come out as
    // {"message":{},"workspace_id":"w1"}. The event name is appended raw, so it must need no JSON
    // escaping.
    std::string line = R"({"method":")";
    line += event_sink::kAppServerEventName;
    line += R"(","params":{"message":)";
    if (e.params_text)
      event_sink::append_message_json(line, e);
    else
      line += protocol_line(e.message);
    line += R"(,"workspace_id":)";
    // The id goes through the JSON writer, which adds the quotes and escapes what the id contains.
    line += protocol_line(json(e.workspace_id));
    line += "}}";
    return line;
  } catch (const std::exception& ex) {
    log::warn("[daemon] dropping notification {}: {}", event_sink::kAppServerEventName, ex.what());
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> build_event_notification(const DaemonEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<std::string> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, event_sink::AppServerEvent>) {
          return app_server_notification(e);
        } else if constexpr (std::is_same_v<T, event_sink::TerminalOutput>) {
          return notification(event_sink::kTerminalOutputEventName, types::to_parsed_value(e));
        } else if constexpr (std::is_same_v<T, NoticeEvent>) {
          return notification(e.method, e.value);
        } else {
          // CliInstallerEvent lands here, and so would any alternative added to DaemonEvent
          // without a branch of its own, provided it has a value member.
          return notification("cli-installer-event", e.value);
        }
      },
      event);
}

void DaemonEventHub::publish(DaemonEvent event) {
  // Checked before the line is built, so an event without listeners costs no serialization.
  if (broadcast_.receiver_count() == 0) return;
  auto line = build_event_notification(event);
  if (!line) return;
  // The receivers may have gone since the check above; then there is nobody to wake.
  if (broadcast_.send(std::make_shared<const std::string>(std::move(*line))) == 0) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    wake = wake_;
  }
  if (wake) wake();
}

void DaemonEventHub::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void ClaudePtyConnectionRouter::register_route(const std::string& connection_id, ClaudePtyConnectionRoute route) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(connection_id, std::move(route));
}

void ClaudePtyConnectionRouter::unregister(const std::string& connection_id) {
  std::lock_guard lock(mutex_);
  routes_.erase(connection_id);
}

bool ClaudePtyConnectionRouter::has_route(const std::string& connection_id) const {
  std::lock_guard lock(mutex_);
  return routes_.contains(connection_id);
}

std::vector<std::string> ClaudePtyConnectionRouter::connection_ids() const {
  std::lock_guard lock(mutex_);
  // A snapshot in ascending id order; a route may be gone by the time the caller uses its id.
  std::vector<std::string> ids;
  for (const auto& [id, route] : routes_) ids.push_back(id);
  return ids;
}

void ClaudePtyConnectionRouter::send(const std::string& connection_id, std::string line) {
  std::function<void()> wake;
  {
    // Held from the lookup to the queueing, so the route cannot be unregistered or replaced
    // halfway through.
    std::lock_guard lock(mutex_);
    auto it = routes_.find(connection_id);
    if (it == routes_.end()) return;
    auto& route = it->second;
    if (route.output->closed()) {
      routes_.erase(it);
      return;
    }
    if (!route.output->try_send(std::move(line))) {
      // The client stopped reading: end its connection rather than block the
      // terminal reader; its sessions stay alive, detached.
      route.close->try_send(CloseSignal{});
      // Copied before the erase, which destroys the route it is read from. The wake is still
      // needed after a failed send, so that the connection notices the close signal.
      wake = route.wake;
      routes_.erase(it);
    } else {
      wake = route.wake;
    }
  }
  if (wake) wake();
}

void DaemonEventSink::emit_app_server_event(event_sink::AppServerEvent event) { hub_->publish(std::move(event)); }

void DaemonEventSink::emit_terminal_output(event_sink::TerminalOutput output) { hub_->publish(std::move(output)); }

void DaemonEventSink::emit_cli_installer_event(json value) { hub_->publish(CliInstallerEvent{std::move(value)}); }

void DaemonEventSink::emit_notice(std::string method, json value) {
  hub_->publish(NoticeEvent{std::move(method), std::move(value)});
}

bool is_client_notice(std::string_view event) {
  return event == storage::kFileSetAsideEvent || event == storage::kSettingsFileNoticeEvent ||
         event == types::kAppSettingsChangedEvent ||
         event == types::kWorkspacesChangedEvent;
}

void DaemonEventSink::emit_claude_pty_output(const std::string& connection_id, const json& params) {
  if (auto line = notification("claude-pty-output", params)) router_->send(connection_id, std::move(*line));
}

void DaemonEventSink::emit_claude_pty_exit(const std::optional<std::string>& connection_id, const json& params) {
  // A session that no connection owns has nobody to tell, so its exit goes unreported.
  if (!connection_id) return;
  if (auto line = notification("claude-pty-exit", params)) router_->send(*connection_id, std::move(*line));
}

Status DaemonFrontendEmitter::emit_app_server_event(event_sink::AppServerEvent event) {
  // The stream's timing marks stay text: the line for the clients is written
  // with them in their place.
  sink_->emit_app_server_event(std::move(event));
  return {};
}

Status DaemonFrontendEmitter::emit(std::string_view event, std::string_view payload_json) {
  if (event == event_sink::kAppServerEventName) {
    // Text that does not parse returns an error to the caller, whereas a line that later fails to
    // serialize is only logged and this still returns success.
    auto record = TRY(types::record_from_json_text<event_sink::AppServerEvent>(payload_json));
    sink_->emit_app_server_event(std::move(record));
    return {};
  }
  if (event == "cli-installer-event") {
    sink_->emit_cli_installer_event(TRY(types::parse_json_text(payload_json)));
    return {};
  }
  if (is_client_notice(event)) {
    sink_->emit_notice(std::string(event), TRY(types::parse_json_text(payload_json)));
    return {};
  }
  std::lock_guard lock(mutex_);
  // The insert reports true only for a name not seen before, which limits the log to one line per
  // name. The caller gets success either way.
  if (dropped_.emplace(event).second) log::info("[daemon] event {} has no client here; dropped", event);
  return {};
}

}  // namespace tolvex::daemon
