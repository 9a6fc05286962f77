/*
 * Holds the fixed table of method names, ties handlers to those names and turns a call into an
 * answer or an error text. The length bounds and the index are derived from the table and
 * find_method uses both, so binding and dispatch agree on which names exist. bind_served feeds a
 * binder's functions through bind or bind_later, and dispatch then only reads the map. That map
 * has no lock, so binding has to be finished before other threads dispatch. serve_rpc_request runs
 * late-answering handlers itself and leaves the other calls, error texts included, to
 * handle_rpc_request.
 */
#include "bin/tolvex_daemon/server/method_table.h"

#include <algorithm>
#include <array>
#include <exception>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/rpc_params.h"
#include "command_registry/binder.h"

namespace tolvex::daemon {

namespace {

constexpr MethodChannel Control = MethodChannel::Control;
constexpr MethodChannel ClaudePty = MethodChannel::ClaudePty;
constexpr MethodChannel Both = MethodChannel::Both;

// The array's length, the name bounds and the index all follow from the rows, so a new method
// needs one row here and then a binding. Row order shows outside: method_table() and unbound()
// report names in it. The names are views of string literals, which lets the index and the
// bindings use them as keys without copies. The channel is only recorded: the dispatch functions
// below go by name, and a caller that needs the channel reads it from the MethodSpec.
constexpr std::array kMethods = std::to_array<MethodSpec>({
    // workspaces, settings, engines, Codex and CLI tools
    {"list_workspaces", Control},
    {"add_workspace", Control},
    {"add_worktree", Control},
    {"connect_workspace", Control},
    {"remove_workspace", Control},
    {"remove_worktree", Control},
    {"rename_worktree", Control},
    {"rename_worktree_upstream", Control},
    {"update_workspace_settings", Control},
    {"update_workspace_codex_bin", Control},
    {"worktree_setup_status", Control},
    {"worktree_setup_mark_ran", Control},
    {"is_workspace_path_dir", Control},
    {"ensure_workspace_path_dir", Control},
    {"get_app_settings", Control},
    {"update_app_settings", Control},
    {"get_settings_file_notice", Control},
    {"reload_codex_runtime_config", Control},
    {"get_codex_config_path", Control},
    {"get_codex_unified_exec_external_status", Control},
    {"set_codex_unified_exec_official_override", Control},
    {"restore_codex_unified_exec_official_default", Control},
    {"detect_engines", Control},
    {"get_active_engine", Control},
    {"switch_engine", Control},
    {"get_engine_status", Control},
    {"get_engine_models", Control},
    {"engine_send_message", Control},
    {"engine_send_message_sync", Control},
    {"engine_prewarm", Control},
    {"engine_interrupt", Control},
    {"engine_interrupt_turn", Control},
    {"get_config_model", Control},
    {"start_thread", Control},
    {"resume_thread", Control},
    {"fork_thread", Control},
    {"archive_thread", Control},
    {"send_user_message", Control},
    {"turn_interrupt", Control},
    {"thread_compact", Control},
    {"start_review", Control},
    {"list_mcp_server_status", Control},
    {"model_list", Control},
    {"collaboration_mode_list", Control},
    {"account_read", Control},
    {"account_rate_limits", Control},
    {"codex_login", Control},
    {"codex_login_cancel", Control},
    {"skills_list", Control},
    {"respond_to_server_request", Control},
    {"list_pending_server_requests", Control},
    {"list_running_turns", Control},
    {"remember_approval_rule", Control},
    {"codex_preview_launch_profile", Control},
    {"codex_doctor", Control},
    {"claude_doctor", Control},
    {"cli_install_plan", Control},
    {"cli_install_run", Control},
    // sessions, threads, titles and files
    {"list_threads", Control},
    {"list_thread_titles", Control},
    {"set_thread_title", Control},
    {"rename_thread_title_key", Control},
    {"generate_thread_title", Control},
    {"list_global_codex_sessions", Control},
    {"list_project_related_sessions", Control},
    {"list_project_related_codex_sessions", Control},
    {"list_workspace_sessions", Control},
    {"get_workspace_session_projection_summary", Control},
    {"list_workspace_session_archive_evidence", Control},
    {"archive_workspace_sessions", Control},
    {"unarchive_workspace_sessions", Control},
    {"delete_workspace_sessions", Control},
    {"list_workspace_session_folders", Control},
    {"create_workspace_session_folder", Control},
    {"rename_workspace_session_folder", Control},
    {"move_workspace_session_folder", Control},
    {"delete_workspace_session_folder", Control},
    {"assign_workspace_session_folder", Control},
    {"assign_workspace_session_folders", Control},
    {"delete_codex_session", Control},
    {"delete_codex_sessions", Control},
    {"load_codex_session", Control},
    {"rewind_codex_thread", Control},
    {"list_claude_sessions", Control},
    {"load_claude_session", Control},
    {"delete_claude_session", Control},
    {"fork_claude_session", Control},
    {"fork_claude_session_from_message", Control},
    {"hydrate_claude_deferred_image", Control},
    {"list_gemini_sessions", Control},
    {"load_gemini_session", Control},
    {"delete_gemini_session", Control},
    {"opencode_session_list", Control},
    {"opencode_load_session", Control},
    {"file_read", Control},
    {"file_write", Control},
    // The page's client stores: a browser keeps its layout and each
    // conversation's choices here, so another browser opening the same
    // conversation finds them (its own storage would keep them to itself).
    {"client_store_read", Control},
    {"client_store_write", Control},
    {"client_store_patch", Control},
    {"read_workspace_file", Control},
    {"read_workspace_file_preview", Control},
    {"write_workspace_file", Control},
    {"trash_workspace_item", Control},
    {"copy_workspace_item", Control},
    {"search_workspace_text", Control},
    {"resolve_file_preview_handle", Control},
    {"list_workspace_files", Control},
    {"list_workspace_directory_children", Control},
    {"list_external_spec_tree", Control},
    {"read_external_spec_file", Control},
    {"write_external_spec_file", Control},
    {"read_external_absolute_file", Control},
    {"write_external_absolute_file", Control},
    {"list_external_absolute_directory_children", Control},
    {"engine_task_output_read_artifact", Control},
    // git and GitHub
    {"get_git_status", Control},
    {"get_git_diffs", Control},
    {"get_git_file_full_diff", Control},
    {"list_git_roots", Control},
    {"get_git_remote", Control},
    {"get_git_log", Control},
    {"get_git_commit_history", Control},
    {"get_git_commit_details", Control},
    {"get_git_commit_diff", Control},
    {"resolve_git_commit_ref", Control},
    {"stage_git_file", Control},
    {"stage_git_all", Control},
    {"unstage_git_file", Control},
    {"revert_git_file", Control},
    {"revert_git_all", Control},
    {"commit_git", Control},
    {"cherry_pick_commit", Control},
    {"revert_commit", Control},
    {"reset_git_commit", Control},
    {"push_git", Control},
    {"pull_git", Control},
    {"sync_git", Control},
    {"git_pull", Control},
    {"git_push", Control},
    {"git_sync", Control},
    {"git_fetch", Control},
    {"get_git_push_preview", Control},
    {"list_git_branches", Control},
    {"checkout_git_branch", Control},
    {"create_git_branch", Control},
    {"create_git_branch_from_branch", Control},
    {"create_git_branch_from_commit", Control},
    {"delete_git_branch", Control},
    {"rename_git_branch", Control},
    {"merge_git_branch", Control},
    {"rebase_git_branch", Control},
    {"update_git_branch", Control},
    {"get_git_branch_compare_commits", Control},
    {"get_git_branch_diff_between_branches", Control},
    {"get_git_branch_file_diff_between_branches", Control},
    {"get_git_worktree_diff_against_branch", Control},
    {"get_git_worktree_file_diff_against_branch", Control},
    {"get_github_issues", Control},
    {"get_github_pull_requests", Control},
    {"get_github_pull_request_diff", Control},
    {"get_github_pull_request_comments", Control},
    {"get_git_pr_workflow_defaults", Control},
    {"create_git_pr_workflow", Control},
    // remote Claude terminal, web service and ping
    {"ping", Both},
    {"claude_pty_open", ClaudePty},
    {"claude_pty_attach", ClaudePty},
    {"claude_pty_write", ClaudePty},
    {"claude_pty_resize", ClaudePty},
    {"claude_pty_close", ClaudePty},
    {"start_web_server", Control},
    {"stop_web_server", Control},
    {"get_web_server_status", Control},
});

// Computed at compile time, so it follows the table. The rows above give 43, the length of
// restore_codex_unified_exec_official_default. It limits both the lookup and how much of an
// unknown name is echoed.
constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (const auto& m : kMethods) longest = std::max(longest, m.name.size());
  return longest;
}();

// Starts from the first row's length, because a start of 0 would stay the minimum. The rows above
// give 4, from "ping".
constexpr std::size_t kShortestName = [] {
  std::size_t shortest = kMethods[0].name.size();
  for (const auto& m : kMethods) shortest = std::min(shortest, m.name.size());
  return shortest;
}();

// Built on the first call; initialization of a function-local static is thread-safe, and
// afterwards the map is only read. Keys and values point into kMethods, which lives as long as the
// program, so pointers handed out from here stay valid.
const std::unordered_map<std::string_view, const MethodSpec*>& method_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const MethodSpec*> map;
    for (const auto& m : kMethods) map.emplace(m.name, &m);
    return map;
  }();
  return index;
}

}  // namespace

