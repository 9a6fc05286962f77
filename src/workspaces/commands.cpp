/*
 * Binds the workspace commands to the program's command binder and carries out the parts that need
 * more than one core call. A call arrives as a parsed parameter record. Most handlers then ask
 * whether remote mode is on: if so they forward the call by name as JSON and parse the answer,
 * otherwise they run the matching core function on the shared registry. Opening applications,
 * windows and icons, applying worktree changes and cloning have no remote branch, and the two
 * command runners refuse remote mode. Adding, connecting and removing go through one shared
 * Commands object, and removal closes terminals and sessions in a fixed order around the registry
 * work.
 */
#include "workspaces/commands.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "remote_backend/path.h"
#include "types/json_io.h"
#include "workspaces/open_apps.h"
#include "workspaces/git.h"
#include "workspaces/settings.h"
#include "workspaces/workspace_command.h"
#include "workspaces/worktree.h"
#include "workspaces/workspace_snapshot.h"
#include "workspaces/worktree_core.h"

namespace tolvex::workspaces {

struct WsPathParams {
  std::string path;
};
struct WsAddParams {
  std::string path;
  std::optional<std::string> codex_bin;
};
// An absent recovery_source is treated locally as an explicit connect by the user; the remote call
// sends it on as null.
struct WsConnectParams {
  std::string id;
  std::optional<std::string> recovery_source;
};
// An absent publish_to_origin means true, decided in the add_worktree handler. An absent base_ref
// is handed on as absent, or as null to the daemon.
struct WsAddWorktreeParams {
  std::string parent_id;
  std::string branch;
  std::optional<std::string> base_ref;
  std::optional<bool> publish_to_origin;
};
struct WsWorkspaceIdParams {
  std::string workspace_id;
};
struct WsIdParams {
  std::string id;
};
struct WsRenameParams {
  std::string id;
  std::string branch;
};
struct WsUpstreamParams {
  std::string id;
  std::string old_branch;
  std::string new_branch;
};
// With `base`, the settings the sender read: only what it changed in them
// lands over what is held.
struct WsSettingsParams {
  std::string id;
  types::WorkspaceSettings settings;
  std::optional<types::WorkspaceSettings> base;
};
struct WsCodexBinParams {
  std::string id;
  std::optional<std::string> codex_bin;
};
struct WsCloneParams {
  std::string source_workspace_id;
  std::string copy_name;
  std::string copies_folder;
};
// The sender gives an id and not a folder: the working directory is looked up in the registry, so
// an unknown id fails before anything runs.
struct WsRunParams {
  std::string workspace_id;
  std::vector<std::string> command;
  std::optional<std::uint64_t> timeout_ms;
};
struct WsSpecRunParams {
  std::string workspace_id;
  std::vector<std::string> command;
  std::optional<std::string> custom_spec_root;
  std::optional<std::uint64_t> timeout_ms;
};
struct WsOpenWindowParams {
  std::optional<std::string> path;
};
struct WsIconParams {
  std::string app_name;
};
struct WsOpenInParams {
  std::string path;
  std::optional<std::string> app;
  std::vector<std::string> args;
  std::optional<std::string> command;
};

}  // namespace tolvex::workspaces

