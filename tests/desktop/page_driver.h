#pragma once
// Drives the real window's page the way a person does: controls are found by
// their role and accessible name (never by CSS class), clicked, typed into,
// chosen from; screenshots of the window go under the test output folder.
//
//   PageDriver page(f);                         // a ProgramFixture whose page is up
//   ASSERT_TRUE(page.click("button", "Add workspace"));
//   ASSERT_TRUE(page.fill("textbox", "Folder path", "/tmp/x", "dialog", "Add workspace"));
//   ASSERT_TRUE(page.wait_for("button", "x", "navigation", "Workspaces"));
//   page.screenshot("added");
//
// A password field, which has no role of its own, is found as role "password".

#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "program_fixture.h"

namespace tolvex::testing {

class PageDriver {
 public:
  explicit PageDriver(ProgramFixture& fixture, std::string window = "main");

  // Each waits (within the suite's hang bound) for one visible element of
  // that role and name, inside the first element of (within_role,
  // within_name) when given; false when none showed.
  bool wait_for(const std::string& role, const std::string& name, const std::string& within_role = {},
                const std::string& within_name = {});
  bool wait_gone(const std::string& role, const std::string& name, const std::string& within_role = {},
                 const std::string& within_name = {});
  bool click(const std::string& role, const std::string& name, const std::string& within_role = {},
             const std::string& within_name = {});
  // Types into a textbox (as a person's input events would leave it).
  bool fill(const std::string& role, const std::string& name, const std::string& value,
            const std::string& within_role = {}, const std::string& within_name = {});
  // Picks an option (by value) of a combobox.
  bool choose(const std::string& name, const std::string& value, const std::string& within_role = {},
              const std::string& within_name = {});
  // Runs an expression in the page (after the driver's helpers are in place).
  std::string evaluate(const std::string& expression);
  // Reloads the page and waits until the new page is ready (the old one's
  // mark gone), within the hang bound.
  bool reload();
  // Writes a PNG of the window; answers its path (empty when none was made).
  std::filesystem::path screenshot(const std::string& label);

 private:
  // Runs a script body in the window after the driver's helpers are defined.
  Result<std::string> run(const std::string& body);
  bool until(const std::string& expression);
  std::string locate(const std::string& role, const std::string& name, const std::string& within_role,
                     const std::string& within_name);

  // The least time between two queries of one wait.
  static constexpr std::chrono::milliseconds kQuerySpacing{20};

  ProgramFixture& fixture_;
  std::string window_;
  int shots_ = 0;
};

// Where a test's screenshots go: TOLVEX_TEST_OUTPUT, else test-output/ in the
// build folder, then the suite and test names.
std::filesystem::path test_output_dir();

}  // namespace tolvex::testing
