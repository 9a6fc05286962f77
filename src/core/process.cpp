#include "core/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

int pidfd_send_signal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// The pids of live Child objects (spawned and not yet reaped), so the orphan
// reaper never takes an exit status a Child waits for. While a spawn is under
// way its pid is not known yet, and the reaper skips its round. Those that are
// to end with the program are also kept by identity, for its exit.
struct OwnedChildren {
  std::mutex mutex;
  std::unordered_set<pid_t> pids;
  std::unordered_map<pid_t, ProcessIdentity> ending_with_program;
  int spawning = 0;
};

OwnedChildren& owned_children() {
  static auto* owned = new OwnedChildren();  // outlives every Child, also at exit
  return *owned;
}

void forget_owned(pid_t pid) {
  auto& owned = owned_children();
  std::lock_guard lock(owned.mutex);
  owned.pids.erase(pid);
  owned.ending_with_program.erase(pid);
}

// What the child of a spawn does between the clone and its exec, set up by
// the parent beforehand: the child shares the parent's memory (and its
// thread's stack of locks) until the exec, so it allocates nothing and makes
// system calls only, none through a sanitizer's interceptors.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;        // null: ours
  const char* pty_slave = nullptr;  // null: no terminal
  int stdio[3] = {-1, -1, -1};      // each put on 0, 1, 2; -1 keeps ours
  bool session = false;
  bool group = false;
  int death_signal = 0;
  pid_t parent = 0;
  long max_fd = 1024;
  // Set by the child when a step fails (the step's errno), before it exits.
  volatile int error = 0;
};

#ifndef SYS_close_range
#define SYS_close_range 436
#endif

#define TOLVEX_CHILD_FAIL()                         \
  do {                                              \
    plan->error = errno != 0 ? errno : EINVAL;      \
    ::syscall(SYS_exit, 127);                       \
    __builtin_unreachable();                        \
  } while (false)

// The child's side; see ChildPlan.
__attribute__((no_sanitize("address", "undefined"), noinline)) int child_main(void* arg) {
  auto* plan = static_cast<ChildPlan*>(arg);
  // Every signal to its default, while all are still blocked: a handler of
  // ours must never run here, in the parent's memory. SIG_DFL is zero, so an
  // all-zero kernel sigaction is the default whatever its layout.
  unsigned long dfl[4] = {0, 0, 0, 0};
  for (long sig = 1; sig < 65; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) (void)::syscall(SYS_rt_sigaction, sig, dfl, nullptr, 8);
  if (plan->session) {
    if (::syscall(SYS_setsid) < 0) TOLVEX_CHILD_FAIL();
  } else if (plan->group) {
    if (::syscall(SYS_setpgid, 0, 0) < 0) TOLVEX_CHILD_FAIL();
  }
  if (plan->death_signal != 0) {
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, plan->death_signal, 0, 0, 0) < 0) TOLVEX_CHILD_FAIL();
    // A parent that died before the prctl would never send it.
    if (::syscall(SYS_getppid) != plan->parent) {
      errno = ESRCH;
      TOLVEX_CHILD_FAIL();
    }
  }
  if (plan->pty_slave) {
    // After setsid() and without O_NOCTTY, the slave becomes the session's terminal.
    long fd = ::syscall(SYS_openat, AT_FDCWD, plan->pty_slave, O_RDWR, 0);
    if (fd < 0) TOLVEX_CHILD_FAIL();
    for (long i = 0; i < 3; ++i)
      if (fd != i && ::syscall(SYS_dup3, fd, i, 0) < 0) TOLVEX_CHILD_FAIL();
  } else {
    // The parent keeps these above 2, so no dup3 overwrites a later source.
    for (long i = 0; i < 3; ++i)
      if (plan->stdio[i] >= 0 && ::syscall(SYS_dup3, plan->stdio[i], i, 0) < 0) TOLVEX_CHILD_FAIL();
  }
  if (plan->cwd && ::syscall(SYS_chdir, plan->cwd) < 0) TOLVEX_CHILD_FAIL();
  // Nothing above 2 reaches the program, close-on-exec or not: a listening
  // socket or a client's connection held by a child takes connections meant
  // for us and keeps a closed one open.
  if (::syscall(SYS_close_range, 3, ~0U, 0) < 0) {
    for (long fd = 3; fd < plan->max_fd; ++fd) (void)::syscall(SYS_close, fd);
  }
  unsigned long empty_mask = 0;
  (void)::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &empty_mask, nullptr, 8);
  ::syscall(SYS_execve, plan->program, plan->argv, plan->envp);
  TOLVEX_CHILD_FAIL();
}

