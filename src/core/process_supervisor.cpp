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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

#include <fmt/format.h>

#include "core/deadline.h"
#include "core/process.h"
#include "core/process_internal.h"
#include "core/process_leftovers.h"
#include "core/supervised_program.h"

extern char** environ;

namespace tolvex::process {

using namespace detail;

namespace {

// Set in a program re-executed in place (a restart), so that it keeps the
// supervisor it has instead of starting a second one: "<pid> <channel fd>
// <kept token>".
constexpr const char* kSupervisorVariable = "TOLVEX_SUPERVISOR_PID";
constexpr const char* kSupervisorImage = "tolvex_supervisor";

// How often the supervisor looks for what came below the program: an orphan
// the program adopted is ended with it from the first look that saw it.
constexpr auto kSurveyPeriod = std::chrono::milliseconds(200);

pid_t supervisor = 0;
// The program's end of the line to its supervisor (the supervisor's stdin).
int channel = -1;
SupervisionLost on_lost_hook = nullptr;

bool names_variable(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

const char* program_name() { return program_invocation_short_name ? program_invocation_short_name : "tolvex"; }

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

void end_what_is_below() {
  sweep_until_quiet([] { return end_descendants_except_kept(::getpid(), run_marker_prefix(::getpid())); });
}

// Says why the program cannot go on supervised, on standard error and
// through the program's hook (the window shows it), then ends it.
[[noreturn]] void give_up(SupervisionFailure failure, const std::string& detail) {
  if (failure == SupervisionFailure::Gone)
    std::fprintf(stderr,
                 "%s: its supervisor ended (%s). Nothing would end what the program started if it ended now, so it "
                 "ended all of that and quits. Start it again.\n",
                 program_name(), detail.c_str());
  else
    std::fprintf(stderr,
                 "%s: cannot start its supervisor (%s). Without it a crash could leave what the program starts "
                 "running, so it does not start. Reinstall the program so that tolvex_supervisor lies beside it.\n",
                 program_name(), detail.c_str());
  std::fflush(stderr);
  // While it says so (a window's dialog stands until it is closed), the
  // program starts nothing more: what it ended stays ended.
  refuse_spawns();
  if (on_lost_hook) on_lost_hook(failure, detail);
  // What the program started again while it said so (a web view replacing
  // the process it lost) ends too.
  if (failure == SupervisionFailure::Gone) {
    end_what_is_below();
    leave_run_cgroup();
  }
  ::_exit(1);
}

// In the program: once the supervisor is gone (killed), nothing would end
// what the program leaves at a crash, so the program ends what it started and
// ends too. Orphans of what the program starts come to the program (it is
// their subreaper), so everything is below it.
void watch_supervisor(pid_t child) {
  UniqueFd pidfd(pidfd_open(child));
  if (!pidfd) give_up(SupervisionFailure::CannotStart, "cannot watch it: " + os_error(errno));
  // Created with every signal blocked, so that it takes none of the program's.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::thread([fd = std::move(pidfd), child] {
    (void)::prctl(PR_SET_NAME, "tolvex-watch", 0, 0, 0);
    struct pollfd p{fd.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    refuse_spawns();
    end_what_is_below();
    give_up(SupervisionFailure::Gone, fmt::format("process {}", child));
  }).detach();
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

std::filesystem::path supervisor_image() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path() / kSupervisorImage;
}

void tell_supervisor(std::string_view line) {
  if (channel < 0) return;
  std::string text = std::string(line) + "\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::send(channel, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // gone: its watch ends the program
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Spawns the supervisor in a session of its own with nothing of ours open
// but `line` (its stdin) and /dev/null, default signal handling and an empty
// signal mask. Its environment is ours without our own run marker (the
// sweeps of whoever started us must not take it for one of theirs) and names
// the program.
Result<pid_t> spawn_supervisor(const std::filesystem::path& image, const std::string& prefix, int line) {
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
  ::posix_spawn_file_actions_adddup2(&actions, line, 0);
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

// A restart keeps the supervisor the image it replaced started.
bool keep_inherited_supervisor() {
  const char* kept = std::getenv(kSupervisorVariable);
  if (!kept) return false;
  std::string text = kept;
  ::unsetenv(kSupervisorVariable);
  auto first = text.find(' ');
  auto second = first == std::string::npos ? std::string::npos : text.find(' ', first + 1);
  pid_t named = 0;
  int fd = -1;
  if (second == std::string::npos || !parse_number(std::string_view(text).substr(0, first), named) ||
      !parse_number(std::string_view(text).substr(first + 1, second - first - 1), fd) || named <= 1)
    return false;
  auto stat = read_stat(named);
  if (!stat || stat->ppid != ::getpid() || stat->comm != kSupervisorComm) return false;
  if (fd >= 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) channel = fd;
  inherit_kept_token(text.substr(second + 1));
  (void)enter_run_cgroup(run_marker_prefix(::getpid()));
  supervisor = named;
  watch_supervisor(named);
  return true;
}

}  // namespace

void supervise_program(SupervisionLost on_lost) {
  on_lost_hook = on_lost;
  if (keep_inherited_supervisor()) return;
  // From here on orphans of what the program starts come to the program.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    std::fprintf(stderr, "warning: cannot adopt orphaned processes: %s\n", std::strerror(errno));
  auto image = supervisor_image();
  if (image.empty()) give_up(SupervisionFailure::CannotStart, "the program's own path is unknown");
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    give_up(SupervisionFailure::CannotStart, "no line to it: " + os_error(errno));
  auto started = spawn_supervisor(image, run_marker_prefix(::getpid()), pair[1]);
  ::close(pair[1]);
  if (!started) {
    ::close(pair[0]);
    give_up(SupervisionFailure::CannotStart, image.string() + ": " + started.error());
  }
  channel = pair[0];
  supervisor = *started;
  // The supervisor stays where the program was; what the program starts
  // from here on is born in the run's group, where the machine allows one.
  (void)enter_run_cgroup(run_marker_prefix(::getpid()));
  tell_supervisor("token " + kept_token());
  watch_supervisor(supervisor);
}

pid_t supervisor_pid() { return supervisor; }

void keep_supervision_records(const std::filesystem::path& data_dir) {
  (void)end_what_earlier_runs_left(data_dir);
  std::error_code ec;
  auto absolute = std::filesystem::absolute(data_dir, ec);
  if (ec || absolute.string().find('\n') != std::string::npos) return;
  tell_supervisor("records " + absolute.string());
}

void exec_program_again(char** argv) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (!names_variable(*e, kSupervisorVariable)) entries.emplace_back(*e);
  if (supervisor > 0) {
    // The line goes on to the new image; only there.
    if (channel >= 0) (void)::fcntl(channel, F_SETFD, 0);
    entries.push_back(fmt::format("{}={} {} {}", kSupervisorVariable, supervisor, channel, kept_token()));
  }
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ::execve("/proc/self/exe", argv, envp.data());
  if (channel >= 0) (void)::fcntl(channel, F_SETFD, FD_CLOEXEC);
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
  // one before its work. Nor a SIGTERM by name (`pkill tolvex`), which
  // reaches the program too: it ends once the program did, after its work.
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  const std::string prefix = std::to_string(program) + "-" + std::to_string(ticks);
  SupervisedProgram watched(program, prefix);
  // The group the program makes for its run, beside this one (spawned
  // before the program moved into it).
  std::filesystem::path run_group;
  if (auto own = own_cgroup()) {
    run_group = run_cgroup_in(*own, prefix);
    watched.set_cgroup(run_group);
  }
  // The pidfd is opened before the start ticks are checked, so it cannot name
  // a later process that took the pid over.
  UniqueFd pidfd(pidfd_open(program));
  if (pidfd) {
    auto stat = read_stat(program);
    if (!stat || stat->start_ticks != ticks || stat->state == 'Z' || stat->state == 'X') pidfd.reset();
  }
  bool line_open = true;
  (void)::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
  while (pidfd) {
    struct pollfd p[2] = {{pidfd.get(), POLLIN, 0}, {line_open ? 0 : -1, POLLIN, 0}};
    int r = ::poll(p, 2, static_cast<int>(kSurveyPeriod.count()));
    if (r < 0 && errno != EINTR) break;
    if (p[1].revents) line_open = watched.read_line(0);
    if (p[0].revents) break;
    watched.survey();
  }
  if (line_open) (void)watched.read_line(0);
  auto left = watched.left_behind();
  std::error_code ec;
  if (!run_group.empty() && std::filesystem::exists(run_group, ec) && is_run_cgroup(run_group, prefix))
    (void)end_run_cgroup(run_group, prefix, left.token);
  sweep_until_quiet([&] { return end_left_behind(watched.left_behind()); });
  watched.forget_records();
  return 0;
}

}  // namespace tolvex::process
