/*
 * Supplies the default texts of the settings record, the rule that picks its default access mode,
 * the copying of the two access tokens, and the table that ties each record field to its JSON key.
 * The member initializers of AppSettings call the default functions, so merely constructing a
 * record runs them, including a look at the effective user id and at IS_SANDBOX. The token pair
 * works around the schema: the schema writes both tokens as null in the file form, and the two
 * secrets functions take them out of a record and put them back.
 */
#include "types/app_settings.h"

#include <unistd.h>

#include "core/env.h"

namespace tolvex::types {

// Host and port are kept in one string. The address is loopback, so a record nobody has edited
// points at the same machine.
std::string default_remote_backend_host() { return "127.0.0.1:4732"; }
// The record does not use this text directly: its initializer goes through
// default_access_mode_for, which returns it only where full access is not refused.
std::string default_access_mode() { return "full-access"; }

// An empty optional compares unequal to "1", so an unset variable counts as not sandboxed. Only
// the exact text "1" lifts the refusal: (true, none), (true, "") and (true, "true") give true,
// (true, "1") gives false, and (false, anything) gives false.
bool claude_full_access_refused_for_root(bool is_root, const std::optional<std::string>& is_sandbox) {
  return is_root && is_sandbox != "1";
}

// Uses the effective user id, not the real one, because that is the identity the process acts
// with. Nothing is cached here: the question is asked again for each record built with the default
// initializer.
bool claude_full_access_refused_here() {
  return claude_full_access_refused_for_root(::geteuid() == 0, env::get("IS_SANDBOX"));
}

// For root without IS_SANDBOX=1 the argument is true and the result is "current"; for an ordinary
// user it is "full-access". A default-constructed record therefore depends on who runs the
// program, and two such records made under different users can compare unequal.
std::string default_access_mode_for(bool full_access_refused) {
  return full_access_refused ? "current" : default_access_mode();
}
std::string default_theme() { return "system"; }
std::string default_light_theme_preset_id() { return "vscode-light-modern"; }
std::string default_dark_theme_preset_id() { return "vscode-dark-modern"; }
// The same preset id as the dark default, though held in a field of its own, so changing one
// default does not move the other.
std::string default_custom_theme_preset_id() { return "vscode-dark-modern"; }
std::string default_canvas_width_mode() { return "narrow"; }
// "default" is ordinary stored text, not a missing value. The layout, the notification sound and
// the editor preset each use the word independently.
std::string default_layout_mode() { return "default"; }
std::string default_notification_sound_id() { return "default"; }
std::string default_composer_editor_preset() { return "default"; }
// A CSS font list, tried from left to right. The escaped quotes are part of the value and keep
// names with spaces together; the generic family at the end is the last resort, so additions
// belong before it.
std::string default_ui_font_family() {
  return "Monaco, \"SF Pro Text\", \"SF Pro Display\", -apple-system, \"Helvetica Neue\", sans-serif";
}
std::string default_code_font_family() { return "Monaco, \"SF Mono\", \"SFMono-Regular\", Menlo, monospace"; }
std::string default_dictation_model_id() { return "base"; }
// A lone modifier with no key after it, unlike the plus-joined combinations below.
std::string default_dictation_hold_key() { return "alt"; }
// Its field is a plain string, while the shortcut fields filled from the functions below are
// optional.
std::string default_composer_send_shortcut() { return "enter"; }
std::string default_selected_open_app_id() { return "vscode"; }
// The shortcut texts from here on join modifiers and key with plus signs, key last. They fill
// optional fields, so an empty optional is a state distinct from the default text. No two of these
// defaults are equal; a new one has to be checked against the rest.
std::string default_composer_model_shortcut() { return "cmd+shift+m"; }
std::string default_composer_access_shortcut() { return "cmd+shift+a"; }
std::string default_composer_reasoning_shortcut() { return "cmd+shift+r"; }
std::string default_interrupt_shortcut() { return "ctrl+c"; }
std::string default_composer_collaboration_shortcut() { return "shift+tab"; }
std::string default_new_agent_shortcut() { return "cmd+n"; }
std::string default_new_worktree_agent_shortcut() { return "cmd+shift+n"; }
std::string default_new_clone_agent_shortcut() { return "cmd+alt+n"; }
std::string default_archive_thread_shortcut() { return "cmd+ctrl+a"; }
std::string default_close_current_session_shortcut() { return "cmd+w"; }
std::string default_toggle_projects_sidebar_shortcut() { return "cmd+shift+p"; }
std::string default_toggle_git_sidebar_shortcut() { return "cmd+shift+g"; }
std::string default_toggle_global_search_shortcut() { return "cmd+o"; }
std::string default_toggle_debug_panel_shortcut() { return "cmd+shift+d"; }
std::string default_toggle_terminal_shortcut() { return "cmd+shift+t"; }
// Agent cycling and workspace cycling share the arrow keys and differ only in the second modifier,
// ctrl here and shift for workspaces.
std::string default_cycle_agent_next_shortcut() { return "cmd+ctrl+down"; }
std::string default_cycle_agent_prev_shortcut() { return "cmd+ctrl+up"; }
std::string default_cycle_workspace_next_shortcut() { return "cmd+shift+down"; }
std::string default_cycle_workspace_prev_shortcut() { return "cmd+shift+up"; }

// Copies the tokens and leaves the record as it was, so a caller that wants them gone must clear
// them itself. The initialization is positional and both members have the same type: swapping them
// would still compile and would exchange the tokens.
SettingsSecrets settings_secrets(const AppSettings& settings) {
  return SettingsSecrets{settings.remote_backend_token, settings.web_service_token};
}

// Overwrites both tokens, so an empty optional clears the one in the record. To change a single
// token, start from settings_secrets(settings) and edit that member. The argument is taken by
// value so its strings can be moved in instead of copied again.
void set_settings_secrets(AppSettings& settings, SettingsSecrets secrets) {
  settings.remote_backend_token = std::move(secrets.remote_backend_token);
  settings.web_service_token = std::move(secrets.web_service_token);
}

}  // namespace tolvex::types

