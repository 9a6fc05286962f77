/*
 * Binds named commands to the functions that manage agents, prompts, Claude commands, skills and
 * code search. A request's JSON is described by a parameter struct and its schema, and a small
 * lambda passes the fields on to the function that does the work. Handlers outlive the
 * registration call, so they hold shared or copied dependencies instead of references to its
 * arguments. Skills have the longest path: a remote call if remote mode is on, otherwise a local
 * scan, and the Codex callback if that scan fails.
 */
#include "assistant_resources/commands.h"

#include <nlohmann/json.hpp>

#include "assistant_resources/agent_transfer.h"
#include "assistant_resources/agents.h"
#include "assistant_resources/claude_commands.h"
#include "assistant_resources/code_intel/code_intel.h"
#include "claude_home/claude_home.h"
#include "core/executor.h"
#include "core/log.h"
#include "types/json_io.h"
#include "types/workspace.h"

namespace tolvex::assistant_resources {

struct AgentParams {
  AgentConfig agent;
};
// The updates stay raw JSON here, so this layer does not check which agent fields they name;
// agent_update receives them as they came.
struct AgentUpdateParams {
  std::string id;
  nlohmann::json updates;
};
struct AgentIdParams {
  std::string id;
};
// An absent agentId arrives as nullopt and is passed on as such, which keeps "no agent" apart from
// an empty id.
struct AgentSelectParams {
  std::optional<std::string> agent_id;
};
struct AgentExportParams {
  std::vector<std::string> agent_ids;
  std::string path;
};
struct PathParams {
  std::string path;
};
// The strategy is an unchecked string at this level and goes to agent_import_apply unchanged.
struct AgentApplyParams {
  std::vector<AgentConfig> agents;
  std::string strategy;
};
struct WorkspaceParams {
  std::string workspace_id;
};
struct OptionalWorkspaceParams {
  std::optional<std::string> workspace_id;
};
struct PromptCreateParams {
  std::string workspace_id;
  std::string scope;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  std::string content;
};
// Names an existing prompt by its path, where creation takes a scope instead.
struct PromptUpdateParams {
  std::string workspace_id;
  std::string path;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  std::string content;
};
struct PromptPathParams {
  std::string workspace_id;
  std::string path;
};
struct PromptMoveParams {
  std::string workspace_id;
  std::string path;
  std::string scope;
};
// Custom roots may be left out; skills_list then treats them as an empty list.
struct SkillsParams {
  std::string workspace_id;
  std::optional<std::vector<std::string>> custom_skill_roots;
};

}  // namespace tolvex::assistant_resources

// Used outside the namespaces with the full type name, and before the schema() definitions below,
// which need the traits declared. A new parameter type needs its struct, a line here and a SCHEMA
// entry.
#define DECLARE(T) TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::T)
DECLARE(AgentParams);
DECLARE(AgentUpdateParams);
DECLARE(AgentIdParams);
DECLARE(AgentSelectParams);
DECLARE(AgentExportParams);
DECLARE(PathParams);
DECLARE(AgentApplyParams);
DECLARE(WorkspaceParams);
DECLARE(OptionalWorkspaceParams);
DECLARE(PromptCreateParams);
DECLARE(PromptUpdateParams);
DECLARE(PromptPathParams);
DECLARE(PromptMoveParams);
DECLARE(SkillsParams);
#undef DECLARE

namespace {
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;
using tolvex::types::RecordSchema;
namespace ar = tolvex::assistant_resources;
}  // namespace

