#pragma once
// The terminal commands of the front end.

#include <memory>

#include "core/result.h"
#include "terminal/terminals.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::terminal {

struct TerminalDeps {
  // Null while the program runs without its state.
  std::shared_ptr<TerminalRegistry> registry;
  TerminalEnvironment environment;
};

Status register_terminal(command_registry::Binder& binder, TerminalDeps deps);

}  // namespace tolvex::terminal
