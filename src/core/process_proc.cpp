// Reading /proc: a process's stat, command line and environment, identities
// that survive pid reuse, listings of processes and of a port's listeners.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "core/file_io.h"
#include "core/process.h"
#include "core/process_internal.h"
#include "core/strings.h"

namespace tolvex::process {

namespace detail {

// Reads processes out of /proc as text and turns them into pids, stat fields and identities. The
// parsers go through read_small_file, which answers nullopt for what it cannot read, so a process
// that vanishes midway is an ordinary result. Since a pid can be reused, an identity pairs it with
// the start ticks from read_stat, and signal_if_same_process compares those again before it sends
// anything. list_descendants works on one list_processes result, and tcp_listener_pids matches
// socket inodes against open descriptors. Nothing is cached between calls.
std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Fails with -1 and errno in both branches, so callers need a single check; without the syscall
// number at build time the error is ENOSYS.
int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// The signal goes to the process the descriptor refers to, even if its pid number has since passed
// to another.
int pidfd_send_signal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

bool poll_readable(int fd, Deadline deadline) {
  for (;;) {
    struct pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, deadline.poll_timeout_ms());
    // Also true on a hangup or an error: the next read then reports the end or the failure instead
    // of blocking.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

std::optional<std::string> read_small_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto bytes = core::read_fd_bytes(fd.get());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::vector<pid_t>> child_pids_of(pid_t pid) {
  const std::string tasks = fmt::format("/proc/{}/task", pid);
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return std::nullopt;
  std::vector<pid_t> pids;
  // Tells "no children" (an empty list) from "no children file could be read" (nullopt).
  bool found = false;
  while (auto* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    // A thread that ended since the listing has no file and no children.
    auto text = read_small_file(fmt::format("{}/{}/children", tasks, entry->d_name));
    if (!text) continue;
    found = true;
    std::string_view rest(*text);
    while (!rest.empty()) {
      auto space = rest.find_first_of(" \n");
      auto word = rest.substr(0, space);
      rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
      pid_t child = 0;
      auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), child);
      if (ec == std::errc() && end == word.data() + word.size() && child > 0) pids.push_back(child);
    }
  }
  ::closedir(dir);
  if (!found) return std::nullopt;
  // unique only drops equal neighbours, hence the sort first: 7, 5, 7 becomes 5, 7.
  std::ranges::sort(pids);
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

std::optional<StatFields> read_stat(pid_t pid) {
  auto text = read_small_file(fmt::format("/proc/{}/stat", pid));
  if (!text) return std::nullopt;
  // The command name may itself hold spaces and parentheses, so the last ')' ends it: "12 (a) b) S
  // 1" gives the name "a) b" and the state S.
  auto paren = text->rfind(')');
  if (paren == std::string::npos || paren + 2 >= text->size()) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest(*text);
  rest.remove_prefix(paren + 2);
  while (!rest.empty()) {
    auto sp = rest.find(' ');
    fields.push_back(rest.substr(0, sp));
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp + 1);
  }
  // fields[0] is field 3 (state); start time is field 22.
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  StatFields out;
  if (auto open = text->find('('); open != std::string::npos && open < paren)
    out.comm = text->substr(open + 1, paren - open - 1);
  out.state = fields[0][0];
  // Text with anything but digits counts as 0 as a whole, so a field of "-1" gives 0.
  auto num = [](std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::uint64_t{0};
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  };
  // An index here is the field's number in stat less 3: ppid is field 4 and so fields[1], the
  // flags are field 9 and fields[6].
  out.ppid = static_cast<pid_t>(num(fields[1]));
  out.pgid = static_cast<pid_t>(num(fields[2]));
  out.sid = static_cast<pid_t>(num(fields[3]));
  out.flags = num(fields[6]);
  out.start_ticks = num(fields[19]);
  return out;
}

// Each argument ends in a NUL, so "ls\0-l\0" gives "ls" and "-l" with no empty one after them. An
// unreadable file and an empty one both give an empty list.
std::vector<std::string> read_cmdline(pid_t pid) {
  std::vector<std::string> argv;
  auto text = read_small_file(fmt::format("/proc/{}/cmdline", pid));
  if (!text) return argv;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nul = rest.find('\0');
    argv.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return argv;
}

std::vector<pid_t> proc_pids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (!dir) return pids;
  while (auto* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    long v = std::strtol(name, &end, 10);
    if (end && *end == 0 && v > 0) pids.push_back(static_cast<pid_t>(v));
  }
  ::closedir(dir);
  return pids;
}


}  // namespace detail

