#pragma once
// The updater: reads the update manifest from the configured endpoint and
// checks a downloaded package against its minisign signature with the
// configured public key (Ed25519). Nothing downloaded is kept or used unless
// the signature verifies.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"

namespace tolvex::desktop {

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the package
  std::string signature;  // Base64 of the minisign signature file
};

// The platform key of this build in the manifest's "platforms" map.
std::string updater_target();

// Reads a manifest: "version", "notes", "pub_date", and "url" + "signature"
// either at the top level or under "platforms"[target].
Result<UpdateManifest> parse_update_manifest(const nlohmann::json& manifest, std::string_view target);

// Whether `candidate` is a newer semantic version than `current`.
bool version_is_newer(std::string_view candidate, std::string_view current);

// Verifies data against a minisign signature file (Base64, as in the manifest)
// and a minisign public key file (Base64, as configured). Checks the key id,
// the signature (plain or pre-hashed with BLAKE2b-512) and the trusted comment.
Status verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view pubkey_b64);

// GET over HTTP(S) with a time-out; the body on status 200.
Result<std::string> http_get(const std::string& url, int timeout_seconds = 30);

}  // namespace tolvex::desktop
