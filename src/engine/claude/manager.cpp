#include "engine/claude/manager.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <thread>

#include "core/log.h"
#include "core/process.h"
#include "core/unicode.h"

namespace tolvex::engine::claude {

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> parse_etime(std::string_view t) {
  std::uint64_t days = 0;
  if (auto dash = t.find('-'); dash != std::string_view::npos) {
    auto d = parse_u64(t.substr(0, dash));
    if (!d) return std::nullopt;
    days = *d;
    t.remove_prefix(dash + 1);
  }
  std::vector<std::uint64_t> parts;
  std::size_t p = 0;
  while (true) {
    auto colon = t.find(':', p);
    auto v = parse_u64(t.substr(p, colon == std::string_view::npos ? std::string_view::npos : colon - p));
    if (!v) return std::nullopt;
    parts.push_back(*v);
    if (colon == std::string_view::npos) break;
    p = colon + 1;
  }
  std::uint64_t secs = 0;
  if (parts.size() == 2) secs = parts[0] * 60 + parts[1];
  else if (parts.size() == 3) secs = parts[0] * 3600 + parts[1] * 60 + parts[2];
  else return std::nullopt;
  return days * 86400 + secs;
}

std::string ps_listing() {
  // The listing the reaper reads, in the shape of `ps -axo pid=,ppid=,etime=,command=`,
  // built from /proc so no external program is needed.
  std::string out;
  long ticks = ::sysconf(_SC_CLK_TCK);
  for (const auto& p : process::list_processes()) {
    auto age = process::process_age_secs(p).value_or(0);
    std::string command;
    for (const auto& a : p.argv) command += (command.empty() ? "" : " ") + a;
    (void)ticks;
    out += fmt::format("{} {} {}-{:02}:{:02}:{:02} {}\n", p.pid, p.ppid, age / 86400, age % 86400 / 3600,
                       age % 3600 / 60, age % 60, command);
  }
  return out;
}

}  // namespace

std::vector<StrayCliChild> stray_cli_candidates(std::string_view ps_output, pid_t own_pid,
                                                const std::set<pid_t>& known_pids, std::uint64_t min_age_secs) {
  std::vector<StrayCliChild> out;
  std::size_t pos = 0;
  while (pos < ps_output.size()) {
    auto nl = ps_output.find('\n', pos);
    std::string_view line = ps_output.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? ps_output.size() : nl + 1;
    std::vector<std::string_view> pieces;
    std::size_t p = 0;
    while (p < line.size()) {
      auto start = line.find_first_not_of(" \t\r\f\v", p);
      if (start == std::string_view::npos) break;
      auto end = line.find_first_of(" \t\r\f\v", start);
      pieces.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      p = end;
    }
    if (pieces.size() < 3) continue;
    auto pid = parse_u64(pieces[0]);
    auto ppid = parse_u64(pieces[1]);
    if (!pid || !ppid || *pid > 0xFFFFFFFFu || *ppid > 0xFFFFFFFFu) continue;
    if (static_cast<pid_t>(*ppid) != own_pid) continue;
    if (known_pids.contains(static_cast<pid_t>(*pid))) continue;
    std::string command;
    for (std::size_t i = 3; i < pieces.size(); ++i) command += (i > 3 ? " " : "") + std::string(pieces[i]);
    if (command.find("claude") == std::string::npos ||
        command.find("--input-format stream-json") == std::string::npos ||
        command.find("--output-format stream-json") == std::string::npos ||
        command.find("tolvex_daemon") != std::string::npos)
      continue;
    auto age = parse_etime(pieces[2]);
    if (!age || *age < min_age_secs) continue;
    out.push_back({static_cast<pid_t>(*pid), *age, std::string(unicode::truncate_scalars(command, 120))});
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

void ClaudeSessionManager::forget_deleted_session(const std::string& session_id) {
  for (auto& [id, session] : list_sessions()) session->forget_deleted_session(session_id);
}

void ClaudeSessionManager::set_ask_user_question_resume_diagnostic_sink(QuestionDiagnosticSink sink) {
  sink_.set(std::move(sink));
}

std::vector<pid_t> ClaudeSessionManager::reap_stray_cli_children() {
  std::string listing = ps_listing();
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
    if (!process::signal_if_same_process(*recorded, SIGTERM, true)) continue;
    killed.push_back(c.pid);
    std::this_thread::sleep_for(kReaperGrace.get());
    (void)process::signal_if_same_process(*recorded, SIGKILL, true);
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
