#include "diagnostics_bundle/commands.h"

#include "app_paths/app_paths.h"
#include "command_registry/binder.h"
#include "core/deadline.h"
#include "core/executor.h"

namespace tolvex::diagnostics_bundle {

Status register_diagnostics_bundle(command_registry::Binder& binder, DiagnosticsExportDeps deps) {
  // Without the application state (the page's type generator) the export is
  // bound and answers that it is not loaded.
  bool loaded = deps.settings && deps.runtime_pool;
  if (!deps.home) deps.home = [] { return app_paths::app_home_dir(); };
  if (!deps.now_ms) deps.now_ms = [] { return core::Clock::real().now_ms(); };
  return binder.bind<command_registry::NoParams, DiagnosticsBundleExportResult>(
      "export_diagnostics_bundle", [loaded, deps = std::move(deps)]() -> Result<DiagnosticsBundleExportResult> {
        if (!loaded) return Err("the application state is not loaded");
        // File reads, the keyring and an fsync: off the command threads.
        return core::run_blocking([&] { return export_diagnostics_bundle_core(deps); });
      });
}

}  // namespace tolvex::diagnostics_bundle
