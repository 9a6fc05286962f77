#pragma once
// vantiro_mount_folder.

#include <filesystem>
#include <functional>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::vantiro_folder {

// `mounted` hears every folder a mount succeeded for (the page may then open
// and save text files inside it).
Status register_vantiro_folder(command_registry::Binder& binder,
                               std::function<void(const std::filesystem::path&)> mounted = {});

}  // namespace tolvex::vantiro_folder
