// What a child gets from us and how it ends with us: descriptors 0-2 and no
// other, the registry of live children that the program's exit ends, and the
// parent-death signal when the program dies first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/process.h"
#include "platform/pty.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Descriptor number -> what it names, from /proc/<pid>/fd.
std::map<int, std::string> open_fds(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
    auto target = fs::read_symlink(entry.path(), ec);
    out[std::stoi(entry.path().filename().string())] = ec ? std::string("?") : target.string();
  }
  return out;
}

std::string describe(const std::map<int, std::string>& fds) {
  std::string out;
  for (const auto& [fd, target] : fds) out += fmt::format("{} -> {}\n", fd, target);
  return out;
}

// Once the child's exec is done its command line is the program's, and once
// its loader is done with the libraries (whose files it holds for a moment)
// it sleeps.
bool sleeping_in(pid_t pid, std::string_view program) {
  auto id = read_process_identity(pid);
  if (!id || id->argv.empty() || id->argv[0] != program) return false;
  auto stat = core::read_file_bytes(fmt::format("/proc/{}/stat", pid));
  auto paren = stat ? stat->rfind(')') : std::string::npos;
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'S';
}

bool ended(pid_t pid) { return !read_process_identity(pid); }

// A listening socket and a file opened the careless way (inheritable), as a
// library might: the spawn must not hand them on anyway.
struct CarelessDescriptors {
  core::UniqueFd listener{::socket(AF_INET, SOCK_STREAM, 0)};
  core::UniqueFd file;
  core::UniqueFd pipe_ends[2];

  explicit CarelessDescriptors(const fs::path& folder) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener.get(), 4), 0);
    file.reset(::open((folder / "held.txt").c_str(), O_RDWR | O_CREAT, 0600));
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pipe_ends[0].reset(fds[0]);
    pipe_ends[1].reset(fds[1]);
    for (int fd : {listener.get(), file.get(), fds[0], fds[1]}) EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
};

TEST(SpawnedDescriptors, AChildGetsOnlyItsStdioWhateverTheProgramHolds) {
  testing::TempDir dir;
  CarelessDescriptors held(dir.path());
  auto pty = platform::Pty::open({.cols = 80, .rows = 24});
  ASSERT_TRUE(pty) << pty.error();
  struct Case {
    const char* name;
    SpawnOptions options;
  };
  const Case cases[] = {
      {"pipes", {.argv = {"sleep", "60"}, .stdin_mode = Stdio::Pipe}},
      {"null and inherited", {.argv = {"sleep", "60"}, .stdout_mode = Stdio::Null, .stderr_mode = Stdio::Inherit}},
      {"a session of its own", {.argv = {"sleep", "60"}, .new_session = true}},
      {"the program's own group", {.argv = {"sleep", "60"}, .new_process_group = false}},
      {"one that outlives us", {.argv = {"sleep", "60"}, .outlives_program = true}},
      {"a terminal", {.argv = {"sleep", "60"}, .pty_slave = pty->slave_path()}},
  };
  for (const auto& c : cases) {
    auto child = Child::spawn(c.options);
    ASSERT_TRUE(child) << c.name << ": " << child.error();
    ASSERT_TRUE(testing::eventually([&] { return sleeping_in((*child)->pid(), "sleep"); })) << c.name;
    auto fds = open_fds((*child)->pid());
    std::set<int> numbers;
    for (const auto& [fd, target] : fds) numbers.insert(fd);
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2})) << c.name << "\n" << describe(fds);
    if (!c.options.pty_slave.empty())
      for (int fd : {0, 1, 2}) { EXPECT_EQ(fds[fd], pty->slave_path()) << c.name << "\n" << describe(fds); }
    (*child)->kill();
  }
}

// What the program itself opens is close-on-exec too, for what spawns
// without us (a library's helper).
TEST(SpawnedDescriptors, OurOwnDescriptorsAreCloseOnExec) {
  testing::TempDir dir;
  auto file = dir.path() / "f.txt";
  ASSERT_TRUE(core::write_string_atomically(file, "x"));
  auto child = Child::spawn({.argv = {"sleep", "60"}, .stdin_mode = Stdio::Pipe});
  ASSERT_TRUE(child);
  std::vector<core::UniqueFd> ours;
  ours.push_back((*child)->take_stdout());
  ours.push_back((*child)->take_stderr());
  ours.push_back((*child)->take_stdin());
  auto pty = platform::Pty::open({.cols = 80, .rows = 24});
  ASSERT_TRUE(pty);
  auto master = pty->dup_master();
  ASSERT_TRUE(master);
  ours.push_back(std::move(*master));
  for (const auto& fd : ours) {
    ASSERT_TRUE(fd);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0) << fd.get();
  }
  // And the helper for what a library opened without the flag.
  core::UniqueFd careless(::socket(AF_INET, SOCK_STREAM, 0));
  core::set_cloexec(careless.get());
  EXPECT_NE(::fcntl(careless.get(), F_GETFD) & FD_CLOEXEC, 0);
  (*child)->kill();
}

