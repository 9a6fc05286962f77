/*
 * Works out which codex executable and arguments the next launch would use and which source each
 * came from, then packs the answer into a record for the front end. Both preview functions fill a
 * ResolvedCodexLaunchProfile first, one from drafts and global settings, the other from the
 * workspace, its parent and the settings. They hand it to build_preview, which resolves the
 * program, parses the arguments and builds the launch list without starting anything. Blank text
 * counts as unset, so resolution moves on to the next source; only a blank draft in the global
 * preview stops there with no value.
 */
#include "agent_cli/codex_launch_profile.h"

#include <tuple>

#include <nlohmann/json.hpp>

#include "agent_cli/codex_launch.h"
#include "codex/args.h"
#include "core/unicode.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::agent_cli {

namespace {

bool is_set(const std::optional<std::string>& text) { return text && !unicode::trim(*text).empty(); }

// A given draft wins (blank clears the value), then the set global value.
std::pair<std::string, std::optional<std::string>> draft_or_setting(const std::optional<std::string>& draft,
                                                                    const std::optional<std::string>& setting,
                                                                    const char* unset_source) {
  // The flag, not the value, decides: a draft of two spaces gives {"draft", none} and the global
  // setting is not looked at, while an absent draft falls through to it.
  auto [given, value] = normalize_optional_draft(draft);
  if (given) return {"draft", value};
  if (auto global = normalize_optional_string(setting)) return {"global", global};
  return {unset_source, std::nullopt};
}

}  // namespace

// The first member tells "no draft was sent" from "a blank draft was sent"; the second is empty in
// both cases and cannot.
std::pair<bool, std::optional<std::string>> normalize_optional_draft(const std::optional<std::string>& draft) {
  if (!draft) return {false, std::nullopt};
  return {true, normalize_optional_string(draft)};
}

std::optional<std::string> normalize_optional_string(const std::optional<std::string>& text) {
  if (!is_set(text)) return std::nullopt;
  return std::string(unicode::trim(*text));
}

ResolvedCodexLaunchProfile resolve_global_codex_launch_profile(const std::optional<std::string>& codex_bin_draft,
                                                               const std::optional<std::string>& codex_args_draft,
                                                               const types::AppSettings& settings) {
  ResolvedCodexLaunchProfile profile;
  std::tie(profile.executable_source, profile.codex_bin) = draft_or_setting(codex_bin_draft, settings.codex_bin, "path");
  std::tie(profile.arguments_source, profile.codex_args) =
      draft_or_setting(codex_args_draft, settings.codex_args, "default");
  return profile;
}

// Arguments that do not parse or build leave ok false and the reason in details. The executable,
// its source and the PATH are filled in either way, so the user still sees them.
LaunchProfilePreview build_preview(ResolvedCodexLaunchProfile profile, std::string_view scope) {
  auto context = agent_cli::resolve_codex_launch_context(profile.codex_bin);
  auto user = codex::args::parse_codex_args(profile.codex_args);
  // Starts out failed, so launch counts as an error when the user's words do not parse and the
  // builder is skipped.
  Result<std::vector<std::string>> launch = Err("");
  // Default options mean the preview shows a first start, with the developer instructions, and not
  // the retry that leaves them out.
  if (user) launch = agent_cli::build_codex_app_server_args(profile.codex_args, {});
  bool ok = user && launch;

  LaunchProfilePreview preview{.ok = ok,
                               .scope = std::string(scope),
                               .workspace_id = profile.workspace_id,
                               .executable_source = profile.executable_source,
                               .arguments_source = profile.arguments_source,
                               .codex_bin = profile.codex_bin,
                               .codex_args = profile.codex_args,
                               .resolved_executable = context.resolved_bin,
                               .wrapper_kind = context.wrapper_kind,
                               .path_env_used = context.path_env};
  if (ok) {
    preview.user_arguments = *user;
    preview.launch_arguments = *launch;
    // The launch list begins with the user's own words, so what lies past their count was added by
    // the program. With 2 user words and a list of 5, entries 2 to 4 are reported as injected.
    for (size_t i = user->size(); i < launch->size(); ++i) preview.injected_arguments.push_back((*launch)[i]);
  } else {
    // The parse error goes first, because launch then holds only its starting placeholder.
    preview.details = std::string(user ? launch.error() : user.error());
  }
  return preview;
}

