/*
 * Judges values of the app and workspace settings and, for app settings, can also put unusable
 * ones back. Two kinds of check are kept apart: those that look only at the text of a value, and
 * those that ask the file system about a program or folder. The text checks serve both the
 * refusing path, which stops at the first bad value, and the repairing path, which goes through
 * the whole record and gathers the refusals' words as reasons. The disk checks compare two records
 * and look only at what is new in the second. No state is held between calls.
 */
#include "storage/stored_values.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <tuple>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/unicode.h"

namespace tolvex::storage {

// A NUL inside the text would end it early wherever it is handed on as a C string, as the access()
// calls below do.
Status check_stored_text(std::string_view field, std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return Errf("{} must not contain a NUL character", field);
  return {};
}

namespace {

Status check_stored_optional(std::string_view field, const std::optional<std::string>& value) {
  return value ? check_stored_text(field, *value) : Status{};
}

}  // namespace

// Takes an unset or blank value, an absolute path or a bare name. "codex" and "/opt/codex" pass;
// "bin/codex" and "~/bin/codex" are refused, since a home prefix is not accepted here. Trimming is
// only for the judgement; the value itself stays as it is.
Status check_program_setting(std::string_view field, const std::optional<std::string>& value) {
  TRY(check_stored_optional(field, value));
  if (!value) return {};
  std::string_view program = unicode::trim(*value);
  if (program.empty() || program.front() == '/') return {};
  if (program.find('/') == std::string_view::npos && program.find('\\') == std::string_view::npos) return {};
  return Errf("{} must be an absolute path or a program name found on PATH", field);
}

// Answers the interpreter's path only when the file starts with "#!" and names an absolute path
// that cannot be executed. None therefore also covers a file that could not be read or is no
// script.
std::optional<std::string> missing_script_interpreter(const std::filesystem::path& program) {
  auto head = core::read_regular_file_head(program, 256);
  if (!head) return std::nullopt;
  std::string_view line(*head);
  if (!line.starts_with("#!")) return std::nullopt;
  line.remove_prefix(2);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // Only the first word counts: "#!/usr/bin/env node" gives "/usr/bin/env", and whether node
  // exists is not looked at. The copy gives access() the terminated string a view lacks.
  std::string interpreter(line.substr(0, line.find_first_of(" \t\r")));
  if (interpreter.empty() || interpreter.front() != '/') return std::nullopt;
  if (::access(interpreter.c_str(), X_OK) == 0) return std::nullopt;
  return interpreter;
}

// Bare names pass unchecked, as no PATH search is done here.
Status check_program_on_disk(std::string_view field, const std::optional<std::string>& value) {
  if (!value || value->find('/') == std::string::npos || unicode::trim(*value).empty()) return {};
  std::error_code ec;
  const auto status = std::filesystem::status(*value, ec);
  // A path that does not exist, or whose status cannot be read, is let through; only something
  // present but unusable is refused.
  if (ec || !std::filesystem::exists(status)) return {};
  // This has to come before the access() test, because X_OK on a folder means it may be searched
  // and usually succeeds.
  if (std::filesystem::is_directory(status)) return Errf("{} is a folder: {}", field, *value);
  if (::access(value->c_str(), X_OK) != 0) return Errf("{} is not executable: {}", field, *value);
  if (auto interpreter = missing_script_interpreter(*value))
    return Errf("{} is a script whose interpreter is missing: {} (named by {})", field, *interpreter, *value);
  return {};
}

namespace {

// "~", "$HOME", "${HOME}" alone or before a separator: the home folder, which
// the readers of these settings expand.
bool starts_at_home(std::string_view text) {
  for (std::string_view prefix : {"~", "$HOME", "${HOME}"}) {
    if (text == prefix) return true;
    // The separator must follow at once, so "~/x" matches but "~bob/x" and "$HOMEWORK/x" do not.
    // The size test keeps the index in range.
    if (text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '/') return true;
  }
  return false;
}

}  // namespace

// Empty or blank text passes and counts as not set.
Status check_absolute_path_setting(std::string_view field, std::string_view value) {
  TRY(check_stored_text(field, value));
  std::string_view text = unicode::trim(value);
  if (text.empty() || text.front() == '/' || starts_at_home(text)) return {};
  return Errf("{} must be an absolute path", field);
}

// Values already in `before` are skipped, so a program that has since lost its execute permission
// does not block a change to some other setting.
Status check_new_paths_on_disk(const types::AppSettings& before, const types::AppSettings& next) {
  for (auto [field, was, now] : {std::tuple{"codexBin", &before.codex_bin, &next.codex_bin},
                                 std::tuple{"claudeBin", &before.claude_bin, &next.claude_bin},
                                 std::tuple{"terminalShellPath", &before.terminal_shell_path, &next.terminal_shell_path}}) {
    if (*was != *now) TRY(check_program_on_disk(field, *now));
  }
  for (const auto& target : next.open_app_targets) {
    // Targets are matched by command alone: changing a target's name or arguments, or its place in
    // the list, causes no new disk check.
    bool held = std::ranges::any_of(before.open_app_targets, [&](const types::OpenAppTarget& t) { return t.command == target.command; });
    if (!held) TRY(check_program_on_disk("openAppTargets", target.command));
  }
  for (const auto& dir : next.custom_skill_directories) {
    if (std::ranges::find(before.custom_skill_directories, dir) != before.custom_skill_directories.end()) continue;
    std::error_code ec;
    const auto status = std::filesystem::status(dir, ec);
    // A folder that does not exist yet is accepted; an existing file in its place is not.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
      return Errf("customSkillDirectories is not a folder: {}", dir);
  }
  return {};
}

Status check_open_app_target(const types::OpenAppTarget& target) {
  constexpr std::string_view kField = "openAppTargets";
  TRY(check_program_setting(kField, target.command));
  TRY(check_stored_optional(kField, target.app_name));
  for (const auto& arg : target.args) TRY(check_stored_text(kField, arg));
  return {};
}

// Looks at text only and never at the disk. The first refusal ends it, so with several bad values
// the order here decides which one is reported.
Status check_app_settings_values(const types::AppSettings& s) {
  TRY(check_program_setting("codexBin", s.codex_bin));
  TRY(check_program_setting("claudeBin", s.claude_bin));
  TRY(check_program_setting("terminalShellPath", s.terminal_shell_path));
  TRY(check_stored_optional("codexArgs", s.codex_args));
  TRY(check_absolute_path_setting("notificationSoundCustomPath", s.notification_sound_custom_path));
  for (const auto& dir : s.custom_skill_directories) TRY(check_absolute_path_setting("customSkillDirectories", dir));
  for (const auto& target : s.open_app_targets) TRY(check_open_app_target(target));
  for (const auto& group : s.workspace_groups)
    if (group.copies_folder) TRY(check_absolute_path_setting("copiesFolder", *group.copies_folder));
  return {};
}

// Applies the same rules as check_app_settings_values, so the two must change together: a rule
// added only there would leave values in the record that it still refuses. An empty answer means
// nothing was changed.
std::vector<std::string> reset_unusable_values(types::AppSettings& s) {
  std::vector<std::string> reasons;
  const types::AppSettings defaults;
  // Puts `value` back when `checked` refuses it, keeping the refusal's words.
  auto keep_or_reset = [&](Status checked, auto& value, const auto& fallback) {
    // The check ran while the arguments were evaluated, so the refusal describes the old value
    // even though it is overwritten before the reason is stored.
    if (checked) return;
    value = fallback;
    reasons.push_back(std::string(checked.error()));
  };
  keep_or_reset(check_program_setting("codexBin", s.codex_bin), s.codex_bin, defaults.codex_bin);
  keep_or_reset(check_program_setting("claudeBin", s.claude_bin), s.claude_bin, defaults.claude_bin);
  keep_or_reset(check_program_setting("terminalShellPath", s.terminal_shell_path), s.terminal_shell_path,
                defaults.terminal_shell_path);
  keep_or_reset(check_stored_optional("codexArgs", s.codex_args), s.codex_args, defaults.codex_args);
  keep_or_reset(check_absolute_path_setting("notificationSoundCustomPath", s.notification_sound_custom_path),
                s.notification_sound_custom_path, defaults.notification_sound_custom_path);
  // A list loses only its bad entries; the first one's refusal says why.
  auto drop_bad = [&](auto& list, auto check) {
    std::optional<std::string> first;
    // With "/a", "b" and "c" as skill folders, "/a" stays, the other two go, and one reason is
    // added rather than two.
    std::erase_if(list, [&](const auto& entry) {
      Status checked = check(entry);
      if (!checked && !first) first = std::string(checked.error());
      return !checked;
    });
    if (first) reasons.push_back(*first);
  };
  drop_bad(s.custom_skill_directories,
           [](const std::string& dir) { return check_absolute_path_setting("customSkillDirectories", dir); });
  drop_bad(s.open_app_targets, [](const types::OpenAppTarget& t) { return check_open_app_target(t); });
  // A group keeps its name and place; only the folder it cannot use goes.
  std::optional<std::string> first_folder;
  for (auto& group : s.workspace_groups) {
    if (!group.copies_folder) continue;
    Status checked = check_absolute_path_setting("copiesFolder", *group.copies_folder);
    if (checked) continue;
    // Later groups still lose their bad folder, but add no further reason.
    if (!first_folder) first_folder = std::string(checked.error());
    group.copies_folder.reset();
  }
  if (first_folder) reasons.push_back(*first_folder);
  return reasons;
}

// Only NUL characters are refused here; gitRoot and codexHome are not required to be absolute.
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
