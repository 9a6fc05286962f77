/*
 * Takes a workspace from its configured binary to a connected session. The outer entry points
 * choose options and run the checks, then hand over to a single attempt that builds the
 * environment, spawns the child, starts the tasks on its pipes and performs the handshake.
 * Failures travel up as error texts. Once the handshake has begun, each failing exit first kills
 * the child's process group, and the connected event goes out only after the last step has
 * succeeded.
 */
#include "backend/app_server/launch.h"

#include <csignal>
#include <vector>

#include "backend/app_server/lifecycle.h"
#include "agent_cli/discovery.h"
#include "agent_cli/probes.h"
#include "core/channel.h"
#include "core/executor.h"
#include "core/unicode.h"

namespace tolvex::backend::app_server {

using nlohmann::json;

namespace {

constexpr std::string_view kNotCapablePrefix =
    "Codex CLI is not app-server capable. Check that the configured binary is a real Codex CLI and that "
    "`codex app-server --help` works in Terminal. Details: ";

}  // namespace

std::optional<std::string> non_empty_env_var(std::string_view name) {
  auto value = env::get(name);
  if (!value || !unicode::is_valid_utf8(*value)) return std::nullopt;
  auto trimmed = unicode::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The values come from the program's own environment, not from the map passed in, so entries
// already in the map under these two names are overwritten.
void apply_codex_tui_compatible_terminal_env(env::EnvMap& env) {
  env["TERM_PROGRAM"] = non_empty_env_var("TERM_PROGRAM").value_or("Apple_Terminal");
  env["TERM_PROGRAM_VERSION"] = non_empty_env_var("TERM_PROGRAM_VERSION").value_or("470.2");
}

std::optional<std::string> parse_codex_cli_version(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  // Searching from the back skips a leading program name: "codex-cli v0.9.1" yields "0.9.1", and a
  // trailing "(beta)" is passed over because it doesn't start with a digit. Text stuck to the end
  // of the chosen word stays in the result.
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    std::string_view word = *it;
    while (word.starts_with('v')) word.remove_prefix(1);
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word.front()))) return std::string(word);
  }
  return std::nullopt;
}

std::string resolve_codex_tui_compatible_client_version(const agent_cli::CodexLaunchContext& launch_context) {
  auto checked = agent_cli::check_cli_binary(launch_context.resolved_bin, launch_context.path_env);
  // Two layers are tested: the check itself may fail, or it may succeed without any version text.
  // Both lead to the fallback, as does text in which no word qualifies, so an unknown version
  // never stops a launch.
  if (checked && *checked) {
    if (auto version = parse_codex_cli_version(**checked)) return *version;
  }
  return std::string(kFallbackClientVersion);
}

json build_initialize_params(std::string_view client_version) {
  // The doubled braces matter: a list made up of name and value pairs becomes a JSON object, even
  // when it holds one pair, as under "capabilities".
  return {{"clientInfo", {{"name", kClientName}, {"title", kClientName}, {"version", client_version}}},
          {"capabilities", {{"experimentalApi", true}}}};
}

Result<SessionPtr> spawn_workspace_session_with_launch_options(
    types::WorkspaceEntry entry, std::optional<std::string> codex_bin, std::optional<std::string> codex_args,
    std::optional<std::string> codex_home, std::shared_ptr<event_sink::EventSink> event_sink,
    double auto_compaction_threshold_percent, bool auto_compaction_enabled,
    agent_cli::CodexAppServerLaunchOptions launch_options) {
  // Lives until the function returns, so it spans the checks as well as the spawn;
  // spawn_workspace_session_once holds another of its own inside that time.
  CodexStartInProgress starting;
  std::optional<std::string> binary = codex_bin;
  if (entry.codex_bin && !unicode::trim(*entry.codex_bin).empty()) binary = entry.codex_bin;
  // A broken setting is said as such before the installation check, which
  // would otherwise try the name as a path.
  // The launch runs the setting trimmed, so that is what is checked.
  std::optional<std::string> started;
  if (binary) started = std::string(unicode::trim(*binary));
  TRY(agent_cli::locate_configured_program("codex", started, agent_cli::build_codex_path_env(binary)));
  TRY(agent_cli::check_codex_installation(binary));
  auto probe = agent_cli::probe_codex_app_server(binary, codex_args);
  // Blank details are replaced by a general sentence, so the message doesn't break off after
  // "Details: ".
  if (!probe.succeeded) {
    std::string details = probe.details && !unicode::trim(*probe.details).empty()
                              ? *probe.details
                              : std::string("`codex app-server --help` failed.");
    return std::unexpected(std::string(kNotCapablePrefix) + details);
  }
  auto context = agent_cli::resolve_codex_launch_context(binary);
  // codex_args may be moved only here, since the probe above still had to read it.
  return spawn_workspace_session_once(std::move(event_sink), std::move(entry), std::move(codex_args),
                                      std::move(codex_home), context, auto_compaction_threshold_percent,
                                      auto_compaction_enabled, launch_options);
}

Result<SessionPtr> spawn_workspace_session_with_auto_compaction_threshold(
    types::WorkspaceEntry entry, std::optional<std::string> codex_bin, std::optional<std::string> codex_args,
    std::optional<std::string> codex_home, std::shared_ptr<event_sink::EventSink> event_sink,
    double auto_compaction_threshold_percent, bool auto_compaction_enabled,
    std::optional<std::string> client_version) {
  agent_cli::CodexAppServerLaunchOptions options;
  options.hide_console = true;
  options.inject_developer_instructions = true;
  options.non_interactive = false;
  // When this is empty, spawn_workspace_session_once asks the binary for its version instead.
  options.client_version = std::move(client_version);
  return spawn_workspace_session_with_launch_options(std::move(entry), std::move(codex_bin), std::move(codex_args),
                                                     std::move(codex_home), std::move(event_sink),
                                                     auto_compaction_threshold_percent, auto_compaction_enabled,
                                                     options);
}

