// The window-state file needs no display; it lives here because the desktop
// library links only into the gui test programs.
#include "desktop/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    if (std::string_view(form) == "pipe") ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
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
