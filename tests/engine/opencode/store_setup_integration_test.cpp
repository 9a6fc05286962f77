// opencode sets up a new store without a lock of its own: the runs this
// program starts wait for the first one while the store does not exist yet.

#include <sys/stat.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/env.h"
#include "engine/opencode/runner.h"
#include "support/temp_dir.h"

namespace tolvex::engine::opencode {
namespace {

// A stand-in with opencode's fault: a run that finds no store sets one up
// and fails when another run is setting it up at the same moment.
constexpr const char* kStandIn = R"sh(#!/bin/sh
db="$XDG_DATA_HOME/opencode/opencode.db"
if [ ! -e "$db" ]; then
  mkdir -p "$(dirname "$db")"
  if ! mkdir "$db.setup" 2>/dev/null; then echo "Error: Unexpected error" >&2; exit 1; fi
  sleep 0.5
  : > "$db"
  rmdir "$db.setup"
fi
echo "ran $1"
)sh";

TEST(OpenCodeStoreSetup, RunsOnANewStoreWaitForTheFirstAndThenRunSideBySide) {
  tolvex::testing::TempHome home;
  env::set_override("XDG_DATA_HOME", home.data().string());
  const auto bin = home.write("bin/opencode", kStandIn);
  ::chmod(bin.c_str(), 0755);
  const EngineConfig config{.bin_path = bin.string()};

  for (const char* round : {"new store", "store set up"}) {
    SCOPED_TRACE(round);
    std::vector<Result<CliRun>> runs(6, Err(std::string("not run")));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i)
      threads.emplace_back([&, i] { runs[i] = run_opencode_checked(config, home.root().string(), {"list"}, "list"); });
    for (auto& t : threads) t.join();
    for (const auto& run : runs) {
      ASSERT_TRUE(run) << run.error();
      EXPECT_EQ(run->out, "ran list\n");
    }
  }
  EXPECT_TRUE(std::filesystem::exists(home.data() / "opencode" / "opencode.db"));
}

}  // namespace
}  // namespace tolvex::engine::opencode
