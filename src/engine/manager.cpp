#include "engine/manager.h"

#include "core/log.h"
#include "engine/status.h"

namespace tolvex::engine {

EngineDetectors default_engine_detectors() {
  return EngineDetectors{
      .detect_one = [](EngineType type, const std::optional<std::string>& bin) {
        return status::detect_engine_status(type, bin);
      },
      .detect_all = [](const std::array<std::optional<std::string>, 4>& bins) {
        return status::detect_all_engines(bins[0], bins[1], bins[2], bins[3]);
      }};
}

EngineManager::EngineManager(EngineSessionHooks hooks, EngineDetectors detectors)
    : hooks_(std::move(hooks)), detectors_(std::move(detectors)) {
  if (hooks_.create_claude_manager) claude_manager = hooks_.create_claude_manager();
}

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
    configs[type] = config;
    // Under `configs`, so the two copies never disagree to a reader of both.
    if (type == EngineType::Claude && claude_manager && hooks_.set_claude_config) {
      hooks_.set_claude_config(*claude_manager, config);
    }
  });
}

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
    for (const auto& [type, status] : statuses) out.push_back(status);
    return out;
  });
}

namespace {
bool gated_off(EngineType type, bool gemini_enabled, bool opencode_enabled) {
  return (type == EngineType::Gemini && !gemini_enabled) || (type == EngineType::OpenCode && !opencode_enabled);
}
}  // namespace

EngineStatus EngineManager::detect_single_engine_with_gates(EngineType type, bool gemini_enabled,
                                                            bool opencode_enabled) {
  EngineStatus status;
  if (gated_off(type, gemini_enabled, opencode_enabled)) {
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
      auto it = configs.find(kAllEngines[i]);
      if (it != configs.end()) bins[i] = it->second.bin_path;
    }
  });
  auto statuses = detectors_.detect_all(bins);
  for (auto& status : statuses) {
    if (gated_off(status.engine_type, gemini_enabled, opencode_enabled)) status = disabled_engine_status(status.engine_type);
  }
  statuses_.with([&](auto& cache) {
    for (const auto& status : statuses) cache[status.engine_type] = status;
  });
  return statuses;
}

bool EngineManager::is_engine_available(EngineType type) {
  if (auto cached = get_engine_status(type)) return cached->installed;
  return detect_single_engine_with_gates(type, true, true).installed;
}

std::shared_ptr<claude::ClaudeSession> EngineManager::get_claude_session(const std::string& workspace_id,
                                                                         const std::filesystem::path& workspace_path) {
  if (!claude_manager || !hooks_.get_claude_session) return nullptr;
  return hooks_.get_claude_session(*claude_manager, workspace_id, workspace_path);
}

void EngineManager::remove_claude_session(const std::string& workspace_id) {
  if (!claude_manager || !hooks_.remove_claude_session) return;
  auto outcome = hooks_.remove_claude_session(*claude_manager, workspace_id);
  if (outcome && !*outcome) {
    log::warn("[engine_manager] failed to interrupt claude session during remove (workspace={}): {}", workspace_id,
              outcome->error());
  }
}

std::vector<std::string> EngineManager::claude_session_workspace_ids() {
  if (!claude_manager || !hooks_.list_claude_sessions) return {};
  return hooks_.list_claude_sessions(*claude_manager);
}

namespace {
// The map's lock is held through creation, so concurrent first calls for one
// workspace all get the one session inserted. Creating only builds a record.
template <class Session, class Factory>
std::shared_ptr<Session> get_or_create(core::Synchronized<std::map<std::string, std::shared_ptr<Session>>>& sessions,
                                       const std::string& workspace_id, const Factory& make) {
  return sessions.with([&](auto& map) -> std::shared_ptr<Session> {
    if (auto it = map.find(workspace_id); it != map.end()) return it->second;
    auto session = make();
    if (session) map.emplace(workspace_id, session);
    return session;
  });
}

template <class Session>
std::shared_ptr<Session> find_session(const core::Synchronized<std::map<std::string, std::shared_ptr<Session>>>& sessions,
                                      const std::string& workspace_id) {
  return sessions.with([&](const auto& map) -> std::shared_ptr<Session> {
    auto it = map.find(workspace_id);
    return it == map.end() ? nullptr : it->second;
  });
}
}  // namespace

std::shared_ptr<gemini::GeminiSession> EngineManager::get_gemini_session(const std::string& workspace_id) {
  return find_session(gemini_sessions, workspace_id);
}

std::shared_ptr<gemini::GeminiSession> EngineManager::get_or_create_gemini_session(
    const std::string& workspace_id, const std::filesystem::path& workspace_path) {
  if (!hooks_.create_gemini_session) return nullptr;
  return get_or_create(gemini_sessions, workspace_id, [&] {
    return hooks_.create_gemini_session(workspace_id, workspace_path, get_engine_config(EngineType::Gemini));
  });
}

std::shared_ptr<opencode::OpenCodeSession> EngineManager::get_opencode_session(const std::string& workspace_id) {
  return find_session(opencode_sessions, workspace_id);
}

std::shared_ptr<opencode::OpenCodeSession> EngineManager::get_or_create_opencode_session(
    const std::string& workspace_id, const std::filesystem::path& workspace_path) {
  if (!hooks_.create_opencode_session) return nullptr;
  return get_or_create(opencode_sessions, workspace_id, [&] {
    return hooks_.create_opencode_session(workspace_id, workspace_path, get_engine_config(EngineType::OpenCode));
  });
}

}  // namespace tolvex::engine
