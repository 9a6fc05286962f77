/*
 * Binds the opencode_* command names to handlers that run the local OpenCode. A call's arguments
 * arrive as a Params record described by a field table; the handler passes them, with one shared
 * environment, to the core functions and returns an answer record described the same way. Most
 * handlers first check that OpenCode is enabled, and errors leave early through TRY. The
 * language-server queries share one function driven by a small table, and the provider sign-in
 * opens a terminal window instead of waiting for output.
 */
#include "engine/opencode/commands.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "core/unicode.h"
#include "types/json_io.h"
#include "engine/opencode/cores.h"

namespace tolvex::engine::opencode {

struct WorkspaceIdParams {
  std::string workspace_id;
};
struct StatsParams {
  std::string workspace_id;
  // Handed on as it is, so opencode_stats decides what an unset value means.
  std::optional<std::uint32_t> days;
};
struct ExportParams {
  std::string workspace_id;
  std::string session_id;
  std::optional<std::string> output_path;
};
struct ImportParams {
  std::string workspace_id;
  std::string source;
};
struct SessionParams {
  std::string workspace_id;
  std::string session_id;
};
struct RefreshParams {
  // The one parameter record without a workspace: the agent and command lists are asked for with
  // this flag alone.
  bool refresh = false;
};
struct McpToggleParams {
  std::string workspace_id;
  // These three are passed on unchecked; which combinations make sense is left to
  // opencode_mcp_toggle.
  std::optional<std::string> server_name;
  std::optional<bool> enabled;
  std::optional<bool> global_enabled;
};
struct StatusParams {
  std::string workspace_id;
  // Only the thread and the model are worked on: the first gives the session id, the second the
  // provider. Agent and variant are just echoed in the snapshot.
  std::optional<std::string> thread_id, model, agent, variant;
};
struct HealthParams {
  std::string workspace_id;
  std::optional<std::string> provider;
};
struct ConnectParams {
  std::string workspace_id;
  std::optional<std::string> provider_id;
};
// The `debug lsp` queries' parameters; each query reads the ones it names.
struct LspParams {
  std::string workspace_id;
  // All optional here because the required one differs per query; run_lsp_query reports the
  // missing key itself, since the field table cannot.
  std::optional<std::string> file_uri, file_path, query;
  // Passed to OpenCode as given, with no shift between zero-based and one-based counting.
  std::optional<std::uint32_t> line, character;
  std::optional<bool> include_declaration;
};

// The answers built here (keys in the order they always went out).
struct McpServerRow {
  std::string name;
  bool enabled = false;
  // An unset status or hint still has its key in the answer, as null, unlike the unset arguments
  // of OpenCodeLspAnswer.
  std::optional<std::string> status;
  std::optional<std::string> permission_hint;
};
struct OpenCodeStatusSnapshot {
  std::optional<std::string> session_id, model, agent, variant, provider;
  OpenCodeProviderHealth provider_health;
  // The initial value is replaced by the toggle state when the snapshot is built.
  bool mcp_enabled = true;
  std::vector<McpServerRow> mcp_servers;
  // The listing as OpenCode printed it, before the toggles are applied, so it can disagree with
  // the enabled flags in the rows.
  std::string mcp_raw;
  // The snapshot handler never sets this, so it goes out as true.
  bool managed_toggles = true;
  std::optional<nlohmann::json> token_usage;     // not known: always null
  std::optional<nlohmann::json> context_window;  // not known: always null
};
struct OpenCodeConnectStarted {
  std::string command;
  std::optional<std::string> provider_id;
  // Says that the terminal was launched, not that the user finished signing in. A failed launch is
  // returned as an error, so no answer carries false.
  bool started = true;
};
// A `debug lsp` query's arguments as read, and OpenCode's JSON (or its text
// under "raw").
struct OpenCodeLspAnswer {
  // Only the arguments the query reads are filled in, and the field table drops the unset ones. A
  // definition answer thus has character, fileUri, line and result, while a symbols answer has
  // just query and result.
  std::optional<std::uint32_t> character;
  std::optional<std::string> file_path, file_uri;
  std::optional<bool> include_declaration;
  std::optional<std::uint32_t> line;
  std::optional<std::string> query;
  nlohmann::json result;
};

}  // namespace tolvex::engine::opencode