// Defines schema() for one parameter type. The alias R lets each entry write its member pointers
// briefly, and the local static is built once, on the first call, with thread-safe initialisation.
// The struct's name becomes the schema's name through #T.
#define SCHEMA(T, ...)                                                                    \
  const RecordSchema& tolvex::types::RecordTraits<ar::T>::schema() {                     \
    using R = ar::T;                                                                      \
    static const RecordSchema schema = make_record_schema<R>(#T, {__VA_ARGS__});          \
    return schema;                                                                        \
  }
// The quoted names are the JSON keys in camel case, so renaming a C++ member does not change what
// clients send. The fields not marked Required are exactly those held in std::optional members.
SCHEMA(AgentParams, field<&R::agent>("agent", Presence::Required))
SCHEMA(AgentUpdateParams, field<&R::id>("id", Presence::Required), field<&R::updates>("updates", Presence::Required))
SCHEMA(AgentIdParams, field<&R::id>("id", Presence::Required))
SCHEMA(AgentSelectParams, field<&R::agent_id>("agentId"))
SCHEMA(AgentExportParams, field<&R::agent_ids>("agentIds", Presence::Required), field<&R::path>("path", Presence::Required))
SCHEMA(PathParams, field<&R::path>("path", Presence::Required))
SCHEMA(AgentApplyParams, field<&R::agents>("agents", Presence::Required),
       field<&R::strategy>("strategy", Presence::Required))
SCHEMA(WorkspaceParams, field<&R::workspace_id>("workspaceId", Presence::Required))
SCHEMA(OptionalWorkspaceParams, field<&R::workspace_id>("workspaceId"))
SCHEMA(PromptCreateParams, field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::scope>("scope", Presence::Required), field<&R::name>("name", Presence::Required),
       field<&R::description>("description"), field<&R::argument_hint>("argumentHint"),
       field<&R::content>("content", Presence::Required))
SCHEMA(PromptUpdateParams, field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::path>("path", Presence::Required), field<&R::name>("name", Presence::Required),
       field<&R::description>("description"), field<&R::argument_hint>("argumentHint"),
       field<&R::content>("content", Presence::Required))
SCHEMA(PromptPathParams, field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::path>("path", Presence::Required))
SCHEMA(PromptMoveParams, field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::path>("path", Presence::Required), field<&R::scope>("scope", Presence::Required))
SCHEMA(SkillsParams, field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::custom_skill_roots>("customSkillRoots"))
#undef SCHEMA

namespace tolvex::assistant_resources {

namespace {

// The configured home wins if the callback is set and returns a value; in any other case the
// default resolution applies. Callers ask again on each request, so a changed setting takes effect
// without registering the commands anew.
std::optional<std::filesystem::path> effective_claude_home(const AssistantResourcesDeps& deps) {
  if (deps.claude_home_setting)
    if (auto home_dir = deps.claude_home_setting())
      return claude_home::resolve_effective_claude_home(claude_home::ClaudeHomeOverride{.home_dir = home_dir});
  return claude_home::resolve_effective_claude_home();
}

WorkspaceContext context_of(const AssistantResourcesDeps& deps) {
  return WorkspaceContext{.workspaces = deps.workspaces, .storage_path = deps.storage_path};
}

// Returns a lookup from workspace id to its path. The lambda owns a share of the registry, which
// keeps it alive as long as a handler holds the lookup. A missing registry and an unknown id give
// the same error.
code_intel::WorkspaceRootLookup workspace_root(std::shared_ptr<const WorkspaceRegistry> workspaces) {
  return [workspaces](const std::string& id) -> Result<std::string> {
    if (!workspaces) return Err("Workspace not found");
    return workspaces->with([&](const storage::WorkspaceMap& map) -> Result<std::string> {
      auto it = map.find(id);
      if (it == map.end()) return Err("Workspace not found");
      // The path is copied into the result while the map is still held, so no reference to an
      // entry leaves the callback.
      return it->second.path;
    });
  };
}

}  // namespace

// Tries remote, local scan and Codex in that order. Only a failed scan leads to Codex: an error
// while collecting the sources returns at once through TRY.
Result<nlohmann::json> skills_list(const AssistantResourcesDeps& deps, const std::string& workspace_id,
                                   const std::optional<std::vector<std::string>>& custom_roots) {
  // Absent roots become an empty list, so the remote side and the Codex callback get a list either
  // way.
  auto given = custom_roots.value_or(std::vector<std::string>{});
  if (deps.remote.on())
    return deps.remote.call("skills_list", {{"workspaceId", workspace_id}, {"customSkillRoots", given}});
  if (!deps.workspaces) return Err("the application state is not loaded");
  auto claude_home = effective_claude_home(deps);
  // The lock covers only the copy of the entry and its folders; the scan runs after.
  auto sources = TRY(deps.workspaces->with([&](const storage::WorkspaceMap& map) {
    // Only the local scan uses the normalised roots; the remote call and the Codex callback
    // receive them as the caller gave them.
    return skill_sources_for_workspace(map, deps.storage_path, workspace_id, normalize_custom_skill_roots(given),
                                       claude_home);
  }));
  // A scanner supplied through the dependencies takes the place of scan_skill_sources when it is
  // set.
  auto scan = deps.scan_skills;
  // The lambda captures locals by reference, which works because the result is needed right here,
  // before they go out of scope.
  auto scanned = core::run_blocking([&]() -> Result<std::vector<SkillEntry>> {
    if (scan) return scan(sources);
    return scan_skill_sources(sources);
  });
  // An empty list is still a successful scan and is returned as it is, without asking Codex.
  if (scanned) return types::to_parsed_value(*scanned);
  log::warn("{}{}: {}, falling back to Codex CLI", deps.scan_failure_warning, workspace_id, scanned.error());
  // Without a callback the caller sees this error, while the scan's own error appears only in the
  // log line above.
  if (!deps.codex_skills_list) return Err("workspace not connected");
  return deps.codex_skills_list(workspace_id, given);
}

// Binds the commands one after another; TRY returns the first failure, and the commands after it
// are not bound.
Status register_assistant_resources(command_registry::Binder& binder, AssistantResourcesDeps deps) {
  using command_registry::NoParams;
  // The dependencies move into one shared constant object, because the handlers run long after
  // this function's parameter is gone. From here on deps is moved from, so use shared.
  auto shared = std::make_shared<const AssistantResourcesDeps>(std::move(deps));
  auto context = context_of(*shared);

  // The doubled parentheses are needed: the commas between template arguments would otherwise
  // split the call into several macro arguments.
  TRY((binder.bind<NoParams, std::vector<AgentConfig>>("agent_list", [] { return agent_list(); })));
  TRY((binder.bind<AgentParams, void>("agent_add", [](const AgentParams& p) { return agent_add(p.agent); })));
  TRY((binder.bind<AgentUpdateParams, void>(
      "agent_update", [](const AgentUpdateParams& p) { return agent_update(p.id, p.updates); })));
  TRY((binder.bind<AgentIdParams, bool>("agent_delete", [](const AgentIdParams& p) { return agent_delete(p.id); })));
  TRY((binder.bind<NoParams, AgentSelectedResponse>("agent_get_selected", [] { return agent_get_selected(); })));
  TRY((binder.bind<AgentSelectParams, AgentSetSelectedResult>(
      "agent_set_selected", [](const AgentSelectParams& p) { return agent_set_selected(p.agent_id); })));
  TRY((binder.bind<AgentExportParams, void>(
      "agent_export", [](const AgentExportParams& p) { return agent_export(p.agent_ids, p.path); })));
  TRY((binder.bind<PathParams, AgentImportPreviewResult>(
      "agent_import_preview", [](const PathParams& p) { return agent_import_preview(p.path); })));
  TRY((binder.bind<AgentApplyParams, AgentImportApplyResult>(
      "agent_import_apply", [](const AgentApplyParams& p) { return agent_import_apply(p.agents, p.strategy); })));

  // The context is captured by value, so each prompt handler has its own copy and needs nothing
  // from this scope.
  TRY((binder.bind<WorkspaceParams, std::vector<CustomPromptEntry>>(
      "prompts_list", [context](const WorkspaceParams& p) { return prompts_list(context, p.workspace_id); })));
  TRY((binder.bind<WorkspaceParams, std::string>(
      "prompts_workspace_dir",
      [context](const WorkspaceParams& p) { return prompts_workspace_dir(context, p.workspace_id); })));
  TRY((binder.bind<WorkspaceParams, std::string>(
      "prompts_global_dir", [context](const WorkspaceParams& p) { return prompts_global_dir(context, p.workspace_id); })));
  TRY((binder.bind<PromptCreateParams, CustomPromptEntry>(
      "prompts_create", [context](const PromptCreateParams& p) {
        // PromptWrite is filled by position, and several of its members are strings, so a swapped
        // pair would still compile. Keep the order workspace, name, description, hint, content.
        return prompts_create(context, p.scope,
                              PromptWrite{p.workspace_id, p.name, p.description, p.argument_hint, p.content});
      })));
  TRY((binder.bind<PromptUpdateParams, CustomPromptEntry>(
      "prompts_update", [context](const PromptUpdateParams& p) {
        return prompts_update(context, p.path,
                              PromptWrite{p.workspace_id, p.name, p.description, p.argument_hint, p.content});
      })));
  TRY((binder.bind<PromptPathParams, void>(
      "prompts_delete", [context](const PromptPathParams& p) { return prompts_delete(context, p.workspace_id, p.path); })));
  TRY((binder.bind<PromptMoveParams, CustomPromptEntry>(
      "prompts_move",
      [context](const PromptMoveParams& p) { return prompts_move(context, p.workspace_id, p.path, p.scope); })));

  // Captures the shared dependencies as well as the context, since the Claude home is resolved
  // anew on each call.
  TRY((binder.bind<OptionalWorkspaceParams, std::vector<ClaudeCommandEntry>>(
      "claude_commands_list", [shared, context](const OptionalWorkspaceParams& p) {
        return claude_commands_list(context, p.workspace_id, effective_claude_home(*shared));
      })));
  // Answers with plain JSON because the list can come from the remote side, the local scan or
  // Codex, and only the scan yields typed entries.
  TRY((binder.bind<SkillsParams, nlohmann::json>("skills_list", [shared](const SkillsParams& p) {
    return skills_list(*shared, p.workspace_id, p.custom_skill_roots);
  })));

  // One lookup serves both code search commands, each holding its own copy of the function and,
  // through it, a share of the registry.
  auto root = workspace_root(shared->workspaces);
  TRY((binder.bind<code_intel::CodeIntelRequest, code_intel::CodeIntelDefinitionResponse>(
      "code_intel_definition", [root](const code_intel::CodeIntelRequest& p) {
        // Searching reads many files, so it goes through run_blocking. The request and the lookup
        // are captured by reference and must stay valid until it returns.
        return core::run_blocking([&] { return code_intel::code_intel_definition(p, root); });
      })));
  TRY((binder.bind<code_intel::CodeIntelRequest, code_intel::CodeIntelReferencesResponse>(
      "code_intel_references", [root](const code_intel::CodeIntelRequest& p) {
        return core::run_blocking([&] { return code_intel::code_intel_references(p, root); });
      })));
  return {};
}

}  // namespace tolvex::assistant_resources
