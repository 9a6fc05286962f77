#pragma once
// The composer's input history: read, record, delete one item, clear.

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::input_history {

Status register_input_history(command_registry::Binder& binder);

}  // namespace tolvex::input_history