// A probe run by process::run on some thread, with a grandchild in its group:
// the exit's sweep ends both, and the owner still gets its answer.
TEST(LiveChildren, TheExitEndsEveryRunningChildWithItsTreeAndLeavesWhatOutlivesUs) {
  testing::TempDir dir;
  auto pidfile = dir.path() / "pids";
  std::optional<Result<Output>> probe;
  std::thread owner([&] {
    probe = run({.argv = {"sh", "-c", "sleep 300 & echo $! > '" + pidfile.string() + "'; wait"}});
  });
  auto kept = Child::spawn({.argv = {"sleep", "300"}, .outlives_program = true});
  ASSERT_TRUE(kept);
  auto detached = Child::spawn({.argv = {"sleep", "300"}});
  ASSERT_TRUE(detached);
  const pid_t detached_pid = (*detached)->pid();
  (*detached)->detach();
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(pidfile) && fs::file_size(pidfile) > 0; }));
  auto grandchild = static_cast<pid_t>(std::stoi(core::read_file_bytes(pidfile).value()));

  std::set<pid_t> live;
  for (const auto& id : live_children()) live.insert(id.pid);
  EXPECT_FALSE(live.contains((*kept)->pid())) << "a child that is to outlive us is not the exit's";
  EXPECT_FALSE(live.contains(detached_pid)) << "nor one let go";
  EXPECT_GE(end_live_children(100ms), 1u);
  owner.join();
  ASSERT_TRUE(probe && *probe);
  EXPECT_EQ((*probe)->status.signal, SIGTERM);
  EXPECT_TRUE(testing::eventually([&] { return ended(grandchild); })) << "the probe's grandchild survived";
  EXPECT_TRUE(live_children().empty());
  EXPECT_FALSE(ended((*kept)->pid()));
  EXPECT_FALSE(ended(detached_pid));
  (*kept)->kill();
  ASSERT_TRUE(signal_if_same_process(*read_process_identity(detached_pid), SIGKILL, false));
}

// Whether SIGKILL waits in the process's shared pending set (sent, not yet acted on).
bool sigkill_pending(pid_t pid) {
  auto status = core::read_file_bytes(fmt::format("/proc/{}/status", pid));
  if (!status) return false;
  auto at = status->find("ShdPnd:");
  if (at == std::string::npos) return false;
  auto mask = std::stoull(status->substr(at + 7), nullptr, 16);
  return (mask >> (SIGKILL - 1)) & 1;
}

// The helper spawns from a thread that ends at once; it waits until the
// kernel has let the thread go (its task leaves /proc), checks that the
// child is still untouched, prints "ready <pid>" and waits to be killed.
TEST(ParentDeath, DISABLED_Helper) {
  pid_t pid = 0;
  pid_t tid = 0;
  std::unique_ptr<Child> child;
  std::thread([&] {
    tid = static_cast<pid_t>(::gettid());
    auto spawned = Child::spawn({.argv = {"sleep", "300"}, .stdout_mode = Stdio::Null});
    if (spawned) child = std::move(*spawned);
  }).join();
  ASSERT_TRUE(child);
  pid = child->pid();
  ASSERT_TRUE(testing::eventually([&] { return !fs::exists(fmt::format("/proc/self/task/{}", tid)); }));
  ASSERT_FALSE(ended(pid)) << "the end of the spawning thread ended the child";
  ASSERT_FALSE(sigkill_pending(pid)) << "the end of the spawning thread signalled the child";
  std::printf("ready %d\n", pid);
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);  // never comes: we are killed
}

TEST(ParentDeath, AChildEndsWhenTheProgramIsKilled) {
  auto helper = testing::spawn_helper_test("ParentDeath.DISABLED_Helper", {},
                                           {.in = Stdio::Pipe, .out = Stdio::Pipe});
  ASSERT_TRUE(helper) << helper.error();
  LineReader out((*helper)->take_stdout());
  pid_t child = 0;
  while (auto line = out.next_line(testing::hang_deadline())) {
    if (line->starts_with("ready ")) {
      child = std::stoi(line->substr(6));
      break;
    }
  }
  ASSERT_GT(child, 0) << "the helper did not get ready";
  auto identity = read_process_identity(child);
  ASSERT_TRUE(identity);
  // SIGKILL: no exit step runs, only the kernel's parent-death signal.
  ASSERT_TRUE((*helper)->signal_group(0));
  ::kill((*helper)->pid(), SIGKILL);
  ASSERT_TRUE((*helper)->wait(testing::hang_deadline()));
  EXPECT_TRUE(testing::eventually([&] {
    auto now = read_process_identity(child);
    return !now || now->start_ticks != identity->start_ticks;
  })) << "the child outlived the killed program";
  (void)terminate_recorded(*identity, 0ms);
}

}  // namespace
}  // namespace tolvex::process
