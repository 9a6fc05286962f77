#pragma once
// The five remote Claude terminal methods over the daemon's terminal manager,
// and the event sink that sends its notifications to one connection.

#include <memory>
#include <string>
#include <string_view>

#include "bin/tolvex_daemon/server/claude_pty_manager.h"
#include "core/result.h"

namespace tolvex::daemon {

class DaemonEventSink;
class DaemonState;
class MethodBindings;

std::shared_ptr<ClaudePtyEventSink> claude_pty_sink(std::shared_ptr<DaemonEventSink> sink);

inline constexpr std::string_view kClaudePtyWorkerStopped = "Claude terminal worker stopped unexpectedly";

// One call into the terminal manager: an exception out of it (the worker
// ended without an outcome) is answered in these words, whatever it says.
template <class F>
auto run_claude_pty_blocking(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return std::unexpected(std::string(kClaudePtyWorkerStopped));
  }
}

// claude_pty_open, _attach, _write, _resize, _close on the blocking pool;
// without a state or manager they answer that the terminals are unavailable.
Status register_claude_pty_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state,
                                   const std::shared_ptr<ClaudePtyManager>& manager);

}  // namespace tolvex::daemon
