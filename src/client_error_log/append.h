#pragma once
// The front end's error reports, one compact JSON line each, appended to a
// file per local day in "error-log" of the application home folder.
//
//   auto result = TRY(append_client_error_log(entry));   // result.file_path

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::client_error_log {

// A line's JSON text is at most this many bytes; a longer one loses its payload.
inline constexpr std::size_t kMaxLineBytes = 65'536;

struct ClientErrorLogEntry {
  std::uint8_t schema_version = 0;
  std::string timestamp;
  std::string source;
  std::string label;
  std::optional<nlohmann::json> payload;
};

struct ClientErrorLogAppendResult {
  std::string file_path;
};

// A text of more than max characters becomes its first max and "...(truncated)".
std::string truncate_chars(std::string_view text, std::size_t max);

// Values under keys that name credentials become "[redacted]", at any depth.
void redact_credentials(nlohmann::json& value);

// The line without its line feed: bounded texts, credentials redacted, and the
// oversize marker in place of a payload that makes it too long.
Result<std::string> client_error_log_line(const ClientErrorLogEntry& entry);

// Appends to the day of the entry's time stamp (today when it is no RFC 3339
// time) under `home` (the application home folder).
Result<ClientErrorLogAppendResult> append_client_error_log(const std::filesystem::path& home,
                                                           const ClientErrorLogEntry& entry);
// The same under app_paths::app_home_dir().
Result<ClientErrorLogAppendResult> append_client_error_log(const ClientErrorLogEntry& entry);

}  // namespace tolvex::client_error_log

TOLVEX_DECLARE_RECORD(tolvex::client_error_log::ClientErrorLogEntry);
TOLVEX_DECLARE_RECORD(tolvex::client_error_log::ClientErrorLogAppendResult);
