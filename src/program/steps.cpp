#include "program/steps.h"

#include <cstdio>

#include "app_paths/app_paths.h"
#include "client_storage/client_storage.h"
#include "claude_home/claude_home.h"
#include "core/channel.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/process.h"
#include "core/scheduler.h"
#include "dictation/commands.h"
#include "dictation/download.h"
#include "engine/claude/engine.h"
#include "engine/gemini/engine.h"
#include "engine/cli_engine.h"
#include "engine/engine_types.h"
#include "engine/manager.h"
#include "engine/opencode/session.h"
#include "event_sink/event_sink.h"
#include "runtime/reconcile.h"
#include "renderer_stability/watchdog.h"
#include "vantiro_chat/stream.h"
#include "runtime/runtime_manager.h"
#include "settings/file_watch.h"
#include "settings/proxy.h"
#include "shared_sessions/conversation_sync.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "terminal/terminals.h"

namespace tolvex::program {

namespace fs = std::filesystem;

void ProgramContext::report(std::string_view line) const {
  std::string text = std::string(line) + "\n";
  if (print_error) {
    print_error(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

StartStep* ProgramSteps::find_start(std::string_view name) {
  for (auto& step : start)
    if (step.name == name) return &step;
  return nullptr;
}

namespace {

constexpr auto Desktop = ProgramKind::Desktop;
constexpr auto Daemon = ProgramKind::Daemon;

// The pool's view of the state: its sessions, the pool and the Claude sessions.
std::optional<runtime::PoolParts> pool_parts(state::AppState& state) {
  if (!state.runtime_manager) return std::nullopt;
  auto* claude = state.engine_manager ? state.engine_manager->engine(engine::EngineType::Claude) : nullptr;
  return runtime::PoolParts{state.sessions, *state.runtime_manager, claude};
}

// The engine manager with the engines of this build.
std::shared_ptr<engine::EngineManager> make_engine_manager() {
  engine::CliEngines engines;
  engines[engine::engine_index(engine::EngineType::Claude)] = engine::claude::make_claude_engine();
  engines[engine::engine_index(engine::EngineType::OpenCode)] = engine::opencode::make_opencode_engine();
  engines[engine::engine_index(engine::EngineType::Gemini)] = engine::gemini::make_gemini_engine();
  return std::make_shared<engine::EngineManager>(std::move(engines));
}

// The settings file changed while the program runs: what it now holds is
// read again, and a file found broken (or mended) is told to every page at
// once, as its start tells it. The program goes on with the settings it
// holds either way.
Status watch_settings_file(ProgramContext& program) {
  auto& state = program.state;
  if (!state || !program.scheduler) return {};
  std::weak_ptr<state::AppState> weak = state;
  auto told = [weak, emitter = program.emitter] {
    auto s = weak.lock();
    if (!s) return;
    auto problem = storage::settings_file_problem_while_running(s->settings_path);
    bool changed = false;
    s->settings_load_problem.with([&](std::optional<std::string>& held) {
      changed = held != problem;
      held = problem;
    });
    if (!changed) return;
    if (problem) log::warn("[settings] {}", *problem);
    if (!emitter) return;
    auto notice = storage::SettingsFileNotice{.file = s->settings_path.string(), .problem = problem};
    if (auto emitted = event_sink::emit_record(*emitter, storage::kSettingsFileNoticeEvent, notice); !emitted)
      log::warn("[settings] could not tell the page of the settings file: {}", emitted.error());
  };
  auto watch = settings::SettingsFileWatch::start(state->settings_path, *program.scheduler, std::move(told));
  // Without a watch the program still starts; a broken file is then said at
  // the next save, as before.
  if (!watch) {
    log::warn("[settings] the settings file is not watched: {}", watch.error());
    return {};
  }
  program.keep_alive.push_back(std::move(*watch));
  return {};
}

std::vector<StartStep> start_steps() {
  std::vector<StartStep> steps;
  auto add = [&](StartPhase phase, std::string name, std::function<Status(ProgramContext&)> run,
                 std::optional<ProgramKind> only = std::nullopt) {
    steps.push_back({phase, std::move(name), std::move(run), only});
  };
  // A step over the loaded state; nothing when a test's list has no load.
  auto on_state = [](std::function<Status(ProgramContext&, state::AppState&)> fn) {
    return [fn = std::move(fn)](ProgramContext& program) -> Status {
      if (!program.state) return {};
      return fn(program, *program.state);
    };
  };
  using enum StartPhase;

  // A login shell can take seconds to start; the daemon listens before.
  add(BeforeState, "login shell PATH", [](ProgramContext&) -> Status {
    if (auto synced = env::import_login_shell_path(); !synced)
      return Errf("Failed to sync PATH from shell: {}", synced.error());
    return {};
  });
  // A tool that double-forks stays below us, where ending its tree finds it;
  // what of it ends there is reaped.
  add(BeforeState, "child subreaper", [](ProgramContext& program) -> Status {
    TRY(process::become_child_subreaper());
    if (program.scheduler)
      program.keep_alive.push_back(std::make_shared<core::ScheduledTask>(
          program.scheduler->every("orphan reaper", process::kOrphanReapPeriod, [] { (void)process::reap_orphans(); })));
    return {};
  });
  add(BeforeState, "claude home", [](ProgramContext&) -> Status {
    claude_home::init_vantiro_claude_home();
    return {};
  }, Desktop);
  add(BeforeState, "tolvex home", [](ProgramContext&) -> Status {
    if (auto home = app_paths::app_home_dir(); !home)
      log::warn("Failed to prepare tolvex home directory: {}", home.error());
    return {};
  }, Desktop);

  // A daemon kept its client stores in the window's folder before they
  // belonged to its data folder: a folder in use then takes them along once.
  add(BeforeState, "daemon client stores", [](ProgramContext& program) -> Status {
    if (auto adopted = client_storage::adopt_earlier_daemon_stores(program.data_dir); !adopted)
      log::warn("[client stores] cannot carry the earlier stores over: {}", adopted.error());
    return {};
  }, Daemon);

  // The desktop migrates an earlier installation's data folder once; the
  // daemon's folder is whatever its command line names.
  add(LoadState, "data folder", [](ProgramContext& program) -> Status {
    if (auto prepared = app_paths::prepare_app_data_dir(program.data_dir); !prepared)
      return Errf("[storage] failed to prepare app data dir migration: {}", prepared.error());
    return {};
  }, Desktop);
  add(LoadState, "state", [](ProgramContext& program) -> Status {
    program.state = state::AppState::load(program.data_dir);
    return {};
  });
  add(LoadState, "proxy", on_state([](ProgramContext&, state::AppState& state) -> Status {
    if (auto applied = settings::apply_app_proxy_settings(state.app_settings.get()); !applied)
      return Errf("[proxy] failed to apply persisted proxy settings: {}", applied.error());
    return {};
  }));
  // The sweep runs to its end before loading goes on. Each program keeps a
  // ledger of its own: the desktop's start never ends the daemon's runtimes,
  // nor the daemon's the desktop's.
  add(LoadState, "runtime pool", on_state([](ProgramContext& program, state::AppState& state) -> Status {
    auto ledger = program.kind == Daemon ? runtime::ledger::kDaemonLedgerFileName : runtime::ledger::kLedgerFileName;
    state.runtime_manager = std::make_shared<runtime::RuntimeManager>(state.data_dir(), ledger);
    state.runtime_manager->orphan_sweep_on_startup(state.app_settings.get().runtime_orphan_sweep_on_launch);
    return {};
  }));
  add(LoadState, "engine manager", on_state([](ProgramContext&, state::AppState& state) -> Status {
    state.engine_manager = make_engine_manager();
    return {};
  }));
  // The daemon starts on the engine its settings name, else Codex; the
  // desktop on Claude.
  add(LoadState, "active engine", on_state([](ProgramContext&, state::AppState& state) -> Status {
    if (!state.engine_manager) return {};
    auto named = engine::parse_engine_type_string(state.app_settings.get().default_engine);
    state.engine_manager->set_active_engine(named.value_or(engine::EngineType::Codex));
    return {};
  }), Daemon);
  // The stray-process reaper holds the session manager weakly; the
  // question-resume outcomes feed the pool's counters, off the caller's thread.
  add(LoadState, "claude reaper", on_state([](ProgramContext& program, state::AppState& state) -> Status {
    if (!state.engine_manager) return {};
    auto* claude = state.engine_manager->engine(engine::EngineType::Claude);
    if (!claude || !program.scheduler) return {};
    claude->start_reaper(*program.scheduler);
    std::weak_ptr<runtime::RuntimeManager> weak = state.runtime_manager;
    claude->set_question_resume_sink(
        [weak](const engine::QuestionResumeDiagnostic& d) {
          core::command_pool().post([weak, d] {
            if (auto p = weak.lock())
              p->record_claude_ask_user_question_resume_result(d.workspace_id, d.thread_id, d.turn_id, d.request_id,
                                                               d.success, d.error);
          });
        });
    return {};
  }));

  // Once, off the start-up path: it may end Claude sessions. The daemon
  // pushes the configurations before each engine operation instead.
  add(AfterState, "engine configurations", [](ProgramContext& program) -> Status {
    if (!program.state) return {};
    auto& state = *program.state;
    if (!state.engine_manager) return {};
    core::command_pool().post([settings = state.app_settings.get(), manager = state.engine_manager] {
      state::sync_engine_configs(settings, *manager);
    });
    return {};
  }, Desktop);
  // The daemon builds the pool but runs no pass: it would end the idle
  // runtimes of its remote clients, and their threads with them, unseen.
  add(AfterState, "reconcile loop", [](ProgramContext& program) -> Status {
    auto& state = program.state;
    if (!state || !state->runtime_manager || !program.scheduler) return {};
    std::weak_ptr<state::AppState> weak = state;
    program.keep_alive.push_back(runtime::ReconcileLoop::start(*program.scheduler, state->runtime_manager, [weak] {
      auto s = weak.lock();
      if (!s) return;
      if (auto parts = pool_parts(*s)) runtime::run_reconcile_cycle(*parts, s->app_settings.get());
    }));
    return {};
  }, Desktop);
  // Reports renderer scopes that stopped sending heartbeats; ends with the scheduler.
  add(AfterState, "renderer watchdog", [](ProgramContext& program) -> Status {
    if (!program.state || !program.state->renderer_heartbeats || !program.scheduler) return {};
    program.keep_alive.push_back(std::make_shared<core::ScheduledTask>(
        renderer_stability::start_renderer_watchdog(*program.scheduler, program.state->renderer_heartbeats)));
    return {};
  }, Desktop);
  add(AfterState, "settings file watch", watch_settings_file);
  // The user's Claude transcripts go to their conversation service; off
  // until the page configures it.
  add(AfterState, "conversation sync", [](ProgramContext& program) -> Status {
    auto& state = program.state;
    if (!state || !state->conversation_sync || !program.scheduler) return {};
    auto loop = shared_sessions::ConversationSyncLoop::start(*program.scheduler, state->conversation_sync);
    // Let go at exit: a pass under way stops at once instead of finishing its uploads.
    program.keep_alive.push_back(std::shared_ptr<void>(nullptr, [loop](void*) { loop->stop(); }));
    return {};
  }, Desktop);
  return steps;
}

std::vector<ExitStep> exit_steps() {
  std::vector<ExitStep> steps;
  // Every agent child ends, whatever runtimeForceCleanupOnExit says (it keeps
  // only Codex app-servers): an agent left running would go on editing the
  // workspace with nobody watching. A turn still starting ends its child as
  // it comes.
  steps.push_back({ExitPhase::Sessions, "agent sessions", [](ProgramContext& program) {
                     if (program.state && program.state->engine_manager)
                       program.state->engine_manager->close_all_sessions();
                   }});
  // The engine commands' forwarders stop; a send still in its turn is let go.
  steps.push_back({ExitPhase::Sessions, "engine turn threads", [](ProgramContext& program) {
                     if (!program.state || !program.state->engine_manager) return;
                     program.state->engine_manager->turn_threads()->shutdown(
                         core::Deadline::after(core::kTurnThreadsExitWait.get()));
                   }});
  // A chat stream notices within a second and ends with "done".
  steps.push_back({ExitPhase::Sessions, "chat streams", [](ProgramContext& program) {
                     if (!program.state || !program.state->vantiro_chat) return;
                     program.state->vantiro_chat->threads()->shutdown(
                         core::Deadline::after(core::kTurnThreadsExitWait.get()));
                   }});
  // An open capture stops, a running model download stops and leaves no
  // partial file, and the cached whisper context is let go.
  steps.push_back({ExitPhase::Sessions, "dictation", [](ProgramContext& program) {
                     if (!program.state || !program.state->dictation) return;
                     auto state = program.state;
                     auto session = dictation::dictation_session(
                         {.dictation = state->dictation,
                          .data_dir = [dir = state->data_dir()]() -> Result<std::filesystem::path> { return dir; }});
                     dictation::stop_capture(*session);
                     dictation::abort_download(*session->models);
                     state->dictation->state.with([](dictation::DictationState& s) { s.cached_context.reset(); });
                   }});
  steps.push_back({ExitPhase::ManagedRuntimes, "managed runtimes", [](ProgramContext& program) {
                     if (!program.state) return;
                     if (auto parts = pool_parts(*program.state)) runtime::shutdown_managed_runtimes(*parts);
                   }});
  // Opens refused from here on; every terminal's session of processes ends.
  steps.push_back({ExitPhase::Terminals, "terminals", [](ProgramContext& program) {
                     if (program.state && program.state->terminals)
                       terminal::cleanup_all_terminal_sessions(*program.state->terminals);
                   }});
  // What the phases before left running, and whatever was spawned since the
  // sessions stopped (a probe after a turn's end): the registry of live
  // children knows each by identity.
  steps.push_back({ExitPhase::Children, "live children", [](ProgramContext&) {
                     if (auto count = process::end_live_children(kExitChildrenGrace.get()))
                       log::debug("[exit] ended {} children still running", count);
                   }});
  // Whatever the pool changed since its last write reaches the ledger, also
  // when its runtimes are left running.
  steps.push_back({ExitPhase::Storage, "pool ledger", [](ProgramContext& program) {
                     if (!program.state || !program.state->runtime_manager) return;
                     if (auto flushed = program.state->runtime_manager->flush_ledger(); !flushed)
                       log::warn("[exit] writing the pool ledger: {}", flushed.error());
                   }});
  return steps;
}

bool runs_in(const std::optional<ProgramKind>& only, ProgramKind kind) { return !only || *only == kind; }

}  // namespace

ProgramSteps default_program_steps() { return ProgramSteps{.start = start_steps(), .exit = exit_steps()}; }

Status run_startup(const ProgramSteps& steps, ProgramContext& context) {
  for (auto phase : {StartPhase::BeforeState, StartPhase::LoadState, StartPhase::AfterState}) {
    for (const auto& step : steps.start) {
      if (step.phase != phase || !runs_in(step.only, context.kind)) continue;
      // Whatever comes after the load has a state to work on.
      if (phase == StartPhase::AfterState && !context.state) context.state = state::AppState::load(context.data_dir);
      log::debug("[program] start-up step {}", step.name);
      auto done = step.run(context);
      if (done) continue;
      if (phase == StartPhase::AfterState) return Errf("{}: {}", step.name, done.error());
      context.report(done.error());
    }
  }
  if (!context.state) context.state = state::AppState::load(context.data_dir);
  return {};
}

bool force_runtime_cleanup_on_exit(const ProgramContext& context) {
  if (!context.state) return true;
  return context.state->app_settings.with([](const types::AppSettings& s) { return s.runtime_force_cleanup_on_exit; });
}

bool run_exit_steps(const std::vector<ExitStep>& all, const ProgramContext& context, bool force_runtime_cleanup) {
  std::vector<ExitStep> steps;
  for (auto phase : {ExitPhase::Sessions, ExitPhase::ManagedRuntimes, ExitPhase::Terminals, ExitPhase::Children,
                     ExitPhase::Storage}) {
    if (phase == ExitPhase::ManagedRuntimes && !force_runtime_cleanup) continue;
    for (const auto& step : all)
      if (step.phase == phase && runs_in(step.only, context.kind)) steps.push_back(step);
  }
  // The thread keeps its own copy of the context: a step that outlives the
  // deadline still has the state it works on.
  auto current = std::make_shared<core::Synchronized<std::string>>();
  auto [done, finished] = core::OneShot<bool>::make();
  ProgramContext program = context;
  program.keep_alive.clear();
  core::spawn_detached("exit-cleanup", [steps = std::move(steps), current, program = std::move(program),
                                        done = std::make_shared<core::OneShot<bool>::Sender>(std::move(done))]() mutable {
    for (const auto& step : steps) {
      current->set(step.name);
      try {
        step.run(program);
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
  // The hung step may be the one before the children's: the parent-death
  // signal reaches only direct children, so their groups and descendants
  // would outlive us.
  if (auto count = process::end_live_children(kExitChildrenGrace.get()))
    log::debug("[exit] ended {} children still running", count);
  return false;
}

}  // namespace tolvex::program
