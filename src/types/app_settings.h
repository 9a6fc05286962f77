#pragma once
// The user's settings record (settings.json, get_app_settings / update_app_settings).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/email_settings.h"
#include "types/json_codec.h"
#include "types/open_app.h"
#include "types/settings_enums.h"

namespace tolvex::types {

// The event every page hears after a settings update went through, so that a
// page holding an older copy reads the settings again (its payload is null).
inline constexpr std::string_view kAppSettingsChangedEvent = "app-settings-changed";

// How long a warm Codex runtime is kept, in seconds: a save and a read of the
// file bring the value into this range alike.
inline constexpr std::uint16_t kMinCodexWarmTtlSeconds = 7200;
inline constexpr std::uint16_t kMaxCodexWarmTtlSeconds = 14400;

// The interface scale a page may use; a stored value outside reads as 1.0.
inline constexpr double kMinUiScale = 0.8;
inline constexpr double kMaxUiScale = 2.6;

// Named defaults; each call builds a fresh value.
std::string default_remote_backend_host();
std::string default_access_mode();
// claude refuses to skip its permission checks when run as root, unless its
// environment has IS_SANDBOX=1 (its own switch for sandboxed root, which only
// the user sets): as root, full access cannot work.
bool claude_full_access_refused_for_root(bool is_root, const std::optional<std::string>& is_sandbox);
bool claude_full_access_refused_here();
// The access mode of new conversations where the settings name none: Accept
// edits ("current") where claude refuses full access, else default_access_mode().
std::string default_access_mode_for(bool full_access_refused);
std::string default_theme();
std::string default_light_theme_preset_id();
std::string default_dark_theme_preset_id();
std::string default_custom_theme_preset_id();
std::string default_canvas_width_mode();
std::string default_layout_mode();
std::string default_notification_sound_id();
std::string default_composer_editor_preset();
std::string default_ui_font_family();
std::string default_code_font_family();
std::string default_dictation_model_id();
std::string default_dictation_hold_key();
std::string default_composer_send_shortcut();
std::string default_selected_open_app_id();
std::string default_composer_model_shortcut();
std::string default_composer_access_shortcut();
std::string default_composer_reasoning_shortcut();
std::string default_interrupt_shortcut();
std::string default_composer_collaboration_shortcut();
std::string default_new_agent_shortcut();
std::string default_new_worktree_agent_shortcut();
std::string default_new_clone_agent_shortcut();
std::string default_archive_thread_shortcut();
std::string default_close_current_session_shortcut();
std::string default_toggle_projects_sidebar_shortcut();
std::string default_toggle_git_sidebar_shortcut();
std::string default_toggle_global_search_shortcut();
std::string default_toggle_debug_panel_shortcut();
std::string default_toggle_terminal_shortcut();
std::string default_cycle_agent_next_shortcut();
std::string default_cycle_agent_prev_shortcut();
std::string default_cycle_workspace_next_shortcut();
std::string default_cycle_workspace_prev_shortcut();

// 100 fields in declaration order (the key order of the written forms and the
// element order of the array form). A default-constructed record holds every
// default; an absent key reads as the same value.
struct AppSettings {
  std::optional<std::string> codex_bin;
  std::optional<std::string> claude_bin;
  std::optional<std::string> codex_args;
  std::optional<std::string> terminal_shell_path;
  bool gemini_enabled = true;
  bool opencode_enabled = false;
  WorkspaceSessionAttributionMode session_attribution_mode = WorkspaceSessionAttributionMode::Related;
  BackendMode backend_mode = BackendMode::Local;
  std::string remote_backend_host = default_remote_backend_host();
  std::optional<std::string> remote_backend_token;  // secret: null in settings.json
  std::uint16_t web_service_port = 3080;
  std::optional<std::string> web_service_token;  // secret: null in settings.json
  bool system_proxy_enabled = false;
  std::optional<std::string> system_proxy_url;
  // As a fresh start has it: a record read or sent without the key must not
  // carry full access where claude refuses it.
  std::string default_access_mode = types::default_access_mode_for(types::claude_full_access_refused_here());
  std::optional<std::string> composer_model_shortcut = default_composer_model_shortcut();
  std::optional<std::string> composer_access_shortcut = default_composer_access_shortcut();
  std::optional<std::string> composer_reasoning_shortcut = default_composer_reasoning_shortcut();
  std::optional<std::string> interrupt_shortcut = default_interrupt_shortcut();
  std::optional<std::string> composer_collaboration_shortcut = default_composer_collaboration_shortcut();
  std::optional<std::string> new_agent_shortcut = default_new_agent_shortcut();
  std::optional<std::string> new_worktree_agent_shortcut = default_new_worktree_agent_shortcut();
  std::optional<std::string> new_clone_agent_shortcut = default_new_clone_agent_shortcut();
  std::optional<std::string> archive_thread_shortcut = default_archive_thread_shortcut();
  std::optional<std::string> close_current_session_shortcut = default_close_current_session_shortcut();
  std::optional<std::string> toggle_projects_sidebar_shortcut = default_toggle_projects_sidebar_shortcut();
  std::optional<std::string> toggle_git_sidebar_shortcut = default_toggle_git_sidebar_shortcut();
  std::optional<std::string> toggle_global_search_shortcut = default_toggle_global_search_shortcut();
  std::optional<std::string> toggle_debug_panel_shortcut = default_toggle_debug_panel_shortcut();
  std::optional<std::string> toggle_terminal_shortcut = default_toggle_terminal_shortcut();
  std::optional<std::string> cycle_agent_next_shortcut = default_cycle_agent_next_shortcut();
  std::optional<std::string> cycle_agent_prev_shortcut = default_cycle_agent_prev_shortcut();
  std::optional<std::string> cycle_workspace_next_shortcut = default_cycle_workspace_next_shortcut();
  std::optional<std::string> cycle_workspace_prev_shortcut = default_cycle_workspace_prev_shortcut();
  std::optional<std::string> last_composer_model_id;
  std::optional<std::string> last_composer_reasoning_effort;
  double ui_scale = 1.0;
  std::string theme = default_theme();
  std::string light_theme_preset_id = default_light_theme_preset_id();
  std::string dark_theme_preset_id = default_dark_theme_preset_id();
  std::string custom_theme_preset_id = default_custom_theme_preset_id();
  std::vector<std::string> custom_skill_directories;
  std::string user_msg_color;
  bool usage_show_remaining = false;
  bool show_message_anchors = true;
  bool show_sidebar_provider_labels = false;
  bool performance_compatibility_mode_enabled = false;
  std::string canvas_width_mode = default_canvas_width_mode();
  std::string layout_mode = default_layout_mode();
  std::string ui_font_family = default_ui_font_family();
  std::string code_font_family = default_code_font_family();
  std::uint8_t code_font_size = 11;
  bool notification_sounds_enabled = true;
  std::string notification_sound_id = default_notification_sound_id();
  std::string notification_sound_custom_path;
  bool system_notification_enabled = true;
  EmailSenderSettings email_sender;
  EmailInboundSettings email_inbound;
  bool preload_git_diffs = true;
  bool detached_external_change_awareness_enabled = true;
  bool detached_external_change_watcher_enabled = true;
  bool experimental_collab_enabled = false;
  bool experimental_collaboration_modes_enabled = false;
  bool codex_mode_enforcement_enabled = true;
  bool experimental_steer_enabled = false;
  bool pet_enabled = false;
  CodexUnifiedExecPolicy codex_unified_exec_policy = CodexUnifiedExecPolicy::Inherit;
  std::optional<bool> experimental_unified_exec_enabled;  // read and kept, never written
  bool chat_canvas_use_normalized_realtime = false;
  bool chat_canvas_use_unified_history_loader = false;
  bool chat_canvas_use_presentation_profile = false;
  bool dictation_enabled = false;
  std::string dictation_model_id = default_dictation_model_id();
  std::optional<std::string> dictation_preferred_language;
  std::string dictation_hold_key = default_dictation_hold_key();
  std::string composer_editor_preset = default_composer_editor_preset();
  std::string composer_send_shortcut = default_composer_send_shortcut();
  bool composer_fence_expand_on_space = false;
  bool composer_fence_expand_on_enter = false;
  bool composer_fence_language_tags = false;
  bool composer_fence_wrap_selection = false;
  bool composer_fence_auto_wrap_paste_multiline = false;
  bool composer_fence_auto_wrap_paste_code_like = false;
  bool composer_list_continuation = false;
  bool composer_code_block_copy_use_modifier = false;
  std::vector<WorkspaceGroup> workspace_groups;
  std::vector<OpenAppTarget> open_app_targets = default_open_app_targets();
  std::string selected_open_app_id = default_selected_open_app_id();
  bool runtime_restore_threads_only_on_launch = true;
  bool runtime_force_cleanup_on_exit = true;
  bool runtime_orphan_sweep_on_launch = true;
  std::uint8_t codex_max_hot_runtimes = 1;
  std::uint8_t codex_max_warm_runtimes = 2;
  std::uint16_t codex_warm_ttl_seconds = 7200;
  std::uint16_t codex_auto_compaction_threshold_percent = 92;
  bool codex_auto_compaction_enabled = true;
  bool browser_agent_enabled = true;
  bool browser_agent_prefer_built_in = true;
  bool browser_agent_allow_external_provider_fallback = true;
  std::optional<std::string> default_engine;

  bool operator==(const AppSettings&) const = default;
};

// The two access tokens, kept out of settings.json (the file form writes both
// keys as null). The storage layer moves them to and from the credential store
// with these, around to_file_form / record_from_json_text.
struct SettingsSecrets {
  std::optional<std::string> remote_backend_token;
  std::optional<std::string> web_service_token;

  bool operator==(const SettingsSecrets&) const = default;
};
inline constexpr std::string_view kRemoteBackendTokenKey = "remoteBackendToken";
inline constexpr std::string_view kWebServiceTokenKey = "webServiceToken";

SettingsSecrets settings_secrets(const AppSettings& settings);
void set_settings_secrets(AppSettings& settings, SettingsSecrets secrets);

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::AppSettings);
