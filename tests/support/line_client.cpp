/*
 * Gives tests a TCP client for newline-delimited text, a port that never answers, a port that
 * refuses, and a tolvex_daemon run as a child process. LineClient reads with poll and recv, and
 * read_line keeps the bytes past the returned line in buffer_ for the next call.
 * DaemonProcess::start prepares the environment and arguments, spawns the child and reads its
 * stderr up to the line naming the port, so a returned daemon is already listening.
 */
#include "support/line_client.h"

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <random>

#include "core/crypto.h"
#include "core/env.h"
#include "support/peers.h"
#include "support/process_state.h"
#include "support/program_dir.h"

namespace tolvex::testing {

// Only numeric IPv4 addresses work for `host` and `from`, because inet_pton resolves no names:
// "localhost" gives null.
std::unique_ptr<LineClient> LineClient::connect(std::uint16_t port, std::string_view host, std::string_view from) {
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return nullptr;
  // The local port stays 0, so bind fixes just the source address and the kernel picks the port.
  if (!from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, std::string(from).c_str(), &local.sin_addr) != 1) return nullptr;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return nullptr;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, std::string(host).c_str(), &addr.sin_addr) != 1) return nullptr;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  // Requests sent in pieces must not wait for the server's delayed ACK.
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::unique_ptr<LineClient>(new LineClient(std::move(fd)));
}