using namespace detail;

bool pid_alive(pid_t pid) {
  if (pid <= 0) return false;
  // EPERM still proves that the process exists; we just may not signal it.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its parent's wait is missing.
  auto stat = read_stat(pid);
  // With no stat to read, the answer of signal 0 above stands and the pid counts as alive.
  return !stat || stat->state != 'Z';
}

std::optional<ProcessIdentity> read_process_identity(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_stat(pid);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;
  ProcessIdentity id{.pid = pid, .ppid = stat->ppid, .pgid = stat->pgid, .sid = stat->sid,
                     .start_ticks = stat->start_ticks, .comm = stat->comm};
  id.argv = read_cmdline(pid);
  // A process whose exec is still under way has left its parent's memory but
  // has no command line yet; the spawn returns in that gap. Kernel threads
  // never get one.
  constexpr std::uint64_t kKernelThread = 0x00200000;
  // Sleeps 200 times 500 microseconds at most, about a tenth of a second, then goes on with an
  // empty command line.
  for (int tries = 0; id.argv.empty() && !(stat->flags & kKernelThread) && tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    id.argv = read_cmdline(pid);
  }
  // A process that ended between the two reads would show an empty command line.
  auto again = read_stat(pid);
  // Equal start ticks show that the pid was not reused in between, so the command line and the
  // first stat belong to the same process.
  if (!again || again->start_ticks != stat->start_ticks || again->state == 'Z' || again->state == 'X')
    return std::nullopt;
  return id;
}

// True when at least one signal was delivered. A process that has ended, or a pid that now names
// another one, gets nothing.
bool signal_if_same_process(const ProcessIdentity& identity, int sig, bool group) {
  pid_t pid = identity.pid;
  // To kill, 0 and negative pids mean whole groups, and 1 is init; the other two checks keep us
  // from signalling ourselves or the leader of our own group.
  if (pid <= 1 || pid == ::getpid() || pid == ::getpgrp()) return false;
  UniqueFd pidfd(pidfd_open(pid));
  if (!pidfd) return false;
  // Checked after the pidfd is open: from here the pid cannot name another process.
  auto stat = read_stat(pid);
  if (!stat || stat->start_ticks != identity.start_ticks || stat->state == 'Z' || stat->state == 'X') return false;
  bool delivered = false;
  // Only a group's leader has its pid as group id, and only then does -pid name its group. For pid
  // 40 in group 30 just the single signal below is sent.
  if (group && stat->pgid == pid && pid != ::getpgrp()) delivered = ::kill(-pid, sig) == 0;
  if (pidfd_send_signal(pidfd.get(), sig) == 0) delivered = true;
  return delivered;
}

// Uptime and start ticks both count from boot: 5000 ticks at 100 a second is 50 s, so at an uptime
// of 80.5 s the age is 30.
std::optional<std::uint64_t> process_age_secs(const ProcessIdentity& identity) {
  auto uptime = read_small_file("/proc/uptime");
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (!uptime || ticks <= 0) return std::nullopt;
  double up = std::strtod(uptime->c_str(), nullptr);
  double started = static_cast<double>(identity.start_ticks) / static_cast<double>(ticks);
  // Guards the cast below, which is undefined for a negative double.
  if (up < started) return 0;
  return static_cast<std::uint64_t>(up - started);
}

// Sees the environment block the process was started with; variables it sets later need not show
// up there.
std::optional<std::string> process_env_var(pid_t pid, std::string_view name) {
  if (pid <= 0) return std::nullopt;
  auto text = read_small_file(fmt::format("/proc/{}/environ", pid));
  if (!text) return std::nullopt;
  return core::keyed_entry_value(*text, name, '\0');
}

