#pragma once
// Another process's windows read and worked as a screen reader does: over the
// accessibility bus, controls found by their role and accessible name (never
// by a CSS class), pressed, focused for the keyboard and read. For a window
// test whose program runs as a child of its own, where no script of the test
// can reach the page.
//
//   ScreenReader reader(program_pid);   // the child started with NO_AT_BRIDGE unset
//   ASSERT_TRUE(reader.press("page tab", "Git", "page tab list", "orchard"));
//   ASSERT_TRUE(reader.focus("entry", "Message"));   // then type on the window
//
// Roles are AT-SPI's role names ("push button", "page tab", "entry",
// "page tab list", "navigation landmark"); a textarea and an input are both
// matched by "entry".

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::testing {

// A control as a screen reader hears it at one moment: its name, its words
// (a notice holds them in parts, read here as one text) and its states.
struct ReadControl {
  std::string name;
  std::string text;
  bool selected = false;  // a tab or row reported chosen
  bool focused = false;   // the keyboard focus is on it
};

class ScreenReader {
 public:
  // Reads the windows of process `pid` and of the processes below it (a web
  // view's page lives in a process of its own).
  explicit ScreenReader(pid_t pid);

  // Each waits (within the hang bound) for one showing control of that role
  // and name, inside the first showing element of (within_role, within_name)
  // when given; false when none showed or it did not take the action.
  bool wait_for(const std::string& role, const std::string& name, const std::string& within_role = {},
                const std::string& within_name = {});
  bool press(const std::string& role, const std::string& name, const std::string& within_role = {},
             const std::string& within_name = {});
  // Moves the keyboard focus of its window to the control.
  bool focus(const std::string& role, const std::string& name, const std::string& within_role = {},
             const std::string& within_name = {});
  // Waits until the control's text reads `text`.
  bool reads(const std::string& role, const std::string& name, const std::string& text,
             const std::string& within_role = {}, const std::string& within_name = {});

  // Waits until the control reports the keyboard focus.
  bool has_focus(const std::string& role, const std::string& name, const std::string& within_role = {},
                 const std::string& within_name = {});
  // The control of that role and name as read now; none while none shows.
  std::optional<ReadControl> control(const std::string& role, const std::string& name,
                                     const std::string& within_role = {}, const std::string& within_name = {});
  // Every control of that role as read now, in the tree's order, inside the
  // first showing element of (within_role, within_name) when given.
  std::vector<ReadControl> controls(const std::string& role, const std::string& within_role = {},
                                    const std::string& within_name = {});
  // The middle of the control on the screen, where a mouse clicks it; none
  // while it does not show.
  std::optional<std::pair<int, int>> middle_of(const std::string& role, const std::string& name,
                                               const std::string& within_role = {},
                                               const std::string& within_name = {});

  // The applications on the bus and, for this process's, the showing
  // controls with a name: for a failure message.
  std::string describe();

 private:
  pid_t pid_;
};

}  // namespace tolvex::testing
