#pragma once
// Events from the native side to the front end.
//
// FrontendEmitter is the application handle through which events reach every
// window; the desktop shell implements it (the daemon and the tests have their
// own). EventSink is what a Codex session or a terminal is given to send its
// notifications and output through; build_event_sink() picks one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/json_io.h"

namespace tolvex::event_sink {

// A member of a message's "params" kept as JSON text until the event is
// written: a value attached to every message of a stream (turn timing) then
// costs one string instead of a tree of its own.
struct ParamsText {
  std::string key;
  std::string json;  // the value, compact JSON text
};

// One notification of a `codex app-server` child (an object with "method" and
// "params"), tagged with its workspace.
struct AppServerEvent {
  std::string workspace_id;
  nlohmann::json message;
  // Only on a message whose "params" is an object without this key; it is
  // written in its key's place among the other members.
  std::optional<ParamsText> params_text;
};
// Whether the message's "params" is an object without `key`, so a deferred
// member of that key can go there.
bool params_have_room_for(const nlohmann::json& message, std::string_view key);
// Appends the event as JSON text: {"workspace_id": ..., "message": ...}, in
// that order.
void append_json(std::string& out, const AppServerEvent& event);
// Appends the event's message alone as JSON text, a deferred params member
// in its place.
void append_message_json(std::string& out, const AppServerEvent& event);
// A batch as JSON text: "[" then the events separated by "," then "]". `out`
// is cleared first; a caller that writes many batches keeps its capacity.
void write_batch_json(std::string& out, const std::vector<AppServerEvent>& batch);
// Moves a deferred params member into the message tree (for whoever hands
// the message on as a tree), replacing a member of that key. Without a
// "params" object, or when the text does not parse, it is dropped.
void merge_params_text(AppServerEvent& event);

// A chunk of terminal output.
struct TerminalOutput {
  std::string workspace_id;
  std::string terminal_id;
  std::string data;
  std::optional<std::uint64_t> seq;
  std::optional<std::string> session_id;
};
// A record: {"workspaceId", "terminalId", "data", "seq"?, "sessionId"?}; absent
// ones left out.

// The end of a terminal: {"workspaceId", "terminalId", "sessionId"?, "reason",
// "exitCode"?}; absent ones left out, "reason" always written.
struct TerminalExit {
  std::string workspace_id;
  std::string terminal_id;
  std::optional<std::string> session_id;
  std::string reason;
  std::optional<std::int64_t> exit_code;
};

inline constexpr std::string_view kTerminalExitEventName = "terminal-exit";

// Terminal id of the project run console; its output is also a run-log line.
inline constexpr std::string_view kRuntimeConsoleTerminalId = "runtime-console";

inline constexpr std::string_view kAppServerEventName = "app-server-event";
inline constexpr std::string_view kAppServerEventBatchName = "app-server-event-batch";
inline constexpr std::string_view kTerminalOutputEventName = "terminal-output";
inline constexpr std::string_view kRuntimeLogLineAppendedEventName = "runtime-log:line-appended";

// Delivers a named event with a JSON payload to every window of the front end.
// Implementations may be called from any thread and must not wait for the GUI
// thread (they queue the delivery and return). A failed delivery is reported
// and never retried by the callers here.
//
// The payload is JSON text (the sinks serialise once, and the shell hands the
// text to the pages as it is).
class FrontendEmitter {
 public:
  virtual ~FrontendEmitter() = default;
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
  // One "app-server-event": written as text and emitted, unless the front
  // end takes the record itself (the daemon's writes it once for all its
  // clients, without reading the text back).
  virtual Status emit_app_server_event(AppServerEvent event);
};

// Writes a record (or any value with a codec) in its declared key order and
// emits it.
template <class T>
Status emit_record(FrontendEmitter& emitter, std::string_view event, const T& payload) {
  return emitter.emit(event, types::to_answer_form(payload));
}

// Where app-server notifications and terminal output go. Shareable between
// threads; every call takes ownership of its argument and never fails.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_app_server_event(AppServerEvent event) = 0;
  virtual void emit_terminal_output(TerminalOutput output) = 0;
  // Whether events with a deferred params member may be handed over as they
  // are (the sink writes them as text); other sinks get it merged first.
  virtual bool takes_params_text() const { return false; }
};

}  // namespace tolvex::event_sink

TOLVEX_DECLARE_RECORD(tolvex::event_sink::AppServerEvent);
TOLVEX_DECLARE_RECORD(tolvex::event_sink::TerminalOutput);
TOLVEX_DECLARE_RECORD(tolvex::event_sink::TerminalExit);
