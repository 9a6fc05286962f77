#pragma once
// The browser agent's commands, bound once: settings, capability, status and
// routing, the URL policy, the session registry and the Browser Dock.
//
//   TRY(register_browser_agent(binder, {.shell = dock, .settings = reader}));

#include <functional>
#include <memory>

#include "browser_agent/actions.h"
#include "browser_agent/capture.h"
#include "browser_agent/renderers.h"
#include "browser_agent/session_patch.h"
#include "browser_agent/sessions.h"
#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}
namespace tolvex::types {
struct AppSettings;
}

namespace tolvex::browser_agent {

class DockShell;

// What the browser agent keeps while the program runs: its sessions, which
// renderer shows which of them, running captures and the evidence of past ones. Nothing of it reaches the disk.
struct BrowserAgentState {
  explicit BrowserAgentState(const core::Clock* clock = nullptr,
                             std::shared_ptr<event_sink::FrontendEmitter> emitter = nullptr);
  std::shared_ptr<SessionRegistry> sessions;
  RendererBindings renderers;
  std::shared_ptr<PatchQueue> patches;
  IdStamps action_ids;
  IdStamps snapshot_ids;
  CaptureBridge captures;
  EvidenceMap evidence;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // The language of the dock window's toolbar, as its window was opened.
  core::Synchronized<std::optional<std::string>> toolbar_locale;
};

struct BrowserAgentDeps {
  // The window system; null where there is none (the dock commands then
  // find no renderer).
  std::shared_ptr<DockShell> shell;
  // The saved settings as they are now.
  std::function<types::AppSettings()> settings;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // Made here over the emitter when not given (tests hand in their own to
  // look inside).
  std::shared_ptr<BrowserAgentState> state;
};

Status register_browser_agent(command_registry::Binder& binder, BrowserAgentDeps deps);

}  // namespace tolvex::browser_agent
