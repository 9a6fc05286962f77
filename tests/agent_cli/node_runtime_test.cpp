// What a failed agent's output says of the Node.js it ran on: the ranges its
// package declares, and the message for one installed as npm installs it,
// with a fake `node` on PATH (the real Node.js 18 runs in SetupNode).
#include "agent_cli/node_runtime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/env.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"

namespace tolvex::agent_cli {
namespace {

namespace fs = std::filesystem;

TEST(NodeRuntime, VersionsAgainstTheRangesAgentsDeclare) {
  struct Case {
    const char* version;
    const char* range;
    std::optional<bool> meets;
  };
  const Case cases[] = {
      {"v18.20.4", ">=20", false},
      {"v20.0.0", ">=20", true},
      {"v18.20.4", ">=16", true},
      {"v22.11.0", "^20.19.0 || >=22.12.0", false},
      {"v22.12.0", "^20.19.0 || >=22.12.0", true},
      {"v20.19.1", "^20.19.0 || >=22.12.0", true},
      {"v21.0.0", "^20.19.0 || >=22.12.0", false},
      {"v23.1.0", "^20 || ^22 || >=24", false},
      {"v24.0.0", "^20 || ^22 || >=24", true},
      {"v22.5.0", ">=18 <23", true},
      {"v23.0.0", ">=18 <23", false},
      {"v20.3.1", "20.x", true},
      {"v21.0.0", "20.x", false},
      {"v20.1.9", "~20.1", true},
      {"v20.2.0", "~20.1", false},
      {"v18.0.0", ">= 18.0.0", true},
      {"v20.0.0", ">20", false},
      {"v21.0.0", ">20", true},
      {"v20.9.0", "<=20", true},
      {"v21.0.0", "<=20", false},
      {"v19.5.0", "18 - 20", true},
      {"v21.0.0", "18 - 20", false},
      {"v18.20.4", "*", true},
      {"v18.20.4", ">=20.0.0-rc.1", std::nullopt},
      {"v18.20.4", "latest", std::nullopt},
      {"18", ">=16", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(node_version_meets(c.version, c.range), c.meets) << c.version << " against " << c.range;
}

// An agent installed as npm installs one: its package in node_modules with
// its program a "#!/usr/bin/env node" script, and a `node` on PATH.
struct AgentOnOldNode : ::testing::Test {
  testing::TempDir root;
  testing::FakeBin bin;
  fs::path program;
  std::string node;
  // What node 18 writes when an agent for a newer one dies on it.
  const std::string crash =
      "file:///x/bundle/agent.js:1\n"
      "ReferenceError: File is not defined\n"
      "    at file:///x/bundle/agent.js:1:1\n"
      "\n"
      "Node.js v18.20.4\n";

  AgentOnOldNode() {
    node = bin.add("node", "echo v18.20.4").native();
    env::set_override("PATH", bin.dir().native() + ":/usr/bin:/bin");
  }
  void install(std::optional<std::string_view> engines, std::string_view first_line = "#!/usr/bin/env node") {
    auto package = root.path() / "lib/node_modules/@acme/agent";
    fs::create_directories(package / "bundle");
    testing::write_file(package / "package.json",
                        engines ? "{\"name\":\"@acme/agent\",\"engines\":{\"node\":\"" + std::string(*engines) + "\"}}"
                                : std::string("{\"name\":\"@acme/agent\"}"));
    testing::write_file(package / "bundle/agent.js", std::string(first_line) + "\nprocess.exit(1);\n");
    ::chmod((package / "bundle/agent.js").c_str(), 0755);
    // npm links the program into a bin folder of its prefix.
    fs::create_directories(root.path() / "bin");
    program = root.path() / "bin/agent";
    fs::create_symlink(package / "bundle/agent.js", program);
  }
};

TEST_F(AgentOnOldNode, SaysWhatItNeedsWhereItRanAndWhatItSaid) {
  install(">=20");
  EXPECT_EQ(node_interpreter_of(program.native(), std::nullopt), node);
  EXPECT_EQ(agent_package_node_range(program.native(), std::nullopt), ">=20");
  EXPECT_EQ(node_too_old_message("agent", program.native(), crash, std::nullopt),
            "AGENT_NODE_TOO_OLD: agent needs Node.js >=20 and ran on Node.js v18.20.4 at " + node +
                ". Put a Node.js that meets >=20 first on PATH in the login shell's profile, then start the program "
                "again. What agent said: ReferenceError: File is not defined");
  // By name, as the preflight runs it, found on the PATH given.
  auto by_name = node_too_old_message("agent", "agent", crash, (root.path() / "bin").native() + ":" + bin.dir().native());
  ASSERT_TRUE(by_name);
  EXPECT_TRUE(by_name->starts_with("AGENT_NODE_TOO_OLD: agent needs Node.js >=20 and ran on Node.js v18.20.4 at "))
      << *by_name;
}

TEST_F(AgentOnOldNode, WithoutEnginesTheRequirementItPrintsCounts) {
  install(std::nullopt);
  // No "Node.js v…" line: the interpreter is asked for its version.
  auto said = node_too_old_message("agent", program.native(), "agent requires Node.js 20 or higher.\n", std::nullopt);
  ASSERT_TRUE(said);
  EXPECT_TRUE(said->starts_with("AGENT_NODE_TOO_OLD: agent needs Node.js >=20 and ran on Node.js v18.20.4 at " + node))
      << *said;
  EXPECT_TRUE(said->ends_with("What agent said: agent requires Node.js 20 or higher.")) << *said;
}

TEST_F(AgentOnOldNode, OtherFailuresAreLeftAsTheySay) {
  struct Case {
    const char* what;
    std::optional<std::string_view> engines;
    std::string_view first_line;
    std::string output;
  };
  const Case cases[] = {
      {"a crash on a Node.js the package accepts", ">=18", "#!/usr/bin/env node", crash},
      {"a failure that shows no Node.js", ">=20", "#!/usr/bin/env node", "Error: no API key\n"},
      {"a program that is not a Node.js script", ">=20", "#!/bin/sh", crash},
      {"a package whose range cannot be read", "next", "#!/usr/bin/env node", crash},
      {"a requirement said that the Node.js found meets", std::nullopt, "#!/usr/bin/env node",
       "this needs a model; requires Node.js 16 or higher\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root.path() / "lib");
    fs::remove_all(root.path() / "bin");
    install(c.engines, c.first_line);
    EXPECT_EQ(node_too_old_message("agent", program.native(), c.output, std::nullopt), std::nullopt) << c.what;
  }
}

}  // namespace
}  // namespace tolvex::agent_cli
