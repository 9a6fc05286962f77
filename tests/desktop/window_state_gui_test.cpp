// The window-state file needs no display; it lives here because the desktop
// library links only into the gui test programs. The data folder's files at
// the real window's start do.
#include "desktop/window_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_paths/app_paths.h"
#include "core/process.h"
#include "real_program.h"
#include "support/waits.h"
#include "support/x_windows.h"

#include "support/temp_dir.h"

namespace tolvex::desktop {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(WindowState, DamagedFilesKeepTheDefaults) {
  TempDir dir;
  fs::path file = dir / std::string(kWindowStateFileName);
  for (std::string text : {R"({"main": {"width": "800", "height": 600}})", "{broken", "[]", ""}) {
    write_file(file, text);
    WindowStateStore store(file);
    store.load();  // must not throw
    EXPECT_FALSE(store.get("main").has_value()) << text;
  }
}

// A pipe (read, it would wait for a writer for good), a link to a device
// without an end, a sparse file of gigabytes: the start reads none of them
// whole and goes on with no saved places.
TEST(WindowState, APipeADeviceOrAHugeFileIsNotReadAndKeepsTheDefaults) {
  for (const char* form : {"pipe", "link to /dev/zero", "sparse"}) {
    TempDir dir;
    fs::path file = dir / std::string(kWindowStateFileName);
    if (std::string_view(form) == "pipe") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    if (std::string_view(form) == "link to /dev/zero") fs::create_symlink("/dev/zero", file);
    if (std::string_view(form) == "sparse") {
      write_file(file, R"({"main": {"width": 800, "height": 600}})");
      fs::resize_file(file, std::uintmax_t{2} << 30);
    }
    WindowStateStore store(file);
    store.load();
    EXPECT_FALSE(store.get("main").has_value()) << form;
  }
}

TEST(WindowState, SavesAtomicallyAndReadsBack) {
  TempDir dir;
  fs::path file = dir / "sub" / std::string(kWindowStateFileName);
  WindowStateStore store(file);
  store.put("main", {.width = 800, .height = 600, .x = -20, .y = 10, .maximized = true});
  store.put("tiny", {.width = 0, .height = 600});  // never restored
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_file(file),
            "{\n  \"main\": {\n    \"width\": 800,\n    \"height\": 600,\n    \"x\": -20,\n    \"y\": 10,\n"
            "    \"maximized\": true,\n    \"fullscreen\": false,\n    \"decorated\": true\n  },\n"
            "  \"tiny\": {\n    \"width\": 0,\n    \"height\": 600,\n    \"x\": 0,\n    \"y\": 0,\n"
            "    \"maximized\": false,\n    \"fullscreen\": false,\n    \"decorated\": true\n  }\n}");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{std::string(kWindowStateFileName)});

  WindowStateStore again(file);
  again.load();
  auto main = again.get("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->x, -20);
  EXPECT_TRUE(main->maximized);
  EXPECT_FALSE(again.get("tiny").has_value());
}

}  // namespace
}  // namespace tolvex::desktop

// The data folder's own files in forms no store writes, all four at once: a
// pipe (read, it would wait for a writer for good), a link to a device
// without an end, a sparse file of gigabytes. The real window starts, shows
// and says the settings file and the workspace list it could not read; it
// writes over neither, nor any device a link leads to.
namespace tolvex::testing {
namespace {
namespace fs = std::filesystem;

enum class Form { Pipe, LinkToDevice, HugeSparse };

void make(const fs::path& file, Form form) {
  std::error_code ec;
  fs::remove(file, ec);
  if (form == Form::Pipe) ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  if (form == Form::LinkToDevice) fs::create_symlink("/dev/zero", file);
  if (form == Form::HugeSparse) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
}

bool same_form(const fs::path& file, Form form) {
  std::error_code ec;
  auto type = fs::symlink_status(file, ec).type();
  if (form == Form::Pipe) return type == fs::file_type::fifo;
  if (form == Form::LinkToDevice) return type == fs::file_type::symlink && fs::read_symlink(file, ec) == "/dev/zero";
  return type == fs::file_type::regular && fs::file_size(file, ec) == (std::uintmax_t{2} << 30);
}

TEST(WindowDataFiles, APipeADeviceOrAHugeFileInPlaceOfEachStoredFileIsSaidAndTheWindowShows) {
  const fs::path data = *app_paths::app_data_dir();
  const char* files[] = {"settings.json", "workspaces.json", ".window-state.json", "runtime-pool-ledger.json"};
  const std::pair<Form, std::string> forms[] = {
      {Form::Pipe, "a pipe"}, {Form::LinkToDevice, "a link to /dev/zero"}, {Form::HugeSparse, "a 2 GiB sparse file"}};
  for (const auto& [form, what] : forms) {
    SCOPED_TRACE(what);
    fs::create_directories(data);
    for (const char* name : files) make(data / name, form);
    auto child = process::Child::spawn(real_program({}));
    ASSERT_TRUE(child) << child.error();
    process::LineReader reader((*child)->take_stderr(), true);
    std::string log;
    ASSERT_TRUE(read_until(reader, {"[desktop] window main is on screen", "[bridge] bootstrap_mark_renderer_ready from main"},
                           log))
        << log;
    EXPECT_NE(log.find("Could not read the settings file " + (data / "settings.json").string()), std::string::npos)
        << log;
    EXPECT_NE(log.find("The workspace list " + (data / "workspaces.json").string() + " could not be read"),
              std::string::npos)
        << log;
    ASSERT_TRUE(close_x_window("Vantiro Code")) << "no window titled Vantiro Code on screen";
    auto status = (*child)->wait(hang_deadline());
    ASSERT_TRUE(status) << "the program runs on after its window closed";
    while (auto line = reader.next_line(hang_deadline())) log += *line + "\n";
    EXPECT_EQ(status->code, 0) << status->describe() << "\n" << log;
    // The window state and the pool's ledger are the program's own records: a
    // pipe or a file in their place is written over; a link stays.
    for (const char* name : files) {
      bool own_record = std::string_view(name) == ".window-state.json" || std::string_view(name) == "runtime-pool-ledger.json";
      if (!own_record || form == Form::LinkToDevice) EXPECT_TRUE(same_form(data / name, form)) << name;
    }
    struct stat st {};
    EXPECT_TRUE(::stat("/dev/zero", &st) == 0 && S_ISCHR(st.st_mode)) << "the device was moved or replaced";
    for (const char* name : files) fs::remove(data / name);
  }
}

}  // namespace
}  // namespace tolvex::testing
