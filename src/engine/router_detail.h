#pragma once
// What the engine router's two files (router.cpp, router_send.cpp) share.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_types.h"
#include "engine/manager.h"
#include "types/app_settings.h"

namespace tolvex::engine::router_commands {

// The gate text of a switched-off engine, or none.
std::optional<std::string_view> gate_error(EngineType type, const types::AppSettings& settings);

// The workspace's session of an engine, as the engine's own session type.
template <class S>
std::shared_ptr<S> session_for(EngineManager& m, EngineType type, const std::string& ws, const std::string& path) {
  return std::dynamic_pointer_cast<S>(m.session_for(type, ws, path));
}

}  // namespace tolvex::engine::router_commands
