// The background re-attach of the terminals a lost connection detached.

#include "remote_backend/claude_terminal_client.h"

namespace tolvex::remote_backend::claude_pty {

// Keeps to one driver at a time. A request made while one runs is noted in pending, and the driver
// looks at that note as it ends.
void ClaudeTerminalClient::request_reattach() {
  if (timing_->active.exchange(true)) {
    timing_->pending.store(true);
    return;
  }
  core::spawn_detached("claude-pty-reattach",
                       [weak = weak_from_this(), timing = timing_] { run_reattach(weak, timing); });
}

// Waits, tries the detached terminals, and repeats with a doubled delay. Starting at 1 second with
// a longest delay of 5, the waits would be 1, 2, 4, 5, 5. The budget is checked between rounds, so
// a round already begun may run past it.
void ClaudeTerminalClient::run_reattach(const std::weak_ptr<ClaudeTerminalClient>& weak, const std::shared_ptr<DriverTiming>& timing) {
  const auto start = timing->clock->steady_now();
  auto delay = kClaudePtyReattachDelay.get();
  std::string_view why = "no terminals";
  while (true) {
    auto spent = std::chrono::duration_cast<std::chrono::seconds>(timing->clock->steady_now() - start);
    if (spent >= kClaudePtyReattachBudget.get()) {
      if (auto client = weak.lock()) client->give_up();
      why = "gave up";
      break;
    }
    if (timing->sleep)
      timing->sleep(delay);
    else
      (void)timing->wake.wait(core::Deadline::after(delay));
    delay = std::min<core::Duration>(delay * 2, kClaudePtyReattachLongestDelay.get());
    // Locked after the wait, so a waiting driver does not keep the client alive.
    auto client = weak.lock();
    if (!client) break;
    if (!client->remote_mode()) {
      why = "local mode";
      break;
    }
    auto targets = client->detached_targets();
    if (targets.empty()) break;
    for (const auto& target : targets)
      if (auto attached = client->reattach_target(target); !attached)
        log::warn("Background re-attach failed for remote Claude terminal {}:{}: {}", target.workspace_id,
                  target.terminal_id, attached.error());
  }
  if (timing->ended) timing->ended(why);
  // Cleared before the pending request is read, so a request that comes
  // while the driver ends either starts a driver or is seen here.
  timing->active.store(false);
  if (timing->pending.exchange(false))
    if (auto client = weak.lock()) client->request_reattach();
}

bool ClaudeTerminalClient::remote_mode() {
  auto state = state_ ? state_() : nullptr;
  return state && is_remote_mode(*state);
}

// Copies the identifiers, so the attaches that follow run without mutex_. With no live socket, all
// leases count as detached.
std::vector<Target> ClaudeTerminalClient::detached_targets() {
  std::vector<Target> targets;
  std::lock_guard lock(mutex_);
  bool live = socket_ && socket_->alive.load();
  for (const auto& [_, lease] : leases_)
    if (!live || lease->attached_to != socket_->number)
      targets.push_back({lease->workspace_id, lease->terminal_id, lease->session_id});
  return targets;
}

std::shared_ptr<std::mutex> ClaudeTerminalClient::terminal_lock(const std::string& key) {
  if (terminal_lock_) return terminal_lock_(key);
  std::lock_guard lock(mutex_);
  auto& slot = own_terminal_locks_[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// Takes the terminal's lock, then the lease's operation lock, and keeps that order. The state is
// checked again afterwards, because the terminal may have been closed, reopened or attached since
// the target was listed. Such a target counts as done.
Status ClaudeTerminalClient::with_detached_target(const Target& target, const std::function<Status(const std::shared_ptr<Lease>&)>& step) {
  auto key = lease_key(target.workspace_id, target.terminal_id);
  auto held_terminal = terminal_lock(key);
  std::lock_guard terminal(*held_terminal);
  auto lease = lookup(key);
  if (!lease) return {};
  std::lock_guard operation(lease->operation);
  if (!is_current(lease) || lease->session_id != target.session_id || attached(lease)) return {};
  return step(lease);
}

Status ClaudeTerminalClient::reattach_target(const Target& target) {
  return with_detached_target(target, [&](const std::shared_ptr<Lease>& lease) -> Status {
    auto again = attach(lease);
    if (again) return {};
    // The session is gone in the daemon (or the attach ended it).
    if (!is_current(lease) || remote_session_not_found(again.error())) {
      end_lease(lease, "disconnected");
      return {};
    }
    // Other errors leave the lease in place for the next round.
    return again;
  });
}

void ClaudeTerminalClient::give_up() {
  for (const auto& target : detached_targets()) {
    log::warn("Giving up on remote Claude terminal {}:{} after the re-attach budget", target.workspace_id,
              target.terminal_id);
    (void)with_detached_target(target, [&](const std::shared_ptr<Lease>& lease) -> Status {
      // The close goes first, while the lease still stands, and its result is ignored. A terminal
      // that came back in the meantime is passed over by with_detached_target.
      best_effort_close(*lease);
      end_lease(lease, "reconnect_timeout");
      return {};
    });
  }
}

}  // namespace tolvex::remote_backend::claude_pty