// Declares a record and defines its schema in one go, with P as the short name for the member
// pointers and #T giving the schema its name. It has to be used outside the namespace blocks, as
// it specialises a template of tolvex::types. The return type is fully qualified because it comes
// before the function's name; inside the body, field, Presence and Emit are found in tolvex::types
// without a prefix.
#define TOLVEX_OPENCODE_RECORD(T, ...)                                                                      \
  TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::T);                                                       \
  const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::engine::opencode::T>::schema() {  \
    using P = tolvex::engine::opencode::T;                                                                  \
    static const RecordSchema schema = make_record_schema<P>(#T, {__VA_ARGS__});                            \
    return schema;                                                                                          \
  }

// Required marks the keys a call must bring; the answer records have none. These tables must stay
// above the binds, which use the records as template arguments. The order of the fields is the
// order of the keys in the answer, so a new field changes the output where it is inserted.
TOLVEX_OPENCODE_RECORD(WorkspaceIdParams, field<&P::workspace_id>("workspaceId", Presence::Required))
TOLVEX_OPENCODE_RECORD(StatsParams, field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::days>("days"))
TOLVEX_OPENCODE_RECORD(ExportParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::session_id>("sessionId", Presence::Required), field<&P::output_path>("outputPath"))
TOLVEX_OPENCODE_RECORD(ImportParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::source>("source", Presence::Required))
TOLVEX_OPENCODE_RECORD(SessionParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::session_id>("sessionId", Presence::Required))
TOLVEX_OPENCODE_RECORD(RefreshParams, field<&P::refresh>("refresh"))
TOLVEX_OPENCODE_RECORD(McpToggleParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::server_name>("serverName"), field<&P::enabled>("enabled"),
                       field<&P::global_enabled>("globalEnabled"))
TOLVEX_OPENCODE_RECORD(StatusParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::thread_id>("threadId"), field<&P::model>("model"), field<&P::agent>("agent"),
                       field<&P::variant>("variant"))
TOLVEX_OPENCODE_RECORD(HealthParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::provider>("provider"))
TOLVEX_OPENCODE_RECORD(ConnectParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::provider_id>("providerId"))
TOLVEX_OPENCODE_RECORD(LspParams, field<&P::workspace_id>("workspaceId", Presence::Required),
                       field<&P::file_uri>("fileUri"), field<&P::file_path>("filePath"), field<&P::query>("query"),
                       field<&P::line>("line"), field<&P::character>("character"),
                       field<&P::include_declaration>("includeDeclaration"))
TOLVEX_OPENCODE_RECORD(McpServerRow, field<&P::name>("name"), field<&P::enabled>("enabled"),
                       field<&P::status>("status"), field<&P::permission_hint>("permissionHint"))
TOLVEX_OPENCODE_RECORD(OpenCodeStatusSnapshot, field<&P::session_id>("sessionId"), field<&P::model>("model"),
                       field<&P::agent>("agent"), field<&P::variant>("variant"), field<&P::provider>("provider"),
                       field<&P::provider_health>("providerHealth"), field<&P::mcp_enabled>("mcpEnabled"),
                       field<&P::mcp_servers>("mcpServers"), field<&P::mcp_raw>("mcpRaw"),
                       field<&P::managed_toggles>("managedToggles"), field<&P::token_usage>("tokenUsage"),
                       field<&P::context_window>("contextWindow"))
TOLVEX_OPENCODE_RECORD(OpenCodeConnectStarted, field<&P::command>("command"), field<&P::provider_id>("providerId"),
                       field<&P::started>("started"))
TOLVEX_OPENCODE_RECORD(OpenCodeLspAnswer,
                       field<&P::character>("character", Presence::Default, Emit::SkipNone),
                       field<&P::file_path>("filePath", Presence::Default, Emit::SkipNone),
                       field<&P::file_uri>("fileUri", Presence::Default, Emit::SkipNone),
                       field<&P::include_declaration>("includeDeclaration", Presence::Default, Emit::SkipNone),
                       field<&P::line>("line", Presence::Default, Emit::SkipNone),
                       field<&P::query>("query", Presence::Default, Emit::SkipNone), field<&P::result>("result"))

#undef TOLVEX_OPENCODE_RECORD

namespace tolvex::engine::opencode {

using nlohmann::json;

namespace {

// One `debug lsp` query: the arguments it reads, in this order.
struct LspQuery {
  // Serves both as the name the command is bound under and as the name in its missing-key errors.
  const char* command;
  const char* query;
  const char* text_arg;  // "fileUri", "filePath" or "query": required, passed first
  bool position = false;  // "line" and "character" after it, required
  // Says whether the query knows the option at all; the caller's own choice comes from LspParams.
  bool include_declaration = false;
};

// Checks the arguments first and builds the command line and the echoed part of the answer side by
// side, then resolves the workspace and runs OpenCode. A bad argument is therefore reported before
// any process starts.
Result<OpenCodeLspAnswer> run_lsp_query(const LspQuery& q, const OpenCodeEnv& env, const LspParams& p) {
  // As the dispatcher words a missing key.
  auto missing = [&](std::string_view key) {
    return Err(types::invalid_args_text(q.command, key, fmt::format("command {} missing required key {}", q.command, key)));
  };
  auto required = [&](const std::optional<std::string>& value) -> Result<std::string> {
    if (!value) return missing(q.text_arg);
    return *value;
  };
  OpenCodeLspAnswer answer;
  std::vector<std::string> args{"debug", "lsp", q.query};
  // A string_view makes the comparisons below compare characters; with the bare const char* they
  // would compare addresses.
  std::string_view key = q.text_arg;
  // A reference to the answer's own member, so the later assignment fills the right field. The
  // next line chooses the parameter by the same tests, and both must change together. Any key
  // other than the two named falls through to query.
  auto& slot = key == "fileUri" ? answer.file_uri : key == "filePath" ? answer.file_path : answer.query;
  auto text = TRY(required(key == "fileUri" ? p.file_uri : key == "filePath" ? p.file_path : p.query));
  // Done before the text joins the argument list, so a refused value ends the query here.
  TRY(refuse_option_like(text, q.text_arg));
  slot = text;
  args.push_back(text);
  if (q.position) {
    if (!p.line) return missing("line");
    if (!p.character) return missing("character");
    answer.line = p.line;
    answer.character = p.character;
    args.push_back(std::to_string(*p.line));
    args.push_back(std::to_string(*p.character));
  }
  if (q.include_declaration) {
    // An unset choice is echoed as false, so a references answer has this key in either case; the
    // option itself is added only for true.
    answer.include_declaration = p.include_declaration.value_or(false);
    if (*answer.include_declaration) args.push_back("--include-declaration");
  }
  auto folder = TRY(env.workspace(p.workspace_id));
  // A label with the fixed words only; the caller's arguments are not in it.
  std::string words = std::string("debug lsp ") + q.query;
  auto run = TRY(run_opencode_checked(env.engine_config(), folder, std::move(args), words));
  auto value = parse_json_value(run.out);
  // Output that does not parse as JSON is kept rather than turned into an error: "no server" and a
  // newline become {"raw": "no server"}. The double braces make an object with one key, not an
  // array.
  answer.result = value ? *value : nlohmann::json{{"raw", std::string(unicode::trim(run.out))}};
  return answer;
}

// The sign-in in a terminal window; the window belongs to the user from then on.
Status open_terminal_with_command(const std::string& command) {
  // The command is a single line that sh parses, so its quoting must be complete before it gets
  // here.
  auto child = process::Child::spawn({.argv = {"x-terminal-emulator", "-e", "sh", "-c", command},
                                      .stdout_mode = process::Stdio::Inherit,
                                      .stderr_mode = process::Stdio::Inherit,
                                      .outlives_program = true});
  if (!child) {
    std::string error = child.error();
    // Cuts the prefix up to the first colon and space, so "failed to spawn x: not found" leaves
    // "not found". An error of another form is shown whole.
    if (auto colon = error.find(": "); error.starts_with("failed to spawn") && colon != std::string::npos)
      error = error.substr(colon + 2);
    return Err("Failed to launch Terminal auth flow: " + error);
  }
  // A terminal that cannot start says so at once; one that runs stays open.
  if (auto status = (*child)->wait(core::Deadline::after(kTerminalStartWait.get()))) {
    // An exit with code zero within the wait counts as success too, as when a launcher hands the
    // window to another process. No exit within the wait means the terminal is running, and the
    // child is then detached.
    if (!status->success()) return Err("Terminal auth flow returned non-zero exit code");
    return {};
  }
  (*child)->detach();
  return {};
}

}  // namespace

// The environment is moved into a shared constant object. Handlers that need it hold their own
// reference, so it outlives this call for as long as one of them exists. The first bind that fails
// ends the registration, and the later names are not bound.
Status register_opencode_commands(command_registry::Binder& binder, OpenCodeEnv env_value) {
  auto env = std::make_shared<const OpenCodeEnv>(std::move(env_value));
  // A command that works only while OpenCode is switched on.
  auto add = [&]<class Params, class Answer>(std::string_view name,
                                             std::function<Result<Answer>(const OpenCodeEnv&, const Params&)> fn) {
    // The enabled check runs on each call, not once at registration. Params and Answer cannot be
    // deduced from a plain lambda, which is why the uses below name them through operator().
    return binder.bind<Params, Answer>(name, [env, fn = std::move(fn)](const Params& p) -> Result<Answer> {
      TRY(ensure_opencode_enabled(*env));
      return fn(*env, p);
    });
  };
  using Env = const OpenCodeEnv&;

  // Makes the same check as add, written out by hand. The extra parentheses around each bind keep
  // the commas between template arguments from splitting the argument of the TRY macro.
  TRY((binder.bind<WorkspaceIdParams, std::vector<OpenCodeSessionEntry>>(
      "opencode_session_list", [env](const WorkspaceIdParams& p) -> Result<std::vector<OpenCodeSessionEntry>> {
        TRY(ensure_opencode_enabled(*env));
        return opencode_workspace_sessions(*env, p.workspace_id);
      })));
  // OpenCode's own report, as text.
  TRY((add.operator()<StatsParams, std::string>(
      "opencode_stats", [](Env e, const StatsParams& p) { return opencode_stats(e, p.workspace_id, p.days); })));
  TRY((add.operator()<ExportParams, OpenCodeExportedSession>("opencode_export_session", [](Env e, const ExportParams& p) {
    return opencode_export_session(e, p.workspace_id, p.session_id, p.output_path);
  })));
  TRY((add.operator()<SessionParams, json>("opencode_load_session", [](Env e, const SessionParams& p) {
    return opencode_load_session(e, p.workspace_id, p.session_id);
  })));
  TRY((add.operator()<ImportParams, OpenCodeImportedSession>(
      "opencode_import_session", [](Env e, const ImportParams& p) { return opencode_import_session(e, p.workspace_id, p.source); })));
  TRY((add.operator()<SessionParams, OpenCodeSharedSession>(
      "opencode_share_session", [](Env e, const SessionParams& p) { return opencode_share_session(e, p.workspace_id, p.session_id); })));
  TRY((add.operator()<SessionParams, OpenCodeDeletedSession>(
      "opencode_delete_session", [](Env e, const SessionParams& p) -> Result<OpenCodeDeletedSession> {
        auto answer = TRY(opencode_delete_session_core(e, p.workspace_id, p.session_id));
        // Reached only when the deletion succeeded, so a failed one keeps its catalog metadata.
        // The hook may be unset, and nothing it returns affects the answer.
        if (e.clean_catalog_metadata_after_delete) e.clean_catalog_metadata_after_delete(p.workspace_id, p.session_id);
        return answer;
      })));
  TRY((add.operator()<WorkspaceIdParams, std::vector<OpenCodeProviderOption>>(
      "opencode_provider_catalog", [](Env e, const WorkspaceIdParams& p) -> Result<std::vector<OpenCodeProviderOption>> {
        // The catalog takes a folder, not a workspace id, so the id is resolved here and a failure
        // ends the command.
        auto folder = TRY(e.workspace(p.workspace_id));
        return opencode_provider_catalog(e, folder);
      })));
  // This command and the next are bound directly, without the enabled check that add puts in front
  // of a handler.
  TRY((binder.bind<RefreshParams, std::vector<OpenCodeAgentEntry>>(
      "opencode_agents_list", [env](const RefreshParams& p) { return opencode_agents_list(*env, p.refresh); })));
  TRY((binder.bind<RefreshParams, std::vector<OpenCodeCommandEntry>>(
      "opencode_commands_list", [env](const RefreshParams& p) { return opencode_commands_list(*env, p.refresh); })));
  TRY((add.operator()<WorkspaceIdParams, OpenCodeMcpStatus>(
      "opencode_mcp_status", [](Env e, const WorkspaceIdParams& p) { return opencode_mcp_status(e, p.workspace_id); })));
  TRY((add.operator()<McpToggleParams, OpenCodeMcpToggles>(
      "opencode_mcp_toggle", [](Env, const McpToggleParams& p) -> Result<OpenCodeMcpToggles> {
        return opencode_mcp_toggle(p.workspace_id, p.server_name, p.enabled, p.global_enabled);
      })));
  TRY((add.operator()<StatusParams, OpenCodeStatusSnapshot>(
      "opencode_status_snapshot", [](Env e, const StatusParams& p) -> Result<OpenCodeStatusSnapshot> {
        auto provider = derive_provider_from_model(p.model);
        // Both this and the MCP listing are needed: if either fails, the whole snapshot fails,
        // with no partial answer.
        auto health = TRY(load_opencode_provider_health(e, p.workspace_id, provider));
        auto mcp = TRY(opencode_mcp_status(e, p.workspace_id));
        // The toggle state is laid over the parsed listing, so the rows and mcpEnabled show the
        // state after toggling.
        auto view = apply_mcp_toggle_state(p.workspace_id, parse_opencode_mcp_servers(mcp.text));
        // Designated initialisers must follow the order of the struct's members. The ones left out
        // keep their defaults: the server rows are added by the loop below, and the token fields
        // stay null.
        OpenCodeStatusSnapshot snapshot{.session_id = resolve_session_id_from_thread(p.thread_id),
                                        .model = p.model,
                                        .agent = p.agent,
                                        .variant = p.variant,
                                        .provider = provider,
                                        .provider_health = std::move(health),
                                        .mcp_enabled = view.mcp_enabled,
                                        .mcp_raw = mcp.text};
        for (const auto& server : view.servers)
          snapshot.mcp_servers.push_back(McpServerRow{.name = server.name,
                                                      .enabled = server.enabled,
                                                      .status = server.status,
                                                      .permission_hint = server.permission_hint});
        return snapshot;
      })));
  // Rows that stop after the text argument leave both flags false, so document-symbols, symbols
  // and diagnostics take neither a position nor the declaration option. Each handler copies its
  // row, because the vector is gone after the loop while the handlers live on; the copied pointers
  // refer to string literals and stay valid.
  for (const auto& q : std::vector<LspQuery>{{"opencode_lsp_references", "references", "fileUri", true, true},
                                             {"opencode_lsp_definition", "definition", "fileUri", true, false},
                                             {"opencode_lsp_document_symbols", "document-symbols", "fileUri"},
                                             {"opencode_lsp_symbols", "symbols", "query"},
                                             {"opencode_lsp_diagnostics", "diagnostics", "filePath"}})
    TRY((add.operator()<LspParams, OpenCodeLspAnswer>(q.command,
                                                     [q](Env e, const LspParams& p) { return run_lsp_query(q, e, p); })));
  // Takes the provider straight from the caller, where the snapshot derives it from the model.
  TRY((add.operator()<HealthParams, OpenCodeProviderHealth>(
      "opencode_provider_health",
      [](Env e, const HealthParams& p) { return load_opencode_provider_health(e, p.workspace_id, p.provider); })));
  TRY((add.operator()<ConnectParams, OpenCodeConnectStarted>(
      "opencode_provider_connect", [](Env e, const ConnectParams& p) -> Result<OpenCodeConnectStarted> {
        // The folder and the program are resolved before the window is opened, so a failure in
        // either shows no terminal.
        auto folder = TRY(e.workspace(p.workspace_id));
        auto bin = TRY(resolve_opencode_bin(e.engine_config()));
        auto command = build_provider_connect_command(unicode::to_valid_utf8(folder), bin, p.provider_id);
        // Holds the answer back until the terminal exits or the start wait runs out; it does not
        // wait for the sign-in to finish.
        TRY(open_terminal_with_command(command));
        return OpenCodeConnectStarted{.command = command, .provider_id = p.provider_id};
      })));
  return {};
}

}  // namespace tolvex::engine::opencode
