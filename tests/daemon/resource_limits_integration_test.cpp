// What a peer can make the real tolvex_daemon spend: memory without the
// token, CPU when descriptors run out, and the socket thread with one large
// line. Figures come from /proc; each wait is for a condition.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bin/tolvex_daemon/server/rpc_server.h"
#include "core/env.h"
#include "core/fd.h"
#include "support/line_client.h"
#include "support/temp_dir.h"

namespace tolvex::daemon {
namespace {

using tolvex::testing::DaemonProcess;
using tolvex::testing::kHangBound;
using tolvex::testing::LineClient;

constexpr const char* kLimitsToken = "test-token";

std::unique_ptr<LineClient> authed(std::uint16_t port) {
  auto c = LineClient::connect(port);
  if (!c) return nullptr;
  auto line = c->call(std::string(R"({"id":0,"method":"auth","params":")") + kLimitsToken + "\"}");
  return line && line->find("\"ok\":true") != std::string::npos ? std::move(c) : nullptr;
}

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM).
std::size_t status_kib(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stoul(line.substr(key.size() + 1));
  }
  return 0;
}

// User and system CPU time of the whole process.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t lowest_free_descriptor(pid_t pid) {
  std::set<std::size_t> used;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    used.insert(std::stoul(entry.path().filename().string()));
  std::size_t n = 0;
  while (used.contains(n)) ++n;
  return n;
}

std::uint16_t local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Bytes the server's end of a loopback connection has received and not read
// (/proc/net/tcp); nothing when the connection is not listed.
// Bytes a socket has not sent yet: a line whose last part is still queued here
// has not all reached the server, whatever its receive queue says.
std::size_t unsent(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? static_cast<std::size_t>(queued) : 1;
}

