#pragma once
// org_config_file_read and org_config_file_write: CLAUDE.md, .claude.json and
// its organisation backup, by kind.

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::org_config {

Status register_org_config(command_registry::Binder& binder);

}  // namespace tolvex::org_config
