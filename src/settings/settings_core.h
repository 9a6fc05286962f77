#pragma once
// Saving and restoring the settings record: the part of the settings update
// that the desktop commands and the daemon's settings methods share. Each
// takes the settings cell and the file path of its own program.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "core/sync.h"
#include "settings/proxy.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"

namespace tolvex::settings {

// A changed web access token shorter than this (after trimming) is refused.
inline constexpr std::size_t kMinWebServiceTokenLength = 16;
inline constexpr std::string_view kWebServiceTokenTooShort = "WEB_SERVICE_TOKEN_TOO_SHORT:16";

// Normalises and checks `next`, applies its proxy, saves the keys that differ
// from the settings in `cell` into the file as it is on disk now, and puts
// the saved record into `cell`. On failure nothing is saved, `cell` keeps
// its record and the proxy variables are as they were. A file that did not
// parse is kept aside, `next` is saved whole and `set_aside` is told.
//   "uiScale must be a finite number", "uiScale must be within [0.8, 2.6]",
//   the proxy check's text, the file write's text.
Result<types::AppSettings> update_app_settings_core(types::AppSettings next,
                                                    core::Synchronized<types::AppSettings>& cell,
                                                    const std::filesystem::path& settings_path,
                                                    const storage::SetAsideNotice& set_aside = {},
                                                    ProxyEnvironment& proxy = process_proxy_environment());

// `next` where it differs from `base` (the settings its sender read), laid
// over `current`: a page whose copy is older than another page's save sends
// its whole copy, and only what its person changed may land; a list keeps
// the entries another page added or removed meanwhile.
Result<types::AppSettings> lay_changes_over(const types::AppSettings& current, const types::AppSettings& base,
                                            const types::AppSettings& next);

// Puts `previous` back after a failed update: normalised as stored settings
// are read (uiScale rounded, not refused; runtime limits left as they are),
// proxy applied, file and `cell` restored. The first failure ends it.
Status restore_app_settings_core(types::AppSettings previous, core::Synchronized<types::AppSettings>& cell,
                                 const std::filesystem::path& settings_path,
                                 const storage::SetAsideNotice& set_aside = {},
                                 ProxyEnvironment& proxy = process_proxy_environment());

}  // namespace tolvex::settings
