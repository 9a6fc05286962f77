// Which catalogue names the desktop program has no handler for yet: the shared
// commands plus the shell's own. The list beside this test may only shrink: a
// name may leave it when its command is registered, never join it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "command_registry/app_commands.h"
#include "command_registry/catalogue.h"
#include "desktop/app.h"
#include "shell_fixture.h"

namespace tolvex::command_registry {
namespace {

std::set<std::string> listed_unserved() {
  std::ifstream in(std::string(TOLVEX_SOURCE_DIR) + "/tests/desktop/unserved_commands.txt");
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') names.insert(line);
  return names;
}

TEST(CommandCoverageTest, UnservedNamesOnlyShrink) {
  auto registry = build_app_command_registry();
  ASSERT_TRUE(registry) << registry.error();
  testing::ShellFixture fixture;
  ASSERT_TRUE(desktop::register_desktop_commands(*registry, *fixture.shell));
  auto listed = listed_unserved();
  std::size_t unserved = 0;
  for (const auto& entry : command_catalogue()) {
    std::string name(entry.name);
    if (registry->has(name)) {
      EXPECT_FALSE(listed.contains(name)) << name << " has a handler now: remove it from unserved_commands.txt";
    } else {
      ++unserved;
      EXPECT_TRUE(listed.contains(name)) << name << " lost its handler";
    }
  }
  for (const auto& name : listed) EXPECT_NE(find_catalogue_entry(name), nullptr) << name << " is not a command";
  std::cout << "[coverage] " << (command_catalogue().size() - unserved) << " of " << command_catalogue().size()
            << " commands have a handler; " << unserved << " listed in unserved_commands.txt\n";
}

}  // namespace
}  // namespace tolvex::command_registry
