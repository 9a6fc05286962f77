#pragma once
// A plain TCP client that speaks newline-delimited text to a loopback server
// (the daemon's protocol, seen from the wire), and a running tolvex_daemon.
//
//   auto daemon = DaemonProcess::start({.token = "secret"});
//   auto client = LineClient::connect(daemon->port());
//   client->send_line(R"({"id":1,"method":"auth","params":"secret"})");
//   EXPECT_EQ(client->read_line(), R"({"id":1,"result":{"channel":"control","ok":true}})");

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/fd.h"
#include "core/process.h"
#include "support/waits.h"

namespace tolvex::testing {

class LineClient {
 public:
  // Nothing when the connection is refused. `from`: the local address to
  // connect from (another loopback address is another peer to the server).
  static std::unique_ptr<LineClient> connect(std::uint16_t port, std::string_view host = "127.0.0.1",
                                             std::string_view from = "");

  bool send(std::string_view bytes);
  bool send_line(std::string_view line) { return send(std::string(line) + "\n"); }
  // The next line without its line feed; nothing at end of stream or when
  // the deadline passes.
  std::optional<std::string> read_line(core::Deadline deadline = hang_deadline());
  // Sends one line and reads the next.
  std::optional<std::string> call(std::string_view line);
  // Sends one line and reads the next that is not an event (the daemon's
  // notifications begin {"method": since it writes keys in order).
  std::optional<std::string> answer_to(std::string_view line);
  // Whether the server closed the connection (end of stream) before the deadline.
  bool wait_closed(core::Deadline deadline = hang_deadline());
  int fd() const { return fd_.get(); }

 private:
  explicit LineClient(core::UniqueFd fd) : fd_(std::move(fd)) {}
  core::UniqueFd fd_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread part of buffer_ begins
};

// A loopback listener that never accepts: connections wait in the kernel's
// queue and nothing is ever read or answered.
class SilentListener {
 public:
  static std::unique_ptr<SilentListener> open();
  std::uint16_t port() const { return port_; }

 private:
  SilentListener() = default;
  core::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// A loopback port held bound and never listened on: connecting is refused
// for as long as this lives, and nothing else can take the port meanwhile.
class RefusingPort {
 public:
  static std::unique_ptr<RefusingPort> open();
  std::uint16_t port() const { return port_; }

 private:
  RefusingPort() = default;
  core::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// A port for what the product binds at a number it is given (the daemon it
// starts for a configured loopback host, the web service port a person types
// in): a random one below the system's range for port 0, never probed. Where
// the server can bind port 0 itself, that is used instead; here a caller
// tries another candidate when the product finds the one it got taken.
std::uint16_t fixed_port_candidate();
// Calls attempt(port) with new candidates until one answers true (it got
// its port), at most `tries` times.
template <class Attempt>
bool with_fixed_port(Attempt attempt, int tries = 8) {
  for (int i = 0; i < tries; ++i)
    if (attempt(fixed_port_candidate())) return true;
  return false;
}

// The built tolvex_daemon, started on a loopback port of the system's choice
// (it names the port it bound) with its own data folder and --web-any-port;
// it is killed when this goes away.
class DaemonProcess {
 public:
  struct Options {
    std::string token = "test-token";
    std::filesystem::path data_dir;      // empty: a folder of its own
    std::vector<std::string> extra_env;  // NAME=value pairs added to its environment
    std::uint16_t port = 0;              // 0: one the daemon's system picks
    std::vector<std::string> extra_args;  // after --listen and --data-dir
    // Words run before the daemon's own (a program that drops privileges
    // and then runs the rest, as setpriv does).
    std::vector<std::string> launcher;
    std::filesystem::path program;  // empty: binary(), the built daemon
  };
  static std::unique_ptr<DaemonProcess> start(Options options);
  static std::unique_ptr<DaemonProcess> start() { return start(Options{}); }
  ~DaemonProcess();

  std::uint16_t port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // The daemon program (the child of its supervisor, the process that was
  // started), and the process that was started.
  pid_t pid() const { return program_pid_; }
  pid_t started_pid() const { return child_ ? child_->pid() : 0; }
  // The next line it writes to standard error after it started listening;
  // nothing when the deadline passes first.
  std::optional<std::string> next_stderr_line(core::Deadline deadline);
  // Ends it at once (SIGKILL) and reaps it.
  void kill();
  // Sends `signal` and waits for it to end; nothing when the deadline passed.
  std::optional<process::ExitStatus> signal_and_wait(int signal, core::Deadline deadline);
  // The next line it wrote to stderr after it began listening (its log, with
  // TOLVEX_LOG=1 in extra_env); nothing at its end or past the deadline. A
  // test that turns the log on reads it: a full pipe stalls the daemon.
  std::optional<std::string> read_stderr_line(core::Deadline deadline = hang_deadline());
  // What it wrote to stderr before it began listening (what its start said).
  const std::vector<std::string>& startup_stderr() const { return startup_stderr_; }

  static std::filesystem::path binary();

 private:
  DaemonProcess() = default;
  std::uint16_t port_ = 0;
  pid_t program_pid_ = 0;
  std::unique_ptr<process::Child> child_;
  // Kept open: a daemon writing to a closed pipe would die of SIGPIPE.
  std::unique_ptr<process::LineReader> stderr_;
  std::filesystem::path owned_dir_;
  std::vector<std::string> startup_stderr_;
};

}  // namespace tolvex::testing
