#include "core/supervised_program.h"

#include <charconv>

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/file_io.h"
#include "core/process.h"
#include "core/process_leftovers.h"

namespace tolvex::process::detail {

namespace fs = std::filesystem;

namespace {

// The kernel's mark of a process that forked and has not executed since
// (PF_FORKNOEXEC in /proc/<pid>/stat's flags).
constexpr std::uint64_t kForkedNoExec = 0x40;

// Lines longer than a path can be are not the program's.
constexpr std::size_t kMaxLine = 8192;

bool alive_as(pid_t pid, std::uint64_t ticks) {
  auto stat = read_stat(pid);
  return stat && stat->start_ticks == ticks && stat->state != 'Z' && stat->state != 'X';
}

// Where the kernel keeps no children files: the parent links of one listing.
std::unordered_map<pid_t, std::vector<pid_t>> children_from_listing() {
  std::unordered_map<pid_t, std::vector<pid_t>> out;
  for (pid_t pid : proc_pids())
    if (auto stat = read_stat(pid)) out[stat->ppid].push_back(pid);
  return out;
}

}  // namespace

SupervisedProgram::SupervisedProgram(pid_t program, std::string prefix)
    : program_(program), prefix_(std::move(prefix)) {
  // The prefix is "<pid>-<start ticks>" of the program.
  if (auto dash = prefix_.find('-'); dash != std::string::npos)
    std::from_chars(prefix_.data() + dash + 1, prefix_.data() + prefix_.size(), program_ticks_);
}

bool SupervisedProgram::read_line(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (line.starts_with("token ")) {
        token_ = line.substr(6);
      } else if (line.starts_with("records ")) {
        fs::path dir(line.substr(8));
        if (!dir.is_absolute() || dir == records_dir_) continue;
        forget_records();
        records_dir_ = std::move(dir);
        changed_ = true;
      }
    }
    if (pending_.size() > kMaxLine) pending_.clear();
  }
}

void SupervisedProgram::survey() {
  const pid_t self = ::getpid();
  std::optional<std::unordered_map<pid_t, std::vector<pid_t>>> listing;
  std::unordered_map<pid_t, bool> now;
  std::vector<pid_t> parents = {program_};
  while (!parents.empty()) {
    pid_t parent = parents.back();
    parents.pop_back();
    auto children = child_pids_of(parent);
    if (!children) {
      if (!listing) listing = children_from_listing();
      auto found = listing->find(parent);
      children = found == listing->end() ? std::vector<pid_t>() : found->second;
    }
    for (pid_t pid : *children) {
      if (pid <= 1 || pid == self || now.contains(pid)) continue;
      auto stat = read_stat(pid);
      if (!stat || stat->ppid != parent || stat->state == 'Z' || stat->state == 'X') continue;
      auto known = seen_.find(pid);
      const bool before_exec = (stat->flags & kForkedNoExec) != 0;
      if (known == seen_.end() || known->second.ticks != stat->start_ticks || known->second.before_exec) {
        // Only what the program spawned to outlive it carries its kept
        // token, from its first exec on; nothing becomes kept later.
        auto marker = process_env_var(pid, kRunMarkerVariable);
        bool kept = !before_exec && marker && is_kept_marker(*marker, prefix_, token_);
        bool was_kept = known != seen_.end() && known->second.ticks == stat->start_ticks && known->second.kept;
        seen_[pid] = {.ticks = stat->start_ticks, .kept = kept, .before_exec = before_exec};
        if (kept != was_kept || known == seen_.end()) changed_ = true;
      }
      now[pid] = true;
      // What hangs below a kept process is kept with it.
      if (!seen_[pid].kept) {
        parents.push_back(pid);
        if (stat->pgid == pid || stat->sid == pid) leaders_.try_emplace(pid, stat->start_ticks);
      }
    }
  }
  // Not below the program now: gone, or handed to init as the program ends.
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (!now.contains(it->first) && !alive_as(it->first, it->second.ticks)) {
      if (!it->second.kept) changed_ = true;
      it = seen_.erase(it);
    } else {
      ++it;
    }
  }
  // A group or session is ended by its id only while its leader is the one
  // seen: once it is gone the id can be given out again.
  std::erase_if(leaders_, [&](const auto& leader) { return !alive_as(leader.first, leader.second); });
  // Once the program is gone its data folder is its owner's again (a test
  // removes it at once): nothing more is written there.
  if (changed_ && alive_as(program_, program_ticks_)) write_records();
}

LeftBehind SupervisedProgram::left_behind() const {
  LeftBehind left{.prefix = prefix_, .token = token_, .seen = {}, .groups = {}, .cgroup = cgroup_};
  for (const auto& [pid, seen] : seen_)
    if (!seen.kept) left.seen.emplace_back(pid, seen.ticks);
  for (const auto& [pid, ticks] : leaders_) left.groups.emplace_back(pid, ticks);
  return left;
}

void SupervisedProgram::write_records() {
  if (records_dir_.empty()) return;
  auto folder = records_folder(records_dir_, true);
  if (!folder) return;
  // Readable by the user alone: it holds the kept token.
  if (core::replace_file_atomically_at(folder->get(), prefix_, records_text(left_behind()), 0600)) changed_ = false;
}

void SupervisedProgram::set_cgroup(fs::path dir) {
  cgroup_ = std::move(dir);
  changed_ = true;
}

void SupervisedProgram::forget_records() {
  if (records_dir_.empty()) return;
  if (auto folder = records_folder(records_dir_, false)) (void)core::remove_tree_at(folder->get(), prefix_);
}

}  // namespace tolvex::process::detail
