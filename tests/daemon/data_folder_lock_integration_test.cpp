// One program per data folder: a daemon started by hand on a folder that the
// window or another daemon holds is refused with a message naming the holder
// and writes nothing there; the daemon that the window starts itself on its
// own folder shares it, and keeps later daemons out after the window is gone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/env.h"
#include "core/file_io.h"
#include "core/process.h"
#include "storage/instance_lock.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;
using tolvex::testing::DaemonProcess;

struct Ended {
  std::optional<process::ExitStatus> status;
  std::string said;
};

// Starts the built daemon on `dir` (through `wrap` when given) and reads what
// it says until it ends.
Ended start_on(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& extra_env,
               std::vector<std::string> wrap = {}) {
  auto env = env::snapshot();
  env["TOLVEX_DAEMON_TOKEN"] = "folder-token";
  for (const auto& [name, value] : extra_env) env[name] = value;
  auto argv = std::move(wrap);
  for (std::string a : {DaemonProcess::binary().string(), std::string("--listen"), std::string("127.0.0.1:0"),
                        std::string("--data-dir"), dir.string()})
    argv.push_back(a);
  auto child = process::Child::spawn({.argv = argv, .env = env, .stdout_mode = process::Stdio::Null});
  Ended out;
  if (!child) {
    out.said = child.error();
    return out;
  }
  // One deadline for both: a daemon that was let in serves on until killed.
  auto deadline = tolvex::testing::hang_deadline();
  process::LineReader reader((*child)->take_stderr(), true);
  while (auto line = reader.next_line(deadline)) out.said += *line + "\n";
  out.status = (*child)->wait(deadline);
  return out;
}

// Every file below `dir` with its content.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string text = "<folder>";
    if (entry.is_regular_file()) {
      auto bytes = core::read_file_bytes(entry.path());
      text = bytes ? *bytes : std::string("<unreadable>");
    }
    out[fs::relative(entry.path(), dir).string()] = text;
  }
  return out;
}

// What the window does on its data folder: the folder's part of the lock and
// its record.
std::optional<storage::InstanceLock> hold_as_the_window(const fs::path& dir) {
  auto lock = storage::InstanceLock::try_claim(dir / storage::kInstanceLockName, storage::LockParts::Folder);
  if (!lock || !*lock) return std::nullopt;
  if (!(*lock)->record(fmt::format("pid={}\nprogram=tolvex\n", ::getpid()))) return std::nullopt;
  return std::move(*lock);
}

const std::string kSelf = std::to_string(::getpid());