Result<LaunchProfilePreview> preview_global_codex_launch_profile(const std::optional<std::string>& codex_bin_draft,
                                                         const std::optional<std::string>& codex_args_draft,
                                                         const types::AppSettings& settings) {
  // This Result does not fail for bad arguments; callers have to look at ok inside the preview.
  return build_preview(resolve_global_codex_launch_profile(codex_bin_draft, codex_args_draft, settings), "global");
}

Result<LaunchProfilePreview> preview_workspace_codex_launch_profile(const std::string& workspace_id,
                                                            const std::optional<std::string>& codex_bin_draft,
                                                            const std::optional<std::string>& codex_args_draft,
                                                            bool use_workspace_draft, const WorkspaceTable& workspaces,
                                                            const types::AppSettings& settings) {
  auto it = workspaces.find(workspace_id);
  if (it == workspaces.end()) return Err("workspace not found: " + workspace_id);
  // A copy, so that the drafts below replace values for this preview only and the table keeps the
  // saved ones.
  types::WorkspaceEntry entry = it->second;
  if (use_workspace_draft) {
    // Both values are replaced together: an absent or blank draft drops the workspace's own value,
    // and resolution goes on to the later sources. A draft that is used is still reported with the
    // source "workspace".
    entry.codex_bin = normalize_optional_string(codex_bin_draft);
    entry.settings.codex_args = normalize_optional_string(codex_args_draft);
  }
  // Points into the table, which does not change during this call. It stays null for anything but
  // a worktree, and for a worktree whose parent id is not in the table.
  const types::WorkspaceEntry* parent = nullptr;
  if (entry.kind == types::WorkspaceKind::Worktree && entry.parent_id) {
    if (auto p = workspaces.find(*entry.parent_id); p != workspaces.end()) parent = &p->second;
  }

  ResolvedCodexLaunchProfile profile;
  profile.workspace_id = workspace_id;
  // The executable goes from the workspace straight to the global setting; the parent is asked for
  // arguments only.
  if (auto own = normalize_optional_string(entry.codex_bin)) {
    profile.executable_source = "workspace";
    profile.codex_bin = own;
  } else if (auto global = normalize_optional_string(settings.codex_bin)) {
    profile.executable_source = "global";
    profile.codex_bin = global;
  } else {
    profile.executable_source = "path";
  }

  // Holds the chosen text as stored, since is_set trims only for its test; the normalizing happens
  // once, after the source is chosen.
  std::optional<std::string> candidate;
  if (is_set(entry.settings.codex_args)) {
    profile.arguments_source = "workspace";
    candidate = entry.settings.codex_args;
  } else if (parent && is_set(parent->settings.codex_args)) {
    profile.arguments_source = "parent-workspace";
    candidate = parent->settings.codex_args;
  } else if (is_set(settings.codex_args)) {
    profile.arguments_source = "global";
    candidate = settings.codex_args;
  } else {
    profile.arguments_source = "default";
  }
  // The runtime overrides are merged only into arguments that some source supplied. With the
  // source "default", codex_args stays unset.
  if (candidate)
    profile.codex_args =
        codex::args::normalize_codex_args_with_runtime_overrides(*candidate, codex::args::unified_exec_override(&settings));
  return build_preview(std::move(profile), "workspace");
}

}  // namespace tolvex::agent_cli

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::agent_cli::LaunchProfilePreview>::schema() {
  using R = tolvex::agent_cli::LaunchProfilePreview;
  // Built on the first call and shared by later ones, so the returned reference stays valid. A
  // field added to the struct needs a row here as well.
  static const RecordSchema schema = make_record_schema<R>(
      "LaunchProfilePreview", {
                                  field<&R::ok>("ok"),
                                  field<&R::scope>("scope"),
                                  field<&R::workspace_id>("workspaceId"),
                                  field<&R::executable_source>("executableSource"),
                                  field<&R::arguments_source>("argumentsSource"),
                                  field<&R::codex_bin>("codexBin"),
                                  field<&R::codex_args>("codexArgs"),
                                  field<&R::resolved_executable>("resolvedExecutable"),
                                  field<&R::wrapper_kind>("wrapperKind"),
                                  field<&R::user_arguments>("userArguments"),
                                  field<&R::injected_arguments>("injectedArguments"),
                                  field<&R::launch_arguments>("launchArguments"),
                                  field<&R::path_env_used>("pathEnvUsed"),
                                  field<&R::warnings>("warnings"),
                                  field<&R::details>("details"),
                                  field<&R::next_launch_only>("nextLaunchOnly"),
                              });
  return schema;
}
