#include "renderer_stability/watchdog.h"

#include "core/log.h"

namespace tolvex::renderer_stability {

std::vector<RendererWatchdogDiagnostic> run_watchdog_pass(HeartbeatStoreHandle& store, std::int64_t now) {
  auto made = store.with(
      [&](RendererHeartbeatStore& s) { return s.collect_watchdog_diagnostics(now, heartbeat_threshold_ms()); });
  for (const auto& diagnostic : made) log::warn("{}", watchdog_log_line(diagnostic));
  return made;
}

core::ScheduledTask start_renderer_watchdog(core::Scheduler& scheduler,
                                            const std::shared_ptr<HeartbeatStoreHandle>& store) {
  const core::Clock& clock = scheduler.clock();
  return scheduler.every("renderer watchdog", kWatchdogPeriod,
                         [weak = std::weak_ptr(store), &clock] {
                           if (auto s = weak.lock()) run_watchdog_pass(*s, clock.now_ms());
                         });
}

}  // namespace tolvex::renderer_stability
