/*
 * Runs sub-commands of the OpenCode program and turns what they print into provider, agent and
 * command lists, MCP status and sign-in health. The agent and command lists are kept for a limited
 * time in caches shared by the whole process. MCP on/off choices live only in memory, by
 * workspace, and are laid over server lists that callers pass in. A mutex guards each cache and
 * the choices, and none is held while the program runs.
 */
#include <map>
#include <mutex>
#include <thread>

#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "engine/models.h"
#include "engine/opencode/cores.h"

namespace tolvex::engine::opencode {

using nlohmann::json;

// ---- provider catalog ----

namespace {

// The sign-in picker driven through its stdin: cursor-down keys past every
// provider, then the interrupt byte; what it drew on the way is the listing.
std::vector<OpenCodeProviderOption> picker_listing(const std::optional<EngineConfig>& config, const std::string& folder) {
  std::string keys;
  // The number of key presses has to exceed the number of providers, or the end of the list is
  // never reached and drawn.
  for (int i = 0; i < 520; ++i) keys += "\x1b[B";
  keys += '\x03';
  auto run = run_opencode(config, folder, {"auth", "login"}, "auth login", std::move(keys), kPickerTimeout.get());
  // Only a failed run gives up here. The exit status isn't checked, since the picker is ended by
  // the interrupt byte and what it drew counts either way.
  if (!run) return {};
  auto listing = read_picker_listing(run->out, true);
  if (listing.size() >= 2) sort_provider_options(listing);
  return listing;
}

// The picker's first screen: started without input, ended after a moment.
std::vector<OpenCodeProviderOption> picker_preview(const std::optional<EngineConfig>& config, const std::string& folder) {
  auto command = build_opencode_command(config);
  if (!command) return {};
  command->argv.insert(command->argv.end(), {"auth", "login"});
  // Held until the function returns, so it spans the child's start, its end and both reader
  // threads.
  StoreSetupTurn turn;
  auto child = process::Child::spawn({.argv = std::move(command->argv), .env = std::move(command->env), .cwd = folder});
  if (!child) return {};
  std::string out;
  // Both pipes are read while the child runs; if one filled up, the child would block on writing.
  // This thread writes out, so nothing else may touch it before the join.
  std::thread reader([fd = (*child)->take_stdout(), &out]() mutable {
    if (auto bytes = core::read_fd_bytes(fd.get())) out = std::move(*bytes);
  });
  std::thread drain([fd = (*child)->take_stderr()]() mutable { (void)core::read_fd_bytes(fd.get()); });
  (void)(*child)->wait(core::Deadline::after(kPreviewWait.get()));
  (void)process::terminate_tree(**child, std::chrono::milliseconds(0));
  // Joined only after the process tree is ended: the readers return when the pipes close, which a
  // still waiting picker wouldn't do.
  reader.join();
  drain.join();
  // The child is stopped at an arbitrary moment, so the last character may be cut in half; the
  // bytes are made valid before parsing.
  auto listing = read_picker_listing(unicode::to_valid_utf8(out), false);
  if (listing.size() >= 2) {
    // std::unique compares neighbours only, so the sort has to come first to bring entries with
    // the same label together. The stable sort keeps their listed order, and the first of equal
    // ids stays.
    std::stable_sort(listing.begin(), listing.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    listing.erase(std::unique(listing.begin(), listing.end(), [](auto& a, auto& b) { return a.id == b.id; }),
                  listing.end());
  }
  return listing;
}

}  // namespace

// Uses the full picker run, then the preview only if that gave nothing. The models command is an
// extra source of ids: if it fails, the catalog is built with no ids from it rather than reported
// as an error.
std::vector<OpenCodeProviderOption> opencode_provider_catalog(const OpenCodeEnv& env, const std::string& folder) {
  auto config = env.engine_config();
  auto listing = picker_listing(config, folder);
  if (listing.empty()) listing = picker_preview(config, folder);
  std::vector<std::string> ids;
  if (auto run = run_opencode(config, folder, {"models"}, "models", std::nullopt, status::kOpenCodeModelsTimeout.get());
      run && run->success())
    ids = parse_opencode_models_provider_ids(run->out);
  return build_provider_catalog(std::move(listing), ids);
}

// ---- agents and sub-commands, cached for all workspaces ----

namespace {

// One list with the time it was stored. The lock covers single calls, not the fetch between them,
// so two callers may both miss and both run the program; the later store() then stays.
template <class T>
struct ListCache {
  std::mutex mutex;
  std::optional<std::pair<core::SteadyClock::time_point, std::vector<T>>> entry;

