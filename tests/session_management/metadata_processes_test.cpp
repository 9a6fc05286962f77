// The metadata file between programs: the desktop and the daemon change one
// data folder's files, so the lock file, not only the in-process gate, must
// keep their changes apart. The other programs are this test program started
// again with a helper test (below), through core/process.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <set>

#include "core/env.h"
#include "core/process.h"
#include "session_management/folders.h"
#include "session_management/metadata_store.h"
#include "storage/json_store.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using namespace session_management;

// A helper program: in mode "folders" it waits for a line on its input, then
// creates `count` folders named "<prefix> <i>" one change at a time; in mode
// "hold" it takes the metadata file's lock, says "locked" and waits to be killed.
struct MetadataHelper {
  std::unique_ptr<process::Child> child;

  MetadataHelper(const std::string& mode, const fs::path& storage, const std::string& prefix, int count) {
    auto spawned = testing::spawn_helper_test("CatalogMetadataHelper.DISABLED_Run",
                                              {{"TOLVEX_CATALOG_HELPER_MODE", mode},
                                               {"TOLVEX_CATALOG_HELPER_STORAGE", storage.string()},
                                               {"TOLVEX_CATALOG_HELPER_PREFIX", prefix},
                                               {"TOLVEX_CATALOG_HELPER_COUNT", std::to_string(count)}},
                                              {.in = process::Stdio::Pipe, .out = process::Stdio::Pipe});
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error());
    if (spawned) child = std::move(*spawned);
  }

  bool says(std::string_view word) {
    process::LineReader out(child->take_stdout());
    for (;;) {
      auto line = out.next_line(testing::hang_deadline());
      if (!line) return false;
      if (*line == word) return true;
    }
  }

  bool succeeds() {
    auto status = child->wait(testing::hang_deadline());
    return status && status->success();
  }
};

TEST(CatalogMetadataHelper, DISABLED_Run) {
  auto mode = env::get_or("TOLVEX_CATALOG_HELPER_MODE", "");
  fs::path storage = env::get_or("TOLVEX_CATALOG_HELPER_STORAGE", "");
  auto prefix = env::get_or("TOLVEX_CATALOG_HELPER_PREFIX", "x");
  int count = std::stoi(env::get_or("TOLVEX_CATALOG_HELPER_COUNT", "0"));
  std::string line;
  if (mode == "folders") {
    std::getline(std::cin, line);
    for (int i = 0; i < count; ++i) {
      auto made = with_catalog_metadata_mutation(
          storage, "w1", [&](WorkspaceSessionCatalogMetadata& m) -> Result<WorkspaceSessionFolder> {
            return create_folder_in(m, "w1", prefix + " " + std::to_string(i), std::nullopt);
          });
      ASSERT_TRUE(made) << made.error();
    }
  } else if (mode == "hold") {
    auto lock = storage::acquire_storage_lock(*catalog_metadata_path(storage, "w1"));
    ASSERT_TRUE(lock) << lock.error();
    std::cout << "\nlocked" << std::endl;
    std::getline(std::cin, line);  // until killed
  }
}

struct CatalogMetadataProcesses : ::testing::Test {
  testing::TempHome home;
  fs::path storage = home.data() / "workspaces.json";
  fs::path file = home.data() / "session-management" / "workspaces" / "w1.json";
  fs::path lock = file.string() + ".lock";

  std::set<std::string> folder_names() {
    auto read = read_catalog_metadata(storage, "w1");
    EXPECT_TRUE(read) << read.error();
    std::set<std::string> names;
    if (read)
      for (const auto& f : read->folders) names.insert(f.name);
    return names;
  }
};

TEST_F(CatalogMetadataProcesses, TwoProgramsChangingOneWorkspaceBothLand) {
  constexpr int kEach = 30;
  // One folder made here first, so each program reads a file it must keep.
  ASSERT_TRUE(with_catalog_metadata_mutation(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) {
    return create_folder_in(m, "w1", "first", std::nullopt);
  }));
  MetadataHelper a("folders", storage, "a", kEach);
  MetadataHelper b("folders", storage, "b", kEach);
  ASSERT_TRUE(a.child && b.child);
  // Both start their changes at once.
  ASSERT_TRUE(a.child->write_stdin("go\n"));
  ASSERT_TRUE(b.child->write_stdin("go\n"));
  ASSERT_TRUE(a.succeeds());
  ASSERT_TRUE(b.succeeds());

  std::set<std::string> expected{"first"};
  for (int i = 0; i < kEach; ++i) {
    expected.insert("a " + std::to_string(i));
    expected.insert("b " + std::to_string(i));
  }
  EXPECT_EQ(folder_names(), expected);
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(CatalogMetadataProcesses, TheLockOfAKilledProgramIsTakenOverOnceStale) {
  ASSERT_TRUE(with_catalog_metadata_mutation(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) {
    return create_folder_in(m, "w1", "before", std::nullopt);
  }));
  MetadataHelper holder("hold", storage, "", 0);
  ASSERT_TRUE(holder.child && holder.says("locked"));
  ::kill(holder.child->pid(), SIGKILL);
  ASSERT_TRUE(holder.child->wait(testing::hang_deadline()));
  ASSERT_TRUE(fs::exists(lock));
  EXPECT_EQ(testing::read_file(lock), "pid=" + std::to_string(holder.child->pid()) + "\n");

  // While it is fresh the dead program's lock still stands: a change waits
  // its while and fails, leaving the file.
  auto before = testing::read_file(file);
  {
    core::ScopedTimeoutOverride short_wait(storage::kStorageLockWait.name(), std::chrono::milliseconds(100));
    auto refused = with_catalog_metadata_mutation(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) {
      return create_folder_in(m, "w1", "refused", std::nullopt);
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Timed out waiting for storage file lock: " + lock.string());
  }
  EXPECT_EQ(testing::read_file(file), before);

  // Once older than the stale limit, the next change takes it over.
  fs::last_write_time(lock, fs::file_time_type::clock::now() - storage::kLockStaleAfter - std::chrono::seconds(1));
  ASSERT_TRUE(with_catalog_metadata_mutation(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) {
    return create_folder_in(m, "w1", "after", std::nullopt);
  }));
  EXPECT_EQ(folder_names(), (std::set<std::string>{"before", "after"}));
  EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
}  // namespace tolvex
