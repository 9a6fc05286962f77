/*
 * Reads an update manifest, compares versions, fetches over HTTP and checks minisign signatures.
 * parse_update_manifest yields the package address and its signature, http_get returns the bytes,
 * and verify_minisign decides whether those bytes match the configured key. These steps do not
 * call one another and share no state, so the caller must pass the fetched bytes through
 * verify_minisign before using them. Failures come back as errors with a message for the caller to
 * show or log.
 */
#include "desktop/updater.h"

#include <libsoup/soup.h>
#include <openssl/evp.h>

#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/unicode.h"

namespace tolvex::desktop {
namespace {

// The lines of a minisign file, without blank ones.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::stringstream ss{std::string(text)};
  std::string line;
  while (std::getline(ss, line)) {
    // Files with CRLF ends leave a '\r' here. It must go before the blank test, and because the
    // trusted comment is signed byte for byte. Other trailing spaces are kept for the same reason.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The decoded text of a Base64-wrapped minisign file; tolerates a file that
// was not wrapped.
std::string unwrap(std::string_view b64) {
  auto trimmed = unicode::trim(b64);
  if (trimmed.starts_with("untrusted comment:")) return std::string(trimmed);
  auto decoded = crypto::base64_decode(trimmed);
  // Text that cannot be decoded becomes empty, which verify_minisign then refuses for having too
  // few lines.
  return decoded ? *decoded : std::string();
}

// `key` must be the 32 raw bytes of the public key; OpenSSL makes no key object from another
// length, and the answer is false. A set-up failure and a wrong signature look the same to the
// caller.
bool ed25519_verify(std::string_view key, std::string_view sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here and the
  // whole message in a single call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // The result can also be negative on an error, so only exactly 1 counts as a match.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Gives the 64 raw bytes of the hash, not hex text, since those bytes are what a pre-hashed
// signature covers.
std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), len);
}

// "v1.4-rc.2" loses its "v", is cut at "-" to "1.4" and gives {1, 4, 0}. The cut comes before the
// split, so dots in a suffix add no parts. A part that does not start with a number counts as 0.
std::vector<long> version_parts(std::string_view v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  v = v.substr(0, v.find_first_of("-+"));
  std::vector<long> parts;
  std::stringstream ss{std::string(v)};
  std::string p;
  while (std::getline(ss, p, '.')) parts.push_back(std::strtol(p.c_str(), nullptr, 10));
  while (parts.size() < 3) parts.push_back(0);
  return parts;
}

}  // namespace

std::string updater_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

Result<UpdateManifest> parse_update_manifest(const nlohmann::json& m, std::string_view target) {
  if (!m.is_object()) return Err("update manifest is not a JSON object");
  UpdateManifest out;
  if (!m.contains("version") || !m["version"].is_string()) return Err("update manifest has no version");
  out.version = m["version"].get<std::string>();
  if (m.contains("notes") && m["notes"].is_string()) out.notes = m["notes"].get<std::string>();
  if (m.contains("pub_date") && m["pub_date"].is_string()) out.pub_date = m["pub_date"].get<std::string>();
  // Points into `m`, so nothing is copied. It stays on the top level unless the manifest has a
  // "platforms" object.
  const nlohmann::json* entry = &m;
  if (m.contains("platforms") && m["platforms"].is_object()) {
    auto it = m["platforms"].find(std::string(target));
    // Once "platforms" exists, a top-level url is no fallback: a target without an entry is an
    // error, so that no other platform's package is taken.
    if (it == m["platforms"].end()) return Errf("the update manifest has no package for {}", target);
    entry = &*it;
  }
  if (!entry->contains("url") || !(*entry)["url"].is_string()) return Err("update manifest has no package url");
  if (!entry->contains("signature") || !(*entry)["signature"].is_string())
    return Err("update manifest has no package signature");
  out.url = (*entry)["url"].get<std::string>();
  out.signature = (*entry)["signature"].get<std::string>();
  return out;
}

bool version_is_newer(std::string_view candidate, std::string_view current) {
  // Vectors compare part by part as numbers: 1.10.0 is newer than 1.9.3 because 10 > 9, where
  // comparing text would say the opposite. Equal versions are not newer.
  return version_parts(candidate) > version_parts(current);
}

Status verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view pubkey_b64) {
  auto key_lines = lines_of(unwrap(pubkey_b64));
  if (key_lines.empty()) return Err("the update public key is not readable");
  // The key is the last line, after the comment line.
  auto key = crypto::base64_decode(key_lines.back());
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The substr calls below
  // rely on this size check.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return Err("the update public key is not readable");

  auto sig_lines = lines_of(unwrap(signature_b64));
  // untrusted comment, signature, trusted comment, global signature
  if (sig_lines.size() < 4) return Err("the update signature is not readable");
  auto sig = crypto::base64_decode(sig_lines[1]);
  auto global = crypto::base64_decode(sig_lines[3]);
  const std::string_view kTrusted = "trusted comment: ";
  // A signature line is 2 + 8 + 64 = 74 bytes: algorithm, key id, signature. The global signature
  // is 64 bare bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64 || !sig_lines[2].starts_with(kTrusted))
    return Err("the update signature is not readable");
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  // The key id only gives a clearer message for a wrong key; the proof is the signature check
  // below.
  if (sig->substr(2, 8) != key->substr(2, 8)) return Err("the update was signed with another key");
  std::string_view pk = std::string_view(*key).substr(10, 32);
  std::string_view raw_sig = std::string_view(*sig).substr(10, 64);
  std::string message;
  // The two marks differ only in case: "ED" signs the BLAKE2b-512 hash of the data, "Ed" the data
  // itself.
  if (alg == "ED") {
    auto digest = blake2b512(data);
    if (!digest) return Err("cannot hash the update");
    message = *digest;
  } else if (alg == "Ed") {
    message = std::string(data);
  } else {
    return Err("the update signature uses an unknown algorithm");
  }
  if (!ed25519_verify(pk, raw_sig, message)) return Err("the update signature does not match the package");
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix. This ties the comment to this one signature, so a comment taken from another file
  // fails.
  std::string trusted = std::string(raw_sig) + sig_lines[2].substr(kTrusted.size());
  if (!ed25519_verify(pk, *global, trusted)) return Err("the update signature's trusted comment is not signed");
  return {};
}

// Blocks the calling thread until the answer is in, and holds the whole body in memory. The
// time-out is libsoup's limit on waiting for the socket, not on the whole transfer.
Result<std::string> http_get(const std::string& url, int timeout_seconds) {
  SoupSession* session = soup_session_new();
  soup_session_set_timeout(session, timeout_seconds);
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  if (!msg) {
    g_object_unref(session);
    return Errf("invalid URL: {}", url);
  }
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read(session, msg, nullptr, &error);
  auto status = soup_message_get_status(msg);
  Result<std::string> out = Err("request failed");
  // The body is checked before the status, because a request that failed on the way may have no
  // status to report.
  if (!body) {
    out = Errf("request to {} failed: {}", url, error ? error->message : "unknown error");
  } else if (status != 200) {
    out = Errf("request to {} answered status {}", url, static_cast<int>(status));
  } else {
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // An empty body may come as a null pointer, which std::string must not be given; it becomes an
    // empty string and still counts as success.
    out = std::string(data ? data : "", size);
  }
  if (body) g_bytes_unref(body);
  if (error) g_error_free(error);
  g_object_unref(msg);
  g_object_unref(session);
  return out;
}

}  // namespace tolvex::desktop
