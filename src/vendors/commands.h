#pragma once
// The provider commands (Claude and Codex providers, Gemini settings and
// preflight, the Claude model list), the global MCP server list and the CLI
// installer.

#include <memory>

#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::state {
class AppState;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::vendors {

struct VendorsDeps {
  std::shared_ptr<state::AppState> state;
  // The installer runs on the daemon in remote mode.
  command_registry::RemoteLink remote;
  // Where the installer's progress goes; none: nowhere.
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
};

Status register_vendors(command_registry::Binder& binder, VendorsDeps deps);

}  // namespace tolvex::vendors
