#include "storage/settings_store.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/unicode.h"
#include "storage/credential_store.h"
#include "storage/file_read.h"
#include "storage/json_store.h"
#include "storage/stored_values.h"
#include "types/json_io.h"
#include "types/record_changes.h"

namespace tolvex::storage {
namespace fs = std::filesystem;
using types::AppSettings;
using types::WorkspaceEntry;
using types::WorkspaceKind;
using WorkspaceList = std::vector<WorkspaceEntry>;

namespace {

CredentialStore credentials_for(const fs::path& settings_path) {
  return CredentialStore(settings_path.parent_path() / "credentials.json");
}

// The file's settings, each field it leaves out at its default. The file
// holds the record in either form the record layer reads: an object by keys,
// or an array of the values in field order (`[]` is every default, `["dark"]`
// names the first field). The writer keeps only the object form.
Result<AppSettings> settings_of_file(const std::string& text) { return types::record_from_json_text<AppSettings>(text); }

// The keys a file in either form names: an object's own, or the keys of the
// fields an array's positions fill. A save keeps their values as the file
// has them.
nlohmann::json keys_the_file_names(nlohmann::json value) {
  if (value.is_object()) return value;
  nlohmann::json keys = nlohmann::json::object();
  if (!value.is_array()) return keys;
  const auto& fields = types::RecordTraits<AppSettings>::schema().fields();
  for (std::size_t i = 0; i < value.size() && i < fields.size(); ++i) keys[std::string(fields[i].key)] = nullptr;
  return keys;
}

Result<WorkspaceList> parse_workspaces(const std::string& text) {
  return types::record_from_json_text<WorkspaceList>(text);
}

// Keeps a file that does not parse beside itself before the first write that
// would replace it, so a hand edit gone wrong is not lost. Runs under the lock.
template <class Parse>
void keep_if_malformed(const fs::path& path, Parse&& parse) {
  auto text = read_utf8_file_if_present(path);
  if (!text || !text->has_value()) return;
  if (parse(**text)) return;
  (void)keep_aside(path);
}

// Which of the two tokens a write hands to the credential store.
struct TokenChanges {
  bool remote_backend = true;
  bool web_service = true;
};

// Only the tokens named: the keyring may ask for its password or not answer
// for seconds, so a save that changes no secret never calls it.
Status save_tokens(const fs::path& path, const AppSettings& settings, TokenChanges changes) {
  if (!changes.remote_backend && !changes.web_service) return {};
  auto store = credentials_for(path);
  for (auto [name, value, changed] :
       {std::tuple{kRemoteBackendTokenName, &settings.remote_backend_token, changes.remote_backend},
        std::tuple{kWebServiceTokenName, &settings.web_service_token, changes.web_service}}) {
    if (!changed) continue;
    if (*value) {
      TRY(store.store(name, **value));
    } else {
      TRY(store.remove(name));
    }
  }
  return {};
}

void restore_tokens(const fs::path& path, AppSettings& settings) {
  auto store = credentials_for(path);
  for (auto [name, value] : {std::pair{kRemoteBackendTokenName, &settings.remote_backend_token},
                             std::pair{kWebServiceTokenName, &settings.web_service_token}}) {
    if (*value) continue;  // an older file that still holds it in the clear
    auto stored = store.load(name);
    if (stored && *stored) *value = **stored;
    if (!stored) log::warn("[storage] could not read {} from the credential store: {}", name, stored.error());
  }
}

// Under the lock: tokens to the credential store, the file form (tokens null)
// to the file.
Status write_settings_locked(const fs::path& path, const AppSettings& settings, TokenChanges tokens = {}) {
  keep_if_malformed(path, settings_of_file);
  TRY(save_tokens(path, settings, tokens));
  return core::write_string_atomically(path, types::to_file_form(settings));
}

Status write_workspaces_locked(const fs::path& path, const WorkspaceList& entries) {
  keep_if_malformed(path, parse_workspaces);
  return core::write_string_atomically(path, types::to_file_form(entries));
}

std::string normalised_slashes(std::string_view path) {
  std::string s(unicode::trim(path));
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

struct Dedupe {
  WorkspaceList entries;
  bool changed = false;
};

Dedupe dedupe_workspaces(WorkspaceList entries) {
  Dedupe out;
  std::unordered_map<std::string, std::string> replaced_by;  // dropped id -> kept id

  // Default workspace folders: keep the best one. Worktrees are never dropped
  // here: they belong to a parent and carry their own state.
  std::optional<size_t> best;
  int best_priority = 99;
  int defaults = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == WorkspaceKind::Worktree) continue;
    auto p = default_workspace_path_priority(entries[i].path);
    if (!p) continue;
    ++defaults;
    if (*p < best_priority) {
      best_priority = *p;
      best = i;
    }
  }
  WorkspaceList kept;
  for (size_t i = 0; i < entries.size(); ++i) {
    bool drop = defaults >= 2 && entries[i].kind != WorkspaceKind::Worktree && i != *best &&
                default_workspace_path_priority(entries[i].path).has_value();
    if (drop) {
      replaced_by[entries[i].id] = entries[*best].id;
    } else {
      kept.push_back(std::move(entries[i]));
    }
  }
  out.changed = defaults >= 2;

