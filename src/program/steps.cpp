#include "program/steps.h"

#include "claude_home/claude_home.h"
#include "core/channel.h"
#include "core/executor.h"
#include "core/log.h"
#include "engine/manager.h"
#include "settings/proxy.h"

namespace tolvex::program {

ProgramSteps default_program_steps() {
  ProgramSteps steps;
  steps.before_state.push_back({"claude home", [] { claude_home::init_vantiro_claude_home(); }});
  steps.state_loading = state::default_startup_hooks();
  steps.after_state.push_back({"engine configurations", [](state::AppState& state) -> Status {
    // Once, off the start-up path: it may end Claude sessions.
    if (!state.engine_manager) return {};
    core::command_pool().post([settings = state.app_settings.get(), manager = state.engine_manager] {
      state::sync_engine_configs(settings, *manager);
    });
    return {};
  }});
  steps.state_loading.apply_proxy_settings = [](const types::AppSettings& s) {
    return settings::apply_app_proxy_settings(s);
  };
  return steps;
}

Result<std::shared_ptr<state::AppState>> run_startup(const ProgramSteps& steps) {
  for (const auto& step : steps.before_state) {
    log::debug("[program] start-up step {}", step.name);
    step.run();
  }
  auto state = state::AppState::load(steps.state_loading);
  for (const auto& step : steps.after_state) {
    log::debug("[program] start-up step {}", step.name);
    if (auto st = step.run(*state); !st) return Errf("{}: {}", step.name, st.error());
  }
  return state;
}

bool run_exit_steps(const std::vector<ExitStep>& all, bool force_runtime_cleanup) {
  std::vector<ExitStep> steps;
  for (auto phase : {ExitPhase::Sessions, ExitPhase::ManagedRuntimes, ExitPhase::Terminals}) {
    if (phase == ExitPhase::ManagedRuntimes && !force_runtime_cleanup) continue;
    for (const auto& step : all)
      if (step.phase == phase) steps.push_back(step);
  }
  auto current = std::make_shared<core::Synchronized<std::string>>();
  auto [done, finished] = core::OneShot<bool>::make();
  core::spawn_detached("exit-cleanup", [steps = std::move(steps), current,
                                        done = std::make_shared<core::OneShot<bool>::Sender>(std::move(done))] {
    for (const auto& step : steps) {
      current->set(step.name);
      try {
        step.run();
      } catch (const std::exception& e) {
        log::warn("[exit] step {} failed: {}", step.name, e.what());
      } catch (...) {
        log::warn("[exit] step {} failed", step.name);
      }
    }
    done->send(true);
  });
  if (finished.wait(core::Deadline::after(kExitCleanupTimeout.get()))) return true;
  log::warn("[exit] clean-up did not finish in time (at step {}); exiting anyway", current->get());
  return false;
}

}  // namespace tolvex::program
