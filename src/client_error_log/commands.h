#pragma once
// append_client_error_log: the page's error reports into the daily log.

#include <filesystem>
#include <functional>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::client_error_log {

struct ClientErrorLogDeps {
  // The application home folder (app_paths::app_home_dir when unset).
  std::function<Result<std::filesystem::path>()> home;
};

Status register_client_error_log(command_registry::Binder& binder, ClientErrorLogDeps deps = {});

}  // namespace tolvex::client_error_log
