// The program's supervisor: the started process stays a small parent that
// reaps, forwards signals and passes on the exit status, and the program runs
// in its child. The kernel's parent-death signal reaches only a direct child,
// so without it a crash of the program would leave what its children started
// (a fetch's remote helper, a tool's shell, a terminal's job) under init.

#include "core/process_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "core/process_internal.h"

extern char** environ;

namespace tolvex::process {

using namespace detail;

namespace {

// Set in a program re-executed in place (a restart), so that it keeps the
// supervisor it has instead of starting a second one below it.
constexpr const char* kSupervisorVariable = "TOLVEX_SUPERVISOR_PID";

pid_t supervisor = 0;

// What the supervisor passes on to the program. A terminal's keys signal the
// whole foreground group, the program included: those are not sent twice.
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

bool single_threaded() {
  auto status = read_small_file("/proc/self/status");
  return status && status->find("\nThreads:\t1\n") != std::string::npos;
}

// Ends the program as it ended: the same exit code, or the same signal (its
// core dump, if any, was the program's).
[[noreturn]] void end_as(int raw) {
  if (WIFSIGNALED(raw)) {
    int sig = WTERMSIG(raw);
    struct rlimit no_core{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  ::_exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 1);
}

[[noreturn]] void supervise(pid_t program, const sigset_t& waited) {
  const std::string prefix = run_marker_prefix(program);
  int raw = 0;
  for (bool ended = false; !ended;) {
    siginfo_t info{};
    int sig = ::sigwaitinfo(&waited, &info);
    if (sig < 0) continue;
    if (sig == SIGCHLD) {
      // Orphans handed to us end here too.
      for (;;) {
        int status = 0;
        pid_t reaped = ::waitpid(-1, &status, WNOHANG);
        if (reaped <= 0) break;
        if (reaped == program) {
          raw = status;
          ended = true;
        }
      }
      continue;
    }
    if (info.si_code == SI_KERNEL) continue;
    (void)::kill(program, sig);
  }
  // Whatever the program left below us, unless it was to outlive the program.
  (void)end_descendants_except_kept(::getpid(), prefix);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  end_as(raw);
}

// In the program: once the supervisor is gone (killed), what the program
// started ends at once, and so does the program; nobody waits for it now.
void watch_supervisor(pid_t parent) {
  // Orphans of what the program starts come to the program from its first
  // spawn on (the login shell's leftovers), not to the supervisor: once the
  // supervisor is killed, the program finds them below itself.
  (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  UniqueFd pidfd(pidfd_open(parent));
  auto end_now = [] {
    (void)end_descendants_except_kept(::getpid(), run_marker_prefix(::getpid()));
    ::_exit(1);
  };
  if (!pidfd || ::getppid() != parent) end_now();
  // Created with every signal blocked, so that it takes none of the program's.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::thread([fd = std::move(pidfd), end_now] {
    (void)::prctl(PR_SET_NAME, "tolvex-watch", 0, 0, 0);
    struct pollfd p{fd.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    end_now();
  }).detach();
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

void supervise_program() {
  if (const char* kept = std::getenv(kSupervisorVariable)) {
    pid_t named = static_cast<pid_t>(std::atol(kept));
    ::unsetenv(kSupervisorVariable);
    if (named > 1 && named == ::getppid()) {
      supervisor = named;
      watch_supervisor(named);
      return;
    }
  }
  // A fork with other threads would lose them in the program; run unsupervised.
  if (!single_threaded()) return;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return;
  sigset_t waited, saved;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  for (int sig : kForwarded) sigaddset(&waited, sig);
  struct sigaction old_chld{};
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &dfl, &old_chld);
  ::sigprocmask(SIG_BLOCK, &waited, &saved);
  const pid_t parent = ::getpid();
  pid_t program = ::fork();
  if (program < 0) {
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    ::sigaction(SIGCHLD, &old_chld, nullptr);
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    return;
  }
  if (program > 0) supervise(program, waited);
  // The program: as it was started, with its supervisor watched.
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  ::sigaction(SIGCHLD, &old_chld, nullptr);
  supervisor = parent;
  watch_supervisor(parent);
}

pid_t supervisor_pid() { return supervisor; }

void exec_program_again(char** argv) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kSupervisorVariable, std::strlen(kSupervisorVariable)) != 0) entries.emplace_back(*e);
  if (supervisor > 0) entries.push_back(std::string(kSupervisorVariable) + "=" + std::to_string(supervisor));
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ::execve("/proc/self/exe", argv, envp.data());
}

}  // namespace tolvex::process