std::optional<std::size_t> unread_by_server(std::uint16_t server_port, std::uint16_t client_port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    auto port_of = [](const std::string& address) {
      return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    if (port_of(local) != server_port || port_of(remote) != client_port) continue;
    return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return std::nullopt;
}

// 100 connections without the token: half send requests and never read the
// answers, half send a line just under the cap that never ends. The daemon
// closes every one, the last ones at the auth deadline, and its peak
// resident memory stays far below the hundreds of MiB such a flood once took.
TEST(DaemonResourceLimits, UnauthenticatedFloodHoldsLittleMemory) {
  // Without the sanitizer's quarantine of freed memory, resident memory is
  // what the daemon holds.
  std::string asan = env::get("ASAN_OPTIONS").value_or("");
  auto daemon = DaemonProcess::start({.extra_env = {"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") +
                                                    "quarantine_size_mb=0"}});
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(authed(daemon->port()));
  const std::size_t rss_before = status_kib(daemon->pid(), "VmRSS");

  struct Flooder {
    core::UniqueFd fd;
    bool endless = false;  // sends requests for ever; else one unfinished line
    std::string pending;
    bool closed = false;
  };
  std::string requests;
  while (requests.size() < 64 * 1024) requests += R"({"id":1,"method":"ping"})" "\n";
  std::vector<Flooder> flooders;
  for (int i = 0; i < 100; ++i) {
    Flooder f;
    f.fd = core::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(daemon->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(f.fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::fcntl(f.fd.get(), F_SETFL, O_NONBLOCK);
    f.endless = i % 2 == 0;
    f.pending = f.endless ? requests : std::string(rpc_wire::kMaxLineBeforeAuth - 1, 'x');
    flooders.push_back(std::move(f));
  }
  auto deadline = core::Deadline::after(kAuthDeadline.get() + kHangBound.get());
  std::size_t open = flooders.size();
  while (open > 0 && !deadline.expired()) {
    std::vector<pollfd> polls;
    std::vector<Flooder*> of;
    for (auto& f : flooders) {
      if (f.closed) continue;
      short events = POLLRDHUP;
      if (!f.pending.empty()) events |= POLLOUT;
      polls.push_back({.fd = f.fd.get(), .events = events, .revents = 0});
      of.push_back(&f);
    }
    if (::poll(polls.data(), polls.size(), deadline.poll_timeout_ms()) <= 0) continue;
    for (std::size_t i = 0; i < polls.size(); ++i) {
      Flooder& f = *of[i];
      bool ended = polls[i].revents & (POLLRDHUP | POLLHUP | POLLERR);
      if (!ended && (polls[i].revents & POLLOUT)) {
        ssize_t n = ::send(f.fd.get(), f.pending.data(), f.pending.size(), MSG_NOSIGNAL);
        if (n > 0) f.pending.erase(0, static_cast<std::size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) ended = true;
        if (f.endless && f.pending.empty()) f.pending = requests;
      }
      if (ended) {
        f.closed = true;
        --open;
      }
    }
  }
  EXPECT_EQ(open, 0u) << "connections without the token still open";
  const std::size_t peak = status_kib(daemon->pid(), "VmHWM");
  RecordProperty("rss_before_kib", static_cast<int>(rss_before));
  RecordProperty("rss_peak_kib", static_cast<int>(peak));
  EXPECT_LT(peak, rss_before + 96 * 1024) << "peak " << peak << " KiB, before " << rss_before << " KiB";
  auto member = authed(daemon->port());
  ASSERT_TRUE(member);
  EXPECT_EQ(member->call(R"({"id":1,"method":"ping"})"), R"({"id":1,"result":{"ok":true}})");
}

// With its descriptor table full the daemon cannot accept: it waits instead
// of retrying at once, so a wait that needs no work takes next to no CPU,
// and it accepts the waiting client once a connection closes.
TEST(DaemonResourceLimits, AcceptWaitsWhileDescriptorsRunOut) {
  auto daemon = DaemonProcess::start();
  ASSERT_TRUE(daemon);
  const pid_t pid = daemon->pid();
  std::vector<std::unique_ptr<LineClient>> members;
  members.push_back(authed(daemon->port()));
  ASSERT_TRUE(members.back());
  // The test build's sanitizers need a free descriptor the first time they
  // check a type (they probe memory through a pipe), so the paths the daemon
  // takes below are walked once while it still has some: a failed guess, a
  // client that leaves.
  {
    auto warm = LineClient::connect(daemon->port());
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->call(R"({"id":2,"method":"auth","params":"wrong"})"),
              R"({"error":{"message":"invalid token"},"id":2})");
    auto leaving = authed(daemon->port());
    ASSERT_TRUE(leaving);
    for (auto* c : {warm.get(), leaving.get()}) {
      ::shutdown(c->fd(), SHUT_WR);
      ASSERT_TRUE(c->wait_closed());
    }
  }
  for (int i = 0; i < 2; ++i) {
    members.push_back(authed(daemon->port()));
    ASSERT_TRUE(members.back());
  }
  auto guesser = LineClient::connect(daemon->port());
  ASSERT_TRUE(guesser);
  ASSERT_EQ(guesser->call(R"({"id":1,"method":"ping"})"), R"({"error":{"message":"unauthorized"},"id":1})");
  // New descriptors take the lowest free number below the limit: with the
  // limit at the first free one, none is left.
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = lowest_free_descriptor(pid);
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);

  // This one stays in the listen queue: every accept fails now.
  auto queued = LineClient::connect(daemon->port());
  ASSERT_TRUE(queued);
  ASSERT_TRUE(queued->send_line(std::string(R"({"id":5,"method":"auth","params":")") + kLimitsToken + "\"}"));

  // Three failed guesses wait out the back-off (0.2 + 0.4 + 0.8 s) while the
  // daemon has nothing to do.
  const double cpu_before = cpu_seconds(pid);
  const auto wall_before = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(guesser->call(R"({"id":2,"method":"auth","params":"wrong"})"),
              R"({"error":{"message":"invalid token"},"id":2})");
  const double cpu = cpu_seconds(pid) - cpu_before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  RecordProperty("cpu_ms", static_cast<int>(cpu * 1000));
  RecordProperty("wall_ms", static_cast<int>(wall * 1000));
  EXPECT_LT(cpu, wall / 10) << "CPU " << cpu << " s over " << wall << " s";

  // A descriptor frees: the queued client is accepted and served.
  members.pop_back();
  EXPECT_EQ(queued->read_line(), R"({"id":5,"result":{"channel":"control","ok":true}})");
  EXPECT_EQ(queued->call(R"({"id":6,"method":"ping"})"), R"({"id":6,"result":{"ok":true}})");
}

// While one client's large line is worked out, another client's ping is
// answered: the big answer is not there yet when the ping's comes back.
TEST(DaemonResourceLimits, LargeLineDoesNotHoldUpOtherClients) {
  auto daemon = DaemonProcess::start();
  ASSERT_TRUE(daemon);
  constexpr std::size_t kSize = 56 * 1024 * 1024;
  struct Case {
    std::string name;
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {"ping with large params", R"({"id":1,"method":"ping","params":{"pad":")" + std::string(kSize, 'p') + "\"}}",
       R"({"id":1,"result":{"ok":true}})"},
      {"large method name", R"({"id":2,"method":")" + std::string(kSize, 'm') + "\"}",
       R"({"error":{"message":"unknown method: )" + std::string(43, 'm') + "\u2026\"},\"id\":2}"},
  };
  for (const auto& c : cases) {
    auto big = authed(daemon->port());
    auto other = authed(daemon->port());
    ASSERT_TRUE(big && other) << c.name;
    ASSERT_TRUE(big->send(c.line)) << c.name;
    // Everything but the line feed has been read by the daemon.
    const std::uint16_t big_port = local_port(big->fd());
    auto deadline = core::Deadline::after(kHangBound.get());
    auto all_read = [&] { return unsent(big->fd()) == 0 && unread_by_server(daemon->port(), big_port) == 0u; };
    while (!all_read() && !deadline.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(all_read()) << c.name;
    ASSERT_TRUE(big->send("\n"));
    EXPECT_EQ(other->call(R"({"id":7,"method":"ping"})"), R"({"id":7,"result":{"ok":true}})") << c.name;
    EXPECT_FALSE(big->read_line(core::Deadline::zero()).has_value()) << c.name << ": answered before the ping";
    // Compared by size first: an answer that echoes the line is not printed.
    auto answer = big->read_line();
    ASSERT_TRUE(answer) << c.name;
    ASSERT_EQ(answer->size(), c.answer.size()) << c.name;
    EXPECT_EQ(*answer, c.answer) << c.name;
  }
}