  // Main entries registered twice for one folder.
  std::unordered_map<std::string, std::string> first_by_key;
  WorkspaceList unique;
  for (auto& entry : kept) {
    if (entry.kind == WorkspaceKind::Worktree) {
      unique.push_back(std::move(entry));
      continue;
    }
    std::string key = workspace_path_key(entry.path);
    auto [it, inserted] = first_by_key.emplace(key, entry.id);
    if (inserted) {
      unique.push_back(std::move(entry));
    } else {
      replaced_by[entry.id] = it->second;
      out.changed = true;
    }
  }
  // Re-point children of dropped entries, following chains of replacements.
  for (auto& entry : unique) {
    for (int hops = 0; entry.parent_id && replaced_by.contains(*entry.parent_id) && hops < 64; ++hops)
      entry.parent_id = replaced_by[*entry.parent_id];
  }
  out.entries = std::move(unique);
  return out;
}

}  // namespace

std::vector<std::string> repair_settings(AppSettings& s) {
  std::vector<std::string> changed;
  auto bound = [&](std::string_view key, auto& value, auto low, auto high) {
    auto within = std::clamp<std::remove_reference_t<decltype(value)>>(value, low, high);
    if (within == value) return;
    value = within;
    changed.push_back(fmt::format("{} must be within [{}, {}]", key, low, high));
  };
  bound("codexWarmTtlSeconds", s.codex_warm_ttl_seconds, types::kMinCodexWarmTtlSeconds,
        types::kMaxCodexWarmTtlSeconds);
  auto pct = s.codex_auto_compaction_threshold_percent;
  if (!(pct == 92 || (pct >= 100 && pct <= 200 && pct % 10 == 0))) {
    s.codex_auto_compaction_threshold_percent = 92;
    changed.emplace_back("codexAutoCompactionThresholdPercent must be 92 or a multiple of 10 within [100, 200]");
  }
  bound("codexMaxHotRuntimes", s.codex_max_hot_runtimes, 0, 8);
  bound("codexMaxWarmRuntimes", s.codex_max_warm_runtimes, 0, 16);
  // Out of range it would refuse every later save, which keeps the value
  // the file names.
  if (!std::isfinite(s.ui_scale) || s.ui_scale < types::kMinUiScale || s.ui_scale > types::kMaxUiScale) {
    s.ui_scale = 1.0;
    changed.push_back(fmt::format("uiScale must be within [{}, {}]", types::kMinUiScale, types::kMaxUiScale));
  }
  s.codex_unified_exec_policy = types::CodexUnifiedExecPolicy::Inherit;
  s.experimental_unified_exec_enabled.reset();
  return changed;
}

std::string reset_values_notice(const fs::path& path, const std::vector<std::string>& reasons, bool kept_aside) {
  std::string listed;
  for (const auto& reason : reasons) listed += (listed.empty() ? "" : "; ") + reason;
  return fmt::format("The settings file {} holds values the program cannot use, and uses others in their place: {}. {}",
                     path.string(), listed,
                     kept_aside ? "The next change saved keeps that file aside."
                                : "The next change saved writes the values in use into that file.");
}

