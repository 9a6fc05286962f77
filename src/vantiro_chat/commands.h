#pragma once
// The chat page's native commands.

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::vantiro_chat {

Status register_vantiro_chat(command_registry::Binder& binder);

}  // namespace tolvex::vantiro_chat