// A control client that sends requests and stops reading their answers: once
// its answers pile up the daemon stops taking its lines, so what it holds
// stays bounded however much the client sends (here 2,000 reads of a
// 300 KiB file, 600 MiB of answers, were they all taken).
TEST(DaemonResourceLimits, AClientThatStopsReadingStaysWithinItsBound) {
  std::string asan = env::get("ASAN_OPTIONS").value_or("");
  tolvex::testing::TempHome home;
  constexpr std::size_t kFileSize = 300 * 1024;
  home.write("ws/big.txt", std::string(kFileSize, 'a'));
  home.write("daemon-data/workspaces.json",
             R"([{"id":"w","name":"w","path":")" + (home.root() / "ws").string() + R"("}])");
  auto daemon = DaemonProcess::start({.data_dir = home.root() / "daemon-data",
                                      .extra_env = {"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") +
                                                    "quarantine_size_mb=0"}});
  ASSERT_TRUE(daemon);
  auto c = authed(daemon->port());
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->call(R"({"id":1,"method":"read_workspace_file","params":{"workspaceId":"w","path":"big.txt"}})"));
  const std::size_t rss_before = status_kib(daemon->pid(), "VmRSS");
  constexpr std::size_t kBoundKib = 128 * 1024;

  // Each line is padded, so a daemon that stops reading stops the sender soon.
  const std::string pad(32 * 1024, 'p');
  constexpr int kRequests = 2000;
  const std::uint16_t port = local_port(c->fd());
  ::fcntl(c->fd(), F_SETFL, O_NONBLOCK);
  int complete = 0;  // lines sent whole
  std::string line;
  std::size_t at = 0;
  bool stalled = false;
  auto idle_since = std::chrono::steady_clock::now();
  double last_cpu = -1;
  auto deadline = core::Deadline::after(kHangBound.get());
  while (complete < kRequests && !stalled && !deadline.expired()) {
    if (at == line.size()) {
      line = R"({"id":)" + std::to_string(complete + 2) +
             R"(,"method":"read_workspace_file","params":{"workspaceId":"w","path":"big.txt","pad":")" + pad + "\"}}\n";
      at = 0;
    }
    ssize_t n = ::send(c->fd(), line.data() + at, line.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      if (at == line.size()) ++complete;
      continue;
    }
    ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << "send failed";
    ASSERT_LT(status_kib(daemon->pid(), "VmRSS"), rss_before + kBoundKib) << "after " << complete << " requests";
    // The daemon's socket holds bytes it has not read, ours cannot send, and
    // the daemon spends no CPU for half a second: it has stopped taking lines
    // (not merely paused while its requests in flight run). How much its
    // socket holds is the kernel's choice: buffers shrink when many sockets
    // are open.
    bool waiting = unread_by_server(daemon->port(), port).value_or(0) > 0 && unsent(c->fd()) > 0;
    double cpu = cpu_seconds(daemon->pid());
    auto now = std::chrono::steady_clock::now();
    if (!waiting || cpu != last_cpu) idle_since = now;
    last_cpu = cpu;
    stalled = now - idle_since >= std::chrono::milliseconds(500);
    if (!stalled) {
      pollfd p{.fd = c->fd(), .events = POLLOUT, .revents = 0};
      ::poll(&p, 1, 10);
    }
  }
  ASSERT_TRUE(stalled || complete == kRequests) << "neither sent nor stalled";
  EXPECT_TRUE(stalled) << "the daemon took all " << kRequests << " lines while none of their answers was read";
  const std::size_t held = status_kib(daemon->pid(), "VmRSS");
  // Every whole line is answered once the client reads (a line cut short stays unanswered).
  ::fcntl(c->fd(), F_SETFL, 0);
  for (int answered = 0; answered < complete; ++answered) {
    auto answer = c->read_line();
    ASSERT_TRUE(answer) << answered << " of " << complete << " answered";
    ASSERT_GT(answer->size(), kFileSize) << answer->substr(0, 200);
  }
  const std::size_t peak = status_kib(daemon->pid(), "VmHWM");
  RecordProperty("rss_before_kib", static_cast<int>(rss_before));
  RecordProperty("rss_stalled_kib", static_cast<int>(held));
  RecordProperty("rss_peak_kib", static_cast<int>(peak));
  RecordProperty("requests_sent", complete);
  EXPECT_LT(peak, rss_before + kBoundKib) << "peak " << peak << " KiB, before " << rss_before << " KiB";
}

}  // namespace
}  // namespace tolvex::daemon
