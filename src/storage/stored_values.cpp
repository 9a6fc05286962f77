#include "storage/stored_values.h"

#include "core/unicode.h"

namespace tolvex::storage {

Status check_stored_text(std::string_view field, std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return Errf("{} must not contain a NUL character", field);
  return {};
}

namespace {

Status check_stored_optional(std::string_view field, const std::optional<std::string>& value) {
  return value ? check_stored_text(field, *value) : Status{};
}

}  // namespace

Status check_program_setting(std::string_view field, const std::optional<std::string>& value) {
  TRY(check_stored_optional(field, value));
  if (!value) return {};
  std::string_view program = unicode::trim(*value);
  if (program.empty() || program.front() == '/') return {};
  if (program.find('/') == std::string_view::npos && program.find('\\') == std::string_view::npos) return {};
  return Errf("{} must be an absolute path or a program name found on PATH", field);
}

Status check_open_app_target(const types::OpenAppTarget& target) {
  constexpr std::string_view kField = "openAppTargets";
  TRY(check_program_setting(kField, target.command));
  TRY(check_stored_optional(kField, target.app_name));
  for (const auto& arg : target.args) TRY(check_stored_text(kField, arg));
  return {};
}

Status check_app_settings_values(const types::AppSettings& s) {
  TRY(check_program_setting("codexBin", s.codex_bin));
  TRY(check_program_setting("claudeBin", s.claude_bin));
  TRY(check_program_setting("terminalShellPath", s.terminal_shell_path));
  TRY(check_stored_optional("codexArgs", s.codex_args));
  TRY(check_stored_text("notificationSoundCustomPath", s.notification_sound_custom_path));
  for (const auto& dir : s.custom_skill_directories) TRY(check_stored_text("customSkillDirectories", dir));
  for (const auto& target : s.open_app_targets) TRY(check_open_app_target(target));
  return {};
}

std::vector<std::string> reset_unusable_values(types::AppSettings& s) {
  std::vector<std::string> reset;
  const types::AppSettings defaults;
  auto program = [&](std::string_view field, std::optional<std::string>& value, const std::optional<std::string>& fallback) {
    if (check_program_setting(field, value)) return;
    value = fallback;
    reset.emplace_back(field);
  };
  program("codexBin", s.codex_bin, defaults.codex_bin);
  program("claudeBin", s.claude_bin, defaults.claude_bin);
  program("terminalShellPath", s.terminal_shell_path, defaults.terminal_shell_path);
  if (!check_stored_optional("codexArgs", s.codex_args)) {
    s.codex_args = defaults.codex_args;
    reset.emplace_back("codexArgs");
  }
  if (!check_stored_text("notificationSoundCustomPath", s.notification_sound_custom_path)) {
    s.notification_sound_custom_path = defaults.notification_sound_custom_path;
    reset.emplace_back("notificationSoundCustomPath");
  }
  if (std::erase_if(s.custom_skill_directories, [](const std::string& dir) { return !check_stored_text("", dir); }) > 0)
    reset.emplace_back("customSkillDirectories");
  if (std::erase_if(s.open_app_targets, [](const types::OpenAppTarget& t) { return !check_open_app_target(t); }) > 0)
    reset.emplace_back("openAppTargets");
  return reset;
}

Status check_workspace_settings_values(const types::WorkspaceSettings& s) {
  TRY(check_stored_optional("gitRoot", s.git_root));
  TRY(check_stored_optional("codexHome", s.codex_home));
  TRY(check_stored_optional("codexArgs", s.codex_args));
  TRY(check_stored_optional("launchScript", s.launch_script));
  if (s.launch_scripts)
    for (const auto& entry : *s.launch_scripts) TRY(check_stored_text("launchScripts", entry.script));
  TRY(check_stored_optional("worktreeSetupScript", s.worktree_setup_script));
  return {};
}

}  // namespace tolvex::storage
