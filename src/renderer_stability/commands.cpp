#include "renderer_stability/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "core/deadline.h"
#include "types/json_io.h"

namespace tolvex::renderer_stability {

namespace {

struct HeartbeatParams {
  // Read here rather than by the binder: the array form's null support and
  // pressure stand for their defaults.
  nlohmann::json input;
};

}  // namespace

}  // namespace tolvex::renderer_stability

TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::HeartbeatParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::renderer_stability::HeartbeatParams>::schema() {
  using R = tolvex::renderer_stability::HeartbeatParams;
  static const RecordSchema schema =
      make_record_schema<R>("HeartbeatParams", {field<&R::input>("input", Presence::Required)});
  return schema;
}

namespace tolvex::renderer_stability {

Status register_renderer_stability(command_registry::Binder& binder, RendererStabilityDeps deps) {
  using command_registry::NoParams;
  TRY((binder.bind<NoParams, std::vector<RendererPlatformHookSupport>>("get_renderer_platform_hook_support",
                                                                        renderer_platform_hook_support)));
  // Without the application state (the page's type generator) the heartbeat
  // commands are bound and answer that it is not loaded.
  if (!deps.now_ms) deps.now_ms = [] { return core::Clock::real().now_ms(); };
  TRY((binder.bind<HeartbeatParams, RendererHeartbeatStatus>(
      "record_renderer_heartbeat",
      [held = deps.store, now_ms = deps.now_ms](const HeartbeatParams& p) -> Result<RendererHeartbeatStatus> {
        auto store = TRY(command_registry::loaded(held));
        // The time is taken before the lock, so a contended call keeps when it came.
        auto now = now_ms();
        auto input = read_heartbeat_input(p.input);
        if (!input) return Err(types::invalid_args_text("record_renderer_heartbeat", "input", input.error()));
        auto record = RendererHeartbeatRecord::from_input(*input, now);
        return store->with([&](RendererHeartbeatStore& s) {
          auto scope = record.app_scope;
          s.record(std::move(record));
          return s.status_for_scope(scope, now, heartbeat_threshold_ms());
        });
      })));
  TRY((binder.bind<NoParams, RendererStabilitySnapshot>(
      "get_renderer_stability_snapshot",
      [held = deps.store, now_ms = deps.now_ms]() -> Result<RendererStabilitySnapshot> {
        auto store = TRY(command_registry::loaded(held));
        return store->with(
            [&](const RendererHeartbeatStore& s) { return s.snapshot(now_ms(), heartbeat_threshold_ms()); });
      })));
  return {};
}

}  // namespace tolvex::renderer_stability
