#include "engine/opencode/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/unicode.h"
#include "engine/opencode/cores.h"

namespace tolvex::engine::opencode {

struct WorkspaceIdParams {
  std::string workspace_id;
};

}  // namespace tolvex::engine::opencode

TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::WorkspaceIdParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::engine::opencode::WorkspaceIdParams>::schema() {
  using P = tolvex::engine::opencode::WorkspaceIdParams;
  static const RecordSchema schema =
      make_record_schema<P>("WorkspaceIdParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

namespace tolvex::engine::opencode {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

namespace {

using Handler = std::function<CommandAnswer(const OpenCodeEnv&, CommandCall&)>;

// A command that works only while OpenCode is switched on.
command_registry::CommandHandler gated(const std::shared_ptr<const OpenCodeEnv>& env, Handler handler) {
  return [env, handler = std::move(handler)](CommandCall& call) -> CommandAnswer {
    TRY(ensure_opencode_enabled(*env));
    return handler(*env, call);
  };
}

// One `debug lsp` query: the arguments answered back with OpenCode's JSON
// (or its text under "raw").
struct LspQuery {
  const char* command;
  const char* query;
  std::vector<const char*> text_args;  // read as text, passed in this order
  bool position = false;               // "line" and "character" after them
  bool include_declaration = false;
};

CommandAnswer run_lsp_query(const LspQuery& q, const OpenCodeEnv& env, CommandCall& call) {
  auto workspace_id = TRY(call.param<std::string>("workspaceId"));
  json answer = json::object();
  std::vector<std::string> args{"debug", "lsp", q.query};
  for (const char* key : q.text_args) {
    auto value = TRY(call.param<std::string>(key));
    TRY(refuse_option_like(value, key));
    answer[key] = value;
    args.push_back(value);
  }
  if (q.position) {
    auto line = TRY(call.param<std::uint32_t>("line"));
    auto character = TRY(call.param<std::uint32_t>("character"));
    answer["line"] = line;
    answer["character"] = character;
    args.push_back(std::to_string(line));
    args.push_back(std::to_string(character));
  }
  if (q.include_declaration) {
    bool include = TRY(call.param_or<bool>("includeDeclaration", false));
    answer["includeDeclaration"] = include;
    if (include) args.push_back("--include-declaration");
  }
  auto folder = TRY(env.workspace(workspace_id));
  std::string words = std::string("debug lsp ") + q.query;
  auto run = TRY(run_opencode_checked(env.engine_config(), folder, std::move(args), words));
  auto value = parse_json_value(run.out);
  answer["result"] = value ? *value : json{{"raw", std::string(unicode::trim(run.out))}};
  return AnswerValue(answer);
}

// The sign-in in a terminal window; the window belongs to the user from then on.
Status open_terminal_with_command(const std::string& command) {
  auto child = process::Child::spawn({.argv = {"x-terminal-emulator", "-e", "sh", "-c", command},
                                      .stdout_mode = process::Stdio::Inherit,
                                      .stderr_mode = process::Stdio::Inherit,
                                      .outlives_program = true});
  if (!child) {
    std::string error = child.error();
    if (auto colon = error.find(": "); error.starts_with("failed to spawn") && colon != std::string::npos)
      error = error.substr(colon + 2);
    return Err("Failed to launch Terminal auth flow: " + error);
  }
  // A terminal that cannot start says so at once; one that runs stays open.
  if (auto status = (*child)->wait(core::Deadline::after(kTerminalStartWait.get()))) {
    if (!status->success()) return Err("Terminal auth flow returned non-zero exit code");
    return {};
  }
  (*child)->detach();
  return {};
}

}  // namespace

Status register_opencode_commands(command_registry::Binder& binder, OpenCodeEnv env_value) {
  auto env = std::make_shared<const OpenCodeEnv>(std::move(env_value));
  auto add = [&](std::string_view name, Handler handler) { return binder.bind_command(name, gated(env, std::move(handler))); };

  TRY((binder.bind<WorkspaceIdParams, std::vector<OpenCodeSessionEntry>>(
      "opencode_session_list", [env](const WorkspaceIdParams& p) -> Result<std::vector<OpenCodeSessionEntry>> {
        TRY(ensure_opencode_enabled(*env));
        return opencode_workspace_sessions(*env, p.workspace_id);
      })));
  TRY(add("opencode_stats", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    return AnswerValue(json(TRY(opencode_stats(e, id, TRY(call.optional_param<std::uint32_t>("days"))))));
  }));
  TRY(add("opencode_export_session", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    auto session = TRY(call.param<std::string>("sessionId"));
    return AnswerValue(TRY(opencode_export_session(e, id, session, TRY(call.optional_param<std::string>("outputPath")))));
  }));
  TRY(add("opencode_import_session", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    return AnswerValue(TRY(opencode_import_session(e, id, TRY(call.param<std::string>("source")))));
  }));
  TRY(add("opencode_share_session", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    return AnswerValue(TRY(opencode_share_session(e, id, TRY(call.param<std::string>("sessionId")))));
  }));
  TRY(add("opencode_delete_session", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    auto session = TRY(call.param<std::string>("sessionId"));
    auto answer = TRY(opencode_delete_session_core(e, id, session));
    if (e.clean_catalog_metadata_after_delete) e.clean_catalog_metadata_after_delete(id, session);
    return AnswerValue(answer);
  }));
  TRY(add("opencode_provider_catalog", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto folder = TRY(e.workspace(TRY(call.param<std::string>("workspaceId"))));
    return AnswerValue::of(opencode_provider_catalog(e, folder));
  }));
  TRY(binder.bind_command("opencode_agents_list", [env](CommandCall& call) -> CommandAnswer {
    return AnswerValue::of(TRY(opencode_agents_list(*env, TRY(call.param_or<bool>("refresh", false)))));
  }));
  TRY(binder.bind_command("opencode_commands_list", [env](CommandCall& call) -> CommandAnswer {
    return AnswerValue::of(TRY(opencode_commands_list(*env, TRY(call.param_or<bool>("refresh", false)))));
  }));
  TRY(add("opencode_mcp_status", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    return AnswerValue(TRY(opencode_mcp_status(e, TRY(call.param<std::string>("workspaceId")))));
  }));
  TRY(add("opencode_mcp_toggle", [](const OpenCodeEnv&, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    auto server = TRY(call.optional_param<std::string>("serverName"));
    auto enabled = TRY(call.optional_param<bool>("enabled"));
    auto global = TRY(call.optional_param<bool>("globalEnabled"));
    return AnswerValue(opencode_mcp_toggle(id, server, enabled, global));
  }));
  TRY(add("opencode_status_snapshot", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    auto thread = TRY(call.optional_param<std::string>("threadId"));
    auto model = TRY(call.optional_param<std::string>("model"));
    auto agent = TRY(call.optional_param<std::string>("agent"));
    auto variant = TRY(call.optional_param<std::string>("variant"));
    auto provider = derive_provider_from_model(model);
    auto health = TRY(load_opencode_provider_health(e, id, provider));
    auto mcp = TRY(opencode_mcp_status(e, id));
    std::string raw = mcp.contains("text") && mcp["text"].is_string() ? mcp["text"].get<std::string>() : "";
    auto view = apply_mcp_toggle_state(id, parse_opencode_mcp_servers(raw));
    auto text_or_null = [](const std::optional<std::string>& v) {
      return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json snapshot;
    snapshot["sessionId"] = text_or_null(resolve_session_id_from_thread(thread));
    snapshot["model"] = text_or_null(model);
    snapshot["agent"] = text_or_null(agent);
    snapshot["variant"] = text_or_null(variant);
    snapshot["provider"] = text_or_null(provider);
    snapshot["providerHealth"] = health;
    snapshot["mcpEnabled"] = view.mcp_enabled;
    auto& servers = snapshot["mcpServers"] = nlohmann::ordered_json::array();
    for (const auto& server : view.servers) {
      nlohmann::ordered_json entry;
      entry["name"] = server.name;
      entry["enabled"] = server.enabled;
      entry["status"] = text_or_null(server.status);
      entry["permissionHint"] = text_or_null(server.permission_hint);
      servers.push_back(std::move(entry));
    }
    snapshot["mcpRaw"] = raw;
    snapshot["managedToggles"] = true;
    snapshot["tokenUsage"] = nullptr;
    snapshot["contextWindow"] = nullptr;
    return AnswerValue(snapshot);
  }));
  for (const auto& q : std::vector<LspQuery>{
           {"opencode_lsp_references", "references", {"fileUri"}, true, true},
           {"opencode_lsp_definition", "definition", {"fileUri"}, true, false},
           {"opencode_lsp_document_symbols", "document-symbols", {"fileUri"}, false, false},
           {"opencode_lsp_symbols", "symbols", {"query"}, false, false},
           {"opencode_lsp_diagnostics", "diagnostics", {"filePath"}, false, false}})
    TRY(add(q.command, [q](const OpenCodeEnv& e, CommandCall& call) { return run_lsp_query(q, e, call); }));
  TRY(add("opencode_provider_health", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    return AnswerValue(TRY(load_opencode_provider_health(e, id, TRY(call.optional_param<std::string>("provider")))));
  }));
  TRY(add("opencode_provider_connect", [](const OpenCodeEnv& e, CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    auto provider = TRY(call.optional_param<std::string>("providerId"));
    auto folder = TRY(e.workspace(id));
    auto bin = TRY(resolve_opencode_bin(e.engine_config()));
    auto command = build_provider_connect_command(unicode::to_valid_utf8(folder), bin, provider);
    TRY(open_terminal_with_command(command));
    return AnswerValue(json{{"command", command}, {"providerId", provider ? json(*provider) : json(nullptr)},
                            {"started", true}});
  }));
  return {};
}

}  // namespace tolvex::engine::opencode
