/*
 * Binds one command that hands the page's error entry to append_client_error_log(). The payload is
 * decoded through the record schema defined here, and the home folder is asked for at each call,
 * not at registration.
 */
#include "client_error_log/commands.h"

#include "app_paths/app_paths.h"
#include "client_error_log/append.h"
#include "command_registry/binder.h"

namespace tolvex::client_error_log {
namespace {
struct AppendParams {
  ClientErrorLogEntry entry;
};
}  // namespace
}  // namespace tolvex::client_error_log

TOLVEX_DECLARE_RECORD(tolvex::client_error_log::AppendParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::client_error_log::AppendParams>::schema() {
  using R = tolvex::client_error_log::AppendParams;
  static const RecordSchema schema =
      make_record_schema<R>("AppendParams", {field<&R::entry>("entry", Presence::Required)});
  return schema;
}

namespace tolvex::client_error_log {

Status register_client_error_log(command_registry::Binder& binder, ClientErrorLogDeps deps) {
  // Filled in before the lambda copies it, since calling an empty std::function would throw.
  if (!deps.home) deps.home = [] { return app_paths::app_home_dir(); };
  return binder.bind<AppendParams, ClientErrorLogAppendResult>(
      "append_client_error_log", [home = deps.home](const AppendParams& p) -> Result<ClientErrorLogAppendResult> {
        // A home folder that cannot be resolved ends the command with that error, before the
        // append.
        auto folder = TRY(home());
        return append_client_error_log(folder, p.entry);
      });
}

}  // namespace tolvex::client_error_log
