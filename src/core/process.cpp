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

#include "core/process_internal.h"

namespace tolvex::process {

namespace detail {

namespace {
std::atomic<bool> spawns_refused{false};
}  // namespace

void refuse_spawns() { spawns_refused.store(true); }

void forget_owned(pid_t pid) {
  auto& owned = owned_children();
  std::lock_guard lock(owned.mutex);
  owned.pids.erase(pid);
  owned.ending_with_program.erase(pid);
}

}  // namespace detail

using namespace detail;

namespace {

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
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
  // cgroup.procs of the group to move to before the exec (-1: stay).
  int cgroup_procs = -1;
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
  // Out of the run's group, so that the end of the run spares it; where that
  // fails it stays, and the end of the group spares it by its marker.
  if (plan->cgroup_procs >= 0) (void)::syscall(SYS_write, plan->cgroup_procs, "0", 1);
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
  if (spawns_refused.load()) return Errf("cannot spawn {}: the program is quitting", options.argv[0]);
  env::EnvMap env = options.env ? std::move(*options.env) : env::snapshot();
  // The line to our supervisor is ours alone: a tolvex started below us
  // gets a supervisor of its own.
  env.erase(std::string(kSupervisorVariable));
  TRY(refuse_nul(options, env));
  const bool pty = !options.pty_slave.empty();
  // A session leader leads its group too: a pty's child and a child run in a
  // session of its own.
  const bool session = pty || options.new_session;
  if (session) options.new_process_group = true;
  std::string marker;
  // What outlives the program always carries a marker: it is how the ending
  // of the program's leftovers after a crash knows to spare it.
  if ((options.new_process_group && options.run_marker) || options.outlives_program) {
    marker = next_run_marker(options.outlives_program);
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
  plan.cgroup_procs = options.outlives_program ? outliving_spawn_cgroup_fd() : -1;
  plan.parent = ::getpid();
  if (long open_max = ::sysconf(_SC_OPEN_MAX); open_max > 3) plan.max_fd = open_max;

  auto& owned = owned_children();
  {
    std::lock_guard lock(owned.mutex);
    ++owned.spawning;
  }
  pid_t pid = plan.death_signal != 0 ? Spawner::instance().run(plan) : clone_child(plan);
  ProcessIdentity identity;
  if (pid > 0) {
    // Unreaped, the process (a zombie at worst) still shows its stat.
    auto stat = read_stat(pid);
    identity = ProcessIdentity{.pid = pid,
                               .ppid = ::getpid(),
                               .pgid = options.new_process_group ? pid : ::getpgrp(),
                               .sid = session ? pid : ::getsid(0),
                               .start_ticks = stat ? stat->start_ticks : 0,
                               .argv = options.argv,
                               .run_marker = std::move(marker),
                               .comm = stat ? stat->comm : std::string()};
  }
  {
    // Known to the exit's sweep as the spawn ends: the sweep waits for the
    // spawns under way, so a child that already runs is never missed.
    std::lock_guard lock(owned.mutex);
    if (pid > 0) {
      owned.pids.insert(pid);
      if (!options.outlives_program && options.ended_at_exit)
        owned.ending_with_program.emplace(pid, LiveChild{identity, {}});
    }
    if (--owned.spawning == 0) owned.settled.notify_all();
  }
  if (pid <= 0) {
    int rc = pid < 0 ? -pid : EINVAL;
    return OsErr(rc, fmt::format("failed to spawn {}: {}", options.argv[0], os_error(rc)));
  }

  auto child = std::unique_ptr<Child>(new Child());
  child->pid_ = pid;
  child->group_ = options.new_process_group;
  child->identity_ = std::move(identity);
  child->pidfd_.reset(pidfd_open(pid));
  child->stdin_ = std::move(parent_ends[0]);
  child->stdout_ = std::move(parent_ends[1]);
  child->stderr_ = std::move(parent_ends[2]);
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

}  // namespace tolvex::process
