// The program's side of its supervisor: the process that was started
// becomes the supervisor (process_supervisor_run.cpp), which runs the
// program as its child; the program keeps it and watches it. The kernel's
// parent-death signal reaches only a direct child, so without it a crash of
// the program would leave what its children started (a fetch's remote
// helper, a tool's shell, a terminal's job) under init.

#include "core/process_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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

#include <fmt/format.h>

#include "core/process.h"
#include "core/process_internal.h"
#include "core/process_leftovers.h"

extern char** environ;

namespace tolvex::process {

using namespace detail;

namespace {

// The supervisor's image, beside the program's executable.
constexpr const char* kSupervisorImage = "tolvex_supervisor";

pid_t supervisor = 0;
// The process that started the program (the supervisor's parent).
pid_t starter = 0;
// The program's end of the line to its supervisor.
int channel = -1;
SupervisionLost on_lost_hook = nullptr;

bool names_variable(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

const char* program_name() { return program_invocation_short_name ? program_invocation_short_name : "tolvex"; }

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
void watch_supervisor(pid_t parent) {
  UniqueFd pidfd(pidfd_open(parent));
  if (!pidfd) give_up(SupervisionFailure::CannotStart, "cannot watch it: " + os_error(errno));
  // Opened before the parent is checked again, so it cannot name a later
  // process that took the pid over.
  if (::getppid() != parent) give_up(SupervisionFailure::Gone, fmt::format("process {}", parent));
  // Created with every signal blocked, so that it takes none of the program's.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::thread([fd = std::move(pidfd), parent] {
    (void)::prctl(PR_SET_NAME, "tolvex-watch", 0, 0, 0);
    struct pollfd p{fd.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    refuse_spawns();
    end_what_is_below();
    give_up(SupervisionFailure::Gone, fmt::format("process {}", parent));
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

template <typename T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The program run by its supervisor keeps it: the variable names our parent,
// which runs the supervisor image, and the line to it. False when it names
// anything else.
bool keep_supervisor(const std::string& text) {
  auto first = text.find(' ');
  if (first == std::string::npos) return false;
  auto second = text.find(' ', first + 1);
  pid_t named = 0;
  int fd = -1;
  auto fd_text = std::string_view(text).substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                      : second - first - 1);
  if (!parse_number(std::string_view(text).substr(0, first), named) || !parse_number(fd_text, fd) || named <= 1 ||
      fd < 3 || ::getppid() != named)
    return false;
  auto stat = read_stat(named);
  if (!stat || stat->comm != kSupervisorComm) return false;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  channel = fd;
  // A restart in place goes on with the token it had.
  if (second != std::string::npos) inherit_kept_token(text.substr(second + 1));
  supervisor = named;
  starter = stat->ppid;
  return true;
}

// The process that was started becomes the supervisor, which starts the
// program again as its child. Returns only when the image cannot run.
std::string become_supervisor(int argc, char** argv) {
  auto image = supervisor_image();
  if (image.empty()) return "the program's own path is unknown";
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "the program's own path is unknown: " + ec.message();
  std::vector<std::string> args = {image.string(), "--run", self.string()};
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  if (argc == 0) args.emplace_back(self.string());
  std::vector<char*> words;
  for (auto& a : args) words.push_back(a.data());
  words.push_back(nullptr);
  ::execve(image.c_str(), words.data(), environ);
  return image.string() + ": " + os_error(errno);
}

}  // namespace

void supervise_program(int argc, char** argv, SupervisionLost on_lost) {
  on_lost_hook = on_lost;
  if (const char* named = std::getenv(kSupervisorVariable)) {
    // Nothing the program starts sees it.
    std::string text = named;
    ::unsetenv(kSupervisorVariable);
    if (!keep_supervisor(text))
      give_up(SupervisionFailure::CannotStart,
              fmt::format("{} names \"{}\", which is not this program's supervisor", kSupervisorVariable, text));
  } else {
    give_up(SupervisionFailure::CannotStart, become_supervisor(argc, argv));
  }
  // From here on orphans of what the program starts come to the program.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    std::fprintf(stderr, "warning: cannot adopt orphaned processes: %s\n", std::strerror(errno));
  // What the program starts from here on is born in the run's group, where
  // the machine allows one; the supervisor stays where it was.
  (void)enter_run_cgroup(run_marker_prefix(::getpid()));
  tell_supervisor("token " + kept_token());
  watch_supervisor(supervisor);
}

pid_t supervisor_pid() { return supervisor; }

pid_t program_parent_pid() { return supervisor > 0 ? starter : ::getppid(); }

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

}  // namespace tolvex::process
