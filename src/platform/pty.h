#pragma once
// A pseudo-terminal pair for a child that owns a terminal.
//
//   auto pty = TRY(platform::Pty::open({.cols = 80, .rows = 24}));
//   auto child = TRY(process::Child::spawn({.argv = {"bash", "-i"}, .pty_slave = pty.slave_path()}));
//   core::UniqueFd reader = TRY(pty.dup_master());
//
// Only the master side is held here; the child opens the slave by its path, so
// once the child and everything it started have closed it, reads of the master
// end (with EIO on Linux rather than a read of zero bytes).

#include <cstdint>
#include <string>

#include "core/fd.h"
#include "core/result.h"

namespace tolvex::platform {

struct PtySize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

class Pty {
 public:
  // A new master with the window size set, ready for a child to open the slave.
  static Result<Pty> open(PtySize size);

  const std::string& slave_path() const { return slave_path_; }
  int master_fd() const { return master_.get(); }
  // Another handle on the master (close-on-exec), for a reader of its own.
  Result<core::UniqueFd> dup_master() const;
  Status resize(PtySize size);

 private:
  core::UniqueFd master_;
  std::string slave_path_;
};

// The window size the terminal reports now.
Result<PtySize> window_size(int fd);

}  // namespace tolvex::platform
