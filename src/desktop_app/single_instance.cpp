/*
 * Keeps one running program per data folder with a lock and a local stream socket whose name both
 * sides compute from the folder. A start first tries the lock; when another program holds it, the
 * paths travel as one request to the holder, whose serving thread checks the peer's user, parses
 * the request, runs the callback and only then answers. The lock decides who owns the folder and
 * the socket only carries messages, so a claim without a socket is still valid. The serving thread
 * works on raw descriptor numbers and has to be joined before those are closed.
 */
#include "desktop_app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/fd.h"
#include "core/log.h"

namespace tolvex::desktop_app {
namespace fs = std::filesystem;

namespace {

// A request: this magic, then each path followed by a NUL (a path cannot hold
// one), then the end of the stream. The answer is "ok".
constexpr std::string_view kMagic{"tolvex-reopen\0", 14};
constexpr std::string_view kAnswer = "ok";
// Reading one request: a client that sends nothing cannot hold the server.
constexpr int kRequestReadMs = 2000;
constexpr std::size_t kMaxRequest = 1 << 20;

std::string errno_text(int err) { return std::strerror(err); }

// `length` counts the family field, the leading NUL and the n name bytes, but no padding: an
// abstract name is compared over its whole length, so trailing zeros would make another name. A
// 36-byte name gives 2 + 1 + 36 = 39.
sockaddr_un address_of(const fs::path& data_dir, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string name = instance_socket_name(data_dir);
  std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);  // sun_path[0] == 0: abstract
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// send may take only part of the data, so the rest goes round again. MSG_NOSIGNAL turns a peer
// that has gone into an error return instead of a SIGPIPE, which by default ends the program.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the other side shuts its end, within the time and size limits.
std::optional<std::string> read_to_end(int fd, int timeout_ms, std::size_t limit) {
  std::string out;
  auto deadline = core::Deadline::after(std::chrono::milliseconds(timeout_ms));
  char buf[4096];
  for (;;) {
    // One deadline covers all the reads, so a sender that drips bytes does not renew its time.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()).count();
    if (left <= 0 || !wait_fd(fd, POLLIN, static_cast<int>(left))) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after the append: `out` can pass the limit by one buffer at most before it is
    // dropped, and exactly `limit` bytes are still accepted.
    if (out.size() > limit) return std::nullopt;
  }
}

// The magic followed by "/a", NUL, "/b", NUL gives two paths; the magic alone gives an empty list,
// which is a valid request. Text after the last NUL means a cut-off request and voids all of it.
std::optional<std::vector<std::string>> parse_request(std::string_view text) {
  if (!text.starts_with(kMagic)) return std::nullopt;
  text.remove_prefix(kMagic.size());
  std::vector<std::string> paths;
  while (!text.empty()) {
    auto end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    if (end > 0) paths.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return paths;
}

}  // namespace

// The eventfd is written once and never read, so it stays readable and the thread sees the stop
// even if it was busy with a request at that moment. stop() has to run before this object goes,
// because destroying a joinable std::thread terminates the process.
struct InstanceClaim::Server {
  core::UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::thread thread;

  void stop() {
    if (!thread.joinable()) return;
    std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof(one));
    thread.join();
  }
};

InstanceClaim::InstanceClaim(storage::InstanceLock lock) : lock_(std::move(lock)) {}

// The folder is made canonical first, so that a relative path or a symlink to it leads to the same
// name; the user id keeps the names of two users apart.
std::string instance_socket_name(const fs::path& data_dir) {
  std::error_code ec;
  auto canonical = fs::weakly_canonical(data_dir, ec);
  std::string key = (ec ? data_dir : canonical).string();
  // FNV-1a: stable across builds, so every version of the program finds the same name.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
  return "tolvex-desktop-" + std::to_string(::getuid()) + "-" + hex;
}

Result<std::unique_ptr<InstanceClaim>> InstanceClaim::claim(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return Errf("cannot create the data folder {}: {}", data_dir.string(), ec.message());
  auto lock_path = data_dir / storage::kInstanceLockName;
  auto lock = TRY(storage::InstanceLock::try_claim(lock_path, storage::LockParts::Folder));
  // A lock held elsewhere is no error: the null pointer tells the caller to hand over instead.
  if (!lock) return std::unique_ptr<InstanceClaim>();
  // The daemon this program starts on the folder finds us by this record.
  if (auto noted = lock->record(fmt::format("pid={}\nprogram=tolvex\n", ::getpid())); !noted)
    log::warn("[instance] {}", noted.error());
  std::unique_ptr<InstanceClaim> claim(new InstanceClaim(std::move(*lock)));
  // The name is ours while we hold the lock; one still bound belongs to a
  // program of another build or to somebody else, and later starts then
  // cannot reach us (they time out and say so).
  core::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  socklen_t length = 0;
  auto addr = address_of(data_dir, length);
  if (sock.get() < 0 || ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(sock.get(), 8) != 0) {
    log::warn("[instance] cannot listen for later starts: {}", errno_text(errno));
    return claim;
  }
  // From here connections queue in the backlog until serve() accepts them, so a start that comes
  // in between waits for its answer instead of being refused.
  claim->listen_fd_ = sock.release();
  return claim;
}

InstanceClaim::~InstanceClaim() {
  stop_serving();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void InstanceClaim::serve(std::function<void(std::vector<std::string>)> reopen) {
  if (server_ || listen_fd_ < 0) return;
  server_ = std::make_unique<Server>();
  int listen_fd = listen_fd_;
  int wake_fd = server_->wake.get();
  // Requests are handled one after another, and `reopen` runs on this thread, so it must not call
  // stop_serving(): the thread would try to join itself.
  server_->thread = std::thread([listen_fd, wake_fd, reopen = std::move(reopen)] {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log::warn("[instance] waiting for later starts: {}", errno_text(errno));
        return;
      }
      // Looked at before the connection, so that a queue of waiting starts does not delay the stop
      // beyond the request in hand.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      core::UniqueFd conn(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) continue;
      if (!peer_is_us(conn.get())) {
        log::warn("[instance] refused a reopen request from another user");
        continue;
      }
      auto text = read_to_end(conn.get(), kRequestReadMs, kMaxRequest);
      auto paths = text ? parse_request(*text) : std::nullopt;
      if (!paths) {
        log::warn("[instance] ignored a malformed reopen request");
        continue;
      }
      log::info("[instance] a later start asks to reopen with {} path(s)", paths->size());
      reopen(std::move(*paths));
      (void)write_all(conn.get(), kAnswer);
    }
  });
}

