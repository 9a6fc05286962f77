#include "engine/claude/manager.h"

#include <unistd.h>

#include "core/log.h"
#include "core/process.h"
#include "core/unicode.h"

namespace tolvex::engine::claude {

std::vector<StrayCliChild> stray_cli_candidates(const std::vector<AgedProcess>& processes, pid_t own_pid,
                                                const std::set<pid_t>& known_pids, std::uint64_t min_age_secs) {
  std::vector<StrayCliChild> out;
  for (const auto& [p, age] : processes) {
    if (p.ppid != own_pid || known_pids.contains(p.pid)) continue;
    std::string command;
    for (const auto& a : p.argv) command += (command.empty() ? "" : " ") + a;
    if (command.find("claude") == std::string::npos ||
        command.find("--input-format stream-json") == std::string::npos ||
        command.find("--output-format stream-json") == std::string::npos ||
        command.find("tolvex_daemon") != std::string::npos)
      continue;
    if (age < min_age_secs) continue;
    out.push_back({p.pid, age, std::string(unicode::truncate_scalars(command, 120))});
  }
  return out;
}

ClaudeSessionManager::ClaudeSessionManager()
    : spawned_(std::make_shared<SpawnedChildren>()), events_(std::make_shared<core::Broadcast<TurnEvent>>(1024)) {}

std::shared_ptr<ClaudeSession> ClaudeSessionManager::get_session(const std::string& workspace_id) {
  std::lock_guard lock(sessions_mutex_);
  auto it = sessions_.find(workspace_id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<ClaudeSession> ClaudeSessionManager::get_or_create_session(const std::string& workspace_id,
                                                                           const std::filesystem::path& workspace_path) {
  std::lock_guard lock(sessions_mutex_);
  if (auto it = sessions_.find(workspace_id); it != sessions_.end()) return it->second;
  auto session = ClaudeSession::create(workspace_id, workspace_path, config_.get(), spawned_, events_);
  if (closed_) session->mark_disposed();
  if (auto sink = sink_.get()) session->set_ask_user_question_resume_diagnostic_sink(std::move(sink));
  sessions_[workspace_id] = session;
  return session;
}

std::vector<std::pair<std::string, std::shared_ptr<ClaudeSession>>> ClaudeSessionManager::list_sessions() {
  std::lock_guard lock(sessions_mutex_);
  return {sessions_.begin(), sessions_.end()};
}

std::shared_ptr<ClaudeSession> ClaudeSessionManager::remove_session(const std::string& workspace_id) {
  std::lock_guard lock(sessions_mutex_);
  auto it = sessions_.find(workspace_id);
  if (it == sessions_.end()) return nullptr;
  auto s = std::move(it->second);
  sessions_.erase(it);
  return s;
}

void ClaudeSessionManager::set_config(EngineConfig config) { config_.set(std::move(config)); }

void ClaudeSessionManager::interrupt_all() {
  for (auto& [id, session] : list_sessions()) (void)session->interrupt();
}

void ClaudeSessionManager::close_all() {
  {
    std::lock_guard lock(sessions_mutex_);
    closed_ = true;
  }
  for (auto& [id, session] : list_sessions()) session->close();
}

void ClaudeSessionManager::forget_deleted_session(const std::string& session_id) {
  for (auto& [id, session] : list_sessions()) session->forget_deleted_session(session_id);
}

void ClaudeSessionManager::set_ask_user_question_resume_diagnostic_sink(QuestionDiagnosticSink sink) {
  sink_.set(std::move(sink));
}

std::vector<pid_t> ClaudeSessionManager::reap_stray_cli_children() {
  // Only children this engine started are ever ended: with none recorded
  // there is nothing to list the system's processes for.
  spawned_->prune();
  if (spawned_->size() == 0) return {};
  std::vector<AgedProcess> listing;
  for (auto& p : process::list_processes()) {
    auto age = process::process_age_secs(p).value_or(0);
    listing.push_back({std::move(p), age});
  }
  std::set<pid_t> known;
  for (auto& [id, session] : list_sessions())
    for (pid_t p : session->known_child_pids()) known.insert(p);
  auto min_age = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(kReaperMinAge.get()).count());
  std::vector<pid_t> killed;
  for (const auto& c : stray_cli_candidates(listing, ::getpid(), known, min_age)) {
    // Only a child this engine started, still the same process.
    auto recorded = spawned_->find(c.pid);
    if (!recorded) continue;
    log::warn("[claude][reaper] killing stray CLI child pid={} age={}s (untracked by any session): {}", c.pid,
              c.age_secs, c.command);
    // Its own spawn's marker reaches the tools that left its tree; read only
    // while the pid is still the recorded process.
    if (auto now = process::read_process_identity(c.pid); now && now->start_ticks == recorded->start_ticks)
      recorded->run_marker = process::process_env_var(c.pid, process::kRunMarkerVariable).value_or("");
    if (process::terminate_recorded(*recorded, kReaperGrace.get()).signalled.empty()) continue;
    killed.push_back(c.pid);
  }
  spawned_->prune();
  return killed;
}

core::ScheduledTask start_claude_reaper(core::Scheduler& scheduler, std::weak_ptr<ClaudeSessionManager> manager) {
  return scheduler.every("claude-reaper", kReaperPeriod.get(), [manager = std::move(manager)] {
    if (auto strong = manager.lock()) strong->reap_stray_cli_children();
  });
}

}  // namespace tolvex::engine::claude