// send may take fewer bytes than offered, so the loop drops what went out and goes on with the
// rest. MSG_NOSIGNAL turns a write to a closed peer into a false return, where SIGPIPE could end
// the test process.
bool LineClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// With "a\nbc" in buffer_, the first call returns "a" and sets start_ to 2; the next finds no line
// feed, erases those 2 bytes and polls for the rest of "bc". A buffered line is returned even when
// the deadline has passed. At a timeout or end of stream an unfinished line stays in buffer_.
std::optional<std::string> LineClient::read_line(core::Deadline deadline) {
  while (true) {
    auto newline = buffer_.find('\n', start_);
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(start_, newline - start_);
      start_ = newline + 1;
      return line;
    }
    buffer_.erase(0, start_);
    start_ = 0;
    pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    int ready = ::poll(&p, 1, deadline.poll_timeout_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> LineClient::call(std::string_view line) {
  if (!send_line(line)) return std::nullopt;
  return read_line();
}

// Events that arrive before the answer are dropped, so a test that needs them has to use
// read_line.
std::optional<std::string> LineClient::answer_to(std::string_view line) {
  if (!send_line(line)) return std::nullopt;
  while (auto next = read_line())
    if (!next->starts_with(R"({"method":)")) return next;
  return std::nullopt;
}

// Bytes still arriving are read and thrown away, since end of stream shows up only after them. A
// recv error such as a reset counts as closed too.
bool LineClient::wait_closed(core::Deadline deadline) {
  while (true) {
    pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    int ready = ::poll(&p, 1, deadline.poll_timeout_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
  }
}

// Binding with sin_port 0 lets the kernel choose a free port, which getsockname then reads back
// into addr.
std::unique_ptr<SilentListener> SilentListener::open() {
  std::unique_ptr<SilentListener> listener(new SilentListener());
  listener->fd_ = core::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener->fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  if (::listen(listener->fd_.get(), 8) != 0) return nullptr;
  socklen_t len = sizeof addr;
  ::getsockname(listener->fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  listener->port_ = ntohs(addr.sin_port);
  return listener;
}

// The steps match SilentListener::open without the listen call; with it the kernel would complete
// connections instead of refusing them.
std::unique_ptr<RefusingPort> RefusingPort::open() {
  std::unique_ptr<RefusingPort> held(new RefusingPort());
  held->fd_ = core::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(held->fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  socklen_t len = sizeof addr;
  ::getsockname(held->fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  held->port_ = ntohs(addr.sin_port);
  return held;
}

std::uint16_t fixed_port_candidate() {
  // Below the usual range of ports the system hands out for port 0
  // (32768-60999), so a server elsewhere that binds port 0 does not take it.
  static std::mt19937 pick{std::random_device{}()};
  // std::mt19937 is not thread-safe, and all callers in the process share this one.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(pick));
}

std::filesystem::path DaemonProcess::binary() {
  return std::filesystem::path(::tolvex::testing::program_dir()) / "tolvex_daemon";
}

std::unique_ptr<DaemonProcess> DaemonProcess::start(Options options) {
  std::unique_ptr<DaemonProcess> daemon(new DaemonProcess());
  // The folder is recorded in owned_dir_ so that the destructor also removes it when start fails
  // later on. A data_dir given by the caller is not recorded and stays.
  if (options.data_dir.empty()) {
    daemon->owned_dir_ = std::filesystem::temp_directory_path() / ("tolvex-daemon-" + crypto::uuid_v4());
    std::filesystem::create_directories(daemon->owned_dir_);
    options.data_dir = daemon->owned_dir_;
  }
  // Port 0: the daemon binds one of the system's choice and names it.
  auto env = env::snapshot();
  env.erase("TOLVEX_DAEMON_TOKEN");
  env.erase("RAVIK_DAEMON_TOKEN");
  env["TOLVEX_DAEMON_TOKEN"] = options.token;
  // These come after the token, so an entry for TOLVEX_DAEMON_TOKEN replaces it. Only the first
  // equals sign splits: "A=b=c" sets A to "b=c", and "A" alone sets it to an empty value.
  for (const auto& pair : options.extra_env) {
    auto eq = pair.find('=');
    env[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
  }
  // The daemon takes PATH from its user's login shell: the agents it starts
  // run on the tests' Node.js.
  ensure_login_profile(env);
  std::vector<std::string> argv = options.launcher;
  argv.insert(argv.end(), {(options.program.empty() ? binary() : options.program).string(), "--listen", "127.0.0.1:" + std::to_string(options.port), "--data-dir",
                           options.data_dir.string(), "--web-any-port"});
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  auto child = process::Child::spawn({.argv = std::move(argv),
                                      .env = std::move(env),
                                      .stdout_mode = process::Stdio::Null,
                                      .stderr_mode = process::Stdio::Pipe,
                                      .ended_at_exit = false});
  if (!child) return nullptr;
  daemon->child_ = std::move(*child);  // killed with `daemon` from here on
  auto err = std::make_unique<process::LineReader>(daemon->child_->take_stderr());
  // "tolvex_daemon listening on 127.0.0.1:<port> (data dir: …)"
  constexpr std::string_view kListening = "tolvex_daemon listening on 127.0.0.1:";
  // When the stream ends or the wait runs out before the announcement, start returns null and the
  // destructor kills the child.
  while (auto line = err->next_line(hang_deadline())) {
    if (!line->starts_with(kListening)) {
      daemon->startup_stderr_.push_back(std::move(*line));
      continue;
    }
    unsigned value = 0;
    auto digits = std::string_view(*line).substr(kListening.size());
    // from_chars stops at the first non-digit, so "43210 (data dir" gives 43210.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || value == 0 || value > 65535) return nullptr;
    daemon->port_ = static_cast<std::uint16_t>(value);
    daemon->stderr_ = std::move(err);
    // The program runs below the process that was started, its supervisor.
    daemon->program_pid_ = program_of(daemon->child_->pid());
    if (daemon->program_pid_ == 0) return nullptr;
    return daemon;
  }
  return nullptr;
}

// Draws from the same reader as read_stderr_line: a line returned by one is not seen by the other.
std::optional<std::string> DaemonProcess::next_stderr_line(core::Deadline deadline) {
  if (!stderr_) return std::nullopt;
  auto line = stderr_->next_line(deadline);
  if (!line) return std::nullopt;
  return std::move(*line);
}

void DaemonProcess::kill() {
  if (child_) child_->kill();
}

// The signal goes to the process that was started, the supervisor, and not to program_pid_.
std::optional<process::ExitStatus> DaemonProcess::signal_and_wait(int signal, core::Deadline deadline) {
  if (!child_) return std::nullopt;
  ::kill(child_->pid(), signal);
  return child_->wait(deadline);
}

std::optional<std::string> DaemonProcess::read_stderr_line(core::Deadline deadline) {
  if (!stderr_) return std::nullopt;
  auto line = stderr_->next_line(deadline);
  if (!line) return std::nullopt;
  return std::move(*line);
}

// The child is killed before its folder is deleted, as a running one could still write there. The
// error_code overload keeps a failed removal from throwing out of the destructor.
DaemonProcess::~DaemonProcess() {
  kill();
  child_.reset();
  if (!owned_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(owned_dir_, ec);
  }
}

}  // namespace tolvex::testing