TEST(DaemonDataFolder, ADaemonStartedByHandOnAHeldFolderIsRefusedAndWritesNothing) {
  struct Case {
    const char* name;
    bool window;                   // the window holds the folder, else a daemon
    bool names_the_window;         // the start carries the window's let-through
    std::vector<std::string> wrap;  // started below another process than the test
  };
  const Case cases[] = {
      {"the window holds it", true, false, {}},
      // The variable alone lets nothing through: the window starts its daemon
      // itself, as its own child.
      {"the window holds it, a start from its terminal names it", true, true, {"sh", "-c", "\"$0\" \"$@\"; exit $?"}},
      {"another daemon holds it", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tolvex::testing::TempDir dir{"tolvex-folder"};
    std::optional<storage::InstanceLock> window;
    std::unique_ptr<DaemonProcess> holder;
    if (c.window) {
      window = hold_as_the_window(dir.path());
      ASSERT_TRUE(window);
    } else {
      holder = DaemonProcess::start({.data_dir = dir.path()});
      ASSERT_TRUE(holder);
    }
    // The holding daemon's own record of the processes it supervises changes
    // as it runs, through a temporary beside it: that it is there is
    // compared, not its name of the moment or its lines.
    const auto comparable = [&] {
      auto now = contents(dir.path());
      if (!holder) return now;
      std::map<std::string, std::string> out;
      for (auto& [name, text] : now) {
        const bool record = name.starts_with(fmt::format("supervised/{}-", holder->pid())) ||
                            name.starts_with(fmt::format("supervised/.{}-", holder->pid()));
        if (record)
          out["supervised/<the holder's record>"] = "";
        else
          out[name] = std::move(text);
      }
      return out;
    };
    auto before = comparable();
    std::vector<std::pair<std::string, std::string>> env;
    if (c.names_the_window) env.emplace_back(std::string(storage::kStartedByWindowVariable), kSelf);
    auto ended = start_on(dir.path(), env, c.wrap);
    ASSERT_TRUE(ended.status) << ended.said;
    EXPECT_EQ(ended.status->code, 1) << ended.said;
    auto expected = c.window ? fmt::format("is in use by the tolvex window (process {})", kSelf)
                             : fmt::format("is in use by another tolvex_daemon (process {}, listening on {})",
                                           holder->pid(), holder->host());
    EXPECT_NE(ended.said.find(dir.path().string() + " " + expected), std::string::npos) << ended.said;
    EXPECT_EQ(comparable(), before);
  }
}

TEST(DaemonDataFolder, TheWindowsOwnDaemonSharesItsFolderAndKeepsLaterDaemonsOutAfterIt) {
  tolvex::testing::TempDir dir{"tolvex-folder"};
  auto window = hold_as_the_window(dir.path());
  ASSERT_TRUE(window);
  auto own = DaemonProcess::start(
      {.data_dir = dir.path(), .extra_env = {std::string(storage::kStartedByWindowVariable) + "=" + kSelf}});
  ASSERT_TRUE(own) << "the window's own daemon was refused";
  // The window's record stays the window's.
  EXPECT_EQ(storage::instance_record_value(storage::read_instance_record(dir.path() / storage::kInstanceLockName),
                                           "pid"),
            kSelf);
  auto ended = start_on(dir.path(), {});
  ASSERT_TRUE(ended.status) << ended.said;
  EXPECT_EQ(ended.status->code, 1) << ended.said;

  // The window quits and starts again while its daemon serves on; a daemon
  // started by hand is still refused.
  window.reset();
  window = hold_as_the_window(dir.path());
  EXPECT_TRUE(window) << "the window could not take its folder back";
  window.reset();
  ended = start_on(dir.path(), {});
  ASSERT_TRUE(ended.status) << ended.said;
  EXPECT_EQ(ended.status->code, 1) << ended.said;
  EXPECT_NE(ended.said.find("is in use by another tolvex_daemon (started by the tolvex window)"), std::string::npos)
      << ended.said;
}

// The lock file is opened where it is, never through a link, and one that
// another user owns is theirs: the start is refused with a message saying
// what is there and whose it is, and nothing inside or outside is written.
TEST(DaemonDataFolder, ALockFileThatIsALinkOrAnotherUsersIsRefusedAndLeftAsItIs) {
  tolvex::testing::TempDir outside{"tolvex-outside"};
  auto victim = outside.path() / "victim.txt";
  ASSERT_TRUE(core::write_string_atomically(victim, "keep me"));
  struct Case {
    const char* name;
    std::function<bool(const fs::path& lock)> make;
    std::string said;
  };
  const Case cases[] = {
      {"a link to a file outside",
       [&](const fs::path& lock) {
         std::error_code ec;
         fs::create_symlink(victim, lock, ec);
         return !ec;
       },
       "is a symbolic link, which is not followed"},
      {"a dangling link",
       [&](const fs::path& lock) {
         std::error_code ec;
         fs::create_symlink(outside.path() / "made.txt", lock, ec);
         return !ec;
       },
       "is a symbolic link, which is not followed"},
      {"another user's lock file",
       [&](const fs::path& lock) {
         return core::write_string_atomically(lock, "pid=4242\nprogram=tolvex_daemon\n").has_value() &&
                ::chown(lock.c_str(), 65534, 65534) == 0;
       },
       "was last used by user "},
      // Its record is that user's text: quoted marked, never acting on the
      // terminal or turning the sentence around.
      {"another user's lock file naming itself with controls",
       [&](const fs::path& lock) {
         return core::write_string_atomically(lock, "pid=42\x1b[2J\xE2\x80\xAE\nprogram=evil\x1b]0;t\x07\xE2\x80\xAE" "exe\n")
                    .has_value() &&
                ::chown(lock.c_str(), 65534, 65534) == 0;
       },
       "evil<U+001B>]0;t<U+0007><U+202E>exe process 42<U+001B>[2J<U+202E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tolvex::testing::TempDir dir{"tolvex-folder"};
    auto lock = dir.path() / storage::kInstanceLockName;
    if (!c.make(lock)) {
      // Only a user who may give a file away can make another user's file.
      EXPECT_NE(::geteuid(), 0u) << "could not set up the lock file";
      continue;
    }
    auto before = contents(dir.path());
    auto ended = start_on(dir.path(), {});
    ASSERT_TRUE(ended.status) << ended.said;
    EXPECT_EQ(ended.status->code, 1) << ended.said;
    EXPECT_NE(ended.said.find(c.said), std::string::npos) << ended.said;
    EXPECT_NE(ended.said.find(lock.string()), std::string::npos) << ended.said;
    EXPECT_EQ(contents(dir.path()), before);
    EXPECT_EQ(core::read_file_bytes(victim).value_or(""), "keep me");
    EXPECT_FALSE(fs::exists(outside.path() / "made.txt"));
    EXPECT_EQ(ended.said.find_first_of("\x1b\x07"), std::string::npos) << ended.said;
    EXPECT_EQ(ended.said.find("\xE2\x80\xAE"), std::string::npos) << ended.said;
    if (std::string(c.name) == "another user's lock file") {
      // Who it is: the uid (and the name the system gives it) and the process the record names.
      EXPECT_NE(ended.said.find("uid 65534"), std::string::npos) << ended.said;
      EXPECT_NE(ended.said.find("tolvex_daemon process 4242"), std::string::npos) << ended.said;
      EXPECT_EQ(ended.said.find("another tolvex_daemon"), std::string::npos) << ended.said;
    }
  }
}

}  // namespace
}  // namespace tolvex::daemon
