// The supervisor image's work (tolvex_supervisor --run <program> <argv...>):
// the process that was started, now a child subreaper, runs the program as
// its only child in a process group of its own, forwards the signals meant
// for the program, and once the program is gone ends everything it left,
// which by then hangs below the supervisor whatever it did to its session,
// group or environment, and ends as the program did.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/process.h"
#include "core/process_internal.h"
#include "core/process_supervisor.h"
#include "core/supervised_program.h"

extern char** environ;

namespace tolvex::process {

using namespace detail;

namespace {

// How often the supervisor looks for what came below the program, for the
// record a later start reads should both be killed at once.
constexpr auto kSurveyPeriod = std::chrono::milliseconds(200);

// The signals a person or a launcher sends the process it started, meant for
// the program. SIGTSTP and SIGCONT stop and continue it with the supervisor.
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT};

bool is_entry_of(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

void say(const std::string& text) {
  std::string line = "tolvex_supervisor: " + text + "\n";
  (void)!::write(2, line.data(), line.size());
}

struct Started {
  pid_t pid = 0;
  int channel = -1;  // the supervisor's end of the line
};

// Spawns the program as our child in a process group of its own (a shell's
// `kill -9 %1` reaches the supervisor alone), with the signal mask and the
// handling of SIGPIPE we were started with, the line to us on a descriptor
// it is told of, and everything else of ours.
Result<Started> spawn_program(const char* path, char** argv, const sigset_t& mask, bool pipe_was_default) {
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return Err("no line to it: " + os_error(errno));
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (!is_entry_of(*e, kSupervisorVariable)) entries.emplace_back(*e);
  entries.push_back(fmt::format("{}={} {}", kSupervisorVariable, ::getpid(), pair[1]));
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  // A dup2 onto itself clears close-on-exec in the child alone.
  ::posix_spawn_file_actions_adddup2(&actions, pair[1], pair[1]);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : kForwarded) sigaddset(&defaults, sig);
  if (pipe_was_default) sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr, &mask);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, path, &actions, &attr, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(pair[1]);
  if (err != 0) {
    ::close(pair[0]);
    return Err(fmt::format("{}: {}", path, os_error(err)));
  }
  return Started{.pid = pid, .channel = pair[0]};
}

// Only what the supervisor uses stays open in it: the line, and standard
// error for what it has to say. The program holds the rest.
int keep_only_line(int line) {
  if (line != 3) {
    if (::dup2(line, 3) < 0) return line;
    ::close(line);
    line = 3;
  }
  (void)::fcntl(line, F_SETFD, FD_CLOEXEC);
  ::close_range(4, ~0U, 0);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    (void)::dup2(null, 0);
    (void)::dup2(null, 1);
    if (null > 3) ::close(null);
  }
  return line;
}

// Passes a signal on to the program. A stop stops the supervisor too, so the
// shell sees its job stopped; the continue that wakes it wakes the program.
void forward(int sig, pid_t program) {
  (void)::kill(program, sig);
  if (sig == SIGTSTP) (void)::kill(::getpid(), SIGSTOP);
}

// Ends as the program ended: its exit code, or the signal that ended it
// (without a core file of the supervisor's own).
[[noreturn]] void end_as(int status) {
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    struct rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)::kill(::getpid(), sig);
    ::_exit(128 + sig);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int run_supervisor(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "--run") != 0) {
    std::fprintf(stderr, "usage: %s --run <program> <argv...>\n", argc > 0 ? argv[0] : "tolvex_supervisor");
    return 2;
  }
  // Every orphan below the program, once its parent is gone, comes here.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    say("cannot adopt orphaned processes: " + os_error(errno));
  sigset_t started_mask, forwarded;
  ::sigprocmask(SIG_SETMASK, nullptr, &started_mask);
  sigemptyset(&forwarded);
  // A signal the start left ignored (nohup) stays ignored for both.
  for (int sig : kForwarded) {
    struct sigaction now{};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&forwarded, sig);
  }
  // Blocked before the program starts, so none is missed; read from a
  // signalfd below.
  ::sigprocmask(SIG_BLOCK, &forwarded, nullptr);
  struct sigaction pipe{};
  ::sigaction(SIGPIPE, nullptr, &pipe);
  ::signal(SIGPIPE, SIG_IGN);

  auto started = spawn_program(argv[2], argv + 3, started_mask, pipe.sa_handler == SIG_DFL);
  if (!started) {
    say("cannot start the program: " + started.error());
    return 127;
  }
  const pid_t program = started->pid;
  const int line = keep_only_line(started->channel);
  // The pidfd names our own unreaped child: nothing else can take its pid.
  UniqueFd pidfd(pidfd_open(program));
  UniqueFd signals(::signalfd(-1, &forwarded, SFD_CLOEXEC | SFD_NONBLOCK));
  auto stat = read_stat(program);
  const std::string prefix = fmt::format("{}-{}", program, stat ? stat->start_ticks : 0);
  SupervisedProgram watched(program, prefix);
  // The group the program makes for its run, beside this one.
  std::filesystem::path run_group;
  if (auto own = own_cgroup()) {
    run_group = run_cgroup_in(*own, prefix);
    watched.set_cgroup(run_group);
  }
  bool line_open = true;
  (void)::fcntl(line, F_SETFL, ::fcntl(line, F_GETFL) | O_NONBLOCK);
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    struct pollfd p[3] = {{pidfd ? pidfd.get() : -1, POLLIN, 0},
                          {line_open ? line : -1, POLLIN, 0},
                          {signals ? signals.get() : -1, POLLIN, 0}};
    int r = ::poll(p, 3, static_cast<int>(kSurveyPeriod.count()));
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && p[1].revents) line_open = watched.read_line(line);
    if (r > 0 && p[2].revents) {
      signalfd_siginfo info{};
      while (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        forward(static_cast<int>(info.ssi_signo), program);
    }
    // Without a pidfd (an old kernel) the survey's period paces the look.
    if (::waitpid(program, &status, WNOHANG) == program) {
      reaped = true;
      break;
    }
    watched.survey();
  }
  if (!reaped && ::waitpid(program, &status, 0) != program) status = 0;
  if (line_open) (void)watched.read_line(line);
  // Everything the program left hangs below us now (or was born in its
  // group): ended, but what it spawned to outlive it.
  auto left = watched.left_behind();
  std::error_code ec;
  if (!run_group.empty() && std::filesystem::exists(run_group, ec) && is_run_cgroup(run_group, prefix))
    (void)end_run_cgroup(run_group, prefix, left.token);
  sweep_until_quiet([&] {
    auto ended = end_left_behind(watched.left_behind());
    auto below = end_descendants_except_kept(::getpid(), prefix, left.token);
    ended.signalled.insert(ended.signalled.end(), below.signalled.begin(), below.signalled.end());
    return ended;
  });
  watched.forget_records();
  end_as(status);
}

}  // namespace tolvex::process
