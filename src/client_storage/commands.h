#pragma once
// The client stores of the front end and its panel-lock password.

#include <filesystem>
#include <functional>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::client_storage {

struct ClientStorageDeps {
  // The folder this program keeps its client stores in; the window's when unset.
  std::function<Result<std::filesystem::path>()> dir;
};

Status register_client_storage(command_registry::Binder& binder, ClientStorageDeps deps = {});

}  // namespace tolvex::client_storage
