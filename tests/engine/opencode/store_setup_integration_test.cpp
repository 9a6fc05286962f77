// opencode sets up a new store without a lock of its own: the runs this
// program starts, its turns among them, wait for the first one while the
// store does not exist yet.

#include <sys/stat.h>

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/env.h"
#include "engine/cli_engine.h"
#include "engine/manager.h"
#include "engine/opencode/opencode_fixture.h"
#include "engine/opencode/runner.h"
#include "engine/opencode/session.h"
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

// The real opencode: a turn and agent listings started at once on a new
// store each time. Left to themselves, some of them fail with opencode's
// migration error or "database is locked".
using OpenCodeFreshStore = testing::OpenCodePeer;

TEST_F(OpenCodeFreshStore, ATurnAndListingsStartedTogetherAllSucceed) {
  model.set_fallback(testing::ModelReply::say({"Hello", " there"}));
  CliEngines engines;
  engines[engine_index(EngineType::OpenCode)] = make_opencode_engine();
  EngineManager manager(std::move(engines));
  manager.set_engine_config(EngineType::OpenCode, EngineConfig{.bin_path = program.string()});
  const EngineConfig config{.bin_path = program.string()};

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto data = home.root() / ("data-" + std::to_string(round));
    env::set_override("XDG_DATA_HOME", data.string());
    const std::string ws = "ws-" + std::to_string(round);
    auto session = std::dynamic_pointer_cast<OpenCodeSession>(manager.session_for(EngineType::OpenCode, ws, setup.work));
    ASSERT_TRUE(session);
    SendMessageParams params;
    params.text = "say hi";
    params.model = "fake/fake-model";
    auto turn = std::async(std::launch::async, [&] { return session->send_message(params, "turn-" + ws); });
    std::vector<std::future<Result<CliRun>>> listings;
    for (int i = 0; i < 2; ++i)
      listings.push_back(std::async(std::launch::async, [&] {
        return run_opencode_checked(config, setup.work.string(), {"agent", "list"}, "agent list");
      }));
    auto answer = turn.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "Hello there");
    for (auto& listing : listings) {
      auto run = listing.get();
      ASSERT_TRUE(run) << run.error();
      EXPECT_NE(run->out.find("build"), std::string::npos) << run->out;
    }
    EXPECT_TRUE(std::filesystem::exists(data / "opencode" / "opencode.db"));
  }
}

}  // namespace
}  // namespace tolvex::engine::opencode