  std::optional<std::vector<T>> fresh() {
    std::lock_guard lock(mutex);
    // Hands out a copy, so callers can use the list after the lock is gone. The steady clock keeps
    // the age right when the system time is changed.
    if (entry && core::SteadyClock::now() - entry->first < kListCacheTtl.get()) return entry->second;
    return std::nullopt;
  }
  void store(const std::vector<T>& list) {
    std::lock_guard lock(mutex);
    entry.emplace(core::SteadyClock::now(), list);
  }
  void clear() {
    std::lock_guard lock(mutex);
    entry.reset();
  }
};

// A static inside the function is built once, on first use, even if several threads arrive
// together.
ListCache<OpenCodeAgentEntry>& agents_cache() {
  static ListCache<OpenCodeAgentEntry> cache;
  return cache;
}
ListCache<OpenCodeCommandEntry>& commands_cache() {
  static ListCache<OpenCodeCommandEntry> cache;
  return cache;
}

// Turns an unsuccessful exit into an error as well, so callers get past TRY only with output they
// can parse. The empty folder means no workspace, which is why one cache can serve them all.
Result<CliRun> run_without_workspace(const std::optional<EngineConfig>& config, std::vector<std::string> args,
                                     std::string_view words) {
  auto run = TRY(run_opencode(config, "", std::move(args), words));
  // The failure quotes stderr as printed.
  if (!run.success()) return Errf("opencode {} failed: {}", words, unicode::trim(run.raw_err));
  return run;
}

}  // namespace

void clear_opencode_list_caches() {
  agents_cache().clear();
  commands_cache().clear();
}

Result<std::vector<OpenCodeAgentEntry>> opencode_agents_list(const OpenCodeEnv& env, bool refresh) {
  // Checked before the cache, so a disabled engine isn't answered from an earlier list. With
  // refresh set the cache is only skipped for reading; the new list is still stored.
  TRY(ensure_opencode_enabled(env));
  if (!refresh)
    if (auto cached = agents_cache().fresh()) return *cached;
  auto config = env.engine_config();
  auto listed = parse_opencode_agent_list(TRY(run_without_workspace(config, {"agent", "list"}, "agent list")).out);
  // A copy, because listed is moved into the merge below. If the debug command fails, this plain
  // list is what gets returned and cached.
  std::vector<OpenCodeAgentEntry> result = listed;
  if (auto debug = run_opencode(config, "", {"debug", "config"}, "debug config"); debug && debug->success())
    result = merge_opencode_agents(std::move(listed), parse_opencode_debug_config_agents(debug->out));
  agents_cache().store(result);
  return result;
}

Result<std::vector<OpenCodeCommandEntry>> opencode_commands_list(const OpenCodeEnv& env, bool refresh) {
  TRY(ensure_opencode_enabled(env));
  if (!refresh)
    if (auto cached = commands_cache().fresh()) return *cached;
  // On failure this returns before store(), so an earlier cached list is left as it was.
  auto run = TRY(run_without_workspace(env.engine_config(), {"--help"}, "--help"));
  // The program writes its help to stderr.
  auto result = parse_opencode_help_commands(unicode::trim(run.out).empty() ? run.err : run.out);
  commands_cache().store(result);
  return result;
}

// ---- MCP ----

namespace {

// server_states holds only servers that were switched by name; others keep the state they were
// reported with. The global switch starts as on.
struct ToggleState {
  std::map<std::string, bool> server_states;
  bool mcp_enabled = true;
};

struct ToggleMap {
  std::mutex mutex;
  std::map<std::string, ToggleState> by_workspace;
};

ToggleMap& toggle_map() {
  static ToggleMap map;
  return map;
}

}  // namespace

Result<OpenCodeMcpStatus> opencode_mcp_status(const OpenCodeEnv& env, const std::string& workspace_id) {
  // The text is the program's own report; the choices made through opencode_mcp_toggle() aren't
  // worked into it.
  TRY(ensure_opencode_enabled(env));
  auto folder = TRY(env.workspace(workspace_id));
  auto run = TRY(run_opencode_checked(env.engine_config(), folder, {"mcp", "list"}, "mcp list"));
  return OpenCodeMcpStatus{.text = std::string(unicode::trim(run.out))};
}

// The global switch wins: while it is off every server shows as disabled. The choices by server
// are kept meanwhile, so with "a" set to true, turning the global switch off and on again brings
// "a" back.
McpToggleView apply_mcp_toggle_state(const std::string& workspace_id, std::vector<OpenCodeMcpServerState> servers) {
  auto& map = toggle_map();
  std::lock_guard lock(map.mutex);
  // Creates an entry with the defaults for a new workspace. state refers into the shared map, so
  // the lock must last until the result has been copied out.
  auto& state = map.by_workspace[workspace_id];
  for (auto& server : servers) {
    if (!state.mcp_enabled) {
      server.enabled = false;
    } else if (auto it = state.server_states.find(server.name); it != state.server_states.end()) {
      server.enabled = it->second;
    }
  }
  return McpToggleView{std::move(servers), state.mcp_enabled, state.server_states};
}

OpenCodeMcpToggles opencode_mcp_toggle(const std::string& workspace_id, const std::optional<std::string>& server_name,
                                       std::optional<bool> enabled, std::optional<bool> global_enabled) {
  auto& map = toggle_map();
  std::lock_guard lock(map.mutex);
  auto& state = map.by_workspace[workspace_id];
  // Both switches can be set in one call. With neither given, the call just reads the current
  // choices.
  if (global_enabled) state.mcp_enabled = *global_enabled;
  if (server_name) {
    std::string name(unicode::trim(*server_name));
    // A missing enabled means on, not a flip of the present state. Without a server name, enabled
    // has no effect.
    if (!name.empty()) state.server_states[name] = enabled.value_or(true);
  }
  OpenCodeMcpToggles toggles{.mcp_enabled = state.mcp_enabled, .workspace_id = workspace_id};
  for (const auto& [name, on] : state.server_states) toggles.server_states[name] = on;
  return toggles;
}

void clear_mcp_toggle_state(const std::string& workspace_id) {
  auto& map = toggle_map();
  std::lock_guard lock(map.mutex);
  // The next access starts again from the defaults: global switch on, no choices by server.
  map.by_workspace.erase(workspace_id);
}

// ---- provider health ----

Result<OpenCodeProviderHealth> load_opencode_provider_health(const OpenCodeEnv& env, const std::string& workspace_id,
                                                             const std::optional<std::string>& provider) {
  auto folder = TRY(env.workspace(workspace_id));
  auto run = TRY(run_opencode(env.engine_config(), folder, {"auth", "list"}, "auth list"));
  // An unsuccessful exit is reported as a health value with its error text, while a run that
  // couldn't be made at all is returned as a failure by TRY above.
  if (!run.success())
    return OpenCodeProviderHealth{.provider = provider ? *provider : std::string("unknown"),
                                  .error = std::string(unicode::trim(run.err))};
  auto providers = parse_opencode_auth_providers(run.out);
  std::optional<std::string> target;
  if (provider)
    if (auto t = unicode::to_lower(unicode::trim(*provider)); !t.empty()) target = t;
  // With a target, one of the signed-in providers has to match it; without one, any credential
  // counts as connected.
  bool matched = target ? std::any_of(providers.begin(), providers.end(),
                                      [&](const std::string& p) { return provider_keys_match(*target, p); })
                        : !providers.empty();
  return OpenCodeProviderHealth{
      .provider = target ? *target : providers.empty() ? std::string("unknown") : providers.front(),
      .connected = matched,
      .credential_count = providers.size(),
      .matched = matched,
      .authenticated_providers = providers};
}

}  // namespace tolvex::engine::opencode
