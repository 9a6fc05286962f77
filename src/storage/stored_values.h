#pragma once
// What a stored path, program or script may hold, checked once when it is
// stored (the settings update, a workspace's settings, a workspace's Codex
// program), so a value that cannot work never reaches a spawn or a lookup.
//
//   TRY(check_app_settings_values(next));

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/app_settings.h"
#include "types/workspace_settings.h"

namespace tolvex::storage {

// "{field} must not contain a NUL character": the operating system would cut
// the value short at the NUL and run or open something else.
Status check_stored_text(std::string_view field, std::string_view value);

// A program is an absolute path or a bare name looked up on PATH; a blank
// value is no program. A relative path would run from whatever folder the
// process happens to be in: "{field} must be an absolute path or a program
// name found on PATH". A NUL is refused as above.
Status check_program_setting(std::string_view field, const std::optional<std::string>& value);

// The interpreter a script's "#!" line names when that program is not there
// (or may not run): the kernel then refuses the script with "No such file or
// directory", as if the script itself were missing. None for anything else.
std::optional<std::string> missing_script_interpreter(const std::filesystem::path& program);

// A program path as stored names something that can run, when it names
// anything: "{field} is a folder: {value}", "{field} is not executable:
// {value}", "{field} is a script whose interpreter is missing: {interpreter}
// (named by {value})". A path that does not exist yet, and a bare name, pass. Checked
// only for a value being stored, so a program that moved later keeps no
// other change from being saved.
Status check_program_on_disk(std::string_view field, const std::optional<std::string>& value);

// A path a setting names (a sound file, a folder of skills): blank, or
// absolute ("{field} must be an absolute path"; relative, it would be taken
// beside whatever folder the program runs in). A NUL is refused as above.
Status check_absolute_path_setting(std::string_view field, std::string_view value);

// A target a workspace opens in: its command a program as above, no NUL in
// its command, app name or arguments ("openAppTargets ...").
Status check_open_app_target(const types::OpenAppTarget& target);

// Every program, path and script of the application settings.
Status check_app_settings_values(const types::AppSettings& settings);
// Puts every value check_app_settings_values refuses back to its default (a
// list loses only its bad entries) and answers why, for each key it changed,
// in the check's own words ("claudeBin must be an absolute path or a program
// name found on PATH"): a file that holds one must not make the program run
// it, nor refuse every save.
std::vector<std::string> reset_unusable_values(types::AppSettings& settings);
// What `next` stores anew that names the wrong kind of thing on disk: a
// program (codexBin, claudeBin, terminalShellPath, an open-in command) that
// is a folder or not executable, a skill folder that is a plain file ("{field}
// is not a folder: {value}"). Values `before` already held are not checked.
Status check_new_paths_on_disk(const types::AppSettings& before, const types::AppSettings& next);
// Every path and script of a workspace's settings.
Status check_workspace_settings_values(const types::WorkspaceSettings& settings);

}  // namespace tolvex::storage
