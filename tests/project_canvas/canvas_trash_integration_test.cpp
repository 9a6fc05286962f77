// A trashed canvas file lands where `gio trash` puts one from the same
// folder, with a .trashinfo whose Path names where it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "core/process.h"
#include "platform/trash.h"
#include "project_canvas/storage.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::project_canvas {
namespace {

namespace fs = std::filesystem;

// Skips six characters, the line break and "Path=", and takes the text up to the next line break.
// Without a Path line the whole text comes back, so a failed comparison shows what was there.
std::string trash_info_path(const fs::path& trash, const std::string& name) {
  std::string info = testing::read_file(trash / "info" / (name + ".trashinfo"));
  auto at = info.find("\nPath=");
  if (at == std::string::npos) return info;
  return info.substr(at + 6, info.find('\n', at + 6) - at - 6);
}

TEST(ProjectCanvasTrash, LandsWhereGioPutsOne) {
  testing::TempHome home;
  fs::path root = app_paths::app_home_dir().value() / "project-canvas" / "proj-00000000";
  testing::write_file(root / "canvas-ours.intent-canvas.json", "{}");
  testing::write_file(root / "canvas-gio.intent-canvas.json", "{}");
  // Run with a snapshot of this process's environment, so that gio and the code under test work
  // with the same home.
  auto out = process::run(
      {.argv = {"gio", "trash", (root / "canvas-gio.intent-canvas.json").string()}, .env = env::snapshot()},
      testing::hang_deadline());
  ASSERT_TRUE(out && out->status.success()) << (out ? out->stderr_text : out.error());
  ASSERT_TRUE(trash_project_canvas_file(root, "canvas-ours.intent-canvas.json"));

  fs::path trash = platform::home_trash_dir();
  for (const char* name : {"canvas-gio.intent-canvas.json", "canvas-ours.intent-canvas.json"}) {
    EXPECT_TRUE(fs::exists(trash / "files" / name)) << name;
    EXPECT_FALSE(fs::exists(root / name)) << name;
    // Only the folder can be made canonical, since the file has already left it; the name is
    // appended afterwards.
    EXPECT_EQ(trash_info_path(trash, name), platform::trash_escape_path((fs::canonical(root) / name).string()));
  }
  // The file is gone by now, so a second attempt fails. The first 35 characters are exactly the
  // fixed part of the message.
  EXPECT_EQ(trash_project_canvas_file(root, "canvas-ours.intent-canvas.json").error().substr(0, 35),
            "Failed to open Project Canvas file:");
}

}  // namespace
}  // namespace tolvex::project_canvas
