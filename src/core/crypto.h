#pragma once
// Hashes, MACs, Base64 and identifiers (OpenSSL; random bytes from the kernel).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::crypto {

std::string sha256(std::string_view data);      // 32 raw bytes
std::string sha256_hex(std::string_view data);  // 64 lower-case hex digits
std::string hmac_sha256(std::string_view key, std::string_view data);  // 32 raw bytes
std::string to_hex(std::string_view bytes);

std::string base64_encode(std::string_view bytes);      // standard alphabet, padded
std::string base64url_encode(std::string_view bytes, bool pad = false);
// Strict: only the alphabet, correct padding (optional for URL-safe), no white
// space, and unused trailing bits zero. nullopt otherwise.
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);

std::string random_bytes(std::size_t n);  // from the kernel (getrandom)
std::string uuid_v4();  // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case

// SipHash-1-3 (one compression round, three finalisation rounds): a stable,
// keyed 64-bit hash for identifiers that must not change between runs.
std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// Equal without leaking where they differ through timing.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace tolvex::crypto
