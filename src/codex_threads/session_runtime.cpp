/*
 * Finds or starts the Codex app-server session for a workspace and provider profile, and keeps one
 * per runtime key in the session table. The public ensure methods lead to acquire, which works out
 * the key, then asks reusable for a live session and otherwise spawns and installs a new one. With
 * a runtime pool these steps are handed over as callbacks for the pool's acquisition to run;
 * without one they run in line. Settings and workspace entries are read when a spawn happens, so a
 * session that is reused keeps what it was launched with.
 */
#include "codex_threads/session_runtime.h"

#include "agent_cli/codex_launch.h"
#include "backend/app_server/launch.h"
#include "backend/app_server/session.h"
#include "codex/args.h"
#include "codex/home.h"
#include "codex_threads/thread_ops.h"
#include "core/log.h"
#include "core/unicode.h"
#include "runtime/runtime_manager.h"

namespace tolvex::codex_threads {

namespace app_server = backend::app_server;
namespace profiles = vendors::provider_profile;
namespace lifecycle = runtime::session_lifecycle;

CodexSpawner codex_spawner(std::function<std::shared_ptr<event_sink::EventSink>()> make_sink,
                           std::optional<std::string> client_version) {
  // The returned spawner owns both values and can outlive this call. make_sink runs once for each
  // spawn, not here.
  return [make_sink = std::move(make_sink), client_version = std::move(client_version)](
             const types::WorkspaceEntry& entry, const CodexLaunch& launch) -> Result<SessionPtr> {
    agent_cli::CodexAppServerLaunchOptions options;
    options.hide_console = true;
    options.inject_developer_instructions = true;
    options.non_interactive = launch.non_interactive;
    options.client_version = client_version;
    return app_server::spawn_workspace_session_with_launch_options(
        entry, launch.codex_bin, launch.args, launch.codex_home, make_sink(), launch.auto_compaction_threshold_percent,
        launch.auto_compaction_enabled, options);
  };
}

// Blank counts as absent on either side, and extra goes after base: "--a" with " --b " gives "--a
// --b". With one side absent the other comes back trimmed, and with both absent there is none.
std::optional<std::string> merge_codex_args(const std::optional<std::string>& base,
                                            const std::optional<std::string>& extra) {
  auto b = unicode::trimmed_or_none(base);
  auto e = unicode::trimmed_or_none(extra);
  if (b && e) return *b + " " + *e;
  return b ? b : e;
}

// Fills in the two profile steps when they are unset. The spawner, settings and workspace table
// get no default and acquire uses them unchecked, so the caller must supply them; the pool may be
// null.
CodexSessionService::CodexSessionService(CodexSessionServiceDeps deps) : deps_(std::move(deps)) {
  if (!deps_.resolve_profile) deps_.resolve_profile = profiles::resolve_codex_provider_profile;
  if (!deps_.materialize)
    deps_.materialize = [](const profiles::CodexProviderProfile& p) {
      return profiles::materialize_codex_provider_profile(p);
    };
}

Result<SessionPtr> CodexSessionService::ensure_codex_session(const std::string& workspace_id) {
  return ensure_codex_session_for_provider(workspace_id, std::string(kDiskProfile));
}

Result<SessionPtr> CodexSessionService::ensure_codex_session_for_provider(
    const std::string& workspace_id, const std::optional<std::string>& profile_id) {
  return acquire(workspace_id, profile_id, false);
}

Result<SessionPtr> CodexSessionService::ensure_codex_session_without_session_hooks_for_provider(
    const std::string& workspace_id, const std::optional<std::string>& profile_id) {
  return acquire(workspace_id, profile_id, true);
}

// Three outcomes: a session to use, a null session meaning the caller should spawn, or an error
// that ends the acquisition. A hook-safe request does not take over an existing session, since
// that one may have been started without the non-interactive option.
Result<SessionPtr> CodexSessionService::reusable(const std::string& key, std::string_view source, bool hook_safe,
                                                 const std::string& workspace_id) {
  auto* pool = deps_.pool.get();
  // The pointer is copied out under the lock, so the health probe and the stop below run with the
  // table free and the session kept alive.
  auto session = sessions().with([&](auto& map) -> SessionPtr {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  });
  if (!session) return SessionPtr{};
  if (hook_safe) {
    // Replacing a session would cut off a running turn, so active work is an error here. The check
    // needs the pool; without one the session is stopped straight away.
    if (pool && pool->has_active_work_protection_for_session("codex", key, session->started_at_ms(),
                                                              session->process_id()))
      return Errf(
          "Hook-safe fallback cannot replace the existing Codex runtime for workspace {} while it has active work. "
          "Wait for the current turn to finish, then retry creating the session.",
          workspace_id);
    // Unlike the stale clean-up below, a failed stop ends the request, so no replacement is
    // started.
    TRY(lifecycle::stop_workspace_session_with_source(sessions(), key,
                                                      app_server::RuntimeShutdownSource::internal_replacement, pool));
    return SessionPtr{};
  }
  // A failure to stop is just logged: the old session is already judged unusable, and a new one
  // should still be started.
  auto stop_stale = [&] {
    if (auto stopped = lifecycle::stop_workspace_session_with_source(
            sessions(), key, app_server::RuntimeShutdownSource::stale_reuse_cleanup, pool);
        !stopped)
      log::warn("[ensure_codex_session] failed to stop stale session for workspace {}: {}", key, stopped.error());
  };
  // A reason the session already knows saves waiting for a probe that may run into its timeout.
  if (auto reason = session->stale_reuse_reason()) {
    if (pool) pool->note_pre_probe_rejected(key, "codex", *reason, source);
    log::warn("[ensure_codex_session] stale session rejected before probe for workspace {}: {}", key, *reason);
    stop_stale();
    return SessionPtr{};
  }
  auto probe = session->probe_health(app_server::kProbeTimeout.get());
  if (probe) return session;
  log::warn("[ensure_codex_session] stale session detected for workspace {}: {}", key, probe.error());
  stop_stale();
  if (pool) pool->note_probe_failure(key, "codex", "stale existing session failed health probe", source);
  return SessionPtr{};
}

Result<SessionPtr> CodexSessionService::acquire(const std::string& workspace_id,
                                                const std::optional<std::string>& profile_id, bool hook_safe) {
  const std::string source(hook_safe ? kHookSafeSource : kEnsureSource);
  auto profile = TRY(deps_.resolve_profile(profile_id));
  // Points into profile, and the lambdas below use both by reference, so profile must not be moved
  // or reassigned.
  const auto* managed = std::get_if<profiles::ManagedProfile>(&profile);
  // Managed profiles get a key of their own, so one workspace can run several side by side. Other
  // profiles share the workspace's legacy key, and with it one session.
  const std::string key =
      managed ? profiles::codex_runtime_key(workspace_id, managed->id) : profiles::legacy_codex_runtime_key(workspace_id);

  struct Entries {
    types::WorkspaceEntry entry;
    std::optional<types::WorkspaceEntry> parent;
  };
  auto load_entries = [&]() -> Result<Entries> {
    auto found = deps_.workspaces->with([&](const storage::WorkspaceMap& map) -> std::optional<Entries> {
      auto it = map.find(workspace_id);
      if (it == map.end()) return std::nullopt;
      // Copies leave the lock with the caller, so nothing points into the table. A parent id that
      // is not in the table is treated as no parent.
      Entries e{it->second, std::nullopt};
      if (e.entry.parent_id)
        if (auto p = map.find(*e.entry.parent_id); p != map.end()) e.parent = p->second;
      return e;
    });
    if (!found) return Err("workspace not found");
    return *found;
  };
  auto stored = [&]() -> SessionPtr {
    return sessions().with([&](auto& map) -> SessionPtr {
      auto it = map.find(key);
      return it == map.end() ? nullptr : it->second;
    });
  };
  auto spawn = [&]() -> Result<SessionPtr> {
    // Read afresh at spawn time, so a workspace removed since the request began gives "workspace
    // not found" instead of a new process.
    auto entries = TRY(load_entries());
    log::info("[ensure_codex_session] No session for workspace {}, spawning new Codex session", key);
    auto settings = deps_.settings->get();
    CodexLaunch launch;
    launch.codex_bin = settings.codex_bin;
    launch.non_interactive = hook_safe;
    launch.auto_compaction_threshold_percent = static_cast<double>(settings.codex_auto_compaction_threshold_percent);
    launch.auto_compaction_enabled = settings.codex_auto_compaction_enabled;
    const types::WorkspaceEntry* parent = entries.parent ? &*entries.parent : nullptr;
    auto args = codex::args::resolve_workspace_codex_args(entries.entry, parent, &settings);
    // The managed home takes the place of the workspace's, and its extra arguments follow the
    // workspace's own. If nothing was materialized, codex_home stays unset and the workspace's
    // home is not used instead.
    if (managed) {
      auto materialized = TRY(deps_.materialize(profile));
      if (materialized) {
        launch.codex_home = materialized->codex_home.string();
        args = merge_codex_args(args, materialized->extra_args);
      }
    } else if (auto home = codex::home::resolve_workspace_codex_home(entries.entry, parent)) {
      launch.codex_home = home->string();
    }
    // Merging with nothing trims the arguments and turns a blank string into none.
    launch.args = merge_codex_args(args, std::nullopt);
    auto session = TRY(deps_.spawn(entries.entry, launch));
    // Set before the session is installed, so whoever finds it in the table sees its key, mode and
    // pool already in place.
    session->set_runtime_key(key);
    session->mode_enforcement_enabled.store(settings.codex_mode_enforcement_enabled);
    if (deps_.pool) session->attach_runtime_manager(deps_.pool);
    return session;
  };
  auto install = [&](SessionPtr session) -> Status {
    return lifecycle::replace_workspace_session(sessions(), key, std::move(session), source, deps_.pool.get());
  };

  if (!deps_.pool) {
    if (auto reused = TRY(reusable(key, source, hook_safe, workspace_id))) return reused;
    auto session = TRY(spawn());
    TRY(install(session));
    // The table is read again because another session may by now be registered under the key;
    // callers should share that one. If the entry is gone, the session just spawned is returned.
    auto in_use = stored();
    return in_use ? in_use : session;
  }
  auto entries = TRY(load_entries());
  auto pool_entry = entries.entry;
  // The pool is given the runtime key as the entry's id, so sessions of different managed profiles
  // in one workspace stay apart. The spawn loads its own entry and still sees the real id.
  pool_entry.id = key;
  lifecycle::AcquireRequest request{.engine = "codex", .runtime_key = key, .source = source};
  // The steps hold references to this call's locals, so they must not be kept after it returns.
  lifecycle::AcquireSteps steps{
      .look_up = [&]() -> Result<SessionPtr> { return reusable(key, source, hook_safe, workspace_id); },
      .registered = stored,
      .still_registered = [&]() -> Status {
        // What is checked is that the workspace still exists, not that a session is in the table.
        TRY(load_entries());
        return {};
      },
      .spawn = spawn,
      .install = install,
  };
  return lifecycle::acquire_runtime(*deps_.pool, pool_entry, request, steps);
}

std::string CodexSessionService::thread_provider_profile_id(std::string_view workspace_id,
                                                            std::string_view thread_id) const {
  if (deps_.thread_provider) return deps_.thread_provider(workspace_id, thread_id);
  return resolve_thread_provider_profile_id(workspace_id, thread_id);
}

// The outcome is both logged and returned, so a caller may ignore it without losing the trace.
// Errors other than a timeout are not retried, and a second timeout is final.
Status CodexSessionService::record_provider_binding(std::string_view workspace_id, std::string_view thread_id,
                                                    std::string_view profile_id) const {
  auto record = [&] {
    if (deps_.record_provider_binding) return deps_.record_provider_binding(workspace_id, thread_id, profile_id);
    return record_codex_provider_binding(workspace_id, thread_id, profile_id);
  };
  auto recorded = record();
  // A write that waited too long for the catalog's lock gets one more try.
  if (!recorded && recorded.error().kind() == ErrorKind::TimedOut) recorded = record();
  if (!recorded)
    log::warn("[codex] could not bind thread {} of workspace {} to provider {}: {}", thread_id, workspace_id,
              profile_id, recorded.error());
  return recorded;
}

}  // namespace tolvex::codex_threads
