#pragma once
// The program's backend commands behind a dispatcher, for calling them the
// way the front end does.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "program/commands.h"
#include "program/context.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

struct ProgramDispatcher {
  // What a test may change before the commands are bound: where front-end
  // events go, and the way to the daemon.
  struct Wiring {
    std::shared_ptr<event_sink::FrontendEmitter> emitter;
    command_registry::RemoteLink remote;
    // The loaded state, to give it what the program's start-up steps would
    // (a runtime pool, say) before the commands capture it.
    state::AppState* state = nullptr;
  };

  std::shared_ptr<state::AppState> state;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  explicit ProgramDispatcher(const TempHome& home, const std::function<void(Wiring&)>& adjust = {}) {
    state = state::AppState::load(home.data());
    program::ProgramContext context;
    context.state = state;
    Wiring wiring{nullptr, program::remote_link(context), state.get()};
    if (adjust) adjust(wiring);
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(program::register_backend_commands(registry, state, wiring.emitter, wiring.remote));
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                app_origin_options());
  }

  command_registry::CommandAnswer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    return call_command(*dispatcher, command, args);
  }
};

}  // namespace tolvex::testing