#undef TOLVEX_CHILD_FAIL

// Clones the child and waits for its exec (CLONE_VFORK), on a stack of its
// own. The pid, or -errno.
pid_t clone_child(ChildPlan& plan) {
  constexpr std::size_t kStack = 64 * 1024;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -errno;
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const int saved_errno = errno;
  pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int clone_error = pid < 0 ? errno : 0;
  errno = saved_errno;  // the child ran on this thread's errno
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::munmap(stack, kStack);
  if (pid < 0) return -clone_error;
  if (plan.error != 0) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return -plan.error;
  }
  return pid;
}

// The kernel sends the parent-death signal when the *thread* that made the
// child ends, not the process. Pool and session threads come and go, so
// every child that carries the signal is made on this one thread, which lives
// as long as the program (it is never joined; the process's end ends it).
class Spawner {
 public:
  static Spawner& instance() {
    static auto* spawner = new Spawner();  // never destroyed: its thread may still run at exit
    return *spawner;
  }

  pid_t run(ChildPlan& plan) {
    Job job{.plan = &plan};
    std::unique_lock lock(mutex_);
    jobs_.push_back(&job);
    wake_.notify_one();
    done_.wait(lock, [&] { return job.finished; });
    return job.pid;
  }

 private:
  struct Job {
    ChildPlan* plan = nullptr;
    pid_t pid = -1;
    bool finished = false;
  };