AppSettings default_settings() {
  AppSettings settings;
  settings.default_access_mode = types::default_access_mode_for(types::claude_full_access_refused_here());
  return settings;
}

namespace {


// A file the program may not read (a folder, no permission): an error that
// names it and keeps its OS error number, so no caller writes over it.
Error unreadable_settings(const fs::path& path, const Error& error, std::string_view consequence) {
  return Error(ErrorKind::Os, fmt::format("Could not read the settings file {}: {}. {}", path.string(), error, consequence),
               error.os_errno());
}

// A file that is not JSON, or holds a value of another type: the program
// runs on the defaults, and the next save keeps the file aside.
Error unusable_settings(const fs::path& path, const Error& error) {
  return Error(fmt::format("The settings file {} does not hold settings the program can use: {}. The program runs on "
                         "the default settings; the next change saved keeps that file aside.",
                         path.string(), error));
}

constexpr std::string_view kNotSaved = "The change was not saved, so that file is not written over.";

// A change of the workspace list that could not read the list first (a pipe,
// a device, a file past the bound, no permission): which file, and the way
// out; nothing is written over it.
Error unreadable_workspace_list(const fs::path& path, const Error& error) {
  return Error(error.kind(),
               fmt::format("The workspace list {} could not be read: {}. {} Make it a regular file you can read, or "
                           "move it away, and try again.",
                           path.string(), error, kNotSaved),
               error.os_errno());
}

bool is_token_key(std::string_view key) { return key == kRemoteBackendTokenName || key == kWebServiceTokenName; }

// The settings file as an update finds it under the lock.
struct FileOnDisk {
  std::optional<AppSettings> settings;  // none: absent, or kept aside below
  nlohmann::json keys = nlohmann::json::object();  // the keys the file names
  bool unusable = false;  // does not parse, or holds a value no save may store
  SetAsideReason why = SetAsideReason::Malformed;
};

Result<FileOnDisk> read_file_on_disk(const fs::path& path) {
  FileOnDisk file;
  auto text = read_utf8_file_if_present(path);
  if (!text && text.error().kind() == ErrorKind::Os) return std::unexpected(unreadable_settings(path, text.error(), kNotSaved));
  if (!text) {
    log::warn("[storage] {} cannot be read as text: {}", path.string(), text.error());
    file.unusable = true;
    return file;
  }
  if (!*text) return file;
  auto parsed = settings_of_file(**text);
  if (!parsed) {
    log::warn("[storage] {} does not parse: {}", path.string(), parsed.error());
    file.unusable = true;
    return file;
  }
  if (auto checked = check_app_settings_values(*parsed); !checked) {
    log::warn("[storage] {} holds a value that cannot be used: {}", path.string(), checked.error());
    file.unusable = true;
    file.why = SetAsideReason::Unusable;
    return file;
  }
  repair_settings(*parsed);
  file.settings = std::move(*parsed);
  if (auto value = types::parse_json_text(**text)) file.keys = keys_the_file_names(std::move(*value));
  return file;
}

}  // namespace

Result<AppSettings> read_settings(const fs::path& path, std::optional<std::string>* notice) {
  auto text = read_utf8_file_if_present(path);
  if (!text && text.error().kind() == ErrorKind::Os)
    return std::unexpected(unreadable_settings(
        path, text.error(), "The program runs on the default settings and does not write over that file."));
  if (!text) return std::unexpected(unusable_settings(path, text.error()));
  if (!*text) return default_settings();
  auto parsed = settings_of_file(**text);
  if (!parsed) return std::unexpected(unusable_settings(path, parsed.error()));
  AppSettings settings = std::move(*parsed);
  // A value that cannot work (a relative program, a NUL) takes its default
  // here; the first save keeps the file aside and tells the page. One out of
  // range is brought into it, and the first save writes it so.
  auto unusable = reset_unusable_values(settings);
  auto reasons = unusable;
  std::ranges::move(repair_settings(settings), std::back_inserter(reasons));
  if (!reasons.empty() && notice) *notice = reset_values_notice(path, reasons, !unusable.empty());
  restore_tokens(path, settings);
  return settings;
}

