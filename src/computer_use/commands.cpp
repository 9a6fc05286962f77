/*
 * Connects the page's commands to the detection, probe, diagnostics and broker functions.
 * register_computer_use fills one session from the deps, and each handler captures the shared
 * pointer, which keeps that session alive for as long as a handler exists. Platform and store path
 * are fixed at registration, while settings and workspaces are read through callbacks when needed.
 */
#include "computer_use/commands.h"

#include "command_registry/binder.h"
#include "computer_use/host_contract.h"
#include "types/json_io.h"

namespace tolvex::computer_use {

namespace {

// The broker's fields arrive nested under a required `request` key, not at the top level of the
// params.
struct BrokerParams {
  ComputerUseBrokerRequest request;
};

}  // namespace

}  // namespace tolvex::computer_use

TOLVEX_DECLARE_RECORD(tolvex::computer_use::BrokerParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::computer_use::BrokerParams>::schema() {
  using R = tolvex::computer_use::BrokerParams;
  static const RecordSchema schema =
      make_record_schema<R>("BrokerParams", {field<&R::request>("request", Presence::Required)});
  return schema;
}

namespace tolvex::computer_use {

Status register_computer_use(command_registry::Binder& binder, ComputerUseDeps deps) {
  using command_registry::NoParams;
  auto session = std::make_shared<ComputerUseSession>();
  session->platform = deps.platform;
  // The data folder is the parent of the storage file; the store path is
  // derived from that file as the other stores are.
  session->continuity_path = computer_use_authorization_continuity_path(deps.data_dir / "settings.json");
  // This callback has no way to report an error: a missing reader or a failed read counts as
  // Local.
  session->backend_mode = [settings = deps.settings] {
    if (!settings) return types::BackendMode::Local;
    auto read = settings();
    return read ? read->backend_mode : types::BackendMode::Local;
  };
  BrokerDeps broker{.workspaces = deps.workspaces, .settings = deps.settings};

  // The inner parentheses keep the commas between the template arguments from splitting the
  // macro's argument. The first bind that fails ends the registration, so the later commands stay
  // unbound.
  TRY((binder.bind<NoParams, ComputerUseBridgeStatus>(
      "get_computer_use_bridge_status", [session]() -> Result<ComputerUseBridgeStatus> {
        auto context = TRY(session->detect("failed to join computer use bridge status task"));
        return std::move(context.status);
      })));
  TRY((binder.bind<NoParams, ComputerUseActivationResult>(
      "run_computer_use_activation_probe", [session] { return run_computer_use_activation_probe(*session); })));
  TRY((binder.bind<NoParams, ComputerUseHostContractDiagnosticsResult>(
      "run_computer_use_host_contract_diagnostics",
      [session] { return run_computer_use_host_contract_diagnostics(*session); })));
  TRY((binder.bind<BrokerParams, ComputerUseBrokerResult>(
      "run_computer_use_codex_broker", [session, broker](const BrokerParams& p) {
        return run_computer_use_codex_broker(*session, broker, p.request);
      })));
  return {};
}

}  // namespace tolvex::computer_use
