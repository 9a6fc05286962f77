#pragma once
// The diagnostics modules' registrations: the bundle export, the renderer's
// heartbeats and the client error log.

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::program {

struct ProgramContext;

Status register_diagnostics_commands(command_registry::Binder& binder, const ProgramContext& program);

}  // namespace tolvex::program
