#pragma once
// The program's backend commands behind a dispatcher, for calling them the
// way the front end does.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "program/commands.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

struct ProgramDispatcher {
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  explicit ProgramDispatcher(const TempHome& home,
                             const std::function<void(command_registry::CommandServices&)>& adjust = {}) {
    state = state::AppState::load(home.data());
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(program::register_backend_commands(registry, state));
    auto services = program::backend_services(state);
    if (adjust) adjust(services);
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), std::move(services),
                                                                app_origin_options());
  }

  command_registry::CommandAnswer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    return call_command(*dispatcher, command, args);
  }
};

}  // namespace tolvex::testing
