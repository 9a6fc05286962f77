#pragma once
// The renderer's heartbeat commands and the platform hook table.

#include <functional>
#include <memory>

#include "core/result.h"
#include "renderer_stability/store.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::renderer_stability {

struct RendererStabilityDeps {
  // The program's store; without one the two heartbeat commands answer that
  // the application state is not loaded.
  std::shared_ptr<HeartbeatStoreHandle> store;
  // Milliseconds since the epoch (tests pass a manual clock's).
  std::function<std::int64_t()> now_ms;
};

Status register_renderer_stability(command_registry::Binder& binder, RendererStabilityDeps deps);

}  // namespace tolvex::renderer_stability
