#pragma once
// The client stores of the front end and its panel-lock password.

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::client_storage {

Status register_client_storage(command_registry::Binder& binder);

}  // namespace tolvex::client_storage
