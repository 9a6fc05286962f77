// A control group of the run's own, where the machine lets the program make
// one: every process the program starts is born in it, wherever it hangs
// later and whatever it did to its environment, group or session, so once the
// program is gone its supervisor freezes the group (nothing in it can fork
// any more) and ends all of it. What is spawned to outlive the program
// leaves the group before it runs. Where no group can be made (no cgroup2
// hierarchy, or a part of it the user may not write), the supervisor goes by
// what it saw below the program instead.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <thread>

#include <fmt/format.h>

#include "core/deadline.h"
#include "core/process.h"
#include "core/process_internal.h"

namespace tolvex::process::detail {

namespace fs = std::filesystem;

namespace {

constexpr long kCgroup2Magic = 0x63677270;
constexpr std::string_view kRunGroupPrefix = "tolvex-";

// How long the end of a run's group may take: freezing it, then its
// members' ends after SIGKILL.
const core::NamedTimeout kGroupEndWait{"core.cgroup_end", std::chrono::seconds(5)};

// The descriptor of the parent group's cgroup.procs, for spawns that
// outlive the program (-1: the program has no group of its own).
int leave_fd = -1;
// The run's group, once the program is in it.
fs::path run_group;

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto at = text.find(separator);
    auto part = text.substr(0, at);
    if (!part.empty()) out.push_back(part);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) { return split_on(text, '\n'); }

bool on_cgroup2(const fs::path& dir) {
  struct statfs st{};
  return ::statfs(dir.c_str(), &st) == 0 && st.f_type == kCgroup2Magic;
}

bool write_text(const fs::path& file, std::string_view text) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return false;
  ssize_t n;
  do {
    n = ::write(fd.get(), text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(text.size());
}

std::vector<pid_t> members(const fs::path& dir) {
  std::vector<pid_t> out;
  auto text = read_small_file((dir / "cgroup.procs").string());
  if (!text) return out;
  for (auto line : split_lines(*text)) {
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (ec == std::errc() && end == line.data() + line.size() && pid > 1) out.push_back(pid);
  }
  return out;
}

// The group and the groups below it (a program of ours started by one of
// ours makes its own inside), deepest last.
std::vector<fs::path> groups_within(const fs::path& dir) {
  std::vector<fs::path> out = {dir};
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out[i], ec))
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) out.push_back(entry.path());
  }
  return out;
}

bool key_is(const fs::path& dir, std::string_view key, std::string_view value) {
  auto text = read_small_file((dir / "cgroup.events").string());
  if (!text) return false;
  for (auto line : split_lines(*text))
    if (line == fmt::format("{} {}", key, value)) return true;
  return false;
}

