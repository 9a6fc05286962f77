#include "diagnostics_bundle/commands.h"

#include "app_paths/app_paths.h"
#include "command_registry/binder.h"
#include "core/deadline.h"
#include "core/executor.h"

namespace tolvex::diagnostics_bundle {

Status register_diagnostics_bundle(command_registry::Binder& binder, DiagnosticsExportDeps deps) {
  if (!deps.settings || !deps.runtime_pool) return {};
  if (!deps.home) deps.home = [] { return app_paths::app_home_dir(); };
  if (!deps.now_ms) deps.now_ms = [] { return core::Clock::real().now_ms(); };
  return binder.bind<command_registry::NoParams, DiagnosticsBundleExportResult>(
      "export_diagnostics_bundle", [deps = std::move(deps)]() -> Result<DiagnosticsBundleExportResult> {
        // File reads, the keyring and an fsync: off the command threads.
        return core::run_blocking([&] { return export_diagnostics_bundle_core(deps); });
      });
}

}  // namespace tolvex::diagnostics_bundle
