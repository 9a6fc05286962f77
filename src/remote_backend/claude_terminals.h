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

#include <functional>
#include <memory>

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

// Text of `bytes` after what `carry` held from the last frame: whole
// characters only, an incomplete one at the end kept in `carry`, anything
// else invalid replaced by U+FFFD.
std::string decode_terminal_utf8(std::string& carry, std::string_view bytes);

// `state` is asked at each connect (the registry it fills lives in that state,
// so the settings are never held); none means the program is ending.
using RemoteStateSource = std::function<std::shared_ptr<const RemoteState>()>;

// Whether an attach's answer holds every frame after `after_seq` up to its
// "currentSeq", contiguous; else the message that ends the terminal.
Status validate_claude_pty_attach_replay(const nlohmann::json& result, std::uint64_t after_seq);

terminal::RemoteClaudeTerminals remote_claude_terminals(RemoteStateSource state,
                                                        std::shared_ptr<event_sink::EventSink> sink,
                                                        std::shared_ptr<event_sink::FrontendEmitter> emitter);

}  // namespace tolvex::remote_backend