using namespace tolvex::types;

// A new member of AppSettings needs an entry here at the same position as its declaration, since
// that order is also the key order and the element order of the array form. The compiler checks
// the member pointer but not the key text. Renaming a member leaves stored files readable;
// changing a key makes the old entry go unmatched, and the field then reads as its default.
const RecordSchema& RecordTraits<AppSettings>::schema() {
  using R = AppSettings;
  // Built once, on the first call; the language makes that initialization safe when threads race
  // to it. Three entries depart from the plain form: the two tokens use Emit::NullInFile, which
  // keeps their values out of settings.json, and experimentalUnifiedExecEnabled uses Emit::Never,
  // so it is accepted on reading but not written back. A new secret field needs the same treatment
  // as the tokens, along with a place in SettingsSecrets and both functions above.
  static const RecordSchema schema = make_record_schema<R>(
      "AppSettings",
      {
          field<&R::codex_bin>("codexBin"),
          field<&R::claude_bin>("claudeBin"),
          field<&R::codex_args>("codexArgs"),
          field<&R::terminal_shell_path>("terminalShellPath"),
          field<&R::gemini_enabled>("geminiEnabled"),
          field<&R::opencode_enabled>("opencodeEnabled"),
          field<&R::session_attribution_mode>("sessionAttributionMode"),
          field<&R::backend_mode>("backendMode"),
          field<&R::remote_backend_host>("remoteBackendHost"),
          field<&R::remote_backend_token>("remoteBackendToken", Presence::Default, Emit::NullInFile),
          field<&R::web_service_port>("webServicePort"),
          field<&R::web_service_token>("webServiceToken", Presence::Default, Emit::NullInFile),
          field<&R::system_proxy_enabled>("systemProxyEnabled"),
          field<&R::system_proxy_url>("systemProxyUrl"),
          field<&R::default_access_mode>("defaultAccessMode"),
          field<&R::composer_model_shortcut>("composerModelShortcut"),
          field<&R::composer_access_shortcut>("composerAccessShortcut"),
          field<&R::composer_reasoning_shortcut>("composerReasoningShortcut"),
          field<&R::interrupt_shortcut>("interruptShortcut"),
          field<&R::composer_collaboration_shortcut>("composerCollaborationShortcut"),
          field<&R::new_agent_shortcut>("newAgentShortcut"),
          field<&R::new_worktree_agent_shortcut>("newWorktreeAgentShortcut"),
          field<&R::new_clone_agent_shortcut>("newCloneAgentShortcut"),
          field<&R::archive_thread_shortcut>("archiveThreadShortcut"),
          field<&R::close_current_session_shortcut>("closeCurrentSessionShortcut"),
          field<&R::toggle_projects_sidebar_shortcut>("toggleProjectsSidebarShortcut"),
          field<&R::toggle_git_sidebar_shortcut>("toggleGitSidebarShortcut"),
          field<&R::toggle_global_search_shortcut>("toggleGlobalSearchShortcut"),
          field<&R::toggle_debug_panel_shortcut>("toggleDebugPanelShortcut"),
          field<&R::toggle_terminal_shortcut>("toggleTerminalShortcut"),
          field<&R::cycle_agent_next_shortcut>("cycleAgentNextShortcut"),
          field<&R::cycle_agent_prev_shortcut>("cycleAgentPrevShortcut"),
          field<&R::cycle_workspace_next_shortcut>("cycleWorkspaceNextShortcut"),
          field<&R::cycle_workspace_prev_shortcut>("cycleWorkspacePrevShortcut"),
          field<&R::last_composer_model_id>("lastComposerModelId"),
          field<&R::last_composer_reasoning_effort>("lastComposerReasoningEffort"),
          field<&R::ui_scale>("uiScale"),
          field<&R::theme>("theme"),
          field<&R::light_theme_preset_id>("lightThemePresetId"),
          field<&R::dark_theme_preset_id>("darkThemePresetId"),
          field<&R::custom_theme_preset_id>("customThemePresetId"),
          field<&R::custom_skill_directories>("customSkillDirectories"),
          field<&R::user_msg_color>("userMsgColor"),
          field<&R::usage_show_remaining>("usageShowRemaining"),
          field<&R::show_message_anchors>("showMessageAnchors"),
          field<&R::show_sidebar_provider_labels>("showSidebarProviderLabels"),
          field<&R::performance_compatibility_mode_enabled>("performanceCompatibilityModeEnabled"),
          field<&R::canvas_width_mode>("canvasWidthMode"),
          field<&R::layout_mode>("layoutMode"),
          field<&R::ui_font_family>("uiFontFamily"),
          field<&R::code_font_family>("codeFontFamily"),
          field<&R::code_font_size>("codeFontSize"),
          field<&R::notification_sounds_enabled>("notificationSoundsEnabled"),
          field<&R::notification_sound_id>("notificationSoundId"),
          field<&R::notification_sound_custom_path>("notificationSoundCustomPath"),
          field<&R::system_notification_enabled>("systemNotificationEnabled"),
          field<&R::email_sender>("emailSender"),
          field<&R::email_inbound>("emailInbound"),
          field<&R::preload_git_diffs>("preloadGitDiffs"),
          field<&R::detached_external_change_awareness_enabled>("detachedExternalChangeAwarenessEnabled"),
          field<&R::detached_external_change_watcher_enabled>("detachedExternalChangeWatcherEnabled"),
          field<&R::experimental_collab_enabled>("experimentalCollabEnabled"),
          field<&R::experimental_collaboration_modes_enabled>("experimentalCollaborationModesEnabled"),
          field<&R::codex_mode_enforcement_enabled>("codexModeEnforcementEnabled"),
          field<&R::experimental_steer_enabled>("experimentalSteerEnabled"),
          field<&R::pet_enabled>("petEnabled"),
          field<&R::codex_unified_exec_policy>("codexUnifiedExecPolicy"),
          field<&R::experimental_unified_exec_enabled>("experimentalUnifiedExecEnabled", Presence::Default,
                                                       Emit::Never),
          field<&R::chat_canvas_use_normalized_realtime>("chatCanvasUseNormalizedRealtime"),
          field<&R::chat_canvas_use_unified_history_loader>("chatCanvasUseUnifiedHistoryLoader"),
          field<&R::chat_canvas_use_presentation_profile>("chatCanvasUsePresentationProfile"),
          field<&R::dictation_enabled>("dictationEnabled"),
          field<&R::dictation_model_id>("dictationModelId"),
          field<&R::dictation_preferred_language>("dictationPreferredLanguage"),
          field<&R::dictation_hold_key>("dictationHoldKey"),
          field<&R::composer_editor_preset>("composerEditorPreset"),
          field<&R::composer_send_shortcut>("composerSendShortcut"),
          field<&R::composer_fence_expand_on_space>("composerFenceExpandOnSpace"),
          field<&R::composer_fence_expand_on_enter>("composerFenceExpandOnEnter"),
          field<&R::composer_fence_language_tags>("composerFenceLanguageTags"),
          field<&R::composer_fence_wrap_selection>("composerFenceWrapSelection"),
          field<&R::composer_fence_auto_wrap_paste_multiline>("composerFenceAutoWrapPasteMultiline"),
          field<&R::composer_fence_auto_wrap_paste_code_like>("composerFenceAutoWrapPasteCodeLike"),
          field<&R::composer_list_continuation>("composerListContinuation"),
          field<&R::composer_code_block_copy_use_modifier>("composerCodeBlockCopyUseModifier"),
          field<&R::workspace_groups>("workspaceGroups"),
          field<&R::open_app_targets>("openAppTargets"),
          field<&R::selected_open_app_id>("selectedOpenAppId"),
          field<&R::runtime_restore_threads_only_on_launch>("runtimeRestoreThreadsOnlyOnLaunch"),
          field<&R::runtime_force_cleanup_on_exit>("runtimeForceCleanupOnExit"),
          field<&R::runtime_orphan_sweep_on_launch>("runtimeOrphanSweepOnLaunch"),
          field<&R::codex_max_hot_runtimes>("codexMaxHotRuntimes"),
          field<&R::codex_max_warm_runtimes>("codexMaxWarmRuntimes"),
          field<&R::codex_warm_ttl_seconds>("codexWarmTtlSeconds"),
          field<&R::codex_auto_compaction_threshold_percent>("codexAutoCompactionThresholdPercent"),
          field<&R::codex_auto_compaction_enabled>("codexAutoCompactionEnabled"),
          field<&R::browser_agent_enabled>("browserAgentEnabled"),
          field<&R::browser_agent_prefer_built_in>("browserAgentPreferBuiltIn"),
          field<&R::browser_agent_allow_external_provider_fallback>("browserAgentAllowExternalProviderFallback"),
          field<&R::default_engine>("defaultEngine"),
      });
  // The reference is to the function's static object, so callers may hold on to it without copying
  // the table.
  return schema;
}
