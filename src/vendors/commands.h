#pragma once
// The provider commands (Claude and Codex providers, Gemini settings and
// preflight, the Claude model list), the global MCP server list and the CLI
// installer.

#include <functional>
#include <memory>

#include "command_registry/binder.h"
#include "core/result.h"
#include "types/app_settings.h"
#include "vendors/installer.h"

namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::vendors {

struct VendorsDeps {
  // The saved settings as they are now (the installer's Codex and Claude paths).
  std::function<Result<types::AppSettings>()> settings;
  // The installer runs on the daemon in remote mode.
  command_registry::RemoteLink remote;
  // Where the installer's progress goes; none: nowhere.
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // Remote in the daemon: it installs on its own machine for a client.
  installer::CliInstallBackend backend = installer::CliInstallBackend::Local;
};

Status register_vendors(command_registry::Binder& binder, VendorsDeps deps);

}  // namespace tolvex::vendors