// Used at global scope because it defines a member of a template in tolvex::types from outside
// that namespace. The body of schema() is looked up as a member there, which is why the field
// tables can say field and Presence without a prefix. P stands for the record inside the table, #T
// turns its name into text, and the static local is built once, on the first call.
#define TOLVEX_WS_RECORD(T, ...)                                                                   \
  TOLVEX_DECLARE_RECORD(tolvex::workspaces::T);                                                    \
  const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::workspaces::T>::schema() { \
    using P = tolvex::workspaces::T;                                                               \
    static const RecordSchema schema = make_record_schema<P>(#T, {__VA_ARGS__});                   \
    return schema;                                                                                 \
  }

// The quoted names are the JSON keys and the member pointers say where each value goes. Members
// may be renamed freely if the pointer follows, but a changed key breaks the senders that use it.
TOLVEX_WS_RECORD(WsPathParams, field<&P::path>("path", Presence::Required))
TOLVEX_WS_RECORD(WsOpenInParams, field<&P::path>("path", Presence::Required), field<&P::app>("app"),
                 field<&P::args>("args", Presence::Required), field<&P::command>("command"))
// A remote client names the Codex program "codex_bin".
TOLVEX_WS_RECORD(WsAddParams, field<&P::path>("path", Presence::Required),
                 field<&P::codex_bin>("codexBin", Presence::Nullable).alias("codex_bin"))
TOLVEX_WS_RECORD(WsConnectParams, field<&P::id>("id", Presence::Required),
                 field<&P::recovery_source>("recoverySource", Presence::Nullable))
TOLVEX_WS_RECORD(WsAddWorktreeParams, field<&P::parent_id>("parentId", Presence::Required),
                 field<&P::branch>("branch", Presence::Required), field<&P::base_ref>("baseRef", Presence::Nullable),
                 field<&P::publish_to_origin>("publishToOrigin", Presence::Nullable))
TOLVEX_WS_RECORD(WsWorkspaceIdParams, field<&P::workspace_id>("workspaceId", Presence::Required))
TOLVEX_WS_RECORD(WsIdParams, field<&P::id>("id", Presence::Required))
TOLVEX_WS_RECORD(WsRenameParams, field<&P::id>("id", Presence::Required),
                 field<&P::branch>("branch", Presence::Required))
TOLVEX_WS_RECORD(WsUpstreamParams, field<&P::id>("id", Presence::Required),
                 field<&P::old_branch>("oldBranch", Presence::Required),
                 field<&P::new_branch>("newBranch", Presence::Required))
TOLVEX_WS_RECORD(WsSettingsParams, field<&P::id>("id", Presence::Required),
                 field<&P::settings>("settings", Presence::Required).read_as(ParamRule::Whole),
                 field<&P::base>("base").read_as(ParamRule::Whole))
TOLVEX_WS_RECORD(WsCodexBinParams, field<&P::id>("id", Presence::Required),
                 field<&P::codex_bin>("codexBin", Presence::Nullable).alias("codex_bin"))
TOLVEX_WS_RECORD(WsCloneParams, field<&P::source_workspace_id>("sourceWorkspaceId", Presence::Required),
                 field<&P::copy_name>("copyName", Presence::Required),
                 field<&P::copies_folder>("copiesFolder", Presence::Required))
TOLVEX_WS_RECORD(WsRunParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                 field<&P::command>("command", Presence::Required),
                 field<&P::timeout_ms>("timeoutMs", Presence::Nullable))
TOLVEX_WS_RECORD(WsSpecRunParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                 field<&P::command>("command", Presence::Required),
                 field<&P::custom_spec_root>("customSpecRoot", Presence::Nullable),
                 field<&P::timeout_ms>("timeoutMs", Presence::Nullable))
TOLVEX_WS_RECORD(WsOpenWindowParams, field<&P::path>("path", Presence::Nullable))
TOLVEX_WS_RECORD(WsIconParams, field<&P::app_name>("appName", Presence::Required))

namespace tolvex::workspaces {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;
using types::WorkspaceInfo;

namespace {

// Serves two purposes in choose_engine: the set of accepted defaultEngine values and the order of
// probing. With both codex and gemini installed and no valid default, codex wins, so reordering
// changes the choice. The names must stay lower case, since they are compared with lowered text.
constexpr std::string_view kEngines[] = {"claude", "codex", "gemini", "opencode"};

// An answer that does not read as a WorkspaceInfo comes back as an error through the Result.
Result<WorkspaceInfo> read_info(const json& answer) { return types::record_from_json_value<WorkspaceInfo>(answer); }

// The daemon's form of a path: trimmed, a WSL share path made POSIX.
std::string remote_path(const std::string& path) {
  // Trimming comes first, so " /srv/app " reaches the normalizer as "/srv/app".
  return remote_backend::normalize_path_for_remote(std::string(unicode::trim(path)));
}

// An absent text keeps its key in the forwarded JSON with the value null, so the parameter is not
// simply missing.
json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Every id whose terminals and sessions a removal closes: the workspace and,
// for a main workspace, its worktrees.
std::vector<std::string> collect_workspace_cleanup_ids(Registry& registry, const std::string& id) {
  // The id itself is in the list even when the map does not know it, so its terminals can still be
  // closed. A main workspace m with worktrees a and b gives m first, then a and b in map order; a
  // worktree or an unknown id gives just itself.
  return registry.workspaces.with([&](const storage::WorkspaceMap& map) {
    std::vector<std::string> ids{id};
    auto it = map.find(id);
    if (it == map.end() || it->second.kind != types::WorkspaceKind::Main) return ids;
    // Matches direct children through parent_id and goes no deeper.
    for (const auto& [child_id, entry] : map)
      if (entry.parent_id == id) ids.push_back(child_id);
    return ids;
  });
}

// Holds the dependencies for the longer commands. The handlers share one instance through a
// shared_ptr, so it lives as long as a handler that captured it. The methods are const and keep no
// state between calls; what changes lives in the registry.
struct Commands {
  WorkspaceCommandDeps deps;

  // Local work gets the registry through here, so a call made without a loaded one leaves through
  // TRY and never dereferences an empty pointer.
  Result<std::shared_ptr<Registry>> registry() const { return command_registry::loaded(deps.registry); }

  // The engine a new workspace is for: a valid defaultEngine, else the first
  // installed in the order Claude, Codex, Gemini, OpenCode, else Claude.
  std::string choose_engine(const types::AppSettings& settings, const std::optional<std::string>& codex_bin) const {
    // The setting is matched without regard to case: "Codex" becomes "codex" and is taken at once,
    // without asking whether it is installed. An empty or unknown value is not an error and falls
    // through to probing.
    if (settings.default_engine && !settings.default_engine->empty()) {
      auto lowered = unicode::to_lower(*settings.default_engine);
      for (auto engine : kEngines)
        if (lowered == engine) return lowered;
    }
    // The first engine reported as installed ends the search, so later ones are not probed.
    // Without the callback nothing is probed and the fallback applies.
    if (deps.engine_installed)
      for (auto engine : kEngines)
        if (deps.engine_installed(engine, settings, codex_bin)) return std::string(engine);
    // Returned even when Claude was probed and not found, so the caller is given a name in every
    // case and must not read it as proof of an installation.
    return "claude";
  }

  Result<WorkspaceInfo> add_workspace(const WsAddParams& p) const {
    // The remote branch returns before the local path check, engine choice and registry are
    // touched: the path names a folder on the daemon's side, and those decisions are left to it.
    if (deps.remote.on()) {
      json codex_bin = p.codex_bin ? json(remote_path(*p.codex_bin)) : json(nullptr);
      return read_info(TRY(deps.remote.call(
          "add_workspace", json{{"path", remote_path(p.path)}, {"codex_bin", codex_bin}})));
    }
    auto r = TRY(registry());
    // Checked before an engine is chosen, so a refused path costs no probing.
    TRY(check_new_workspace_path(p.path));
    auto settings = r->settings.get();
    // The app-wide Codex program stands in only for the question of what is installed. The calls
    // below still pass p.codex_bin, so a workspace added without a program of its own is not given
    // the app-wide one as if the sender had named it.
    auto probe = p.codex_bin ? p.codex_bin : settings.codex_bin;
    auto engine = choose_engine(settings, probe);
    // Codex leaves here, before the lookup of an existing entry below, which applies only to the
    // other engines.
    if (engine == "codex") return add_workspace_core(*r, p.path, p.codex_bin);
    // The CLI road answers the main entry a folder already has too.
    if (auto existing = find_main_by_path_key(*r, p.path); existing && is_workspace_path_dir_core(p.path)) {
      // Adding the same folder twice therefore answers the entry already held, marked as
      // connected, and makes no second one. If the folder itself is gone, the entry is not
      // answered and the call goes on to the add below.
      existing->connected = true;
      return *existing;
    }
    // The callback borrows settings and probe from this frame, so it may be used only while this
    // call runs. With no engine_installed dependency it answers false for every name.
    return add_workspace_for_cli_engine(*r, engine, p.path, p.codex_bin, [&](std::string_view name) {
      return deps.engine_installed && deps.engine_installed(name, settings, probe);
    });
  }

  Status connect_workspace(const WsConnectParams& p) const {
    if (deps.remote.on()) {
      TRY(deps.remote.call("connect_workspace", json{{"id", p.id}, {"recoverySource", text_or_null(p.recovery_source)}}));
      return {};
    }
    auto r = TRY(registry());
    auto found = TRY(resolve_workspace_and_parent(r->workspaces, p.id));
    // Other engines have nothing to connect here and count as success. The lookup comes first, so
    // its error for an id it cannot resolve is still reported.
    if (!is_codex_engine(found.entry)) return {};
    std::string source = p.recovery_source.value_or("explicit-connect");
    // No source gives "explicit-connect" and automatic false, and so does that same text when
    // sent. Any other source, such as "retry", makes the connect automatic.
    bool automatic = p.recovery_source && *p.recovery_source != "explicit-connect";
    return connect_workspace_core(*r, p.id, source, automatic);
  }

  // Two steps cover all engines: the registry's own session is disconnected, then the callback
  // closes those the program keeps elsewhere. It returns nothing, so it cannot stop a removal.
  void cleanup_engine_sessions_for_workspace(Registry& r, const std::string& id) const {
    disconnect_workspace_session_core(r, id);
    if (deps.cleanup_engine_sessions) deps.cleanup_engine_sessions(id);
  }

  // Terminals first (also in remote mode), then engine sessions, then the
  // registry work; the kind is checked before anything is closed.
  Status remove(const std::string& id, bool worktree) const {
    // The worktree flag picks the remote method name here, and below the check, the list of ids
    // and the final removal. These must stay in step.
    const char* method = worktree ? "remove_worktree" : "remove_workspace";
    bool remote = deps.remote.on();
    // Needed in remote mode too, because the ids whose local terminals are closed are read from
    // this registry.
    auto r = TRY(registry());
    if (!remote) TRY(worktree ? worktree_core::check_removable_worktree(*r, id)
                              : worktree_core::check_removable_workspace(*r, id));
    // Held to the end of the function, so one lock spans both terminal passes and the registry
    // work between them, and an early return through TRY releases it. Without the callback the
    // pointer stays empty and nothing is gated.
    std::shared_ptr<void> terminal_lock;
    if (deps.begin_terminal_removal) terminal_lock = TRY(deps.begin_terminal_removal());
    // Gathered once, before the removal, while the map still holds the worktrees of a main
    // workspace; the pass after the removal relies on this same list.
    auto ids = worktree ? std::vector<std::string>{id} : collect_workspace_cleanup_ids(*r, id);
    // The first failure returns at once. With ids m, a and b and a failure at a, the terminals of
    // m are closed, those of b are untouched, and no session or registry entry has been touched
    // yet.
    if (deps.cleanup_terminal_sessions)
      for (const auto& each : ids) TRY(deps.cleanup_terminal_sessions(each));
    if (remote) {
      // The daemon does the rest of the removal. Engine sessions are not closed from this side and
      // the second terminal pass is not reached.
      TRY(deps.remote.call(method, json{{"id", id}}));
      return {};
    }
    for (const auto& each : ids) cleanup_engine_sessions_for_workspace(*r, each);
    // By now the terminals and sessions are closed, so an error here leaves a workspace that is
    // still registered but has nothing running from before, and skips the second pass.
    TRY(worktree ? worktree_core::remove_worktree_core(*r, id) : worktree_core::remove_workspace_core(*r, id));
    // Once more after the removal: a terminal that opened for it meanwhile
    // (one not behind the gate) ends too.
    if (deps.cleanup_terminal_sessions)
      for (const auto& each : ids) TRY(deps.cleanup_terminal_sessions(each));
    return {};
  }

  // Turns an id into the folder where a command is to run; an id without a root becomes an error
  // that names it.
  Result<std::string> workspace_path(const std::string& id) const {
    auto r = TRY(registry());
    auto path = resolve_workspace_root(r->workspaces, id);
    if (!path) return Errf("Workspace not found: {}", id);
    return *path;
  }
};

// Answers in two stages. An error while starting the program is the returned Status and later is
// not called; once the thread is started, the outcome arrives only through later.
Status open_workspace_in(const Registry& registry, const WsOpenInParams& p, command_registry::Later<void> later) {
  // The targets are copied out, so the settings are not being accessed while the program is
  // launched.
  auto targets = registry.settings.with([](const types::AppSettings& s) { return s.open_app_targets; });
  auto launch = TRY(open_apps::start_open_workspace_in(p.path, p.app, p.args, p.command, targets));
  // The launched program may run long; a thread of its own waits for it, so
  // no worker is held.
  auto held = std::make_shared<open_apps::Launch>(std::move(launch));
  // The lambda is not mutable, so its captures are const; the Launch sits behind a shared_ptr so
  // that it can still be moved out. That move empties it, so the body must run only once.
  core::spawn_detached("open-workspace-in", [held, later = std::move(later)] {
    later(open_apps::finish_open_workspace_in(std::move(*held)));
  });
  // Success here means that the program was started, not that it finished well.
  return {};
}

}  // namespace

// Both programs serve the registry's functions; the daemon's differences
// (its remote Claude terminals) come in the deps.
Status register_workspaces(command_registry::Binder& binder, WorkspaceCommandDeps deps) {
  auto c = std::make_shared<Commands>(Commands{std::move(deps)});
  // A reference into the shared object, but handlers that list it in their captures take a copy of
  // the link, so they do not depend on this local name.
  const auto& remote = c->deps.remote;

  // The double parentheses keep the commas between template arguments from splitting the TRY
  // macro's argument. The first bind that fails ends the registration, and the commands after it
  // are not bound.
  TRY((binder.bind<command_registry::NoParams, std::vector<WorkspaceInfo>>(
      "list_workspaces", [c, remote]() -> Result<std::vector<WorkspaceInfo>> {
        // Asked on each call and not once at registration.
        if (remote.on()) {
          auto answer = TRY(remote.call("list_workspaces", json::object()));
          return types::record_from_json_value<std::vector<WorkspaceInfo>>(answer);
        }
        return list_workspaces_core(*TRY(c->registry()));
      })));
  TRY((binder.bind<WsPathParams, bool>(
      "is_workspace_path_dir", [remote](const WsPathParams& p) -> Result<bool> {
    // The folder is tested where the daemon sees it; a local test would look at another file
    // system.
    if (remote.on()) {
      auto answer = TRY(remote.call("is_workspace_path_dir", json{{"path", p.path}}));
      return types::record_from_json_value<bool>(answer);
    }
    return is_workspace_path_dir_core(p.path);
  })));
  TRY((binder.bind_ok<WsPathParams>(
      "ensure_workspace_path_dir", [remote](const WsPathParams& p) -> Status {
    if (remote.on()) {
      TRY(remote.call("ensure_workspace_path_dir", json{{"path", p.path}}));
      return {};
    }
    return ensure_workspace_path_dir_core(p.path);
  })));
  TRY((binder.bind<WsAddParams, WorkspaceInfo>(
      "add_workspace",
                                               [c](const WsAddParams& p) { return c->add_workspace(p); })));
  TRY((binder.bind_ok<WsConnectParams>(
      "connect_workspace",
                                          [c](const WsConnectParams& p) { return c->connect_workspace(p); })));
  TRY((binder.bind<WsAddWorktreeParams, WorkspaceInfo>(
      "add_worktree", [c, remote](const WsAddWorktreeParams& p) -> Result<WorkspaceInfo> {
        // Settled before the branch, so both modes get the same default and the daemon receives a
        // plain boolean, never null.
        bool publish = p.publish_to_origin.value_or(true);
        if (remote.on())
          return read_info(TRY(remote.call("add_worktree", json{{"parentId", p.parent_id},
                                                                {"branch", p.branch},
                                                                {"baseRef", text_or_null(p.base_ref)},
                                                                {"publishToOrigin", publish}})));
        return worktree_core::add_worktree_core(*TRY(c->registry()),
                                                {.parent_id = p.parent_id,
                                                 .branch = p.branch,
                                                 .base_ref = p.base_ref,
                                                 .publish_to_origin = publish});
      })));
  TRY((binder.bind<WsWorkspaceIdParams, types::WorktreeSetupStatus>(
      "worktree_setup_status", [c, remote](const WsWorkspaceIdParams& p) -> Result<types::WorktreeSetupStatus> {
        if (remote.on())
          return types::record_from_json_value<types::WorktreeSetupStatus>(
              TRY(remote.call("worktree_setup_status", json{{"workspaceId", p.workspace_id}})));
        return worktree_core::worktree_setup_status_core(*TRY(c->registry()), p.workspace_id);
      })));
  TRY((binder.bind_ok<WsWorkspaceIdParams>(
      "worktree_setup_mark_ran", [c, remote](const WsWorkspaceIdParams& p) -> Status {
        if (remote.on()) {
          TRY(remote.call("worktree_setup_mark_ran", json{{"workspaceId", p.workspace_id}}));
          return {};
        }
        return worktree_core::worktree_setup_mark_ran_core(*TRY(c->registry()), p.workspace_id);
      })));
  // Bound with a later answer because the program's end is waited for on another thread. There is
  // no remote branch: the application opens where this program runs.
  TRY((binder.bind_later<WsOpenInParams, void>(
      "open_workspace_in", [c](const WsOpenInParams& p, command_registry::Later<void> later) -> Status {
        return open_workspace_in(*TRY(c->registry()), p, std::move(later));
      })));
  TRY((binder.bind<WsOpenWindowParams, void>(
      "open_new_window", [open = c->deps.open_new_window](const WsOpenWindowParams& p) -> Status {
        // The path is normalized here only for the program's own callback; the fallback receives
        // it as sent.
        if (open) return open(open_apps::normalize_new_window_path(p.path));
        return open_apps::open_new_window(p.path);
      })));
  TRY((binder.bind<WsRenameParams, WorkspaceInfo>(
      "rename_worktree", [c, remote](const WsRenameParams& p) -> Result<WorkspaceInfo> {
        if (remote.on()) return read_info(TRY(remote.call("rename_worktree", json{{"id", p.id}, {"branch", p.branch}})));
        return worktree_core::rename_worktree_core(*TRY(c->registry()), p.id, p.branch);
      })));
  TRY((binder.bind_ok<WsUpstreamParams>(
      "rename_worktree_upstream", [c, remote](const WsUpstreamParams& p) -> Status {
        if (remote.on()) {
          TRY(remote.call("rename_worktree_upstream",
                          json{{"id", p.id}, {"oldBranch", p.old_branch}, {"newBranch", p.new_branch}}));
          return {};
        }
        return worktree_core::rename_worktree_upstream_core(*TRY(c->registry()), p.id, p.old_branch, p.new_branch);
      })));
  TRY((binder.bind_ok<WsIdParams>(
      "remove_workspace", [c](const WsIdParams& p) { return c->remove(p.id, false); })));
  // The true flag limits the removal to this one id and selects the worktree checks;
  // remove_workspace passes false and takes the worktrees of a main workspace along.
  TRY((binder.bind_ok<WsIdParams>(
      "remove_worktree", [c](const WsIdParams& p) { return c->remove(p.id, true); })));
  TRY((binder.bind<WsWorkspaceIdParams, void>("apply_worktree_changes", [c](const WsWorkspaceIdParams& p) -> Status {
    return git::apply_worktree_changes_core(*TRY(c->registry()), p.workspace_id);
  })));
  TRY((binder.bind<WsSettingsParams, WorkspaceInfo>(
      "update_workspace_settings", [c, remote](const WsSettingsParams& p) -> Result<WorkspaceInfo> {
        if (remote.on()) {
          json params{{"id", p.id}, {"settings", types::to_parsed_value(p.settings)}};
          // The key is left out when the sender gave no base, instead of being sent as null, so
          // the other side can tell a plain overwrite from a merge.
          if (p.base) params["base"] = types::to_parsed_value(*p.base);
          return read_info(TRY(remote.call("update_workspace_settings", params)));
        }
        return settings::update_workspace_settings_core(*TRY(c->registry()), p.id, p.settings, p.base);
      })));
  TRY((binder.bind<WsCodexBinParams, WorkspaceInfo>(
      "update_workspace_codex_bin", [c, remote](const WsCodexBinParams& p) -> Result<WorkspaceInfo> {
        if (remote.on()) {
          // Null is passed on as null, so a request without a program stays one. The key is the
          // alias that the parameter record accepts beside "codexBin".
          json codex_bin = p.codex_bin ? json(remote_path(*p.codex_bin)) : json(nullptr);
          return read_info(TRY(remote.call("update_workspace_codex_bin", json{{"id", p.id}, {"codex_bin", codex_bin}})));
        }
        return settings::update_workspace_codex_bin_core(*TRY(c->registry()), p.id, p.codex_bin);
      })));
  TRY((binder.bind<WsCloneParams, WorkspaceInfo>("add_clone", [c](const WsCloneParams& p) -> Result<WorkspaceInfo> {
    return worktree::add_clone_core(*TRY(c->registry()), {.source_workspace_id = p.source_workspace_id,
                                                          .copy_name = p.copy_name,
                                                          .copies_folder = p.copies_folder});
  })));
  TRY((binder.bind<WsRunParams, WorkspaceCommandResult>(
      "run_workspace_command", [c, remote](const WsRunParams& p) -> Result<WorkspaceCommandResult> {
        // Refused before the id is looked up, so the command cannot run on this machine by mistake
        // while the workspaces belong to the daemon.
        if (remote.on()) return Err("run_workspace_command is not supported in remote mode yet.");
        auto path = TRY(c->workspace_path(p.workspace_id));
        return run_command_with_cwd(p.command, path, p.timeout_ms);
      })));
  TRY((binder.bind<WsSpecRunParams, WorkspaceCommandResult>(
      "run_spec_command", [c, remote](const WsSpecRunParams& p) -> Result<WorkspaceCommandResult> {
        if (remote.on()) return Err("run_spec_command is not supported in remote mode yet.");
        auto path = TRY(c->workspace_path(p.workspace_id));
        // Yields the folder to run in and, only if one had to be made, a temporary folder that
        // this handler must delete.
        auto workdir = TRY(prepare_spec_command_workdir(path, p.custom_spec_root));
        // Kept without TRY on purpose of order: returning early on an error would skip the
        // deletion below and leave the temporary folder behind.
        auto result = run_command_with_cwd(p.command, workdir.folder, p.timeout_ms);
        if (workdir.temporary) {
          // remove_all removes the link itself, never the openspec folder behind it.
          std::error_code ec;
          // The error_code form does not throw, and its outcome is ignored, so a failed deletion
          // cannot replace the command's result.
          std::filesystem::remove_all(*workdir.temporary, ec);
        }
        return result;
      })));
  TRY((binder.bind<WsIconParams, std::optional<std::string>>(
      "get_open_app_icon", [](const WsIconParams& p) -> std::optional<std::string> {
        auto name = unicode::trim(p.app_name);
        // A blank name is answered as having no icon, not as an error, and no lookup is made.
        if (name.empty()) return std::nullopt;
        return open_apps::get_open_app_icon_inner(name);
      })));
  return {};
}

}  // namespace tolvex::workspaces
