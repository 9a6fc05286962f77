#pragma once
// vantiro_mount_folder.

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::vantiro_folder {

Status register_vantiro_folder(command_registry::Binder& binder);

}  // namespace tolvex::vantiro_folder
