// The program's supervisor: a small process of its own image that the program
// spawns first, in a session of its own, and that ends what the program left
// once the program is gone. The kernel's parent-death signal reaches only a
// direct child, so without it a crash of the program would leave what its
// children started (a fetch's remote helper, a tool's shell, a terminal's
// job) under init.

#include "core/process_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/deadline.h"
#include "core/process.h"
#include "core/process_internal.h"

extern char** environ;

namespace tolvex::process {

using namespace detail;

namespace {

// Set in a program re-executed in place (a restart), so that it keeps the
// supervisor it has instead of starting a second one.
constexpr const char* kSupervisorVariable = "TOLVEX_SUPERVISOR_PID";
constexpr const char* kSupervisorImage = "tolvex_supervisor";

pid_t supervisor = 0;

bool names_variable(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// Sweeps until two listings in a row, a moment apart, find nothing: a process
// whose parent is ending may fork once more, and one reparented while /proc
// was read can be missed by a single listing.
template <typename Sweep>
void sweep_until_quiet(Sweep sweep) {
  auto deadline = core::Deadline::after(std::chrono::seconds(2));
  for (int quiet = 0; quiet < 2 && !deadline.expired();) {
    auto ended = sweep();
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    quiet = ended.signalled.empty() ? quiet + 1 : 0;
    if (quiet == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// In the program: once the supervisor is gone (killed), nothing would end
// what the program leaves at a crash, so the program ends what it started and
// ends too. Orphans of what the program starts come to the program (it is
// their subreaper), so everything is below it.
void watch_supervisor(pid_t child) {
  UniqueFd pidfd(pidfd_open(child));
  auto end_now = [] {
    sweep_until_quiet([] { return end_descendants_except_kept(::getpid(), run_marker_prefix(::getpid())); });
    ::_exit(1);
  };
  if (!pidfd) end_now();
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

std::filesystem::path supervisor_image() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path() / kSupervisorImage;
}

// Spawns the supervisor in a session of its own with nothing of ours open
// but /dev/null, default signal handling and an empty signal mask. Its
// environment is ours without our own run marker (the sweeps of whoever
// started us must not take it for one of theirs) and names the program.
Result<pid_t> spawn_supervisor(const std::filesystem::path& image, const std::string& prefix) {
  auto dash = prefix.find('-');
  std::vector<std::string> args = {image.string(), prefix.substr(0, dash), prefix.substr(dash + 1)};
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (!names_variable(*e, kRunMarkerVariable) && !names_variable(*e, kSupervisedVariable) &&
        !names_variable(*e, kSupervisorVariable))
      entries.emplace_back(*e);
  entries.push_back(std::string(kSupervisedVariable) + "=" + prefix);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, every;
  sigemptyset(&none);
  sigfillset(&every);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &every);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) return Err(os_error(err));
  return pid;
}

template <typename T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

void supervise_program() {
  if (const char* kept = std::getenv(kSupervisorVariable)) {
    pid_t named = 0;
    bool parsed = parse_number(kept, named);
    ::unsetenv(kSupervisorVariable);
    auto stat = parsed && named > 1 ? read_stat(named) : std::nullopt;
    if (stat && stat->ppid == ::getpid() && stat->comm == kSupervisorComm) {
      supervisor = named;
      watch_supervisor(named);
      return;
    }
  }
  // From here on orphans of what the program starts come to the program.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    std::fprintf(stderr, "warning: cannot adopt orphaned processes: %s\n", std::strerror(errno));
  auto image = supervisor_image();
  auto started = image.empty() ? Result<pid_t>(Err("the program's own path is unknown"))
                               : spawn_supervisor(image, run_marker_prefix(::getpid()));
  if (!started) {
    std::fprintf(stderr,
                 "warning: running without a supervisor (%s: %s): a crash may leave processes it started running\n",
                 image.c_str(), started.error().c_str());
    return;
  }
  supervisor = *started;
  watch_supervisor(supervisor);
}

pid_t supervisor_pid() { return supervisor; }

void exec_program_again(char** argv) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (!names_variable(*e, kSupervisorVariable)) entries.emplace_back(*e);
  if (supervisor > 0) entries.push_back(std::string(kSupervisorVariable) + "=" + std::to_string(supervisor));
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ::execve("/proc/self/exe", argv, envp.data());
}

int run_supervisor(int argc, char** argv) {
  pid_t program = 0;
  std::uint64_t ticks = 0;
  if (argc != 3 || !parse_number(argv[1], program) || !parse_number(argv[2], ticks) || program <= 1) {
    std::fprintf(stderr, "usage: %s <pid> <start ticks>\n", argc > 0 ? argv[0] : kSupervisorImage);
    return 2;
  }
  // Nothing but a kill by hand reaches a process without a terminal; a
  // hang-up or an interrupt sent to a whole session still must not end this
  // one before its work.
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  const std::string prefix = std::to_string(program) + "-" + std::to_string(ticks);
  // The pidfd is opened before the start ticks are checked, so it cannot name
  // a later process that took the pid over.
  UniqueFd pidfd(pidfd_open(program));
  if (pidfd) {
    auto stat = read_stat(program);
    if (!stat || stat->start_ticks != ticks || stat->state == 'Z' || stat->state == 'X') pidfd.reset();
  }
  if (pidfd) {
    struct pollfd p{pidfd.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  sweep_until_quiet([&] { return end_marked_except_kept(prefix); });
  return 0;
}

}  // namespace tolvex::process