Result<SessionPtr> spawn_workspace_session_once(std::shared_ptr<event_sink::EventSink> event_sink,
                                                types::WorkspaceEntry entry, std::optional<std::string> codex_args,
                                                std::optional<std::string> codex_home,
                                                const agent_cli::CodexLaunchContext& launch_context,
                                                double auto_compaction_threshold_percent,
                                                bool auto_compaction_enabled,
                                                const agent_cli::CodexAppServerLaunchOptions& launch_options) {
  CodexStartInProgress starting;
  env::EnvMap env = env::snapshot();
  // Later assignments override the snapshot, so a PATH from the launch context replaces the
  // inherited one; without it the child keeps the program's PATH.
  if (launch_context.path_env) env["PATH"] = *launch_context.path_env;
  apply_codex_tui_compatible_terminal_env(env);
  auto args = TRY(agent_cli::build_codex_app_server_args(codex_args, launch_options));
  // CODEX_HOME is replaced only when given; otherwise a value in the snapshot passes through to
  // the child.
  if (codex_home) env["CODEX_HOME"] = *codex_home;
  if (launch_options.non_interactive) env["CODEX_NON_INTERACTIVE"] = "1";

  process::SpawnOptions spawn;
  spawn.argv.push_back(launch_context.resolved_bin);
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.env = std::move(env);
  spawn.cwd = entry.path;
  // All three streams must be pipes: requests go in by stdin, and the two output streams are taken
  // from the child below, where a missing one ends the launch.
  spawn.stdin_mode = spawn.stdout_mode = spawn.stderr_mode = process::Stdio::Pipe;
  // A group of its own lets kill_child_group_and_reap reach processes the child has started
  // without signalling this program's group.
  spawn.new_process_group = true;
  // The runtime pool decides at exit whether its app-servers stay
  // (runtimeForceCleanupOnExit), and its ledger finds them after a crash.
  spawn.outlives_program = true;

  std::uint64_t started_at_ms = now_millis();
  auto child = TRY(process::Child::spawn(std::move(spawn)));
  // Both output streams have to be taken before the child is moved into the session.
  auto out = child->take_stdout();
  if (!out) return std::unexpected(std::string("missing stdout"));
  auto err = child->take_stderr();
  if (!err) return std::unexpected(std::string("missing stderr"));

  // entry is copied rather than moved, because its id is needed again for the tasks and for the
  // connected event.
  auto session = std::make_shared<WorkspaceSession>(entry, std::move(child), launch_context.wrapper_kind,
                                                    launch_context.resolved_bin, started_at_ms);
  session->set_auto_compaction(auto_compaction_threshold_percent, auto_compaction_enabled);
  // This has to come before the handshake: the tasks now own stdout, where the answer to
  // "initialize" arrives, so without them the request would only run out of time.
  spawn_workspace_session_runtime_tasks(session, std::move(out), std::move(err), entry.id,
                                                           event_sink);

  // Asking the binary for its version happens before the deadline is set, so a slow check doesn't
  // use up the 15 seconds of the handshake.
  auto version = launch_options.client_version ? *launch_options.client_version
                                               : resolve_codex_tui_compatible_client_version(launch_context);
  auto [tx, rx] = core::OneShot<Result<json>>::make();
  auto sender = std::make_shared<core::OneShot<Result<json>>::Sender>(std::move(tx));
  // send_request waits for its answer, so it runs apart and this function can stop waiting at its
  // own deadline. The lambda owns shares of the session and the sender, which keeps both alive if
  // the answer comes after this function has returned.
  core::spawn_detached("codex-initialize", [session, sender, version] {
    sender->send(session->send_request("initialize", build_initialize_params(version)));
  });
  auto answer = rx.wait(core::Deadline::after(kHandshakeTimeout.get()));
  if (!answer) {
    // After a failed handshake nothing of the child may stay.
    kill_child_group_and_reap(*session);
    return std::unexpected(std::string(kHandshakeTimeoutText));
  }
  // An answer came in time, but it is the request's own failure rather than a message from the
  // child, so its error text is passed on as it stands.
  if (!*answer) {
    kill_child_group_and_reap(*session);
    return std::unexpected(answer->error());
  }
  // An error answer to "initialize" is a refusal of the handshake.
  if (auto refused = response_error_message(**answer)) {
    kill_child_group_and_reap(*session);
    // For an answer like {"error": {"message": "not supported"}} the caller gets "not supported".
    return std::unexpected(*refused);
  }
  // Sent only after the child has accepted "initialize". A notification has no answer to wait for,
  // so only a failure to send it counts here.
  if (auto sent = session->send_notification("initialized"); !sent) {
    kill_child_group_and_reap(*session);
    return std::unexpected(sent.error());
  }
  // The tasks were given the sink without moving it, so it is still usable here. Emitting last
  // means a failed handshake never announces a connection.
  event_sink->emit_app_server_event(
      {entry.id, json{{"method", "codex/connected"}, {"params", {{"workspaceId", entry.id}}}}});
  return session;
}

}  // namespace tolvex::backend::app_server
