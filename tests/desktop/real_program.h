// What the window tests that start the real `tolvex` as a child share: a mark
// to find what it left running, its command line, its log read until given
// lines show, and a picture of the whole X screen (native dialogs included).
#pragma once

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/process.h"
#include "page_driver.h"
#include "support/peers.h"
#include "support/program_dir.h"
#include "support/waits.h"

namespace tolvex::testing {

// A mark in the environment of everything started from here on, so that the
// processes a program left behind can be found after it has gone.
struct ChildMark {
  std::string value = "m" + std::to_string(std::random_device{}()) + std::to_string(::getpid());
  env::ScopedOverrides saved;
  ChildMark() { env::apply_overrides({{"TOLVEX_TEST_CHILD_MARK", value}}); }

  // Live processes (not this one) whose environment holds the mark.
  std::vector<std::string> holders() const {
    std::vector<std::string> out;
    const std::string needle = "TOLVEX_TEST_CHILD_MARK=" + value;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      auto name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
      std::ifstream in(entry.path() / "environ", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find(needle) == std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      if (line.find(") Z ") != std::string::npos) continue;  // a zombie is gone already
      std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
      std::string argv((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
      std::replace(argv.begin(), argv.end(), '\0', ' ');
      out.push_back(name + ": " + argv);
    }
    return out;
  }
};

// The real program, logging, with the leak rules of a program that exits.
inline process::SpawnOptions real_program(std::vector<std::string> args = {}) {
  process::SpawnOptions options;
  options.argv = {std::string(::tolvex::testing::program_dir()) + "/tolvex"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto env = env::snapshot();
  env["TOLVEX_LOG"] = "1";
  env["LSAN_OPTIONS"] =
      "suppressions=" + std::string(TOLVEX_SOURCE_DIR) + "/tests/desktop/program_lsan.supp:print_suppressions=0";
  // The program takes PATH from its user's login shell: the agents it starts
  // run on the tests' Node.js.
  ensure_login_profile(env);
  options.env = env;
  options.stdout_mode = process::Stdio::Null;
  return options;
}

// The program's windows read by a screen reader (support/screen_reader.h):
// the accessibility bridge on. What the bridge keeps to the end by design is
// told from a leak of ours on its whole stack, for a program that exits (one
// killed is never checked, and whole stacks slow it down).
inline void with_screen_reader(process::SpawnOptions& options, bool checked_at_exit = true) {
  options.env->erase("NO_AT_BRIDGE");
  if (!checked_at_exit) return;
  auto& asan = (*options.env)["ASAN_OPTIONS"];
  asan += std::string(asan.empty() ? "" : ":") + "fast_unwind_on_malloc=0";
}

// Reads the program's log until every wanted text has shown, in any order;
// keeps what it read.
inline bool read_until(process::LineReader& reader, std::vector<std::string> wanted, std::string& log) {
  auto deadline = hang_deadline();
  while (!wanted.empty()) {
    auto line = reader.next_line(deadline);
    if (!line) return false;
    log += *line + "\n";
    std::erase_if(wanted, [&](const std::string& w) { return line->find(w) != std::string::npos; });
  }
  return true;
}

// The whole X screen, so the native dialogs and menus show too.
inline std::filesystem::path screen_shot(const std::string& label) {
  auto file = test_output_dir() / (label + ".png");
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!pixbuf || !gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) ADD_FAILURE() << "no screenshot";
  if (pixbuf) g_object_unref(pixbuf);
  return file;
}

}  // namespace tolvex::testing
