// The three CLI engines hold their turns' children in the one shared table:
// while a turn runs its child is listed in the registry of live children
// under its engine, workspace and turn, and closing the engines (what the
// program's exit and Quit do) ends it even when it ignores SIGTERM; a turn
// asked for afterwards starts nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>

#include "core/process.h"
#include "engine/claude/engine.h"
#include "engine/cli_engine.h"
#include "engine/gemini/engine.h"
#include "engine/opencode/session.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::engine {
namespace {

namespace fs = std::filesystem;

// An agent under the program's own name that never answers and ignores
// SIGTERM; it notes each start.
fs::path stuck_agent(const testing::TempDir& dir, const std::string& name) {
  auto path = dir.write(name + "-bin/" + name, "#!/bin/sh\necho $$ >> \"$0.pids\"\ntrap '' TERM\nexec sleep 600\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

std::optional<pid_t> held_by(const std::string& holder) {
  for (const auto& live : process::list_live_children())
    if (live.holder == holder) return live.identity.pid;
  return std::nullopt;
}

struct Case {
  const char* name;
  std::unique_ptr<CliEngine> (*make)();
  std::optional<std::string> model;
};

TEST(SessionChildren, EachEnginesTurnChildIsInTheSharedTableAndEndsWhenTheEnginesClose) {
  const Case cases[] = {
      {"claude", [] { return claude::make_claude_engine(); }, std::nullopt},
      {"gemini", [] { return gemini::make_gemini_engine(); }, "gemini-2.5-flash"},
      {"opencode", [] { return opencode::make_opencode_engine(); }, std::nullopt},
  };
  testing::TempHome home;
  testing::TempDir work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto agent = stuck_agent(work, c.name);
    auto engine = c.make();
    engine->set_configuration(EngineConfig{.bin_path = agent.string()});
    auto session = engine->session_for("ws-children", work.path());
    std::optional<Result<std::string>> outcome;
    std::atomic<bool> ended{false};
    std::thread turn([&] {
      outcome = session->send({.text = "hello", .model = c.model}, "turn-1");
      ended = true;
    });

    const std::string holder = std::string(c.name) + " ws-children turn-1";
    std::optional<pid_t> pid;
    EXPECT_TRUE(testing::eventually([&] { return (pid = held_by(holder)).has_value() || ended; }));
    EXPECT_TRUE(pid) << "the turn's child is listed under " << holder << "; the turn ended with "
                     << (ended && outcome && !*outcome ? std::string(outcome->error()) : std::string("no error"));
    engine->close_all();
    turn.join();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome) << "a turn whose child was ended does not succeed";
    if (pid) { EXPECT_FALSE(process::pid_alive(*pid)) << "SIGTERM ignored, the child still ended"; }
    EXPECT_FALSE(held_by(holder));

    // Closed: a later turn is refused and starts no child.
    auto started_before = testing::read_file(agent.string() + ".pids");
    auto later = engine->session_for("ws-children-2", work.path())->send({.text = "again", .model = c.model}, "turn-2");
    EXPECT_FALSE(later);
    EXPECT_EQ(testing::read_file(agent.string() + ".pids"), started_before);
  }
}

}  // namespace
}  // namespace tolvex::engine
