#pragma once
// What the daemon client and the local daemon control use of the
// application's state; the program builds it from its state.

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/sync.h"
#include "types/app_settings.h"

namespace tolvex::remote_backend {

class RemoteBackend;

struct RemoteState {
  // The saved settings: backend mode, host and token.
  core::Synchronized<types::AppSettings>& app_settings;
  // Serialises connects with settings changes.
  std::mutex& connect_lock;
  // The live daemon connection; null when there is none.
  core::Synchronized<std::shared_ptr<RemoteBackend>>& backend;
  // The data folder a started daemon is given; empty, the daemon's default.
  const std::filesystem::path& data_dir;
};

}  // namespace tolvex::remote_backend
