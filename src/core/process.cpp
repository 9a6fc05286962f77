#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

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
  if (!program) return Errf("failed to spawn {}: {}", options.argv[0], os_error(ENOENT));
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
  if (rc != 0) return Errf("failed to spawn {}: {}", options.argv[0], os_error(rc));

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
    return Errf("{} timed out", program);
  }
  auto status = child->wait(deadline);
  if (!status) {
    child->terminate();
    return Errf("{} timed out", program);
  }
  out.status = *status;
  return out;
}

}  // namespace tolvex::process
