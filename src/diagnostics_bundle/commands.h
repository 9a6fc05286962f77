#pragma once
// export_diagnostics_bundle.

#include "core/result.h"
#include "diagnostics_bundle/export.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::diagnostics_bundle {

// Without settings or a runtime pool reader the command answers that the
// application state is not loaded.
Status register_diagnostics_bundle(command_registry::Binder& binder, DiagnosticsExportDeps deps);

}  // namespace tolvex::diagnostics_bundle
