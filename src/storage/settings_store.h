#pragma once
// settings.json and workspaces.json in the data folder.
//
// Reads take no lock (the store replaces files atomically). Every change goes
// through the file's lock, re-reads the file and applies only its own change,
// so the desktop program and a daemon sharing the data folder never undo each
// other's edits. A malformed file is kept beside itself
// ("settings.json.corrupt-<ms>") before the first write replaces it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

#include "storage/credential_store.h"
#include "storage/set_aside_notice.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::storage {

using WorkspaceMap = std::unordered_map<std::string, types::WorkspaceEntry>;

// The defaults here: as root (where claude refuses full access) new
// conversations start in Accept edits.
types::AppSettings default_settings();
// Defaults when the file is absent (and for a key it leaves out); limits
// brought into range; the two access tokens restored from the credential store.
// A value the file holds that cannot be used is put back (see
// reset_values_notice); `notice`, when given, gets the sentence that says so.
Result<types::AppSettings> read_settings(const std::filesystem::path& path,
                                         std::optional<std::string>* notice = nullptr);
// The repairs read_settings makes (limits and the interface scale into range,
// unified-exec reset); answers why each value a person set was changed, in
// the words a refused save of it gets ("uiScale must be within [0.8, 2.6]").
std::vector<std::string> repair_settings(types::AppSettings& settings);
// The start's sentence for values a read put back: the file, each value and
// why; whether the next save keeps the file aside (a value no save may store)
// or only writes the values in use over it.
std::string reset_values_notice(const std::filesystem::path& path, const std::vector<std::string>& reasons,
                                bool kept_aside);
// What is wrong with the settings file as it is now, for a program that
// holds its settings and found the file changed: unreadable ("Could not read
// the settings file {}: {}. The program goes on with the settings it holds
// and does not write over that file."), no settings ("The settings file {}
// was changed and does not hold settings the program can use: {}. The program
// goes on with the settings it holds; the next change saved keeps that file
// aside."), or values it cannot use (reset_values_notice). None when the file
// can be used, and when there is none (the next save writes one).
std::optional<std::string> settings_file_problem_while_running(const std::filesystem::path& path);
// Where the two access tokens of a settings file are kept: the Secret
// Service, else "credentials.json" (mode 0600) beside the settings file.
inline constexpr std::string_view kRemoteBackendTokenName = "remoteBackendToken";
inline constexpr std::string_view kWebServiceTokenName = "webServiceToken";
// Where each of the two tokens is kept now (read from the credential file's
// index, without asking the keyring), and that file.
struct SecretPlaces {
  std::filesystem::path file;
  SecretPlace remote_backend_token = SecretPlace::None;
  SecretPlace web_service_token = SecretPlace::None;
};
Result<SecretPlaces> secret_places(const std::filesystem::path& settings_path);
// Replaces the whole file (tokens go to the credential store, the file holds null).
Status write_settings(const std::filesystem::path& path, const types::AppSettings& settings);
// Told, after the write, that a store's file could not be used, where it was
// kept aside and why.
using SetAsideNotice = std::function<void(const std::filesystem::path& file, const std::filesystem::path& kept,
                                          SetAsideReason reason)>;
// Applies only the keys that differ between `before` and `after` to the file
// as it is on disk now; answers the record as written. A file that does not
// parse is kept aside ("settings.json.corrupt-<ms>") and `after` is written
// whole: it is what the program holds with this change, so no setting is lost
// to a file broken while the program ran.
Result<types::AppSettings> update_settings(const std::filesystem::path& path, const types::AppSettings& before,
                                           const types::AppSettings& after, const SetAsideNotice& set_aside = {});

Result<std::vector<types::WorkspaceEntry>> read_workspace_list(const std::filesystem::path& path);
// De-duplicates default workspace folders and main entries registered twice,
// writing the cleaned list back.
Result<WorkspaceMap> read_workspaces(const std::filesystem::path& path);
Status write_workspaces(const std::filesystem::path& path, const std::vector<types::WorkspaceEntry>& entries);
// Adds or replaces the given entries by id in the list on disk; answers the list as written.
Result<std::vector<types::WorkspaceEntry>> write_workspaces_preserving_existing(
    const std::filesystem::path& path, const std::vector<types::WorkspaceEntry>& entries);
// What a change of the list wrote, and where a list that did not parse went.
struct WorkspaceListUpdate {
  std::vector<types::WorkspaceEntry> entries;
  std::optional<std::filesystem::path> kept_malformed;
};
// Replaces entries by id and removes the given ids, in the list on disk. A
// list on disk that does not parse is kept aside ("workspaces.json.corrupt-
// <ms>") and the change lands on `held`, the whole list the program holds,
// so no workspace is lost to a file broken while the program ran.
Result<WorkspaceListUpdate> update_workspaces(const std::filesystem::path& path,
                                              const std::vector<types::WorkspaceEntry>& changed,
                                              const std::vector<std::string>& removed_ids,
                                              const std::vector<types::WorkspaceEntry>& held = {});

std::string workspace_path_key(std::string_view path);
std::optional<int> default_workspace_path_priority(std::string_view path);

}  // namespace tolvex::storage