std::optional<std::string> settings_file_problem_while_running(const fs::path& path) {
  constexpr std::string_view kHeld = "The program goes on with the settings it holds";
  auto text = read_utf8_file_if_present(path);
  if (!text && text.error().kind() == ErrorKind::Os)
    return unreadable_settings(path, text.error(), fmt::format("{} and does not write over that file.", kHeld));
  auto unusable = [&](const Error& why) {
    return fmt::format("The settings file {} was changed and does not hold settings the program can use: {}. {}; the "
                       "next change saved keeps that file aside.",
                       path.string(), why, kHeld);
  };
  if (!text) return unusable(text.error());
  if (!*text) return std::nullopt;
  auto parsed = settings_of_file(**text);
  if (!parsed) return unusable(parsed.error());
  auto reasons = reset_unusable_values(*parsed);
  const bool kept_aside = !reasons.empty();
  std::ranges::move(repair_settings(*parsed), std::back_inserter(reasons));
  if (reasons.empty()) return std::nullopt;
  return reset_values_notice(path, reasons, kept_aside);
}

Result<SecretPlaces> secret_places(const fs::path& settings_path) {
  auto store = credentials_for(settings_path);
  SecretPlaces places{.file = store.fallback_file()};
  places.remote_backend_token = TRY(store.place(kRemoteBackendTokenName));
  places.web_service_token = TRY(store.place(kWebServiceTokenName));
  return places;
}

Status write_settings(const fs::path& path, const AppSettings& settings) {
  auto lock = TRY(acquire_storage_lock(path));
  return write_settings_locked(path, settings);
}

Result<AppSettings> update_settings(const fs::path& path, const AppSettings& before, const AppSettings& after,
                                    const SetAsideNotice& set_aside) {
  AppSettings result;
  std::optional<fs::path> kept;
  SetAsideReason why = SetAsideReason::Malformed;
  {
    auto lock = TRY(acquire_storage_lock(path));
    // The file as it is now. The tokens are not read back from the credential
    // store here: the keyring is asked only when a token changes.
    FileOnDisk file = TRY(read_file_on_disk(path));
    if (file.unusable) {
      // Not moved: the write below would replace it, so nothing is written.
      kept = keep_aside(path);
      if (!kept) return Errf("Could not keep the malformed {} aside; it was left as it is.", path.string());
      why = file.why;
    }
    TokenChanges tokens{.remote_backend = before.remote_backend_token != after.remote_backend_token,
                        .web_service = before.web_service_token != after.web_service_token};
    // The settings the program holds are the base: a file removed, emptied or
    // broken while it ran loses none of them. A key the file names with
    // another value was saved by another program sharing the data folder (or
    // by hand) and stays; then this change goes on top.
    nlohmann::json merged = types::to_parsed_value(before);
    if (file.settings) {
      nlohmann::json on_disk = types::to_parsed_value(*file.settings);
      for (auto it = file.keys.begin(); it != file.keys.end(); ++it) {
        if (is_token_key(it.key())) continue;  // the file keeps none; the caller holds them
        auto value = on_disk.find(it.key());
        if (value != on_disk.end()) merged[it.key()] = *value;
      }
      // A token an older file still holds in the clear moves to the store now.
      tokens.remote_backend = tokens.remote_backend || file.settings->remote_backend_token.has_value();
      tokens.web_service = tokens.web_service || file.settings->web_service_token.has_value();
    }
    // A list another program changed in the file keeps its entries too.
    merged = types::lay_changes_over(std::move(merged), types::to_parsed_value(before), types::to_parsed_value(after));
    result = TRY(types::record_from_json_value<AppSettings>(merged));
    // An unchanged token is the one the caller holds (the file keeps none).
    if (!tokens.remote_backend) result.remote_backend_token = after.remote_backend_token;
    if (!tokens.web_service) result.web_service_token = after.web_service_token;
    TRY(write_settings_locked(path, result, tokens));
  }
  if (kept && set_aside) set_aside(path, *kept, why);
  return result;
}