  Spawner() {
    std::thread([this] {
      // No signal of the program is delivered here (the daemon reads its
      // exit signals from a signalfd, which needs them blocked everywhere).
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      (void)::prctl(PR_SET_NAME, "tolvex-spawner", 0, 0, 0);
      std::unique_lock lock(mutex_);
      for (;;) {
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        Job* job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        pid_t pid = clone_child(*job->plan);
        lock.lock();
        job->pid = pid;
        job->finished = true;
        done_.notify_all();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;
};

// A descriptor the child is to get on 0-2, moved above 2 so that putting one
// in place cannot overwrite another not yet placed.
Status keep_above_stdio(UniqueFd& fd) {
  if (!fd || fd.get() > 2) return {};
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return Errf("failed to move a descriptor: {}", std::strerror(errno));
  fd.reset(moved);
  return {};
}

// Unique per spawn, also across runs: our pid and start ticks, and a count.
std::string next_run_marker();

// terminate_tree with the first signal given (SIGKILL: no grace at all).
TreeTermination end_child_tree(Child& child, core::Duration grace, int first_signal);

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

std::optional<std::string> read_small_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto bytes = core::read_fd_bytes(fd.get());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, ...
struct StatFields {
  std::string comm;
  char state = '?';
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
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
  if (auto open = text->find('('); open != std::string::npos && open < paren)
    out.comm = text->substr(open + 1, paren - open - 1);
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
  out.sid = static_cast<pid_t>(num(fields[3]));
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

namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The system takes argv, the environment and paths as C strings: a NUL would
// hand the child a shorter text than the caller checked ("side\0x" as "side").
Status refuse_nul(const SpawnOptions& options, const env::EnvMap& env) {
  bool any = holds_nul(options.cwd) || holds_nul(options.pty_slave);
  for (const auto& arg : options.argv) any = any || holds_nul(arg);
  for (const auto& [key, value] : env) any = any || holds_nul(key) || holds_nul(value);
  if (any) return OsErr(EINVAL, std::string(kNulArgumentText));
  return {};
}

}  // namespace

Result<std::unique_ptr<Child>> Child::spawn(SpawnOptions options) {
  ignore_sigpipe_once();
  if (options.argv.empty()) return Err("cannot spawn: empty command");
  env::EnvMap env = options.env ? std::move(*options.env) : env::snapshot();
  TRY(refuse_nul(options, env));
  const bool pty = !options.pty_slave.empty();
  // A session leader leads its group too: a pty's child and a child run in a
  // session of its own.
  const bool session = pty || options.new_session;
  if (session) options.new_process_group = true;
  std::string marker;
  if (options.new_process_group && options.run_marker) {
    marker = next_run_marker();
    env[std::string(kRunMarkerVariable)] = marker;
  }
  auto program = find_executable(options.argv[0], env);
  if (!program) return OsErr(ENOENT, fmt::format("failed to spawn {}: {}", options.argv[0], os_error(ENOENT)));
  if (!options.cwd.empty()) {
    struct stat st;
    if (::stat(options.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Errf("failed to spawn {}: working folder {} does not exist", options.argv[0], options.cwd);
  }

  UniqueFd parent_ends[3];
  UniqueFd child_ends[3];
  ChildPlan plan;
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  for (int i = 0; i < 3 && !pty; ++i) {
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
    } else if (modes[i] == Stdio::Null) {
      child_ends[i].reset(::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
      if (!child_ends[i]) return Errf("failed to open /dev/null: {}", os_error(errno));
    }
    TRY(keep_above_stdio(child_ends[i]));
    plan.stdio[i] = child_ends[i].get();
  }

  std::vector<char*> argv;
  for (auto& a : options.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_strings = env::to_envp(env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  plan.program = program->c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  plan.pty_slave = pty ? options.pty_slave.c_str() : nullptr;
  plan.session = session;
  plan.group = options.new_process_group;
  plan.death_signal = options.outlives_program ? 0 : kParentDeathSignal;
  plan.parent = ::getpid();
  if (long open_max = ::sysconf(_SC_OPEN_MAX); open_max > 3) plan.max_fd = open_max;

  auto& owned = owned_children();
  {
    std::lock_guard lock(owned.mutex);
    ++owned.spawning;
  }
  pid_t pid = plan.death_signal != 0 ? Spawner::instance().run(plan) : clone_child(plan);
  {
    std::lock_guard lock(owned.mutex);
    --owned.spawning;
    if (pid > 0) owned.pids.insert(pid);
  }
  if (pid <= 0) {
    int rc = pid < 0 ? -pid : EINVAL;
    return OsErr(rc, fmt::format("failed to spawn {}: {}", options.argv[0], os_error(rc)));
  }

  auto child = std::unique_ptr<Child>(new Child());
  child->pid_ = pid;
  child->group_ = options.new_process_group;
  // Unreaped, the process (a zombie at worst) still shows its stat.
  auto stat = read_stat(pid);
  child->identity_ = ProcessIdentity{.pid = pid,
                                     .ppid = ::getpid(),
                                     .pgid = options.new_process_group ? pid : ::getpgrp(),
                                     .sid = session ? pid : ::getsid(0),
                                     .start_ticks = stat ? stat->start_ticks : 0,
                                     .argv = options.argv,
                                     .run_marker = std::move(marker),
                                     .comm = stat ? stat->comm : std::string()};
  child->pidfd_.reset(pidfd_open(pid));
  child->stdin_ = std::move(parent_ends[0]);
  child->stdout_ = std::move(parent_ends[1]);
  child->stderr_ = std::move(parent_ends[2]);
  if (!options.outlives_program && options.ended_at_exit) {
    std::lock_guard lock(owned.mutex);
    // Not when it was reaped meanwhile (a reaper of orphans cannot take it, but stay exact).
    if (owned.pids.contains(pid)) owned.ending_with_program.emplace(pid, child->identity_);
  }
  return child;
}

Child::~Child() {
  if (detached_) return;
  // A child dropped unreaped takes its whole tree along, those that left its
  // group included, as terminate_tree() would end it.
  if (group_ && !try_wait()) (void)end_child_tree(*this, core::Duration::zero(), SIGKILL);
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
      int error = errno;
      return std::unexpected(Error(ErrorKind::Os, fmt::format("failed to write to stdin: {}", os_error(error)), error));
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
      forget_owned(pid_);
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it; report it as ended by an unknown cause.
    status_ = ExitStatus{};
    pidfd_.reset();
    forget_owned(pid_);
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
  if (options.group) {
    (void)end_child_tree(*this, options.grace, options.first_signal);
    return;
  }
  {
    std::lock_guard lock(wait_mutex_);
    if (reap_locked(false)) return;
    ::kill(pid_, options.first_signal);
  }
  if (wait(Deadline::after(options.grace))) return;
  {
    std::lock_guard lock(wait_mutex_);
    if (!status_) ::kill(pid_, SIGKILL);
  }
  if (options.wait) wait();
}

void Child::kill() { (void)end_child_tree(*this, core::Duration::zero(), SIGKILL); }

void Child::detach() {
  std::lock_guard lock(wait_mutex_);
  if (detached_ || status_) return;
  detached_ = true;
  pid_t pid = pid_;
  {
    auto& owned = owned_children();
    std::lock_guard lock(owned.mutex);
    owned.ending_with_program.erase(pid);
  }
  std::thread([pid] {
    int raw;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    forget_owned(pid);
  }).detach();
}

bool Child::signal_group(int sig) {
  std::lock_guard lock(wait_mutex_);
  if (status_ || detached_) return false;
  if (group_ && pid_ != ::getpgrp()) ::kill(-pid_, sig);
  ::kill(pid_, sig);
  return true;
}

bool pid_alive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its parent's wait is missing.
  auto stat = read_stat(pid);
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

bool signal_if_same_process(const ProcessIdentity& identity, int sig, bool group) {
  pid_t pid = identity.pid;
  if (pid <= 1 || pid == ::getpid() || pid == ::getpgrp()) return false;
  UniqueFd pidfd(pidfd_open(pid));
  if (!pidfd) return false;
  // Checked after the pidfd is open: from here the pid cannot name another process.
  auto stat = read_stat(pid);
  if (!stat || stat->start_ticks != identity.start_ticks || stat->state == 'Z' || stat->state == 'X') return false;
  bool delivered = false;
  if (group && stat->pgid == pid && pid != ::getpgrp()) delivered = ::kill(-pid, sig) == 0;
  if (pidfd_send_signal(pidfd.get(), sig) == 0) delivered = true;
  return delivered;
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

namespace {

std::string next_run_marker() {
  static std::atomic<std::uint64_t> count{0};
  static const std::string prefix = [] {
    auto self = read_stat(::getpid());
    return fmt::format("{}-{}", ::getpid(), self ? self->start_ticks : 0);
  }();
  return fmt::format("{}-{}", prefix, ++count);
}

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

  // Adds the members not found before; returns them.
  std::vector<Target*> collect() {
    struct Row {
      pid_t pid, ppid, pgid;
      std::uint64_t ticks;
    };
    std::vector<Row> rows;
    std::unordered_set<pid_t> members;
    pid_t self = ::getpid();
    for (pid_t pid : proc_pids()) {
      if (pid <= 1 || pid == self) continue;
      auto stat = read_stat(pid);
      if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
      rows.push_back({pid, stat->ppid, stat->pgid, stat->start_ticks});
      bool member = (root_ > 1 && pid == root_ && stat->start_ticks == root_ticks_) ||
                    (group_ > 1 && stat->pgid == group_) || (session_ > 1 && stat->sid == session_);
      if (!member && !marker_.empty() && owned_by_us(pid))
        member = process_env_var(pid, kRunMarkerVariable) == marker_;
      if (member) members.insert(pid);
    }
    // Descendants of members, to a fixed point: those that left the group.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& row : rows)
        if (!members.contains(row.pid) && members.contains(row.ppid)) grew = members.insert(row.pid).second;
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
  std::unordered_set<pid_t> known_;
  std::vector<std::unique_ptr<Target>> targets_;
};

// After SIGKILL, how long a tree may take to be gone.
constexpr auto kKillWait = std::chrono::seconds(2);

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
  out.all_gone = round(SIGKILL, Deadline::after(kKillWait));
  return out;
}

}  // namespace

std::optional<std::string> process_env_var(pid_t pid, std::string_view name) {
  if (pid <= 0) return std::nullopt;
  auto text = read_small_file(fmt::format("/proc/{}/environ", pid));
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nul = rest.find('\0');
    auto entry = rest.substr(0, nul);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return std::nullopt;
}

namespace {

TreeTermination end_child_tree(Child& child, core::Duration grace, int first_signal) {
  const auto& id = child.identity();
  // signal_group() refuses once the child is reaped; until then its pid and
  // group id cannot name anything else.
  bool unreaped = child.signal_group(0);
  TreeSweep sweep(unreaped ? id.pid : 0, id.start_ticks, unreaped && child.pgid() > 0 ? child.pgid() : 0,
                  id.run_marker);
  auto out = end_tree(sweep, grace, first_signal, [&](int sig) { (void)child.signal_group(sig); });
  if (unreaped && !child.wait(out.all_gone ? Deadline::after(kKillWait) : Deadline::zero())) out.all_gone = false;
  (void)reap_orphans();
  return out;
}

}  // namespace

TreeTermination terminate_tree(Child& child, core::Duration grace) { return end_child_tree(child, grace, SIGTERM); }

TreeTermination hang_up_session(Child& child, core::Duration grace) {
  const auto& id = child.identity();
  bool unreaped = child.signal_group(0);
  pid_t session = unreaped && id.sid == id.pid ? id.pid : 0;
  TreeSweep sweep(unreaped ? id.pid : 0, id.start_ticks, session, id.run_marker, session);
  auto out = end_tree(sweep, grace, SIGHUP, [&](int sig) { (void)child.signal_group(sig); });
  if (unreaped && !child.wait(out.all_gone ? Deadline::after(kKillWait) : Deadline::zero())) out.all_gone = false;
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

std::vector<ProcessIdentity> live_children() {
  auto& owned = owned_children();
  std::lock_guard lock(owned.mutex);
  std::vector<ProcessIdentity> out;
  out.reserve(owned.ending_with_program.size());
  for (const auto& [pid, identity] : owned.ending_with_program) out.push_back(identity);
  return out;
}

std::size_t end_live_children(core::Duration grace) {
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

std::vector<ProcessIdentity> list_processes() {
  std::vector<ProcessIdentity> out;
  for (pid_t pid : proc_pids()) {
    auto stat = read_stat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    out.push_back({.pid = pid, .ppid = stat->ppid, .pgid = stat->pgid, .sid = stat->sid, .start_ticks = stat->start_ticks,
                   .argv = read_cmdline(pid), .comm = std::move(stat->comm)});
  }
  return out;
}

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

Status refuse_cut_output(const Output& output, std::string_view what, std::size_t cap) {
  if (!output.truncated) return {};
  return Errf("{} is larger than {} MiB and was cut; no part of it is answered.", what, cap / (1024 * 1024));
}

Result<Output> run(RunOptions options, Deadline deadline) {
  std::string program = options.argv.empty() ? std::string() : options.argv[0];
  auto child = TRY(Child::spawn({.argv = std::move(options.argv),
                                 .env = std::move(options.env),
                                 .cwd = std::move(options.cwd),
                                 .stdin_mode = options.stdin_data ? Stdio::Pipe : Stdio::Null,
                                 .new_session = options.new_session}));
  // Feed stdin from a thread so a child that writes before reading cannot deadlock us.
  std::thread feeder;
  Status fed;
  if (options.stdin_data) {
    feeder = std::thread([&child, &fed, data = std::move(*options.stdin_data)] {
      fed = child->write_stdin(data);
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
    (void)terminate_tree(*child, std::chrono::milliseconds(150));
    child->close_stdin();
    return Err(ErrorKind::TimedOut, program + " timed out");
  }
  auto status = child->wait(deadline);
  if (!status) {
    (void)terminate_tree(*child, std::chrono::milliseconds(150));
    return Err(ErrorKind::TimedOut, program + " timed out");
  }
  out.status = *status;
  if (feeder.joinable()) feeder.join();
  // The system's own text, as a caller shows it after its own words.
  if (!fed) out.stdin_error = fed.error().os_errno() ? Error(ErrorKind::Os, os_error(fed.error().os_errno()), fed.error().os_errno()) : fed.error();
  return out;
}

}  // namespace tolvex::process
