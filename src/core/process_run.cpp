// A line reader over a pipe, and running a program to its end with its output.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/process.h"
#include "core/process_internal.h"
#include "core/unicode.h"

namespace tolvex::process {

using namespace detail;

// Splits what a descriptor delivers into lines under a deadline, and runs a program to its end
// while collecting both output streams. LineReader keeps bytes read past a line in pending_, so
// one read can serve several next_line calls. run feeds stdin from a thread while a poll loop
// drains stdout and stderr, then waits for the exit and joins the feeder before it looks at the
// feeder's result.
LineReader::LineReader(UniqueFd fd, bool lossy_utf8) : fd_(std::move(fd)), lossy_(lossy_utf8) {}

// A timeout loses nothing: an unfinished line stays in pending_ for the next call. A line already
// buffered is returned without a look at the deadline.
std::expected<std::string, LineEnd> LineReader::next_line(Deadline deadline) {
  for (;;) {
    auto nl = pending_.find('\n');
    // After the end of input a last line without a newline still counts: "a\nb" gives "a", "b",
    // then Eof.
    if (nl != std::string::npos || (eof_ && !pending_.empty())) {
      std::string line = nl == std::string::npos ? std::move(pending_) : pending_.substr(0, nl);
      pending_.erase(0, nl == std::string::npos ? pending_.size() : nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (lossy_) line = unicode::to_valid_utf8(line);
      return line;
    }
    if (eof_ || !fd_) return std::unexpected(LineEnd::Eof);
    if (!deadline.is_infinite() && !poll_readable(fd_.get(), deadline))
      return std::unexpected(LineEnd::Timeout);
    char buf[8192];
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(LineEnd::Error);
    }
    if (n == 0) {
      // No return yet: the next round hands out what is left in pending_ before it reports Eof.
      eof_ = true;
      continue;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

Status refuse_cut_output(const Output& output, std::string_view what, std::size_t cap) {
  if (!output.truncated) return {};
  return Errf("{} is larger than {} MiB and was cut; no part of it is answered.", what, cap / (1024 * 1024));
}

Result<Output> run(RunOptions options, Deadline deadline) {
  // Copied for the error messages, as argv is moved into the spawn.
  std::string program = options.argv.empty() ? std::string() : options.argv[0];
  auto child = TRY(Child::spawn({.argv = std::move(options.argv),
                                 .env = std::move(options.env),
                                 .cwd = std::move(options.cwd),
                                 .stdin_mode = options.stdin_data ? Stdio::Pipe : Stdio::Null,
                                 .new_session = options.new_session}));
  // Feed stdin from a thread so a child that writes before reading cannot deadlock us.
  std::thread feeder;
  Status fed;
  if (options.stdin_data) {
    feeder = std::thread([&child, &fed, data = std::move(*options.stdin_data)] {
      fed = child->write_stdin(data);
      child->close_stdin();
    });
  }
  // Declared after child and fed, so it is destroyed before them: on an early return the thread
  // that uses both is joined while they still exist.
  struct JoinFeeder {
    std::thread& t;
    ~JoinFeeder() {
      if (t.joinable()) t.join();
    }
  } join_feeder{feeder};

  Output out;
  UniqueFd fds[2] = {child->take_stdout(), child->take_stderr()};
  std::string* sinks[2] = {&out.stdout_text, &out.stderr_text};
  int open_count = 2;
  bool timed_out = false;
  while (open_count > 0) {
    struct pollfd p[2];
    for (int i = 0; i < 2; ++i) p[i] = {fds[i].get(), POLLIN, 0};
    int r = ::poll(p, 2, deadline.poll_timeout_ms());
    if (r < 0) {
      if (errno == EINTR) continue;
      return Errf("failed to read output of {}: {}", program, os_error(errno));
    }
    if (r == 0) {
      timed_out = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup or error is read as well, since it is the failing or empty read that closes the
      // stream and lowers open_count.
      if (!fds[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = ::read(fds[i].get(), buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        fds[i].reset();
        --open_count;
        continue;
      }
      // Reading goes on past the cap, so the child does not block on a full pipe. With a cap of
      // 10000 and 8192 held, room is 1808: of another 8192 bytes that many are kept and truncated
      // is set.
      size_t room = options.output_cap - std::min(options.output_cap, sinks[i]->size());
      if (static_cast<size_t>(n) > room) out.truncated = true;
      sinks[i]->append(buf, std::min(room, static_cast<size_t>(n)));
    }
  }
  if (timed_out) {
    (void)terminate_tree(*child, std::chrono::milliseconds(150));
    child->close_stdin();
    return Err(ErrorKind::TimedOut, program + " timed out");
  }
  // Both streams can close while the child still runs, so its exit is awaited separately, under
  // the same deadline.
  auto status = child->wait(deadline);
  if (!status) {
    (void)terminate_tree(*child, std::chrono::milliseconds(150));
    return Err(ErrorKind::TimedOut, program + " timed out");
  }
  out.status = *status;
  // Must come before fed is read, which the feeder thread writes.
  if (feeder.joinable()) feeder.join();
  // The system's own text, as a caller shows it after its own words.
  if (!fed) out.stdin_error = fed.error().os_errno() ? Error(ErrorKind::Os, os_error(fed.error().os_errno()), fed.error().os_errno()) : fed.error();
  return out;
}

}  // namespace tolvex::process
