#pragma once
// The renderer watchdog: every 15 s it reports each scope silent past the
// threshold, as a kept diagnostic and a warning in the log.
//
//   program.keep_alive.push_back(std::make_shared<core::ScheduledTask>(
//       start_renderer_watchdog(*program.scheduler, store)));

#include <chrono>
#include <memory>
#include <vector>

#include "core/scheduler.h"
#include "renderer_stability/store.h"

namespace tolvex::renderer_stability {

inline constexpr std::chrono::seconds kWatchdogPeriod{15};

// One pass at `now`; the warnings are logged after the store is let go.
std::vector<RendererWatchdogDiagnostic> run_watchdog_pass(HeartbeatStoreHandle& store, std::int64_t now);

// Passes at the scheduler's clock, the first one period after the start.
// The task holds the store weakly; dropping the handle ends it.
[[nodiscard]] core::ScheduledTask start_renderer_watchdog(core::Scheduler& scheduler,
                                                          const std::shared_ptr<HeartbeatStoreHandle>& store);

}  // namespace tolvex::renderer_stability
