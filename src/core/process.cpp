#include "core/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/file_io.h"
#include "core/unicode.h"

namespace tolvex::process {

namespace {

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Waits until fd is readable or the deadline passes. True when readable.
bool poll_readable(int fd, Deadline deadline) {
  for (;;) {
    struct pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, deadline.poll_timeout_ms());
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string ExitStatus::describe() const {
  if (signal) return fmt::format("signal {}", signal);
  return fmt::format("exit status {}", code);
}

std::optional<std::string> find_executable(std::string_view name, const env::EnvMap& env) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    return is_executable_file(p) ? std::optional(p) : std::nullopt;
  }
  auto it = env.find("PATH");
  std::string_view path = it == env.end() ? std::string_view("/usr/local/bin:/usr/bin:/bin")
                                          : std::string_view(it->second);
  while (!path.empty()) {
    auto colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<std::unique_ptr<Child>> Child::spawn(SpawnOptions options) {
  ignore_sigpipe_once();
  if (options.argv.empty()) return Err("cannot spawn: empty command");
  env::EnvMap env = options.env ? std::move(*options.env) : env::snapshot();
  auto program = find_executable(options.argv[0], env);
  if (!program) return OsErr(ENOENT, fmt::format("failed to spawn {}: {}", options.argv[0], os_error(ENOENT)));
  if (!options.cwd.empty()) {
    struct stat st;
    if (::stat(options.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Errf("failed to spawn {}: working folder {} does not exist", options.argv[0], options.cwd);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* t;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(t);
    }
  } cleanup{&actions, &attr};

  UniqueFd parent_ends[3];
  UniqueFd child_ends[3];
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::Pipe) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return Errf("failed to create pipe: {}", os_error(errno));
      // fds[0] reads, fds[1] writes.
      if (i == 0) {
        child_ends[i].reset(fds[0]);
        parent_ends[i].reset(fds[1]);
      } else {
        child_ends[i].reset(fds[1]);
        parent_ends[i].reset(fds[0]);
      }
      posix_spawn_file_actions_adddup2(&actions, child_ends[i].get(), i);
    } else if (modes[i] == Stdio::Null) {
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  for (auto& a : options.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_strings = env::to_envp(env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc != 0) return OsErr(rc, fmt::format("failed to spawn {}: {}", options.argv[0], os_error(rc)));

  auto child = std::unique_ptr<Child>(new Child());
  child->pid_ = pid;
  child->group_ = options.new_process_group;
  child->pidfd_.reset(pidfd_open(pid));
  child->stdin_ = std::move(parent_ends[0]);
  child->stdout_ = std::move(parent_ends[1]);
  child->stderr_ = std::move(parent_ends[2]);
  return child;
}

Child::~Child() {
  if (detached_) return;
  std::lock_guard lock(wait_mutex_);
  if (status_) return;
  if (group_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  reap_locked(true);
}

Status Child::write_stdin(std::string_view data) {
  std::lock_guard lock(stdin_mutex_);
  if (!stdin_) return Err("stdin is closed");
  while (!data.empty()) {
    ssize_t n = ::write(stdin_.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errf("failed to write to stdin: {}", os_error(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void Child::close_stdin() {
  std::lock_guard lock(stdin_mutex_);
  stdin_.reset();
}

bool Child::reap_locked(bool block) {
  if (status_) return true;
  int raw = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (r == pid_) {
      status_ = decode_status(raw);
      pidfd_.reset();
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it; report it as ended by an unknown cause.
    status_ = ExitStatus{};
    pidfd_.reset();
    return true;
  }
}

std::optional<ExitStatus> Child::wait(Deadline deadline) {
  for (;;) {
    int pidfd;
    {
      std::lock_guard lock(wait_mutex_);
      if (reap_locked(false)) return status_;
      if (deadline.expired()) return std::nullopt;
      pidfd = pidfd_.get();
      if (pidfd < 0) {
        // No pidfd: poll with short sleeps.
      }
    }
    if (pidfd >= 0) {
      // Another waiter may reap and close the fd meanwhile; a failed poll just loops.
      struct pollfd p{pidfd, POLLIN, 0};
      int timeout = deadline.poll_timeout_ms();
      if (timeout < 0 || timeout > 100) timeout = 100;
      ::poll(&p, 1, timeout);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

bool Child::exited() { return try_wait().has_value(); }

void Child::terminate(const TerminateOptions& options) {
  {
    std::lock_guard lock(wait_mutex_);
    if (reap_locked(false)) {
      return;
    }
    if (group_ && options.group) ::kill(-pid_, options.first_signal);
    ::kill(pid_, options.first_signal);
  }
  if (wait(Deadline::after(options.grace))) {
    if (group_ && options.group) ::kill(-pid_, SIGKILL);  // stragglers in the group
    return;
  }
  {
    std::lock_guard lock(wait_mutex_);
    if (!status_) {
      if (group_ && options.group) ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
    }
  }
  if (options.wait) wait();
}

void Child::kill() { terminate({.first_signal = SIGKILL, .grace = std::chrono::milliseconds(0)}); }

void Child::detach() {
  std::lock_guard lock(wait_mutex_);
  if (detached_ || status_) return;
  detached_ = true;
  pid_t pid = pid_;
  std::thread([pid] {
    int raw;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool pid_alive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its parent's wait is missing.
  std::FILE* f = std::fopen(fmt::format("/proc/{}/stat", pid).c_str(), "r");
  if (!f) return true;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* paren = std::strrchr(buf, ')');
  return !(paren && paren[1] == ' ' && paren[2] == 'Z');
}

bool terminate_pid(pid_t pid, const TerminateOptions& options) {
  if (pid <= 1) return false;
  UniqueFd pidfd(pidfd_open(pid));
  if (!pidfd && errno == ESRCH) return true;
  auto signal = [&](int sig) {
    if (options.group) ::kill(-pid, sig);
    ::kill(pid, sig);
  };
  auto gone = [&](Deadline deadline) {
    if (pidfd) return poll_readable(pidfd.get(), deadline) || !pid_alive(pid);
    while (pid_alive(pid)) {
      if (deadline.expired()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  signal(options.first_signal);
  if (gone(Deadline::after(options.grace))) return true;
  signal(SIGKILL);
  return gone(Deadline::after(std::chrono::seconds(2)));
}

namespace {

std::optional<std::string> read_small_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto bytes = core::read_fd_bytes(fd.get());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, ...
struct StatFields {
  char state = '?';
  pid_t ppid = 0;
  pid_t pgid = 0;
  std::uint64_t flags = 0;
  std::uint64_t start_ticks = 0;
};

std::optional<StatFields> read_stat(pid_t pid) {
  auto text = read_small_file(fmt::format("/proc/{}/stat", pid));
  if (!text) return std::nullopt;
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
  out.state = fields[0][0];
  auto num = [](std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::uint64_t{0};
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  };
  out.ppid = static_cast<pid_t>(num(fields[1]));
  out.pgid = static_cast<pid_t>(num(fields[2]));
  out.flags = num(fields[6]);
  out.start_ticks = num(fields[19]);
  return out;
}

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

}  // namespace

std::optional<ProcessIdentity> read_process_identity(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_stat(pid);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;
  ProcessIdentity id{.pid = pid, .ppid = stat->ppid, .pgid = stat->pgid, .start_ticks = stat->start_ticks};
  id.argv = read_cmdline(pid);
  // A process whose exec is still under way has left its parent's memory but
  // has no command line yet; posix_spawn returns in that gap. Kernel threads
  // never get one.
  constexpr std::uint64_t kKernelThread = 0x00200000;
  for (int tries = 0; id.argv.empty() && !(stat->flags & kKernelThread) && tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    id.argv = read_cmdline(pid);
  }
  // A process that ended between the two reads would show an empty command line.
  auto again = read_stat(pid);
  if (!again || again->start_ticks != stat->start_ticks || again->state == 'Z' || again->state == 'X')
    return std::nullopt;
  return id;
}

std::optional<std::uint64_t> process_age_secs(const ProcessIdentity& identity) {
  auto uptime = read_small_file("/proc/uptime");
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (!uptime || ticks <= 0) return std::nullopt;
  double up = std::strtod(uptime->c_str(), nullptr);
  double started = static_cast<double>(identity.start_ticks) / static_cast<double>(ticks);
  if (up < started) return 0;
  return static_cast<std::uint64_t>(up - started);
}

bool signal_if_same_process(const ProcessIdentity& recorded, int sig, bool group) {
  pid_t pid = recorded.pid;
  if (pid <= 1 || pid == ::getpid()) return false;
  auto now = read_process_identity(pid);
  if (!now || now->start_ticks != recorded.start_ticks || now->argv != recorded.argv) return false;
  bool sent = false;
  if (group && now->pgid == pid && pid != ::getpgrp()) sent = ::kill(-pid, sig) == 0;
  sent = (::kill(pid, sig) == 0) || sent;
  return sent;
}

std::optional<std::uint64_t> process_start_time_ms(const ProcessIdentity& identity) {
  auto stat = read_small_file("/proc/stat");
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (!stat || ticks <= 0) return std::nullopt;
  auto at = stat->find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  std::uint64_t boot_secs = std::strtoull(stat->c_str() + at + 7, nullptr, 10);
  if (boot_secs == 0) return std::nullopt;
  auto t = static_cast<std::uint64_t>(ticks);
  return boot_secs * 1000 + identity.start_ticks / t * 1000 + identity.start_ticks % t * 1000 / t;
}

RecordedTermination terminate_if_same_process(const ProcessIdentity& recorded, bool group, core::Duration grace,
                                              core::Duration kill_wait) {
  RecordedTermination out;
  auto still_there = [&] {
    auto now = read_process_identity(recorded.pid);
    return now && now->start_ticks == recorded.start_ticks;
  };
  auto wait_gone = [&](core::Duration limit) {
    auto deadline = Deadline::after(limit);
    while (still_there()) {
      if (deadline.expired()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  if (!signal_if_same_process(recorded, SIGTERM, group)) return out;
  out.signalled = true;
  bool leads = group && recorded.pgid == recorded.pid && recorded.pid != ::getpgrp();
  bool gone = wait_gone(grace);
  // The group id cannot be reused while any member is left, so the stragglers
  // of the group signalled a moment ago are still ours.
  if (leads) ::kill(-recorded.pid, SIGKILL);
  if (!gone) (void)signal_if_same_process(recorded, SIGKILL, false);
  out.gone = gone || wait_gone(kill_wait);
  return out;
}

std::vector<ProcessIdentity> list_processes() {
  std::vector<ProcessIdentity> out;
  for (pid_t pid : proc_pids()) {
    auto stat = read_stat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    out.push_back({.pid = pid, .ppid = stat->ppid, .pgid = stat->pgid, .start_ticks = stat->start_ticks,
                   .argv = read_cmdline(pid)});
  }
  return out;
}

std::vector<ProcessIdentity> list_descendants(pid_t root) {
  std::vector<ProcessIdentity> out;
  if (root <= 0) return out;
  auto all = list_processes();
  std::vector<pid_t> frontier{root};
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

LineReader::LineReader(UniqueFd fd, bool lossy_utf8) : fd_(std::move(fd)), lossy_(lossy_utf8) {}

std::expected<std::string, LineEnd> LineReader::next_line(Deadline deadline) {
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos || (eof_ && !pending_.empty())) {
      std::string line = nl == std::string::npos ? std::move(pending_) : pending_.substr(0, nl);
      pending_.erase(0, nl == std::string::npos ? pending_.size() : nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (lossy_) line = unicode::to_valid_utf8(line);
      return line;
    }
    if (eof_ || !fd_) return std::unexpected(LineEnd::Eof);
    if (!deadline.is_infinite() && !poll_readable(fd_.get(), deadline))
      return std::unexpected(LineEnd::Timeout);
    char buf[8192];
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(LineEnd::Error);
    }
    if (n == 0) {
      eof_ = true;
      continue;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

Result<Output> run(RunOptions options, Deadline deadline) {
  std::string program = options.argv.empty() ? std::string() : options.argv[0];
  auto child = TRY(Child::spawn({.argv = std::move(options.argv),
                                 .env = std::move(options.env),
                                 .cwd = std::move(options.cwd),
                                 .stdin_mode = options.stdin_data ? Stdio::Pipe : Stdio::Null}));
  // Feed stdin from a thread so a child that writes before reading cannot deadlock us.
  std::thread feeder;
  if (options.stdin_data) {
    feeder = std::thread([&child, data = std::move(*options.stdin_data)] {
      (void)child->write_stdin(data);
      child->close_stdin();
    });
  }
  struct JoinFeeder {
    std::thread& t;
    ~JoinFeeder() {
      if (t.joinable()) t.join();
    }
  } join_feeder{feeder};

  Output out;
  UniqueFd fds[2] = {child->take_stdout(), child->take_stderr()};
  std::string* sinks[2] = {&out.stdout_text, &out.stderr_text};
  int open_count = 2;
  bool timed_out = false;
  while (open_count > 0) {
    struct pollfd p[2];
    for (int i = 0; i < 2; ++i) p[i] = {fds[i].get(), POLLIN, 0};
    int r = ::poll(p, 2, deadline.poll_timeout_ms());
    if (r < 0) {
      if (errno == EINTR) continue;
      return Errf("failed to read output of {}: {}", program, os_error(errno));
    }
    if (r == 0) {
      timed_out = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (!fds[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = ::read(fds[i].get(), buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        fds[i].reset();
        --open_count;
        continue;
      }
      size_t room = options.output_cap - std::min(options.output_cap, sinks[i]->size());
      if (static_cast<size_t>(n) > room) out.truncated = true;
      sinks[i]->append(buf, std::min(room, static_cast<size_t>(n)));
    }
  }
  if (timed_out) {
    child->terminate({.grace = std::chrono::milliseconds(150), .wait = true});
    child->close_stdin();
    return Err(ErrorKind::TimedOut, program + " timed out");
  }
  auto status = child->wait(deadline);
  if (!status) {
    child->terminate();
    return Err(ErrorKind::TimedOut, program + " timed out");
  }
  out.status = *status;
  return out;
}

}  // namespace tolvex::process
