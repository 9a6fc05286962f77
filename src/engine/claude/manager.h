#pragma once
// The Claude sessions of every workspace, created on first use with the
// configuration of the moment, and the reaper of lost `claude` children.
//
//   auto manager = std::make_shared<ClaudeSessionManager>();
//   auto reaper = start_claude_reaper(scheduler, manager);  // holds it weakly
//   auto session = manager->get_or_create_session("ws-1", "/path/to/ws");

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deadline.h"
#include "core/scheduler.h"
#include "core/sync.h"
#include "engine/claude/session.h"

namespace tolvex::engine::claude {

inline constexpr core::NamedTimeout kReaperPeriod{"claude.reaper_period", std::chrono::seconds(30)};
inline constexpr core::NamedTimeout kReaperMinAge{"claude.reaper_min_age", std::chrono::seconds(180)};
inline constexpr core::NamedTimeout kReaperGrace{"claude.reaper_grace", std::chrono::milliseconds(200)};

struct StrayCliChild {
  pid_t pid = 0;
  std::uint64_t age_secs = 0;
  std::string command;  // the first 120 characters
};

// A listed process and its age in seconds.
struct AgedProcess {
  process::ProcessIdentity identity;
  std::uint64_t age_secs = 0;
};

// Direct children of own_pid running claude with stream-JSON in and out, not
// the daemon's, at least min_age_secs old and not among known_pids.
std::vector<StrayCliChild> stray_cli_candidates(const std::vector<AgedProcess>& processes, pid_t own_pid,
                                                const std::set<pid_t>& known_pids, std::uint64_t min_age_secs);

class ClaudeSessionManager {
 public:
  ClaudeSessionManager();

  std::shared_ptr<ClaudeSession> get_session(const std::string& workspace_id);
  std::shared_ptr<ClaudeSession> get_or_create_session(const std::string& workspace_id,
                                                       const std::filesystem::path& workspace_path);
  std::vector<std::pair<std::string, std::shared_ptr<ClaudeSession>>> list_sessions();
  // Removes the entry; the caller interrupts and disposes the session.
  std::shared_ptr<ClaudeSession> remove_session(const std::string& workspace_id);
  // For sessions created from now on.
  void set_config(EngineConfig config);
  EngineConfig config() const { return config_.get(); }
  void interrupt_all();
  // At exit: every session is disposed and interrupted, and the sessions
  // made from now on start disposed.
  void close_all();
  void forget_deleted_session(const std::string& session_id);
  void set_ask_user_question_resume_diagnostic_sink(QuestionDiagnosticSink sink);
  // Every event of every session made here, from now on.
  core::Broadcast<TurnEvent>::Receiver subscribe() { return events_->subscribe(); }

  // One reaper pass: kills the `claude` children this engine spawned that no
  // session holds any more and that are old enough. Returns the pids signalled.
  std::vector<pid_t> reap_stray_cli_children();
  const std::shared_ptr<SpawnedChildren>& spawned_children() const { return spawned_; }
  // Holds the reaper's task so it is cancelled with the manager.
  void keep_reaper(core::ScheduledTask task) { reaper_.set(std::make_shared<core::ScheduledTask>(std::move(task))); }

 private:
  std::mutex sessions_mutex_;
  std::map<std::string, std::shared_ptr<ClaudeSession>> sessions_;
  bool closed_ = false;  // guarded by sessions_mutex_
  core::Synchronized<EngineConfig, std::shared_mutex> config_;
  core::Synchronized<QuestionDiagnosticSink> sink_;
  std::shared_ptr<SpawnedChildren> spawned_;
  std::shared_ptr<core::Broadcast<TurnEvent>> events_;
  core::Synchronized<std::shared_ptr<core::ScheduledTask>> reaper_;
};

// Runs the reaper every 30 s on the scheduler while the manager lives; the
// task holds the manager only weakly. Destroying the handle stops it.
[[nodiscard]] core::ScheduledTask start_claude_reaper(core::Scheduler& scheduler,
                                                      std::weak_ptr<ClaudeSessionManager> manager);

}  // namespace tolvex::engine::claude
