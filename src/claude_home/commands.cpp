/*
 * Exposes set_active_vantiro_account as a command by describing its parameter record and binding a
 * handler that passes the account id on unchanged.
 */
#include "claude_home/commands.h"

#include "claude_home/claude_home.h"
#include "command_registry/binder.h"

namespace tolvex::claude_home {

struct AccountParams {
  std::optional<std::string> account_id;
};

}  // namespace tolvex::claude_home

TOLVEX_DECLARE_RECORD(tolvex::claude_home::AccountParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::claude_home::AccountParams>::schema() {
  using P = tolvex::claude_home::AccountParams;
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid.
  static const RecordSchema schema = make_record_schema<P>("AccountParams", {field<&P::account_id>("accountId")});
  return schema;
}

namespace tolvex::claude_home {

Status register_claude_home(command_registry::Binder& binder) {
  return binder.bind<AccountParams, bool>(
      "set_active_vantiro_account", [](const AccountParams& p) { return set_active_vantiro_account(p.account_id); });
}

}  // namespace tolvex::claude_home
