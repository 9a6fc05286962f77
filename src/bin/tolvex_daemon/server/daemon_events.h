#pragma once
// Events from the daemon to its clients.
//
// Backend events (app-server traffic, terminal output, installer progress)
// are published once on a broadcast channel and forwarded to every control
// connection. Remote Claude terminal output belongs to one connection only
// and goes through ClaudePtyConnectionRouter to that connection alone.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "event_sink/event_sink.h"

namespace tolvex::daemon {

inline constexpr std::size_t kEventBroadcastCapacity = 2048;
inline constexpr std::size_t kTerminalOutputQueueCapacity = 256;

struct CliInstallerEvent {
  nlohmann::json value;
};
// A notice every client shows (a store's file kept aside), under its own name.
struct NoticeEvent {
  std::string method;
  nlohmann::json value;
};
using DaemonEvent =
    std::variant<event_sink::AppServerEvent, event_sink::TerminalOutput, CliInstallerEvent, NoticeEvent>;

// The notices that reach every control connection under their own names.
bool is_client_notice(std::string_view event);

// The notification line for an event: {"method":...,"params":...}, or nothing
// when it cannot be written.
std::optional<std::string> build_event_notification(const DaemonEvent& event);

// One event's notification line, written once and shared by every connection.
using EventLine = std::shared_ptr<const std::string>;

// The broadcast channel plus a way to wake whoever forwards it: the server
// drains every subscribed connection on its socket thread when woken.
class DaemonEventHub {
 public:
  DaemonEventHub() : broadcast_(kEventBroadcastCapacity) {}

  // Never waits; with no subscriber the event is dropped. The line is written
  // here, on the publisher's thread, once for all connections: the socket
  // thread that serves them all only copies it out.
  void publish(DaemonEvent event);
  core::Broadcast<EventLine>::Receiver subscribe() { return broadcast_.subscribe(); }
  // Set once by the server before it accepts connections.
  void set_waker(std::function<void()> wake);

 private:
  core::Broadcast<EventLine> broadcast_;
  std::mutex mutex_;
  std::function<void()> wake_;
};

struct CloseSignal {};

// One connection's terminal output queue and close signal (both owned by the
// connection) and how to wake its writer.
struct ClaudePtyConnectionRoute {
  std::shared_ptr<core::Channel<std::string>> output;  // capacity 256 lines
  std::shared_ptr<core::Channel<CloseSignal>> close;   // capacity 1
  std::function<void()> wake;
};

class ClaudePtyConnectionRouter {
 public:
  // Replaces an earlier route under the same id.
  void register_route(const std::string& connection_id, ClaudePtyConnectionRoute route);
  void unregister(const std::string& connection_id);
  // Delivers one line without waiting. A full queue drops the line, removes
  // the route and signals the connection to close; a closed one removes it.
  void send(const std::string& connection_id, std::string line);
  bool has_route(const std::string& connection_id) const;
  std::vector<std::string> connection_ids() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ClaudePtyConnectionRoute> routes_;
};

// The sink that the daemon state, its sessions and the terminal manager are
// given: backend events go to the broadcast, terminal events to their owner.
class DaemonEventSink final : public event_sink::EventSink {
 public:
  DaemonEventSink(std::shared_ptr<DaemonEventHub> hub, std::shared_ptr<ClaudePtyConnectionRouter> router)
      : hub_(std::move(hub)), router_(std::move(router)) {}

  void emit_app_server_event(event_sink::AppServerEvent event) override;
  void emit_terminal_output(event_sink::TerminalOutput output) override;
  void emit_cli_installer_event(nlohmann::json value);
  void emit_notice(std::string method, nlohmann::json value);
  // A remote Claude terminal's output or exit, as the notification params the
  // terminal manager builds, for the connection that owns the session.
  void emit_claude_pty_output(const std::string& connection_id, const nlohmann::json& params);
  void emit_claude_pty_exit(const std::optional<std::string>& connection_id, const nlohmann::json& params);

 private:
  std::shared_ptr<DaemonEventHub> hub_;
  std::shared_ptr<ClaudePtyConnectionRouter> router_;
};

// The front end of the modules that emit named events (the engine router's
// forwarders, a thread's resolved mode, installer progress): in the daemon
// "app-server-event", "cli-installer-event" and the client notices reach
// every control connection as those notifications; other names have no
// client here and are dropped, each logged once.
class DaemonFrontendEmitter final : public event_sink::FrontendEmitter {
 public:
  explicit DaemonFrontendEmitter(std::shared_ptr<DaemonEventSink> sink) : sink_(std::move(sink)) {}
  Status emit(std::string_view event, std::string_view payload_json) override;
  Status emit_app_server_event(event_sink::AppServerEvent event) override;

 private:
  std::shared_ptr<DaemonEventSink> sink_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> dropped_;  // names logged once
};

// Compact JSON with keys in ascending order, as every protocol line is written.
std::string protocol_line(const nlohmann::json& value);

}  // namespace tolvex::daemon
