#pragma once
// The real opencode against the loopback model service: a TempHome with XDG
// folders, the project's opencode.json (two fake models, bash allowed) and
// the agent's environment as overrides, so children of the product see it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::engine::opencode::testing {

using tolvex::testing::ModelReply;
using tolvex::testing::ModelService;
using tolvex::testing::TempHome;

using tolvex::testing::eventually;

class OpenCodePeer : public ::testing::Test {
 public:
  void SetUp() override {
    auto lookup = tolvex::testing::find_peer("opencode");
    if (!lookup.path) {
      if (lookup.required) GTEST_FAIL() << lookup.why;
      GTEST_SKIP() << lookup.why;
    }
    program = *lookup.path;
    setup = tolvex::testing::opencode_setup(home, model, program);
    for (const auto& [k, v] : setup.env) env::set_override(k, v);
    write_config(setup.work);
  }

  // The set-up's config with a second model and bash allowed (`run` refuses what asks).
  static void write_config(const std::filesystem::path& work) {
    auto config = tolvex::testing::json_of(tolvex::testing::read_file(work / "opencode.json"));
    config.erase("permission");
    auto& models = config["provider"]["fake"]["models"];
    models["fake-model-2"] = models["fake-model"];
    tolvex::testing::write_file(work / "opencode.json", tolvex::testing::json_text(config));
  }

  TempHome home;
  ModelService model;
  std::filesystem::path program;
  tolvex::testing::AgentSetup setup;
};

}  // namespace tolvex::engine::opencode::testing