Result<WorkspaceList> read_workspace_list(const fs::path& path) {
  auto text = TRY(read_utf8_file_if_present(path));
  if (!text) return WorkspaceList{};
  return parse_workspaces(*text);
}

Result<WorkspaceMap> read_workspaces(const fs::path& path) {
  WorkspaceList list = TRY(read_workspace_list(path));
  Dedupe cleaned = dedupe_workspaces(std::move(list));
  if (cleaned.changed) {
    // Clean what is on disk now, under the lock, so an entry another program
    // added in between is not lost.
    auto st = with_storage_lock(path, [&]() -> Status {
      WorkspaceList now = TRY(read_workspace_list(path));
      Dedupe again = dedupe_workspaces(std::move(now));
      if (!again.changed) return {};
      return write_workspaces_locked(path, again.entries);
    });
    if (!st) std::fprintf(stderr, "[storage] failed to persist default workspace dedupe for %s: %s\n",
                          path.string().c_str(), st.error().c_str());
  }
  WorkspaceMap map;
  for (auto& entry : cleaned.entries) {
    std::string id = entry.id;
    map.insert_or_assign(std::move(id), std::move(entry));
  }
  return map;
}

Status write_workspaces(const fs::path& path, const WorkspaceList& entries) {
  auto lock = TRY(acquire_storage_lock(path));
  return write_workspaces_locked(path, entries);
}

Result<WorkspaceList> write_workspaces_preserving_existing(const fs::path& path, const WorkspaceList& entries) {
  return TRY(update_workspaces(path, entries, {})).entries;
}

Result<WorkspaceListUpdate> update_workspaces(const fs::path& path, const WorkspaceList& changed,
                                              const std::vector<std::string>& removed_ids, const WorkspaceList& held) {
  auto lock = TRY(acquire_storage_lock(path));
  // A list that does not parse is kept aside (once: the write below replaces
  // it) and the held list stands in for it; otherwise no workspace could
  // change until someone fixed it by hand.
  WorkspaceList list;
  std::optional<fs::path> kept;
  auto read = read_utf8_file_if_present(path);
  if (!read) return std::unexpected(unreadable_workspace_list(path, read.error()));
  if (auto& text = *read; text) {
    if (auto parsed = parse_workspaces(*text)) {
      list = std::move(*parsed);
    } else {
      log::warn("[storage] {} does not parse: {}", path.string(), parsed.error());
      kept = keep_aside(path);
      // Not moved: the write below would replace it, so nothing is written.
      if (!kept) return Errf("Could not keep the malformed {} aside; it was left as it is.", path.string());
      list = held;
    }
  }
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < list.size(); ++i) index[list[i].id] = i;
  for (const auto& entry : changed) {
    if (auto it = index.find(entry.id); it != index.end()) {
      list[it->second] = entry;
    } else {
      index[entry.id] = list.size();
      list.push_back(entry);
    }
  }
  if (!removed_ids.empty()) {
    std::unordered_set<std::string> gone(removed_ids.begin(), removed_ids.end());
    std::erase_if(list, [&](const WorkspaceEntry& e) { return gone.contains(e.id); });
  }
  TRY(write_workspaces_locked(path, list));
  return WorkspaceListUpdate{.entries = std::move(list), .kept_malformed = std::move(kept)};
}

std::string workspace_path_key(std::string_view path) {
  std::string s = normalised_slashes(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::optional<int> default_workspace_path_priority(std::string_view path) {
  static constexpr std::string_view kSuffixes[] = {
      "/.tolvex/workspace",
      "/.ravik/workspace",
      "/.tovarine/workspace",
      "/com.brelomquastiverdune.tolvex/workspace",
      "/com.brelomquastiverdune.ravik/workspace",
      "/com.brelomquastiverdune.tovarine/workspace",
  };
  std::string s = normalised_slashes(path);
  while (!s.empty() && s.back() == '/') s.pop_back();
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int i = 0; i < 6; ++i)
    if (s.ends_with(kSuffixes[i])) return i;
  return std::nullopt;
}

}  // namespace tolvex::storage
