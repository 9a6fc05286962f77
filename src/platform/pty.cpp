#include "platform/pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace tolvex::platform {

namespace {

std::string pty_os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

Result<Pty> Pty::open(PtySize size) {
  Pty pty;
  pty.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.master_) return Err(pty_os_error(errno));
  if (::grantpt(pty.master_.get()) != 0 || ::unlockpt(pty.master_.get()) != 0) return Err(pty_os_error(errno));
  char name[128];
  if (int rc = ::ptsname_r(pty.master_.get(), name, sizeof name); rc != 0) return Err(pty_os_error(rc));
  pty.slave_path_ = name;
  TRY(pty.resize(size));
  return pty;
}

Result<core::UniqueFd> Pty::dup_master() const {
  core::UniqueFd fd(::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return Err(pty_os_error(errno));
  return fd;
}

Status Pty::resize(PtySize size) {
  struct winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return Err(pty_os_error(errno));
  return {};
}

Result<PtySize> window_size(int fd) {
  struct winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return Err(pty_os_error(errno));
  return PtySize{.cols = ws.ws_col, .rows = ws.ws_row};
}

}  // namespace tolvex::platform
