#pragma once
// The application-wide registry of the engines that run one child per turn:
// the active engine, each engine's configuration, the last detected status of
// each, and one Claude, Gemini or OpenCode session per workspace.
//
// The session types belong to their engines; this manager holds them as
// shared objects and makes them through EngineSessionHooks, which the engines
// fill. Lock order: a session map before `configs`; `configs` before
// `statuses`; never the reverse. No lock is held while a probe runs.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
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

namespace tolvex::engine::claude {
class ClaudeSessionManager;
class ClaudeSession;
}  // namespace tolvex::engine::claude
namespace tolvex::engine::gemini {
class GeminiSession;
}
namespace tolvex::engine::opencode {
class OpenCodeSession;
}

namespace tolvex::engine {

// What the engine subsystems supply; an unset hook means that engine is not
// built yet (no session is made).
struct EngineSessionHooks {
  std::function<std::shared_ptr<claude::ClaudeSessionManager>()> create_claude_manager;
  // Configuration for Claude sessions created from now on.
  std::function<void(claude::ClaudeSessionManager&, const EngineConfig&)> set_claude_config;
  // The workspace's session, created on first use with the current configuration.
  std::function<std::shared_ptr<claude::ClaudeSession>(claude::ClaudeSessionManager&, const std::string& workspace_id,
                                                       const std::filesystem::path& workspace_path)>
      get_claude_session;
  // Takes the workspace's session out, disposes and interrupts it: none when
  // there was no session, else the interrupt's outcome.
  std::function<std::optional<Status>(claude::ClaudeSessionManager&, const std::string& workspace_id)>
      remove_claude_session;
  // The workspaces with a live Claude session.
  std::function<std::vector<std::string>(claude::ClaudeSessionManager&)> list_claude_sessions;
  std::function<std::shared_ptr<gemini::GeminiSession>(const std::string& workspace_id,
                                                       const std::filesystem::path& workspace_path,
                                                       const std::optional<EngineConfig>& config)>
      create_gemini_session;
  std::function<std::shared_ptr<opencode::OpenCodeSession>(const std::string& workspace_id,
                                                           const std::filesystem::path& workspace_path,
                                                           const std::optional<EngineConfig>& config)>
      create_opencode_session;
};

// How statuses are found; the program detectors unless a test gives others.
struct EngineDetectors {
  std::function<EngineStatus(EngineType, const std::optional<std::string>& bin)> detect_one;
  std::function<std::array<EngineStatus, 4>(const std::array<std::optional<std::string>, 4>& bins)> detect_all;
};
EngineDetectors default_engine_detectors();

class EngineManager {
 public:
  explicit EngineManager(EngineSessionHooks hooks = {}, EngineDetectors detectors = default_engine_detectors());
  EngineManager(const EngineManager&) = delete;
  EngineManager& operator=(const EngineManager&) = delete;
  ~EngineManager();

  EngineType get_active_engine() const;
  void set_active_engine(EngineType type);

  std::optional<EngineConfig> get_engine_config(EngineType type) const;
  // For claude also the Claude session manager's configuration.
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

  std::shared_ptr<claude::ClaudeSession> get_claude_session(const std::string& workspace_id,
                                                            const std::filesystem::path& workspace_path);
  void remove_claude_session(const std::string& workspace_id);
  std::vector<std::string> claude_session_workspace_ids();

  std::shared_ptr<gemini::GeminiSession> get_gemini_session(const std::string& workspace_id);
  std::shared_ptr<gemini::GeminiSession> get_or_create_gemini_session(const std::string& workspace_id,
                                                                      const std::filesystem::path& workspace_path);
  std::shared_ptr<opencode::OpenCodeSession> get_opencode_session(const std::string& workspace_id);
  std::shared_ptr<opencode::OpenCodeSession> get_or_create_opencode_session(const std::string& workspace_id,
                                                                            const std::filesystem::path& workspace_path);

  const EngineSessionHooks& hooks() const { return hooks_; }

  // Open to the engines and to workspace removal (which erases map entries).
  std::shared_ptr<claude::ClaudeSessionManager> claude_manager;
  core::Synchronized<std::map<std::string, std::shared_ptr<opencode::OpenCodeSession>>> opencode_sessions;
  core::Synchronized<std::map<std::string, std::shared_ptr<gemini::GeminiSession>>> gemini_sessions;

 private:
  EngineSessionHooks hooks_;
  EngineDetectors detectors_;
  core::Synchronized<EngineType, std::shared_mutex> active_engine_{EngineType::Claude};
  core::Synchronized<std::unordered_map<EngineType, EngineStatus>, std::shared_mutex> statuses_;
  core::Synchronized<std::unordered_map<EngineType, EngineConfig>, std::shared_mutex> configs_;
};

}  // namespace tolvex::engine
