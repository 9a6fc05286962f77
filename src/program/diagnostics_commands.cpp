#include "program/diagnostics_commands.h"

#include "client_error_log/commands.h"
#include "diagnostics_bundle/commands.h"
#include "program/context.h"
#include "renderer_stability/commands.h"
#include "runtime/pool_types.h"
#include "runtime/runtime_manager.h"
#include "state/app_state.h"

namespace tolvex::program {

Status register_diagnostics_commands(command_registry::Binder& binder, const ProgramContext& program) {
  const auto& state = program.state;
  diagnostics_bundle::DiagnosticsExportDeps bundle;
  if (state) {
    std::weak_ptr<state::AppState> weak = state;
    bundle.settings = [weak] {
      auto s = weak.lock();
      return s ? s->app_settings.get() : types::AppSettings{};
    };
    bundle.runtime_pool = [weak](const types::AppSettings& settings) {
      auto s = weak.lock();
      return s && s->runtime_manager ? s->runtime_manager->snapshot(settings) : runtime::RuntimePoolSnapshot{};
    };
  }
  TRY(diagnostics_bundle::register_diagnostics_bundle(binder, std::move(bundle)));
  TRY(renderer_stability::register_renderer_stability(
      binder, renderer_stability::RendererStabilityDeps{.store = state ? state->renderer_heartbeats : nullptr}));
  TRY(client_error_log::register_client_error_log(binder));
  return {};
}

}  // namespace tolvex::program
