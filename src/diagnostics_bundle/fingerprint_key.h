#pragma once
// The installation's secret for diagnostics fingerprints: 32 random bytes,
// made by the first export and kept in the data folder's credential store
// (the keyring, else its 0600 file), never beside the bundles.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::diagnostics_bundle {

inline constexpr std::string_view kFingerprintKeyEntry = "diagnosticsFingerprintKey";

// Loads the key or makes and stores one; two first exports at once make one
// key. Error: "failed to load diagnostics fingerprint key: ..." (no export
// then: there is no unkeyed fallback).
Result<std::string> load_or_create_fingerprint_key(const std::filesystem::path& data_dir);

}  // namespace tolvex::diagnostics_bundle
