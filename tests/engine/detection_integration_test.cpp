// Detection over the real agent programs, fake programs for the failure
// shapes only, and the real `opencode models` listing.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/deadline.h"
#include "core/env.h"
#include "core/process.h"
#include "engine/manager.h"
#include "engine/models.h"
#include "engine/status.h"
#include "support/agents.h"
#include "support/fake_bin.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"

namespace tolvex::engine {
namespace {

TEST(EngineDetection, RealProgramsAreInstalledWithVersionsFeaturesAndGates) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  testing::TempHome home;
  // A loaded machine may start an agent slower than the shipped bound; the
  // bound itself is tested with a fake that hangs.
  core::ScopedTimeoutOverride patient("engine.cli_probe", std::chrono::seconds(120));
  env::apply_overrides({{"ANTHROPIC_MODEL", std::nullopt}, {"GEMINI_MODEL", std::nullopt}});
  EngineManager manager;
  const std::array<std::filesystem::path, 4> programs{claude, codex, gemini, opencode};
  for (std::size_t i = 0; i < 4; ++i) {
    manager.set_engine_config(kAllEngines[i], EngineConfig{.bin_path = programs[i].string()});
  }

  auto statuses = manager.detect_engines_with_gates(true, true);
  for (std::size_t i = 0; i < 4; ++i) {
    const EngineStatus& s = statuses[i];
    SCOPED_TRACE(std::string(engine_wire_name(kAllEngines[i])) + ": " + s.error.value_or(""));
    EXPECT_EQ(s.engine_type, kAllEngines[i]);
    ASSERT_TRUE(s.installed);
    ASSERT_TRUE(s.version);
    EXPECT_FALSE(s.version->empty());
    EXPECT_EQ(s.version->find('\n'), std::string::npos);
    EXPECT_EQ(s.bin_path, programs[i].string());
    EXPECT_EQ(s.features, standard_features(kAllEngines[i]));
    EXPECT_FALSE(s.error);
  }
  EXPECT_TRUE(statuses[0].models.empty());  // no model variables set
  EXPECT_FALSE(statuses[0].default_model);
  EXPECT_EQ(statuses[1].default_model, "gpt-5.3-codex");
  EXPECT_EQ(statuses[1].home_dir, (home.home() / ".codex").string());
  EXPECT_EQ(statuses[2].default_model, "gemini-2.5-pro");
  EXPECT_EQ(statuses[2].home_dir, (home.home() / ".gemini").string());
  EXPECT_TRUE(statuses[3].models.empty());
  EXPECT_EQ(statuses[3].home_dir, (home.home() / ".opencode").string());
  EXPECT_EQ(manager.get_all_statuses().size(), 4u);