// Waits until the group's events say `key value`, at most until the deadline.
bool wait_for_event(const fs::path& dir, std::string_view key, std::string_view value, core::Deadline deadline) {
  UniqueFd events(::open((dir / "cgroup.events").c_str(), O_RDONLY | O_CLOEXEC));
  for (;;) {
    if (key_is(dir, key, value)) return true;
    if (deadline.expired()) return false;
    // The kernel wakes a poller of cgroup.events when it changes; a short
    // look again covers a change between the read and the poll.
    struct pollfd p{events.get(), POLLPRI, 0};
    int wait_ms = std::min(deadline.poll_timeout_ms(), 50);
    if (events) (void)::poll(&p, 1, wait_ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
}

}  // namespace

std::optional<fs::path> own_cgroup() {
  auto listed = read_small_file("/proc/self/cgroup");
  auto mounts = read_small_file("/proc/self/mountinfo");
  if (!listed || !mounts) return std::nullopt;
  std::string relative;
  bool found = false;
  for (auto line : split_lines(*listed))
    if (line.starts_with("0::")) {
      relative = std::string(line.substr(3));
      found = true;
    }
  if (!found || !relative.starts_with('/') || relative.find("/..") != std::string::npos) return std::nullopt;
  for (auto line : split_lines(*mounts)) {
    // "<id> <parent> <dev> <root> <mount point> <options> ... - <fstype> ..."
    auto dash = line.find(" - ");
    if (dash == std::string_view::npos || !line.substr(dash + 3).starts_with("cgroup2 ")) continue;
    auto fields = split_on(line.substr(0, dash), ' ');
    if (fields.size() < 5) continue;
    const std::string root(fields[3]);
    const std::string point(fields[4]);
    if (point.find('\\') != std::string::npos) continue;  // an escaped name: not one we write to
    std::string rest = relative;
    if (root != "/") {
      if (!rest.starts_with(root) || (rest.size() > root.size() && rest[root.size()] != '/')) continue;
      rest = rest.substr(root.size());
    }
    fs::path dir = fs::path(point) / fs::path(rest).relative_path();
    if (on_cgroup2(dir)) return dir;
  }
  return std::nullopt;
}

fs::path run_cgroup_in(const fs::path& parent, std::string_view prefix) {
  return parent / fmt::format("{}{}", kRunGroupPrefix, prefix);
}

bool enter_run_cgroup(std::string_view prefix) {
  auto parent = own_cgroup();
  if (!parent) return false;
  // A restart in place is in its group already.
  if (parent->filename() == run_cgroup_in("", prefix).filename()) {
    leave_fd = ::open((parent->parent_path() / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (leave_fd >= 0) run_group = *parent;
    return leave_fd >= 0;
  }
  auto dir = run_cgroup_in(*parent, prefix);
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  int out = ::open((*parent / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0 || !write_text(dir / "cgroup.procs", "0")) {
    if (out >= 0) ::close(out);
    (void)::rmdir(dir.c_str());
    return false;
  }
  leave_fd = out;
  run_group = dir;
  return true;
}

void leave_run_cgroup() {
  if (leave_fd < 0 || run_group.empty()) return;
  ssize_t n;
  do {
    n = ::write(leave_fd, "0", 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) (void)::rmdir(run_group.c_str());
}

int outliving_spawn_cgroup_fd() { return leave_fd; }

bool is_run_cgroup(const fs::path& dir, std::string_view prefix) {
  return dir.is_absolute() && dir.lexically_normal() == dir && dir.filename() == run_cgroup_in("", prefix).filename() &&
         on_cgroup2(dir);
}

std::size_t end_run_cgroup(const fs::path& dir, std::string_view prefix, std::string_view token) {
  std::size_t signalled = 0;
  auto deadline = core::Deadline::after(kGroupEndWait.get());
  for (;;) {
    auto groups = groups_within(dir);
    // Frozen, nothing in it forks or exits of its own while it is listed.
    for (const auto& g : groups) (void)write_text(g / "cgroup.freeze", "1");
    (void)wait_for_event(dir, "frozen", "1", deadline);
    bool any = false;
    for (const auto& g : groups) {
      for (pid_t pid : members(g)) {
        if (pid == ::getpid()) continue;
        auto marker = process_env_var(pid, kRunMarkerVariable);
        if (marker && is_kept_marker(*marker, prefix, token)) {
          // Kept on purpose, yet still inside (it could not leave): out of
          // the group, to the parent's, where it runs on.
          (void)write_text(dir.parent_path() / "cgroup.procs", std::to_string(pid));
          continue;
        }
        UniqueFd fd(pidfd_open(pid));
        if (fd && pidfd_send_signal(fd.get(), SIGKILL) == 0) {
          ++signalled;
          any = true;
        }
      }
    }
    for (const auto& g : groups) (void)write_text(g / "cgroup.freeze", "0");
    if (!any || deadline.expired()) break;
    (void)wait_for_event(dir, "populated", "0", deadline);
  }
  (void)wait_for_event(dir, "populated", "0", deadline);
  auto groups = groups_within(dir);
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) (void)::rmdir(it->c_str());
  return signalled;
}

}  // namespace tolvex::process::detail
