#pragma once
// The real desktop program in this process, set up but with its loop run by
// the test (pump_until) or by DesktopProgram::run.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/shell.h"
#include "desktop_app/desktop_program.h"
#include "program/steps.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

struct ProgramFixture {
  TempHome home;
  std::unique_ptr<desktop_app::DesktopProgram> program;

  explicit ProgramFixture(program::ProgramSteps steps = program::default_program_steps()) {
    auto created = desktop_app::DesktopProgram::create(std::move(steps));
    if (!created) {
      ADD_FAILURE() << created.error().message;
      return;
    }
    program = std::move(*created);
    auto st = program->setup();
    EXPECT_TRUE(st) << (st ? "" : st.error());
  }

  // Waits until the embedded front end's bridge exists.
  bool wait_for_page() {
    return pump_until([&] {
      auto ready = program->shell().run_script("main", "return String(!!window.__TOLVEX_IPC__);");
      return ready && *ready == "true";
    });
  }

  // Posts one command as the page's bridge script does and answers the text
  // the page receives.
  std::string raw_call(const std::string& command, const std::string& args_json) {
    auto text = program->shell().run_script(
        "main", "return await window.__TOLVEX_IPC__.__post(" + nlohmann::json(command).dump() + ", " + args_json + ");");
    return text ? *text : "script error: " + text.error();
  }
};

}  // namespace tolvex::testing