std::span<const MethodSpec> method_table() { return kMethods; }

std::size_t longest_method_name() { return kLongestName; }

// The match is exact and case-sensitive, and nullptr means the table does not list the name.
const MethodSpec* find_method(std::string_view name) {
  // Names outside 4 to 43 bytes cannot match, so an overlong name from a client is turned away
  // before it is hashed.
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  auto it = method_index().find(name);
  return it == method_index().end() ? nullptr : it->second;
}

// Neither dispatch function below looks at the runner: it is stored for whoever schedules the
// call. A failed bind leaves the bindings as they were.
Status MethodBindings::bind(std::string_view name, MethodHandler handler, MethodRunner runner) {
  const MethodSpec* spec = find_method(name);
  if (!spec) return Err("not a daemon method: " + std::string(name));
  if (!handler) return Err("no handler given for " + std::string(name));
  // The key is the table's own view, not the caller's `name`, whose characters may be gone after
  // this call. emplace does not overwrite, so the first binding of a name stays.
  if (!bindings_.emplace(spec->name, Binding{std::move(handler), runner}).second)
    return Err("daemon method bound twice: " + std::string(name));
  return {};
}

// Shares the map with bind, so a name can have a direct handler or a late one, but not both.
Status MethodBindings::bind_later(std::string_view name, MethodLater handler, MethodRunner runner) {
  const MethodSpec* spec = find_method(name);
  if (!spec) return Err("not a daemon method: " + std::string(name));
  if (!handler) return Err("no handler given for " + std::string(name));
  if (runner == MethodRunner::Inline) return Err("a method that answers later does not run inline: " + std::string(name));
  // `handler` stays empty here; that is how handle_rpc_request recognises a method that answers
  // later.
  if (!bindings_.emplace(spec->name, Binding{.runner = runner, .later = std::move(handler)}).second)
    return Err("daemon method bound twice: " + std::string(name));
  return {};
}

