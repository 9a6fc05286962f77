/*
 * Keeps the engines' configurations and last known statuses, and passes session work on to the
 * engine in the slot asked for. Detection copies the binary paths out of the configurations,
 * probes without a lock, applies the Gemini and OpenCode switches and then stores the result,
 * which the status getters and is_engine_available read. Getters hand out copies, so callers hold
 * nothing that a later update could change. An empty engine slot is tolerated throughout.
 */
#include "engine/manager.h"

#include "core/log.h"
#include "engine/cli_engine.h"
#include "engine/status.h"

namespace tolvex::engine {

EngineDetectors default_engine_detectors() {
  return EngineDetectors{
      .detect_one = [](EngineType type, const std::optional<std::string>& bin) {
        return status::detect_engine_status(type, bin);
      },
      .detect_all = [](const std::array<std::optional<std::string>, 4>& bins) {
        // The array is spread by position, so bins must follow the order Claude, Codex, Gemini,
        // OpenCode.
        return status::detect_all_engines(bins[0], bins[1], bins[2], bins[3]);
      }};
}

EngineManager::EngineManager() : EngineManager(CliEngines{}) {}

EngineManager::EngineManager(CliEngines engines, EngineDetectors detectors)
    : engines_(std::move(engines)), detectors_(std::move(detectors)) {}

// Defined here and not in the header, where CliEngine is only forward-declared: destroying the
// unique_ptr slots needs the complete type from cli_engine.h.
EngineManager::~EngineManager() = default;

EngineType EngineManager::get_active_engine() const { return active_engine_.get(); }

void EngineManager::set_active_engine(EngineType type) { active_engine_.set(type); }

std::optional<EngineConfig> EngineManager::get_engine_config(EngineType type) const {
  return configs_.with([&](const auto& configs) -> std::optional<EngineConfig> {
    auto it = configs.find(type);
    if (it == configs.end()) return std::nullopt;
    return it->second;
  });
}

void EngineManager::set_engine_config(EngineType type, EngineConfig config) {
  configs_.with([&](auto& configs) {
    // The configuration is stored even when the slot has no engine, because detection still takes
    // bin_path from it.
    configs[type] = config;
    // Under `configs`, so the two copies never disagree to a reader of both.
    if (auto* cli = engine(type)) cli->set_configuration(config);
  });
}

// None means that no detection has stored a status for this engine yet, which is not the same as a
// stored status that says not installed.
std::optional<EngineStatus> EngineManager::get_engine_status(EngineType type) const {
  return statuses_.with([&](const auto& statuses) -> std::optional<EngineStatus> {
    auto it = statuses.find(type);
    if (it == statuses.end()) return std::nullopt;
    return it->second;
  });
}

std::vector<EngineStatus> EngineManager::get_all_statuses() const {
  return statuses_.with([](const auto& statuses) {
    std::vector<EngineStatus> out;
    // The map is unordered, so the statuses come in no particular order.
    for (const auto& [type, status] : statuses) out.push_back(status);
    return out;
  });
}

namespace {
// Only Gemini and OpenCode have a switch; for Claude and Codex this is false whatever the flags
// say.
bool gated_off(EngineType type, bool gemini_enabled, bool opencode_enabled) {
  return (type == EngineType::Gemini && !gemini_enabled) || (type == EngineType::OpenCode && !opencode_enabled);
}
}  // namespace

EngineStatus EngineManager::detect_single_engine_with_gates(EngineType type, bool gemini_enabled,
                                                            bool opencode_enabled) {
  EngineStatus status;
  if (gated_off(type, gemini_enabled, opencode_enabled)) {
    // A switched-off engine is answered without running a probe, and the disabled status replaces
    // any earlier one in the cache.
    status = disabled_engine_status(type);
  } else {
    // Copied, then released: a probe may take 20 s and must not hold up
    // set_engine_config or the creation of sessions.
    std::optional<std::string> bin;
    if (auto config = get_engine_config(type)) bin = config->bin_path;
    status = detectors_.detect_one(type, bin);
  }
  statuses_.with([&](auto& statuses) { statuses[type] = status; });
  return status;
}

std::array<EngineStatus, 4> EngineManager::detect_engines_with_gates(bool gemini_enabled, bool opencode_enabled) {
  std::array<std::optional<std::string>, 4> bins;
  configs_.with([&](const auto& configs) {
    for (std::size_t i = 0; i < kAllEngines.size(); ++i) {
      // An engine without a configuration leaves its place in bins empty. The index comes from
      // kAllEngines and the detector reads by position, so the two orders must stay the same.
      auto it = configs.find(kAllEngines[i]);
      if (it != configs.end()) bins[i] = it->second.bin_path;
    }
  });
  auto statuses = detectors_.detect_all(bins);
  // The detector has run for all four by now; the switches only replace its answers. With
  // gemini_enabled false, the Gemini result is overwritten by the disabled status before anything
  // is cached.
  for (auto& status : statuses) {
    if (gated_off(status.engine_type, gemini_enabled, opencode_enabled)) status = disabled_engine_status(status.engine_type);
  }
  // All four are stored under one lock, so get_all_statuses never sees a half-updated round.
  statuses_.with([&](auto& cache) {
    for (const auto& status : statuses) cache[status.engine_type] = status;
  });
  return statuses;
}

bool EngineManager::is_engine_available(EngineType type) {
  // A cached status is answered however old it is, including a disabled one. Only an empty cache
  // leads to a probe, so the first call can be slow.
  if (auto cached = get_engine_status(type)) return cached->installed;
  return detect_single_engine_with_gates(type, true, true).installed;
}

std::shared_ptr<EngineSession> EngineManager::session_for(EngineType type, const std::string& workspace_id,
                                                          const std::filesystem::path& workspace_path) {
  auto* cli = engine(type);
  return cli ? cli->session_for(workspace_id, workspace_path) : nullptr;
}

void EngineManager::close_all_sessions() {
  // The null check comes first because slots may be empty, as they all are after the default
  // constructor.
  for (const auto& engine : engines_)
    if (engine) engine->close_all();
}

void EngineManager::remove_session(EngineType type, const std::string& workspace_id) {
  auto* cli = engine(type);
  if (!cli) return;
  auto outcome = cli->remove(workspace_id);
  // Two layers are checked: whether there is an outcome at all, and whether it is an error. Only
  // an error is logged; the caller is not told.
  if (outcome && !*outcome) {
    log::warn("[engine_manager] failed to interrupt {} session during remove (workspace={}): {}",
              engine_wire_name(type), workspace_id, outcome->error());
  }
}

std::vector<std::string> EngineManager::session_workspace_ids(EngineType type) {
  auto* cli = engine(type);
  return cli ? cli->list() : std::vector<std::string>{};
}

}  // namespace tolvex::engine
