#pragma once
// Claude terminals that run inside the daemon, seen from the desktop.
//
//   registry->remote = remote_backend::remote_claude_terminals(view, sink, emitter);
//
// Their requests and output use a connection of their own to the daemon,
// authenticated for the "claude-pty" channel, so the daemon sends each
// terminal's output only here. Each open terminal is a lease (session id and
// token) under "<workspace>:<terminal>"; numbered output frames become
// "terminal-output" (cut into whole characters, invalid bytes as U+FFFD,
// frames already seen dropped), and the daemon's exit ends the lease with one
// "terminal-exit".
//
// A lease is attached while the connection that attached it lives. When the
// connection is lost the sessions go on in the daemon: one background driver
// attaches every detached lease again (asking for the frames after its last
// one), with a growing delay, and ends the terminals it cannot bring back
// within its budget. A request of the page attaches its own lease first.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "terminal/terminals.h"

namespace tolvex::event_sink {
class EventSink;
class FrontendEmitter;
}  // namespace tolvex::event_sink

namespace tolvex::remote_backend {

struct RemoteState;

inline const core::NamedTimeout kClaudePtyConnectTimeout{"remote_backend.claude_pty_connect", std::chrono::seconds(5)};
inline const core::NamedTimeout kClaudePtyAuthTimeout{"remote_backend.claude_pty_auth", std::chrono::seconds(5)};
// A close that nothing waits for (a failed attach, a terminal given up on,
// a retired connection) is awaited at most this long.
inline const core::NamedTimeout kClaudePtyBestEffortClose{"remote_backend.claude_pty_best_effort_close",
                                                          std::chrono::seconds(2)};
// The clean-up of a workspace's or all terminals: connecting, then closing.
inline const core::NamedTimeout kClaudePtyCleanupConnect{"remote_backend.claude_pty_cleanup_connect",
                                                         std::chrono::seconds(2)};
inline const core::NamedTimeout kClaudePtyCleanupClose{"remote_backend.claude_pty_cleanup_close",
                                                       std::chrono::seconds(5)};
// The background re-attach: first after this delay, doubled after each pass
// up to the longest, until the budget (from the driver's start) is spent and
// the terminals left end with "reconnect_timeout".
inline const core::NamedTimeout kClaudePtyReattachDelay{"remote_backend.claude_pty_reattach_delay",
                                                        std::chrono::milliseconds(250)};
inline const core::NamedTimeout kClaudePtyReattachLongestDelay{"remote_backend.claude_pty_reattach_longest_delay",
                                                               std::chrono::seconds(30)};
inline const core::NamedTimeout kClaudePtyReattachBudget{"remote_backend.claude_pty_reattach_budget",
                                                         std::chrono::seconds(600)};

// The output held while terminals open or attach, at most, over all of them;
// the oldest frames go first.
inline constexpr std::uint64_t kHeldOutputLimit = 4194304;

// Text of `bytes` after what `carry` held from the last frame: whole
// characters only, an incomplete one at the end kept in `carry`, anything
// else invalid replaced by U+FFFD.
std::string decode_terminal_utf8(std::string& carry, std::string_view bytes);

// `state` is asked at each connect (the registry it fills lives in that state,
// so the settings are never held); none means the program is ending.
using RemoteStateSource = std::function<std::shared_ptr<const RemoteState>()>;

// The daemon's two errors a terminal request acts on, in any ASCII case.
bool remote_session_not_found(std::string_view error);
bool remote_session_attached_elsewhere(std::string_view error);

// Whether an attach's answer holds every frame after `after_seq` up to its
// "currentSeq", contiguous; else the message that ends the terminal.
Status validate_claude_pty_attach_replay(const nlohmann::json& result, std::uint64_t after_seq);

struct ClaudeTerminalOptions {
  // The terminal's own lock, which the page's requests of that terminal hold
  // while they run; the background re-attach takes it too. None: a lock of
  // the client's own per terminal.
  std::function<std::shared_ptr<std::mutex>(const std::string& key)> terminal_lock;
  // What the re-attach driver reads its budget from; none: the real clock.
  const core::Clock* clock = nullptr;
  // How the driver waits between passes; none: a real wait, cut short when a
  // new connection comes up.
  std::function<void(core::Duration)> sleep;
  // Told when a driver ends and why: "no terminals", "local mode", "gave up".
  std::function<void(std::string_view why)> driver_ended;
};

terminal::RemoteClaudeTerminals remote_claude_terminals(RemoteStateSource state,
                                                        std::shared_ptr<event_sink::EventSink> sink,
                                                        std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                                        ClaudeTerminalOptions options = {});

}  // namespace tolvex::remote_backend