namespace {

// What a function that answers nothing but success answers a remote client.
MethodAnswer ok_answer() { return MethodAnswer::raw(R"({"ok":true})"); }

}  // namespace

// The first bind that fails ends the loop with its error, and the names bound before it stay
// bound. The handlers capture their own copy of the binding's function and of the ok flag, not the
// binding itself.
Status MethodBindings::bind_served(const command_registry::Binder& binder) {
  for (const auto& binding : binder.bindings()) {
    // A binder may hold functions the daemon does not list. They are skipped here, since bind
    // would report them as errors.
    if (!find_method(binding->name)) continue;
    const bool ok_form = binding->answers_ok;
    // The late form wins when a binding has both. A binding with neither form is passed over
    // without an error.
    if (binding->run_later) {
      TRY(bind_later(
          binding->name,
          [run = binding->run_later, ok_form](const MethodCall& call, command_registry::Reply reply) {
            // Wraps the reply before the function gets it, so the replacement also applies to an
            // answer that comes long after this handler has returned.
            if (ok_form) {
              reply = command_registry::Reply([inner = std::move(reply)](command_registry::CommandAnswer answer) {
                // Only a success is replaced by {"ok":true}; an error goes through unchanged.
                inner(answer ? command_registry::CommandAnswer(ok_answer()) : std::move(answer));
              });
            }
            // An error returned here means the work did not start, so it is sent as the answer at
            // once.
            if (auto started = run(rpc_params::ParamsReader(call.params), reply); !started)
              reply(std::unexpected(std::move(started.error())));
          },
          MethodRunner::BlockingPool));
    } else if (binding->run) {
      TRY(bind(
          binding->name,
          [run = binding->run, ok_form](const MethodCall& call) -> Result<MethodAnswer> {
            // An error leaves through TRY before ok_form is looked at, so a failure cannot turn
            // into {"ok":true}.
            auto answer = TRY(run(rpc_params::ParamsReader(call.params)));
            return ok_form ? ok_answer() : std::move(answer);
          },
          MethodRunner::BlockingPool));
    }
  }
  return {};
}