  auto gated = manager.detect_engines_with_gates(false, false);
  EXPECT_TRUE(gated[0].installed);
  EXPECT_EQ(gated[2], disabled_engine_status(EngineType::Gemini));
  EXPECT_EQ(gated[3], disabled_engine_status(EngineType::OpenCode));
  EXPECT_EQ(manager.get_engine_status(EngineType::Gemini), gated[2]);
}

TEST(EngineDetection, FailureShapesOfFakePrograms) {
  testing::TempHome home;
  testing::FakeBin bin;
  const auto help_only =
      bin.add("help-only", "if [ \"$1\" = --version ]; then echo '  no version here ' >&2; exit 1; fi; exit 0");
  const auto blank = bin.add("blank-version", "printf '1.2.3\\n   \\n'");
  const auto not_executable = home.write("home/not-executable", "#!/bin/sh\nexit 0\n");

  EngineStatus claude = status::detect_claude_status(help_only.string());
  EXPECT_TRUE(claude.installed);
  EXPECT_EQ(claude.version, "unknown");
  EXPECT_FALSE(claude.error);
  EngineStatus gemini = status::detect_gemini_status(help_only.string());
  EXPECT_FALSE(gemini.installed);
  EXPECT_EQ(gemini.error, "gemini --version failed: no version here");
  EXPECT_EQ(gemini.features, EngineFeatures{});
  EXPECT_FALSE(gemini.bin_path);

  EXPECT_EQ(status::detect_codex_status(blank.string()).version, "1.2.3");
  // A folder or a file that may not run is said as such, not as the start's
  // "Permission denied"; a path with spaces around it is taken as it is set,
  // as a session start would run it.
  const std::string folder = bin.dir().string();
  const std::string spaced = " " + blank.string();
  const std::pair<std::string, std::string> refusals[] = {
      {not_executable.string(), "The codex program set in the settings is not executable: " + not_executable.string()},
      {folder, "The codex program set in the settings is a folder: " + folder},
      {spaced, "The codex program set in the settings does not exist: " + spaced},
  };
  for (const auto& [value, error] : refusals) {
    EngineStatus refused = status::detect_codex_status(value);
    EXPECT_FALSE(refused.installed) << value;
    EXPECT_EQ(refused.error, error);
  }

  // Only Gemini's probe asks the program not to start itself again.
  env::ScopedOverrides restore;
  env::remove_override("GEMINI_CLI_NO_RELAUNCH");
  const auto relaunch = bin.add("relaunch", "echo \"v${GEMINI_CLI_NO_RELAUNCH:-relaunched}\"");
  EXPECT_EQ(status::detect_gemini_status(relaunch.string()).version, "vtrue");
  EXPECT_EQ(status::detect_codex_status(relaunch.string()).version, "vrelaunched");

  // A blank custom path is no path: the search by name finds the fake.
  bin.add("codex", "echo 9.9.9");
  EXPECT_EQ(status::detect_codex_status("   ").version, "9.9.9");
  // A path set in the settings that names nothing is said to be missing, not
  // reported as the copy the search finds (sessions run the path as set).
  for (const char* missing : {"/nonexistent/codex", "/nonexistent/dir/"}) {
    EngineStatus gone = status::detect_codex_status(missing);
    EXPECT_FALSE(gone.installed) << missing;
    EXPECT_FALSE(gone.bin_path) << missing;
    EXPECT_EQ(gone.error, std::string("The codex program set in the settings does not exist: ") + missing);
  }
  EXPECT_EQ(status::detect_claude_status("/nonexistent/claude").error,
            "The claude program set in the settings does not exist: /nonexistent/claude");
  // A bare name is looked up on the search path, as a session start runs it:
  // one found there is the program probed (not the "codex" the search finds
  // by the engine's name), one found nowhere is said to be missing.
  const auto renamed = bin.add("codex2", "echo 2.0.0");
  struct BareName {
    std::string value;
    bool installed;
    std::optional<std::string> version, bin_path, error;
  };
  const std::vector<BareName> names{
      {"codex2", true, "2.0.0", renamed.string(), std::nullopt},
      {" codex2 ", false, std::nullopt, std::nullopt,
       "The codex program set in the settings is not found on the search path:  codex2 "},
      {"codex-nowhere", false, std::nullopt, std::nullopt,
       "The codex program set in the settings is not found on the search path: codex-nowhere"},
  };
  for (const auto& row : names) {
    EngineStatus found = status::detect_codex_status(row.value);
    EXPECT_EQ(found.installed, row.installed) << row.value;
    EXPECT_EQ(found.version, row.version) << row.value;
    EXPECT_EQ(found.bin_path, row.bin_path) << row.value;
    EXPECT_EQ(found.error, row.error) << row.value;
  }
  EXPECT_EQ(status::detect_claude_status("claude-nowhere").error,
            "The claude program set in the settings is not found on the search path: claude-nowhere");
}

// A version is asked of a program once while its file stays as it was:
// each start of the stand-in leaves a line in its log.
TEST(EngineDetection, AnUnchangedProgramIsAskedItsVersionOnceUntilItChangesOrDetectionIsAskedFor) {
  testing::TempHome home;
  testing::FakeBin bin;
  status::forget_probed_versions();
  const auto log = home.root() / "starts.log";
  const auto starts = [&] {
    auto text = testing::read_file(log);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  const auto program = [&](const std::string& version) {
    return bin.add("codex", "echo run >> '" + log.string() + "'; echo " + version);
  };
  const auto codex = program("1.0.0").string();
  EXPECT_EQ(status::detect_codex_status(codex).version, "1.0.0");
  EXPECT_EQ(status::detect_codex_status(codex).version, "1.0.0");
  EXPECT_EQ(starts(), 1);
  // Rewritten at once with a text of the same length: asked again.
  program("2.0.0");
  EXPECT_EQ(status::detect_codex_status(codex).version, "2.0.0");
  EXPECT_EQ(starts(), 2);
  // The same file under another engine's name, or on another search path, is
  // another question.
  EXPECT_EQ(status::detect_gemini_status(codex).version, "2.0.0");
  EXPECT_EQ(starts(), 3);
  EXPECT_EQ(status::probe_cli_version(codex, "codex", std::string("/nowhere:/usr/bin:/bin")).value_or(""), "2.0.0");
  EXPECT_EQ(starts(), 4);
  status::forget_probed_versions();
  EXPECT_EQ(status::detect_codex_status(codex).version, "2.0.0");
  EXPECT_EQ(starts(), 5);
  // A failure is asked anew every time.
  const auto failing = bin.add("broken", "echo run >> '" + log.string() + "'; echo no >&2; exit 3").string();
  EXPECT_FALSE(status::probe_cli_version(failing, "gemini", std::nullopt));
  EXPECT_FALSE(status::probe_cli_version(failing, "gemini", std::nullopt));
  EXPECT_EQ(starts(), 7);
}

TEST(EngineDetection, AHangingProbeIsKilledAtItsBound) {
  testing::TempHome home;
  testing::FakeBin bin;
  const auto pid_file = home.root() / "probe.pid";
  const auto hang = bin.add("hang", "echo $$ > '" + pid_file.string() + "'; exec sleep 600");
  core::ScopedTimeoutOverride bound("engine.cli_probe", std::chrono::milliseconds(300));
  EngineStatus gemini = status::detect_gemini_status(hang.string());
  EXPECT_FALSE(gemini.installed);
  EXPECT_EQ(gemini.error, "Timeout detecting gemini CLI");
  const pid_t pid = std::stoi(testing::read_file(pid_file));
  EXPECT_FALSE(process::pid_alive(pid)) << "the probe child " << pid << " is still running";

  {
    core::ScopedTimeoutOverride listing("engine.opencode_models", std::chrono::milliseconds(300));
    auto models = status::get_opencode_models(hang.string(), std::nullopt);
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), "Timeout listing OpenCode models");
  }
  auto failing = status::get_opencode_models(bin.add("fails", "echo ' nope ' >&2; exit 1").string(), std::nullopt);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error(), "opencode models failed: nope");
}

TEST(EngineDetection, RealOpenCodeListingOfAProjectConfig) {
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  testing::TempHome home;
  core::ScopedTimeoutOverride patient("engine.opencode_models", std::chrono::seconds(120));
  testing::ModelService model;
  auto setup = testing::opencode_setup(home, model, opencode);
  std::vector<std::pair<std::string, std::optional<std::string>>> vars;
  for (const auto& [name, value] : setup.env) vars.emplace_back(name, value);
  vars.emplace_back("OPENCODE_CONFIG", (setup.work / "opencode.json").string());
  env::apply_overrides(vars);

  auto models = status::get_opencode_models(opencode.string(), std::nullopt);
  ASSERT_TRUE(models) << models.error();
  auto fake = std::ranges::find(*models, std::string("fake/fake-model"), &ModelInfo::id);
  ASSERT_NE(fake, models->end());
  EXPECT_EQ(fake->display_name, "fake/Fake-Model");  // only opencode and openai are renamed
  EXPECT_EQ(fake->provider, "fake");
  EXPECT_EQ(std::ranges::count_if(*models, &ModelInfo::is_default), 1);
}

}  // namespace
}  // namespace tolvex::engine