namespace {

// One stat and one command line, without the retries and the second stat of read_process_identity,
// so a listing never sleeps. The command line may therefore be empty.
std::optional<ProcessIdentity> live_identity(pid_t pid) {
  auto stat = read_stat(pid);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;
  return ProcessIdentity{.pid = pid, .ppid = stat->ppid, .pgid = stat->pgid, .sid = stat->sid,
                         .start_ticks = stat->start_ticks, .argv = read_cmdline(pid), .comm = std::move(stat->comm)};
}

}  // namespace

// nullopt means that the kernel's list could not be had, which differs from having no children (an
// empty list).
std::optional<std::vector<ProcessIdentity>> list_own_children() {
  auto pids = child_pids_of(::getpid());
  if (!pids) return std::nullopt;
  std::vector<ProcessIdentity> out;
  pid_t own = ::getpid();
  for (pid_t pid : *pids) {
    // A child may have ended, and its pid gone to a stranger, since the list.
    if (auto id = live_identity(pid); id && id->ppid == own) out.push_back(std::move(*id));
  }
  return out;
}

// Not an atomic view: processes may start or end while the listing runs.
std::vector<ProcessIdentity> list_processes() {
  std::vector<ProcessIdentity> out;
  for (pid_t pid : proc_pids()) {
    if (auto id = live_identity(pid)) out.push_back(std::move(*id));
  }
  return out;
}

// Collects the inodes of sockets listening on the port, then looks for processes with a descriptor
// that links to one. A process whose fd folder we may not open is left out, so the result can be
// incomplete without privileges.
std::vector<pid_t> tcp_listener_pids(std::uint16_t port) {
  constexpr std::string_view kListen = "0A";
  std::unordered_set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = read_small_file(table);
    if (!text) continue;
    std::string_view rest(*text);
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the heading
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
      // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
      std::vector<std::string_view> words;
      for (std::size_t at = 0; at < line.size();) {
        auto start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        auto end = line.find(' ', start);
        words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? line.size() : end;
      }
      if (words.size() < 10 || words[3] != kListen) continue;
      auto colon = words[1].rfind(':');
      if (colon == std::string_view::npos) continue;
      // The port is in hex after the last colon: "0100007F:1F90" gives 8080.
      auto local_port = std::strtoul(std::string(words[1].substr(colon + 1)).c_str(), nullptr, 16);
      if (local_port == port && words[9] != "0") inodes.insert("socket:[" + std::string(words[9]) + "]");
    }
  }
  std::vector<pid_t> out;
  if (inodes.empty()) return out;
  for (pid_t pid : proc_pids()) {
    auto folder = fmt::format("/proc/{}/fd", pid);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    bool holds = false;
    while (auto* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[64];
      // readlinkat adds no terminating NUL, so one byte of the buffer is kept for it.
      auto n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (inodes.contains(target)) {
        holds = true;
        break;
      }
    }
    ::closedir(dir);
    if (holds) out.push_back(pid);
  }
  return out;
}

// Walks down from root by parent pid, so a parent comes before its children; root itself is not in
// the result. With 11 below 10 and 12 below 11, root 10 gives 11, then 12.
std::vector<ProcessIdentity> list_descendants(pid_t root) {
  std::vector<ProcessIdentity> out;
  if (root <= 0) return out;
  auto all = list_processes();
  std::vector<pid_t> frontier{root};
  // Lets each process in once, so the walk ends even if parent pids read at different moments form
  // a loop.
  std::vector<bool> taken(all.size(), false);
  while (!frontier.empty()) {
    pid_t parent = frontier.back();
    frontier.pop_back();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (taken[i] || all[i].ppid != parent || all[i].pid == root) continue;
      taken[i] = true;
      frontier.push_back(all[i].pid);
      out.push_back(all[i]);
    }
  }
  return out;
}

}  // namespace tolvex::process
