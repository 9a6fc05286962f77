#pragma once
// The application-wide registry of the engines: the active engine, each
// engine's configuration, the last detected status of each, and the engines
// that run one CLI child per turn, one per EngineType slot (Codex runs through
// its app-server; an empty slot is an engine not built yet).
//
// Lock order: `configs` before an engine's own locks and before `statuses`;
// never the reverse. No lock is held while a probe runs.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sync.h"
#include "engine/engine_types.h"
#include "core/turn_threads.h"

namespace tolvex::engine {

class CliEngine;
class EngineSession;

// The engines by EngineType, in the order of kAllEngines.
using CliEngines = std::array<std::unique_ptr<CliEngine>, kAllEngines.size()>;
constexpr std::size_t engine_index(EngineType type) { return static_cast<std::size_t>(type); }

// How statuses are found; the program detectors unless a test gives others.
struct EngineDetectors {
  std::function<EngineStatus(EngineType, const std::optional<std::string>& bin)> detect_one;
  std::function<std::array<EngineStatus, 4>(const std::array<std::optional<std::string>, 4>& bins)> detect_all;
};
EngineDetectors default_engine_detectors();

class EngineManager {
 public:
  // No engines and the program detectors.
  EngineManager();
  explicit EngineManager(CliEngines engines, EngineDetectors detectors = default_engine_detectors());
  EngineManager(const EngineManager&) = delete;
  EngineManager& operator=(const EngineManager&) = delete;
  ~EngineManager();

  EngineType get_active_engine() const;
  void set_active_engine(EngineType type);

  std::optional<EngineConfig> get_engine_config(EngineType type) const;
  // Also the configuration of the engine in that slot, for its sessions made from now on.
  void set_engine_config(EngineType type, EngineConfig config);

  std::optional<EngineStatus> get_engine_status(EngineType type) const;
  std::vector<EngineStatus> get_all_statuses() const;

  // Runs the detector (or answers the disabled status of a switched-off
  // Gemini or OpenCode) and caches the result. The configuration is copied
  // first, so a slow probe blocks no other caller.
  EngineStatus detect_single_engine_with_gates(EngineType type, bool gemini_enabled, bool opencode_enabled);
  // The four, in the order claude, codex, gemini, opencode; all cached.
  std::array<EngineStatus, 4> detect_engines_with_gates(bool gemini_enabled, bool opencode_enabled);
  // The cached installed flag; detects (switches on) when nothing is cached.
  bool is_engine_available(EngineType type);

  // The engine in the slot of `type`, or null.
  CliEngine* engine(EngineType type) const { return engines_[engine_index(type)].get(); }
  // The workspace's session of that engine, made on first use; null without
  // an engine.
  std::shared_ptr<EngineSession> session_for(EngineType type, const std::string& workspace_id,
                                             const std::filesystem::path& workspace_path);
  // Takes the workspace's session out and stops it; a failed stop is logged.
  void remove_session(EngineType type, const std::string& workspace_id);
  std::vector<std::string> session_workspace_ids(EngineType type);
  void remove_claude_session(const std::string& workspace_id) { remove_session(EngineType::Claude, workspace_id); }
  // At exit: every engine's sessions closed (CliEngine::close_all).
  void close_all_sessions();
  std::vector<std::string> claude_session_workspace_ids() { return session_workspace_ids(EngineType::Claude); }

  // The threads of the engine commands' turns (forwarders, send tasks),
  // stopped at exit.
  const std::shared_ptr<core::TurnThreads>& turn_threads() const { return turn_threads_; }

 private:
  CliEngines engines_;
  EngineDetectors detectors_;
  core::Synchronized<EngineType, std::shared_mutex> active_engine_{EngineType::Claude};
  core::Synchronized<std::unordered_map<EngineType, EngineStatus>, std::shared_mutex> statuses_;
  core::Synchronized<std::unordered_map<EngineType, EngineConfig>, std::shared_mutex> configs_;
  std::shared_ptr<core::TurnThreads> turn_threads_ = std::make_shared<core::TurnThreads>();
};

}  // namespace tolvex::engine
