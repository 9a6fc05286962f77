// Ending a child's whole tree (its group, its descendants, the carriers of its
// run marker), the children still live at the program's exit, and the reaper
// of orphans handed to us.

#include <dirent.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/crypto.h"
#include "core/process.h"
#include "core/process_internal.h"

namespace tolvex::process {

namespace detail {

std::string run_marker_prefix(pid_t pid) {
  auto stat = read_stat(pid);
  return fmt::format("{}-{}", pid, stat ? stat->start_ticks : 0);
}

namespace {
constexpr std::string_view kKeptInfix = "-kept-";

std::string& inherited_token() {
  static std::string token;
  return token;
}
}  // namespace

void inherit_kept_token(std::string token) { inherited_token() = std::move(token); }

const std::string& kept_token() {
  static const std::string token = [] {
    if (!inherited_token().empty()) return inherited_token();
    std::string hex;
    for (unsigned char byte : crypto::random_bytes(16)) hex += fmt::format("{:02x}", byte);
    return hex;
  }();
  return token;
}

std::string next_run_marker(bool kept) {
  static std::atomic<std::uint64_t> count{0};
  static const std::string prefix = run_marker_prefix(::getpid());
  if (kept) return fmt::format("{}{}{}-{}", prefix, kKeptInfix, kept_token(), ++count);
  return fmt::format("{}-{}", prefix, ++count);
}

bool is_kept_marker(std::string_view marker, std::string_view prefix, std::string_view token) {
  if (prefix.empty() || token.empty() || !marker.starts_with(prefix)) return false;
  auto rest = marker.substr(prefix.size());
  if (!rest.starts_with(kKeptInfix)) return false;
  rest.remove_prefix(kKeptInfix.size());
  return rest.starts_with(token) && rest.substr(token.size()).starts_with('-');
}

}  // namespace detail

using namespace detail;

namespace {

bool owned_by_us(pid_t pid) {
  struct stat st;
  return ::stat(fmt::format("/proc/{}", pid).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

// One process of a tree being ended, held by a pidfd opened while its start
// ticks matched, so signals and waits cannot reach a later process that
// reuses the pid.
struct Target {
  pid_t pid = 0;
  UniqueFd pidfd;
  bool gone = false;
};

// What a tree is made of and what of it has been found so far. Each collect()
// lists /proc once and adds what joined since (a tool that forked meanwhile).
class TreeSweep {
 public:
  // root/root_ticks: the process the tree hangs from, or 0 when that is gone;
  // group: a group id proven to be the tree's (0: none).
  // session: a session id proven to be the tree's (0: none).
  TreeSweep(pid_t root, std::uint64_t root_ticks, pid_t group, std::string marker, pid_t session = 0)
      : root_(root), root_ticks_(root_ticks), group_(group), session_(session), marker_(std::move(marker)) {
    // The marker we were started with names our own tree, never one below us.
    if (!marker_.empty() && process_env_var(::getpid(), kRunMarkerVariable) == marker_) marker_.clear();
  }

  // Everything below `parent`, parent itself not, and no carrier of a kept
  // marker of `kept_prefix` and `token` nor what hangs below it.
  static TreeSweep below(pid_t parent, std::string kept_prefix, std::string token) {
    TreeSweep sweep(0, 0, 0, {});
    sweep.parent_ = parent;
    sweep.kept_prefix_ = std::move(kept_prefix);
    sweep.kept_token_ = std::move(token);
    return sweep;
  }

  // What a program left: the processes seen below it that are still the same,
  // every carrier of a run marker of its prefix, whoever its parent is now,
  // and what hangs below those, but no carrier of a kept marker nor what
  // hangs below that.
  static TreeSweep left_behind(const LeftBehind& left) {
    TreeSweep sweep(0, 0, 0, {});
    sweep.marker_prefix_ = left.prefix + "-";
    sweep.kept_prefix_ = left.prefix;
    sweep.kept_token_ = left.token;
    sweep.seen_.insert(left.seen.begin(), left.seen.end());
    for (const auto& [id, ticks] : left.groups)
      if (id > 1 && id != ::getpgrp() && id != ::getsid(0)) sweep.groups_.emplace(id, ticks);
    return sweep;
  }

  // Adds the members not found before; returns them.
  std::vector<Target*> collect() {
    struct Row {
      pid_t pid, ppid, pgid;
      std::uint64_t ticks;
    };
    std::vector<Row> rows;
    std::vector<StatFields> stats;
    std::unordered_set<pid_t> members;
    pid_t self = ::getpid();
    for (pid_t pid : proc_pids()) {
      if (pid <= 1 || pid == self) continue;
      auto stat = read_stat(pid);
      if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
      rows.push_back({pid, stat->ppid, stat->pgid, stat->start_ticks});
      stats.push_back(std::move(*stat));
    }
    // A group or session id is ended by only while its leader is the process
    // seen leading it (same start ticks): once the leader is gone, the id may
    // have been handed to a new process of the user that leads a group of
    // its own (every shell job does). Members left in one of ours hang below
    // the supervisor, which ends them as its descendants.
    std::unordered_set<pid_t> ours;
    if (!groups_.empty())
      for (const auto& row : rows)
        if (auto led = groups_.find(row.pid); led != groups_.end() && led->second == row.ticks) ours.insert(row.pid);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const pid_t pid = rows[i].pid;
      const auto* stat = &stats[i];
      bool member = (root_ > 1 && pid == root_ && stat->start_ticks == root_ticks_) ||
                    (group_ > 1 && stat->pgid == group_) || (session_ > 1 && stat->sid == session_) ||
                    (parent_ > 1 && stat->ppid == parent_ && !kept(pid));
      if (!member && !marker_.empty() && owned_by_us(pid))
        member = process_env_var(pid, kRunMarkerVariable) == marker_;
      if (!member && !marker_prefix_.empty() && owned_by_us(pid)) {
        auto carried = process_env_var(pid, kRunMarkerVariable);
        member = carried && carried->starts_with(marker_prefix_) &&
                 !is_kept_marker(*carried, kept_prefix_, kept_token_);
      }
      if (!member && !seen_.empty()) {
        auto seen = seen_.find(pid);
        member = seen != seen_.end() && seen->second == stat->start_ticks && owned_by_us(pid) && !kept(pid);
      }
      if (!member && !ours.empty())
        member = (ours.contains(stat->pgid) || ours.contains(stat->sid)) && owned_by_us(pid) && !kept(pid);
      if (member) members.insert(pid);
    }
    // Descendants of members, to a fixed point: those that left the group.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& row : rows)
        if (!members.contains(row.pid) && members.contains(row.ppid) && !kept(row.pid))
          grew = members.insert(row.pid).second;
    }
    std::vector<Target*> added;
    for (const auto& row : rows) {
      if (!members.contains(row.pid) || known_.contains(row.pid)) continue;
      UniqueFd fd(pidfd_open(row.pid));
      if (!fd) continue;
      // The pidfd names whatever has the pid now: it must still be the one listed.
      auto again = read_stat(row.pid);
      if (!again || again->start_ticks != row.ticks) continue;
      known_.insert(row.pid);
      targets_.push_back(std::make_unique<Target>(Target{.pid = row.pid, .pidfd = std::move(fd)}));
      added.push_back(targets_.back().get());
    }
    return added;
  }

  void signal(const std::vector<Target*>& which, int sig, TreeTermination& out) {
    for (auto* t : which) {
      if (t->gone) continue;
      if (pidfd_send_signal(t->pidfd.get(), sig) == 0) {
        if (std::ranges::find(out.signalled, t->pid) == out.signalled.end()) out.signalled.push_back(t->pid);
      } else if (errno == ESRCH) {
        t->gone = true;
      }
    }
  }

  // A carrier of a kept marker (only with a kept prefix and token).
  bool kept(pid_t pid) {
    if (kept_prefix_.empty() || kept_token_.empty()) return false;
    auto marker = process_env_var(pid, kRunMarkerVariable);
    return marker && is_kept_marker(*marker, kept_prefix_, kept_token_);
  }

  std::vector<Target*> alive() {
    std::vector<Target*> out;
    for (auto& t : targets_)
      if (!t->gone) out.push_back(t.get());
    return out;
  }

  // True when every target is gone before the deadline.
  bool wait_gone(Deadline deadline) {
    for (;;) {
      std::vector<struct pollfd> fds;
      std::vector<Target*> waiting;
      for (auto* t : alive()) {
        fds.push_back({t->pidfd.get(), POLLIN, 0});
        waiting.push_back(t);
      }
      if (fds.empty()) return true;
      int r = ::poll(fds.data(), fds.size(), deadline.poll_timeout_ms());
      if (r < 0 && errno != EINTR) return false;
      for (std::size_t i = 0; r > 0 && i < fds.size(); ++i)
        if (fds[i].revents) waiting[i]->gone = true;
      if (r == 0) return alive().empty();
    }
  }

 private:
  pid_t root_;
  std::uint64_t root_ticks_;
  pid_t group_;
  pid_t session_;
  std::string marker_;
  pid_t parent_ = 0;
  std::string marker_prefix_;
  std::string kept_prefix_;
  std::string kept_token_;
  std::unordered_map<pid_t, std::uint64_t> seen_;
  // Group and session ids, by their leader's start ticks.
  std::unordered_map<pid_t, std::uint64_t> groups_;
  std::unordered_set<pid_t> known_;
  std::vector<std::unique_ptr<Target>> targets_;
};

// How long the exit's sweep waits for the spawns under way to end.
const core::NamedTimeout kSpawnSettleWait{"core.spawn_settle", std::chrono::seconds(2)};

// After SIGKILL, how long a tree may take to be gone.
const core::NamedTimeout kKillWait{"core.kill_wait", std::chrono::seconds(2)};

// SIGTERM to the tree, the grace, SIGKILL to what is left. `group_signal`
// reaches the whole group at once (also members forked after a listing) while
// the caller can prove the group id is still the tree's.
TreeTermination end_tree(TreeSweep& sweep, core::Duration grace, int first_signal,
                         const std::function<void(int)>& group_signal) {
  TreeTermination out;
  auto round = [&](int sig, Deadline deadline) {
    sweep.signal(sweep.collect(), sig, out);
    if (sig == SIGKILL) sweep.signal(sweep.alive(), SIGKILL, out);
    // After the listed ones: also what the group forked since the listing.
    if (group_signal) group_signal(sig);
    for (;;) {
      bool done = sweep.wait_gone(deadline);
      auto added = sweep.collect();
      if (!added.empty()) {
        if (sig == SIGKILL) out.kill_needed = true;
        sweep.signal(added, sig, out);
        if (!deadline.expired()) continue;
      }
      if (done || deadline.expired()) return done && added.empty();
    }
  };
  if (first_signal != SIGKILL && round(first_signal, Deadline::after(grace))) {
    out.all_gone = true;
    return out;
  }
  out.kill_needed = true;
  out.all_gone = round(SIGKILL, Deadline::after(kKillWait.get()));
  return out;
}

}  // namespace

namespace detail {

TreeTermination end_child_tree(Child& child, core::Duration grace, int first_signal) {
  const auto& id = child.identity();
  // signal_group() refuses once the child is reaped; until then its pid and
  // group id cannot name anything else.
  bool unreaped = child.signal_group(0);
  TreeSweep sweep(unreaped ? id.pid : 0, id.start_ticks, unreaped && child.pgid() > 0 ? child.pgid() : 0,
                  id.run_marker);
  auto out = end_tree(sweep, grace, first_signal, [&](int sig) { (void)child.signal_group(sig); });
  if (unreaped && !child.wait(out.all_gone ? Deadline::after(kKillWait.get()) : Deadline::zero())) out.all_gone = false;
  (void)reap_orphans();
  return out;
}

}  // namespace detail

TreeTermination terminate_tree(Child& child, core::Duration grace) { return end_child_tree(child, grace, SIGTERM); }

TreeTermination hang_up_session(Child& child, core::Duration grace) {
  const auto& id = child.identity();
  bool unreaped = child.signal_group(0);
  pid_t session = unreaped && id.sid == id.pid ? id.pid : 0;
  TreeSweep sweep(unreaped ? id.pid : 0, id.start_ticks, session, id.run_marker, session);
  auto out = end_tree(sweep, grace, SIGHUP, [&](int sig) { (void)child.signal_group(sig); });
  if (unreaped && !child.wait(out.all_gone ? Deadline::after(kKillWait.get()) : Deadline::zero())) out.all_gone = false;
  (void)reap_orphans();
  return out;
}
TreeTermination kill_tree(Child& child) { return end_child_tree(child, core::Duration::zero(), SIGKILL); }

TreeTermination terminate_recorded(const ProcessIdentity& recorded, core::Duration grace) {
  pid_t root = 0;
  pid_t group = 0;
  if (recorded.pid > 1 && recorded.pid != ::getpid()) {
    auto now = read_stat(recorded.pid);
    if (now && now->start_ticks == recorded.start_ticks && now->state != 'Z' && now->state != 'X') {
      root = recorded.pid;
      // Members of the group it leads are found one by one; a group id is
      // only signalled as a whole for a Child we have not reaped.
      if (now->pgid == root && root != ::getpgrp()) group = root;
    }
  }
  TreeSweep sweep(root, recorded.start_ticks, group, recorded.run_marker);
  auto out = end_tree(sweep, grace, SIGTERM, {});
  (void)reap_orphans();
  return out;
}

namespace detail {

TreeTermination end_descendants_except_kept(pid_t root, const std::string& prefix) {
  return end_descendants_except_kept(root, prefix, kept_token());
}

TreeTermination end_descendants_except_kept(pid_t root, const std::string& prefix, const std::string& token) {
  auto sweep = TreeSweep::below(root, prefix, token);
  return end_tree(sweep, core::Duration::zero(), SIGKILL, {});
}

void sweep_until_quiet(const std::function<TreeTermination()>& sweep) {
  auto deadline = core::Deadline::after(std::chrono::seconds(2));
  for (int quiet = 0; quiet < 2 && !deadline.expired();) {
    auto ended = sweep();
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    quiet = ended.signalled.empty() ? quiet + 1 : 0;
    if (quiet == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TreeTermination end_left_behind(const LeftBehind& left) {
  auto sweep = TreeSweep::left_behind(left);
  return end_tree(sweep, core::Duration::zero(), SIGKILL, {});
}

}  // namespace detail

std::vector<ProcessIdentity> live_children() {
  auto& owned = owned_children();
  std::lock_guard lock(owned.mutex);
  std::vector<ProcessIdentity> out;
  out.reserve(owned.ending_with_program.size());
  for (const auto& [pid, entry] : owned.ending_with_program) out.push_back(entry.identity);
  return out;
}

std::vector<LiveChild> list_live_children() {
  auto& owned = owned_children();
  std::lock_guard lock(owned.mutex);
  std::vector<LiveChild> out;
  out.reserve(owned.ending_with_program.size());
  for (const auto& [pid, entry] : owned.ending_with_program) out.push_back(entry);
  return out;
}

void name_live_child(pid_t pid, std::string holder) {
  auto& owned = owned_children();
  std::lock_guard lock(owned.mutex);
  if (auto it = owned.ending_with_program.find(pid); it != owned.ending_with_program.end())
    it->second.holder = std::move(holder);
}

std::size_t end_live_children(core::Duration grace) {
  {
    // A spawn under way may have a child running already: it is listed as
    // the spawn ends.
    auto& owned = owned_children();
    std::unique_lock lock(owned.mutex);
    (void)core::wait_until(lock, owned.settled, core::Deadline::after(kSpawnSettleWait.get()),
                           [&] { return owned.spawning == 0; });
  }
  auto children = live_children();
  // All trees at once: one grace for all, not one after another.
  std::vector<std::thread> enders;
  enders.reserve(children.size());
  for (const auto& identity : children)
    enders.emplace_back([identity, grace] { (void)terminate_recorded(identity, grace); });
  for (auto& t : enders) t.join();
  return children.size();
}

Status become_child_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    return Errf("failed to become a child subreaper: {}", os_error(errno));
  return {};
}

std::size_t reap_orphans() {
  // Most passes find no child ended at all: one look without reaping answers
  // that, instead of reading every process of the system.
  siginfo_t waiting{};
  if (::waitid(P_ALL, 0, &waiting, WEXITED | WNOHANG | WNOWAIT) != 0 || waiting.si_pid == 0) return 0;
  pid_t self = ::getpid();
  pid_t own_group = ::getpgrp();
  std::vector<pid_t> candidates;
  for (pid_t pid : proc_pids()) {
    auto stat = read_stat(pid);
    if (stat && stat->state == 'Z' && stat->ppid == self && stat->pgid != own_group) candidates.push_back(pid);
  }
  if (candidates.empty()) return 0;
  auto& owned = owned_children();
  std::lock_guard lock(owned.mutex);
  if (owned.spawning > 0) return 0;  // a pid not registered yet may be among them; next round
  std::size_t reaped = 0;
  for (pid_t pid : candidates) {
    if (owned.pids.contains(pid)) continue;
    // Checked again under the lock: the pid may have been reaped and reused.
    auto stat = read_stat(pid);
    if (!stat || stat->state != 'Z' || stat->ppid != self || stat->pgid == own_group) continue;
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == pid) ++reaped;
  }
  return reaped;
}

}  // namespace tolvex::process
