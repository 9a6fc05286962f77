// The program as a desktop installs it: `cmake --install` into a prefix gives
// both programs, a desktop entry, icons and AppStream metadata that pass the
// desktop's own checks; the entry's command line, run as a launcher runs it
// with a folder, opens that folder as a workspace, in a new program or in the
// one already running.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "core/process.h"
#include "desktop_app/single_instance.h"
#include "page_driver.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"

namespace tolvex::testing {
namespace {
namespace fs = std::filesystem;

struct Installed {
  TempDir prefix{"install-prefix"};
  std::string log;
  bool ok = false;

  Installed() {
    auto run = process::run({.argv = {"cmake", "--install", TOLVEX_BINARY_DIR, "--prefix", prefix.path().string()}},
                            hang_deadline());
    if (!run) {
      log = run.error();
      return;
    }
    log = run->stdout_text + run->stderr_text;
    ok = run->status.success();
  }
  fs::path share() const { return prefix.path() / "share"; }
  fs::path desktop_entry() const { return share() / "applications" / "com.vantiro.code.desktop"; }
};

// The value of a key of the entry's main group.
std::string entry_value(const std::string& entry, const std::string& key) {
  std::smatch m;
  std::regex line("(^|\n)" + key + "=([^\n]*)");
  return std::regex_search(entry, m, line) ? m[2].str() : std::string();
}

// The entry's Exec line with %F given these paths, the program found on a
// PATH that starts with the prefix's bin, as a launcher does.
process::SpawnOptions launch(const Installed& installed, const std::vector<std::string>& paths) {
  auto exec = entry_value(read_file(installed.desktop_entry()), "Exec");
  std::vector<std::string> argv;
  std::istringstream words(exec);
  for (std::string w; words >> w;) {
    if (w == "%F") {
      argv.insert(argv.end(), paths.begin(), paths.end());
    } else {
      argv.push_back(w);
    }
  }
  auto env = env::snapshot();
  env["PATH"] = (installed.prefix.path() / "bin").string() + ":" + env["PATH"];
  env["TOLVEX_LOG"] = "1";
  env["LSAN_OPTIONS"] =
      "suppressions=" + std::string(TOLVEX_SOURCE_DIR) + "/tests/desktop/program_lsan.supp:print_suppressions=0";
  if (!argv.empty())
    if (auto found = process::find_executable(argv[0], env)) argv[0] = *found;
  process::SpawnOptions options;
  options.argv = argv;
  options.env = env;
  options.stdout_mode = process::Stdio::Null;
  return options;
}

bool has_workspace(const fs::path& folder) {
  auto list = storage::read_workspace_list(*app_paths::app_data_dir() / "workspaces.json");
  if (!list) return false;
  for (const auto& w : *list)
    if (w.path == folder.string()) return true;
  return false;
}

TEST(InstalledProgram, InstallsAnEntryIconsAndMetadataThatOpenFoldersInTheOneProgram) {
  Installed installed;
  ASSERT_TRUE(installed.ok) << installed.log;
  for (const char* bin : {"tolvex", "tolvex_daemon"})
    EXPECT_TRUE(fs::exists(installed.prefix.path() / "bin" / bin)) << bin;
  for (const char* icon : {"scalable/apps/com.vantiro.code.svg", "48x48/apps/com.vantiro.code.png",
                           "128x128/apps/com.vantiro.code.png", "256x256/apps/com.vantiro.code.png"})
    EXPECT_TRUE(fs::exists(installed.share() / "icons/hicolor" / icon)) << icon;
  auto metainfo = installed.share() / "metainfo" / "com.vantiro.code.metainfo.xml";

  // The desktop's own checkers accept what was installed.
  auto entry_check = process::run({.argv = {"desktop-file-validate", installed.desktop_entry().string()}}, hang_deadline());
  ASSERT_TRUE(entry_check) << entry_check.error();
  EXPECT_TRUE(entry_check->status.success() && entry_check->stdout_text.empty())
      << entry_check->stdout_text << entry_check->stderr_text;
  auto meta_check = process::run({.argv = {"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()}},
                                 hang_deadline());
  ASSERT_TRUE(meta_check) << meta_check.error();
  EXPECT_TRUE(meta_check->status.success()) << meta_check->stdout_text << meta_check->stderr_text;
  EXPECT_EQ(read_file(metainfo).find("@PROJECT_VERSION@"), std::string::npos);

  auto entry = read_file(installed.desktop_entry());
  EXPECT_EQ(entry_value(entry, "Exec"), "tolvex %F");
  EXPECT_NE(entry_value(entry, "MimeType").find("inode/directory;"), std::string::npos);
  EXPECT_EQ(entry_value(entry, "Icon"), "com.vantiro.code");

  // Claude is the default engine: a workspace is added once its program answers.
  FakeBin bin;
  auto claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");
  fs::create_directories(*app_paths::app_data_dir());
  write_file(*app_paths::app_data_dir() / "settings.json",
             nlohmann::json{{"claudeBin", claude.string()}, {"defaultEngine", "claude"}}.dump());

  // Alone: the installed program starts on the folder and opens it.
  TempDir projects;
  auto first = projects / "first-project";
  fs::create_directories(first);
  {
    auto child = process::Child::spawn(launch(installed, {first.string()}));
    ASSERT_TRUE(child) << child.error();
    process::LineReader reader((*child)->take_stderr(), true);
    std::string log;
    bool opened = false;
    for (auto deadline = hang_deadline(); !opened;) {
      auto line = reader.next_line(deadline);
      if (!line) break;
      log += *line + "\n";
      opened = line->find("[bridge] add_workspace from main") != std::string::npos &&
               eventually([&] { return has_workspace(first); }, core::Deadline::after(std::chrono::seconds(30)));
    }
    EXPECT_TRUE(opened) << log;
    ASSERT_TRUE(eventually([] { return close_x_window("Vantiro Code"); })) << log;
    auto status = (*child)->wait(hang_deadline());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
  }

  // With a program running: the entry hands the folder to it and ends.
  ProgramFixture f;
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.default_engine = "claude";
  });
  ASSERT_TRUE(f.wait_for_page());
  auto claim = desktop_app::InstanceClaim::claim(*app_paths::app_data_dir());
  ASSERT_TRUE(claim && *claim);
  f.program->serve_instance(std::move(*claim));
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  auto second = projects / "second-project";
  fs::create_directories(second);
  auto child = process::Child::spawn(launch(installed, {second.string()}));
  ASSERT_TRUE(child) << child.error();
  std::optional<process::ExitStatus> status;
  ASSERT_TRUE(pump_until([&] { return (status = (*child)->try_wait()).has_value(); }));
  EXPECT_EQ(status->code, 0);
  ASSERT_TRUE(page.wait_for("button", "second-project", "navigation", "Workspaces"))
      << page.evaluate("document.body.innerText");
  page.screenshot("opened-from-the-desktop-entry");
}

}  // namespace
}  // namespace tolvex::testing