// nullptr covers both an unlisted name and a listed one without a binding; callers that must tell
// them apart ask find_method first. The pointer survives later binds, since an unordered_map does
// not move its elements when it grows.
const MethodBindings::Binding* MethodBindings::find(std::string_view name) const {
  auto it = bindings_.find(name);
  return it == bindings_.end() ? nullptr : &it->second;
}

// Walks the table and not the map, whose order is unspecified. A name bound with bind_later counts
// as bound.
std::vector<std::string_view> MethodBindings::unbound() const {
  std::vector<std::string_view> names;
  for (const auto& m : kMethods)
    if (!bindings_.contains(m.name)) names.push_back(m.name);
  return names;
}

std::string unknown_method_message(std::string_view name) {
  // Past this check the name has more than kLongestName bytes, so reading name[kLongestName] below
  // is in range.
  if (name.size() <= kLongestName) return "unknown method: " + std::string(name);
  // No name past the longest one is echoed whole: cut there, on a character boundary.
  std::size_t cut = kLongestName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  // With a limit of 43, a 50-byte ASCII name keeps its first 43 bytes. If a two-byte UTF-8
  // character sits at bytes 42 and 43, byte 43 is a continuation byte, the cut steps back to 42
  // and the whole character is dropped.
  return "unknown method: " + std::string(name.substr(0, cut)) + "\u2026";
}

// Puts the name in uncut, which stays short because the dispatcher calls it only after find_method
// has accepted the name.
std::string unserved_method_message(std::string_view name) {
  return "method " + std::string(name) + " is not served by this daemon yet";
}

Result<MethodAnswer> handle_rpc_request(const MethodBindings& methods, const MethodCall& call) {
  // The table is asked before the bindings, so a mistyped name and a listed name without a binding
  // get different texts.
  if (!find_method(call.method)) return Err(unknown_method_message(call.method));
  const auto* binding = methods.find(call.method);
  if (!binding) return Err(unserved_method_message(call.method));
  if (!binding->handler) return Err("method " + std::string(call.method) + " answers later");
  try {
    return binding->handler(call);
  } catch (const std::exception& e) {
    // Keeps a throwing handler from unwinding into the caller's thread; the client gets the
    // exception's text as an ordinary error.
    return Err(std::string(e.what()));
  } catch (...) {
    return Err("method failed unexpectedly");
  }
}

void serve_rpc_request(const MethodBindings& methods, const MethodCall& call, command_registry::Reply reply) {
  const auto* binding = find_method(call.method) ? methods.find(call.method) : nullptr;
  // Unlisted, unbound and directly answering methods all go this way, so their error texts are
  // made in one place.
  if (!binding || !binding->later) return reply(handle_rpc_request(methods, call));
  try {
    // The handler gets a copy of the reply, and the one kept here answers if the handler throws
    // before it returns.
    binding->later(call, reply);
  } catch (const std::exception& e) {
    reply(Err(std::string(e.what())));
  } catch (...) {
    reply(Err("method failed unexpectedly"));
  }
}

}  // namespace tolvex::daemon
