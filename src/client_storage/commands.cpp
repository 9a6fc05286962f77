#include "client_storage/commands.h"

#include <nlohmann/json.hpp>

#include "client_storage/client_storage.h"
#include "command_registry/dispatcher.h"

namespace tolvex::client_storage {

using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

Status register_client_storage(command_registry::Binder& binder) {
  TRY(binder.bind_command("client_store_read", [](CommandCall& call) -> CommandAnswer {
    auto store = TRY(call.param<std::string>("store"));
    return client_store_read(store);
  }));
  TRY(binder.bind_command("client_store_write", [](CommandCall& call) -> CommandAnswer {
    auto store = TRY(call.param<std::string>("store"));
    auto data = TRY(call.param<json>("data"));
    TRY(client_store_write(store, data));
    return nullptr;
  }));
  TRY(binder.bind_command("client_store_patch", [](CommandCall& call) -> CommandAnswer {
    auto store = TRY(call.param<std::string>("store"));
    auto patch = TRY(call.param<json>("patch"));
    TRY(client_store_patch(store, patch));
    return nullptr;
  }));
  TRY(binder.bind_command("client_panel_lock_password_read", [](CommandCall&) -> CommandAnswer {
    auto password = TRY(client_panel_lock_password_read());
    return password ? json(*password) : json(nullptr);
  }));
  TRY(binder.bind_command("client_panel_lock_password_write", [](CommandCall& call) -> CommandAnswer {
    auto password = TRY(call.param<std::string>("password"));
    TRY(client_panel_lock_password_write(password));
    return nullptr;
  }));
  return {};
}

}  // namespace tolvex::client_storage
