/*
 * Pins project_storage_key to fixed results: a slug of the project's name, a dash and eight hash
 * digits. The canvas tests use the key as a folder name, so a changed result would point to
 * another folder for the same project.
 */
#include <gtest/gtest.h>

#include <string>

#include "project_identity/project_identity.h"
#include "types/workspace.h"

namespace tolvex::project_identity {
namespace {

std::string key(std::string name, std::string path, std::string id) {
  types::WorkspaceEntry entry;
  entry.name = std::move(name);
  entry.path = std::move(path);
  entry.id = std::move(id);
  return project_storage_key(entry);
}

std::string slug(std::string name) {
  // Only the name varies here. The nine characters cut off are the dash and the eight digits:
  // "project-c3022948" leaves "project".
  std::string k = key(std::move(name), "/p", "i");
  return k.substr(0, k.size() - 9);
}

TEST(ProjectStorageKeyTest, WorkedExamples) {
  EXPECT_EQ(key("My App (beta)", "/Users/dev/code/My App", "a1b2c3"), "My-App-beta-b4865c67");
  EXPECT_EQ(key("", "/tmp/x", "id"), "project-c3022948");
  EXPECT_EQ(key("Notes", "C:\\Work\\Hello", "X1"), "Notes-4fba699b");
  // Case and separators do not change the hash.
  EXPECT_EQ(key("Notes", "c:/work/hello", "x1"), "Notes-4fba699b");
}

// 70 letters are cut to 60, while 59 letters and one three-byte character stay whole, so the limit
// counts characters and not bytes.
TEST(ProjectStorageKeyTest, Slugs) {
  struct Case {
    std::string name;
    std::string slug;
  } cases[] = {
      {"", "project"},
      {"   ", "project"},
      {"()", "project"},
      {"a - b", "a--b"},
      {"Ab  Cd", "Ab-Cd"},
      {"--Hello__World--", "Hello__World"},
      {std::string(70, 'q'), std::string(60, 'q')},
      {std::string(59, 'q') + "\u6F22", std::string(59, 'q') + "\u6F22"},
      {"\u6F22\u5B57", "\u6F22\u5B57"},
      {"v\u2163 \u00B2", "v\u2163-\u00B2"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.name), c.slug) << c.name;
}

}  // namespace
}  // namespace tolvex::project_identity
