#pragma once
// One local terminal: a program under a pseudo-terminal, the handles the
// commands use, and the reader thread that streams its output.
//
// The terminal map holds one reference to a session and a command in flight
// its own; the reader thread holds only the shared lifecycle flags, its own
// read handle and the sink, never the session, so a closed session's
// resources go with its last command.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/fd.h"
#include "core/process.h"
#include "platform/pty.h"

namespace tolvex::event_sink {
class EventSink;
class FrontendEmitter;
}  // namespace tolvex::event_sink

namespace tolvex::terminal {

// How long the programs of a closed terminal get after the hang-up before
// they are killed.
inline constexpr core::NamedTimeout kKillGrace{"terminal.kill_grace", std::chrono::milliseconds(200)};
// Reads of the terminal's output are at most this long.
inline constexpr std::size_t kReadChunk = 8192;

// "workspace:terminal", unescaped: the name of a terminal everywhere.
std::string terminal_key(std::string_view workspace_id, std::string_view terminal_id);

// Shared by a session and its reader. `alive`: output has not ended and the
// session was not killed. `events_enabled`: cleared only by a kill, so a
// closed terminal sends nothing more.
struct LocalTerminalLifecycle {
  std::atomic<bool> alive{true};
  std::atomic<bool> events_enabled{true};
};

struct TerminalSession {
  std::string id;
  std::shared_ptr<LocalTerminalLifecycle> lifecycle = std::make_shared<LocalTerminalLifecycle>();
  std::mutex master_mutex;  // resize
  platform::Pty pty;
  std::mutex writer_mutex;
  core::UniqueFd writer;
  std::mutex child_mutex;
  std::unique_ptr<process::Child> child;
};

// Ends a session: silences it, hangs up its whole session of processes
// (SIGKILL to what outlives kKillGrace) and reaps the child. Blocks up to
// about the grace.
void kill_terminal_session(TerminalSession& session);

// Cuts a byte stream into text that is valid UTF-8: a character split over
// two reads goes out whole with the second, invalid bytes are dropped.
class Utf8Chunker {
 public:
  // The valid pieces of what arrived, in order (none may be empty).
  std::vector<std::string> push(std::string_view bytes);

 private:
  std::string pending_;
};

// What the reader does when the output of a Claude terminal ends: the exit
// event, then dropping the map entry if it is still this session.
struct ReaderExit {
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  std::function<void()> remove_entry;
};

struct ReaderSpec {
  std::shared_ptr<event_sink::EventSink> sink;
  std::string workspace_id;
  std::string terminal_id;
  std::string session_id;
  core::UniqueFd fd;
  std::shared_ptr<LocalTerminalLifecycle> lifecycle;
  std::optional<ReaderExit> exit;
};

// Starts the reader thread; an error when no thread could be made.
Status spawn_terminal_reader(ReaderSpec spec);

}  // namespace tolvex::terminal