void InstanceClaim::stop_serving() {
  // Joined before the close below: the kernel may give a closed number to another file, which the
  // thread would then poll.
  if (server_) server_->stop();
  // Connections wait in the backlog no more: later starts see a refusal and
  // wait for the lock instead.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
}

Status hand_over(const fs::path& data_dir, const std::vector<std::string>& paths, core::Deadline deadline) {
  core::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return Errf("socket: {}", errno_text(errno));
  socklen_t length = 0;
  auto addr = address_of(data_dir, length);
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), length) != 0)
    return Errf("cannot reach the running program: {}", errno_text(errno));
  if (!peer_is_us(sock.get())) return Err("the program listening for this data folder runs as another user");
  std::string request(kMagic);
  for (const auto& p : paths) {
    if (p.find('\0') != std::string::npos) continue;
    request += p;
    request.push_back('\0');
  }
  // Shutting the write side is the end mark the server reads up to; without it the server would
  // wait out kRequestReadMs and drop the request.
  if (!write_all(sock.get(), request) || ::shutdown(sock.get(), SHUT_WR) != 0)
    return Errf("cannot talk to the running program: {}", errno_text(errno));
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()).count();
  auto answer = read_to_end(sock.get(), static_cast<int>(std::max<long long>(left, 1)), 64);
  if (!answer || *answer != kAnswer) return Err("the running program did not take the request");
  return {};
}

Result<std::unique_ptr<InstanceClaim>> claim_or_hand_over(const fs::path& data_dir,
                                                          const std::vector<std::string>& paths,
                                                          core::Deadline deadline, StartRefusal* refusal) {
  StartRefusal ignored;
  StartRefusal& why = refusal ? *refusal : ignored;
  std::string last_error;
  // Each round tries the lock before the socket, so once the holder has ended this start takes the
  // folder itself. The deadline is looked at only after a failed hand-over, so one round is made
  // even when it has already expired.
  for (;;) {
    auto claim = InstanceClaim::claim(data_dir);
    if (!claim) {
      why = {.kind = StartRefusal::Kind::Other, .pid = {}, .listen = {}, .detail = claim.error()};
      return Err(claim.error());
    }
    if (*claim) return std::move(*claim);
    auto lock_path = data_dir / storage::kInstanceLockName;
    auto record = storage::read_instance_record(lock_path);
    auto pid = storage::instance_record_value(record, "pid").value_or("");
    // The record alone does not prove a running daemon, so the lock has to be held as well;
    // otherwise the round goes on and a later claim can succeed.
    if (storage::instance_record_value(record, "program") == "tolvex_daemon" &&
        storage::InstanceLock::held(lock_path, storage::LockParts::Folder)) {
      auto listen = storage::instance_record_value(record, "listen");
      why = {.kind = StartRefusal::Kind::HeldByDaemon, .pid = pid, .listen = listen.value_or(""), .detail = {}};
      return Errf("the data folder {} is in use by tolvex_daemon (process {}{}). Stop it first.", data_dir.string(),
                  pid.empty() ? std::string("unknown") : pid, listen ? ", listening on " + *listen : std::string());
    }
    auto sent = hand_over(data_dir, paths, deadline);
    if (sent) return std::unique_ptr<InstanceClaim>();
    last_error = sent.error();
    if (deadline.expired()) {
      why = {.kind = StartRefusal::Kind::HolderDoesNotAnswer, .pid = pid, .listen = {}, .detail = last_error};
      return Errf("another tolvex runs on {} and did not answer: {}", data_dir.string(), last_error);
    }
    // The holder is starting (not listening yet) or ending (lock not yet released).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<std::string> opened_paths_from_arguments(int argc, char** argv) {
  std::vector<std::string> opened;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    if (arg.starts_with("file:")) {
      opened.emplace_back(arg);
      continue;
    }
    std::error_code ec;
    // Resolved in this process because the running program may have another working folder. From
    // /home/u, "../a/./b.md" becomes "/home/a/b.md". The clean-up is textual: the file need not
    // exist, and symlinks are not followed.
    auto absolute = fs::absolute(fs::path(arg), ec);
    opened.push_back(ec ? std::string(arg) : absolute.lexically_normal().string());
  }
  return opened;
}

}  // namespace tolvex::desktop_app
