#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "core/process.h"
#include "platform/pty.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::platform {
namespace {

// Everything the master gave so far; waits for a text to appear in it.
class MasterOutput {
 public:
  explicit MasterOutput(core::UniqueFd fd) : fd_(std::move(fd)) {}

  // Waits until `needle` shows at or after byte `from` of the output.
  bool wait_for(const std::string& needle, size_t from = 0) {
    auto deadline = testing::hang_deadline();
    while (text_.find(needle, from) == std::string::npos) {
      struct pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, deadline.poll_timeout_ms()) <= 0) return false;
      char buf[4096];
      auto n = ::read(fd_.get(), buf, sizeof buf);
      if (n <= 0) return false;
      text_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  core::UniqueFd fd_;
  std::string text_;
};

struct ShellUnderPty {
  Pty pty;
  std::unique_ptr<process::Child> child;
  std::unique_ptr<MasterOutput> out;

  void type(const std::string& line) {
    ASSERT_EQ(::write(pty.master_fd(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
};

ShellUnderPty start_bash(PtySize size, const std::string& cwd) {
  auto pty = Pty::open(size);
  EXPECT_TRUE(pty) << pty.error();
  auto env = env::snapshot();
  env["PS1"] = "$ ";
  auto child = process::Child::spawn(
      {.argv = {"bash", "--norc", "--noprofile", "-i"}, .env = env, .cwd = cwd, .pty_slave = pty->slave_path()});
  EXPECT_TRUE(child) << child.error();
  auto reader = pty->dup_master();
  EXPECT_TRUE(reader);
  return ShellUnderPty{std::move(*pty), std::move(*child), std::make_unique<MasterOutput>(std::move(*reader))};
}

// The child owns the terminal: it leads its session, the pts is its tty, job
// control works, and the size set before the spawn is what it sees.
TEST(PtySpawn, BashOwnsTheTerminalItWasStartedOn) {
  testing::TempDir dir;
  auto shell = start_bash({.cols = 91, .rows = 37}, dir.path().string());
  ASSERT_TRUE(shell.child);
  const auto& id = shell.child->identity();
  EXPECT_EQ(id.sid, id.pid);
  auto seen = process::read_process_identity(id.pid);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->sid, id.pid);

  shell.type("tty; stty size; sleep 30 & echo done$((1+1))\n");
  ASSERT_TRUE(shell.out->wait_for("done2")) << shell.out->text();
  EXPECT_NE(shell.out->text().find(shell.pty.slave_path()), std::string::npos) << shell.out->text();
  EXPECT_NE(shell.out->text().find("37 91"), std::string::npos) << shell.out->text();
  EXPECT_NE(shell.out->text().find("[1] "), std::string::npos) << shell.out->text();

  // Readline reads the size and writes it back each time it readies the
  // terminal for a prompt; a resize between the two would be undone. Its next
  // prompt shows only once that is over.
  ASSERT_TRUE(shell.out->wait_for("$ ", shell.out->text().find("done2"))) << shell.out->text();
  ASSERT_TRUE(shell.pty.resize({.cols = 2, .rows = 2}));
  shell.type("stty size; echo sized$((2+2))\n");
  ASSERT_TRUE(shell.out->wait_for("sized4")) << shell.out->text();
  EXPECT_NE(shell.out->text().find("2 2"), std::string::npos) << shell.out->text();
  process::hang_up_session(*shell.child, std::chrono::milliseconds(200));
}

// A hang-up of the shell alone leaves a job that ignores it; the session-wide
// stop ends it and reaps the shell.
TEST(PtySpawn, HangUpEndsEveryProcessOfTheSession) {
  testing::TempDir dir;
  auto shell = start_bash({.cols = 80, .rows = 24}, dir.path().string());
  ASSERT_TRUE(shell.child);
  // The echo of the typed line shows "$((1+1))"; only the output shows "J2=".
  shell.type("(trap '' HUP; exec sleep 300) & echo J$((1+1))=$!=\n");
  ASSERT_TRUE(shell.out->wait_for("J2=")) << shell.out->text();
  auto at = shell.out->text().find("J2=");
  ASSERT_TRUE(shell.out->wait_for("=\r\n"));
  pid_t job = std::stoi(shell.out->text().substr(at + 3));
  ASSERT_GT(job, 1);
  auto job_id = process::read_process_identity(job);
  ASSERT_TRUE(job_id);
  EXPECT_EQ(job_id->sid, shell.child->pid());

  auto ended = process::hang_up_session(*shell.child, std::chrono::milliseconds(200));
  EXPECT_TRUE(ended.all_gone);
  EXPECT_TRUE(shell.child->try_wait().has_value());
  EXPECT_TRUE(testing::eventually([&] { return !process::read_process_identity(job); }));
}

}  // namespace
}  // namespace tolvex::platform
