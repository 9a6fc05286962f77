// The data folder's own files in forms no store writes: a pipe (read, it
// would wait for a writer for good), a link to a device without an end, and a
// sparse file of gigabytes. Through the real tolvex_daemon: it starts and
// listens, says what it could not use, answers, never writes over it, and
// ends on SIGTERM.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "storage/file_read.h"
#include "support/daemon_client.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::DaemonClient;

enum class Form { Pipe, LinkToDevice, HugeSparse };

const char* form_name(Form form) {
  switch (form) {
    case Form::Pipe: return "a pipe";
    case Form::LinkToDevice: return "a link to /dev/zero";
    case Form::HugeSparse: return "a 2 GiB sparse file";
  }
  return "";
}

void make(const fs::path& file, Form form) {
  switch (form) {
    case Form::Pipe:
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      return;
    case Form::LinkToDevice:
      fs::create_symlink("/dev/zero", file);
      return;
    case Form::HugeSparse: {
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
      ::close(fd);
      return;
    }
  }
}

// What is at the path now, links not followed: the same form as made.
bool unchanged(const fs::path& file, Form form) {
  std::error_code ec;
  auto status = fs::symlink_status(file, ec);
  switch (form) {
    case Form::Pipe: return status.type() == fs::file_type::fifo;
    case Form::LinkToDevice: return status.type() == fs::file_type::symlink && fs::read_symlink(file, ec) == "/dev/zero";
    case Form::HugeSparse: return status.type() == fs::file_type::regular && fs::file_size(file, ec) == (std::uintmax_t{2} << 30);
  }
  return false;
}

std::string refusal(Form form) {
  if (form == Form::HugeSparse) return "file is larger than " + std::to_string(storage::kStoredFileReadCap) + " bytes";
  return "not a regular file";
}

TEST(DaemonDataFiles, APipeADeviceOrAHugeFileInPlaceOfAStoredFileIsSaidAndTheDaemonStartsAndEnds) {
  const std::string files[] = {"settings.json", "workspaces.json", "runtime-pool-ledger-daemon.json"};
  for (const auto& name : files) {
    for (Form form : {Form::Pipe, Form::LinkToDevice, Form::HugeSparse}) {
      SCOPED_TRACE(name + " as " + form_name(form));
      tolvex::testing::TempHome home;
      const auto data = home.root() / "daemon-data";
      fs::create_directories(data);
      const fs::path file = data / name;
      make(file, form);
      // A program that answers --version, so that adding a workspace gets as
      // far as the list.
      if (name != "settings.json") home.write("daemon-data/settings.json", R"({"claudeBin": "/bin/true"})");
      auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
      ASSERT_TRUE(daemon) << "the daemon never listened";
      auto c = DaemonClient::connect(*daemon);
      ASSERT_TRUE(c);

      std::string said;
      for (const auto& line : daemon->startup_stderr()) said += line + "\n";
      json notice = c->result("get_settings_file_notice", json::object());
      if (name == "settings.json") {
        const std::string read_failed = "Could not read the settings file " + file.string() + ": " + refusal(form) + ". ";
        EXPECT_EQ(notice["problem"],
                  read_failed + "The program runs on the default settings and does not write over that file.");
        EXPECT_NE(said.find(read_failed), std::string::npos) << said;
        json settings = c->result("get_app_settings", json::object());
        ASSERT_TRUE(settings.is_object()) << settings;
        settings["theme"] = "dark";
        EXPECT_EQ(c->result("update_app_settings", {{"settings", settings}}),
                  "error: " + read_failed + "The change was not saved, so that file is not written over.");
      } else {
        EXPECT_TRUE(notice["problem"].is_null()) << notice;
      }
      if (name == "workspaces.json") {
        EXPECT_NE(said.find("The workspace list " + file.string() + " could not be read: " + refusal(form)),
                  std::string::npos)
            << said;
        EXPECT_EQ(c->result("list_workspaces", json::object()), json::array());
        tolvex::testing::TempDir project;
        json added = c->result("add_workspace", {{"path", project.path().string()}});
        // Which file, why, and the way out, as the start said it.
        EXPECT_EQ(added, "error: The workspace list " + file.string() + " could not be read: " + refusal(form) +
                             ". The change was not saved, so that file is not written over. Make it a regular file "
                             "you can read, or move it away, and try again.")
            << added;
      }
      auto ended = daemon->signal_and_wait(SIGTERM, tolvex::testing::hang_deadline());
      EXPECT_TRUE(ended) << "the daemon outlived SIGTERM";
      // The pool's ledger is the program's own record: a pipe or a file in its
      // place is written over with the ledger it keeps; a link stays, and
      // what it leads to is no file.
      if (!name.starts_with("runtime-pool-ledger") || form == Form::LinkToDevice)
        EXPECT_TRUE(unchanged(file, form)) << "the file was written over or moved";
      if (form == Form::LinkToDevice) {
        struct stat st {};
        EXPECT_TRUE(::stat("/dev/zero", &st) == 0 && S_ISCHR(st.st_mode)) << "the device was moved or replaced";
      }
    }
  }
}

}  // namespace
}  // namespace tolvex::daemon
