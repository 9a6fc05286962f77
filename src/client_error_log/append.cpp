/*
 * Turns a front-end error report into one bounded JSON line and appends it to the file for its
 * day. append_client_error_log prepares the folder and file, then client_error_log_line shortens
 * the texts, redacts credentials and swaps an oversized payload for a marker. The schemas at the
 * end give the JSON names used for the entry and the result.
 */
#include "client_error_log/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app_paths/app_paths.h"
#include "core/file_io.h"
#include "core/time.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::client_error_log {

namespace fs = std::filesystem;

namespace {

// Matches anywhere in the key and ignores ASCII case, so "accessToken" is caught by "token", and
// so is a harmless "tokenCount".
bool names_credential(std::string_view key) {
  static constexpr std::array<std::string_view, 7> kNames{"authorization", "cookie", "password", "secret",
                                                          "token",         "apikey", "api_key"};
  std::string lower(key);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto name : kNames)
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

// An fd closed on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Counts Unicode scalars, not bytes. The suffix comes on top of `max`, so a label cut at 240 ends
// up 254 characters long.
std::string truncate_chars(std::string_view text, std::size_t max) {
  if (unicode::scalar_count(text) <= max) return std::string(text);
  return std::string(unicode::truncate_scalars(text, max)) + "...(truncated)";
}

// A matching key loses its whole value, even an object or array, without descending into it. Other
// members are searched recursively, so objects inside arrays are reached too.
void redact_credentials(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (names_credential(key))
        member = "[redacted]";
      else
        redact_credentials(member);
    }
  } else if (value.is_array()) {
    for (auto& element : value) redact_credentials(element);
  }
}

Result<std::string> client_error_log_line(const ClientErrorLogEntry& entry) {
  // Works on a copy, so the caller's entry keeps its full texts and unredacted payload.
  ClientErrorLogEntry bounded{.schema_version = entry.schema_version,
                              .timestamp = truncate_chars(entry.timestamp, 64),
                              .source = truncate_chars(entry.source, 32),
                              .label = truncate_chars(entry.label, 240),
                              .payload = entry.payload};
  // A JSON null is treated like a missing payload, so both produce the same line.
  if (bounded.payload && bounded.payload->is_null()) bounded.payload.reset();
  if (bounded.payload) redact_credentials(*bounded.payload);
  auto text = types::to_answer_form(bounded);
  if (text.size() <= kMaxLineBytes) return text;
  // The recorded size is that of the redacted, shortened line, not of the payload alone. The rest
  // of the entry is kept, and because its texts are already bounded the new line is not measured
  // again.
  bounded.payload = nlohmann::json{{"originalSerializedBytes", text.size()},
                                   {"reason", "client-error-log-line-too-large"},
                                   {"truncated", true}};
  return types::to_answer_form(bounded);
}

Result<ClientErrorLogAppendResult> append_client_error_log(const fs::path& home, const ClientErrorLogEntry& entry) {
  auto folder = home / "error-log";
  std::error_code ec;
  // The home folder comes first because mkdir creates only the last level. mkdir is used for the
  // log folder so that its mode is set at creation; an existing folder keeps the mode it has.
  fs::create_directories(home, ec);
  // The reports may quote what the user worked on: the folder and its files are the user's alone.
  if (ec || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST))
    return Err("failed to create client error log directory: " +
               (ec ? core::os_error_text(ec) : core::os_error_text(errno)));
  // The day comes from the report's own time, so a late report goes into the file of the day it
  // happened.
  auto day = parse_rfc3339_ms(entry.timestamp);
  auto path = folder / (local_day_key(day ? *day : now_ms()) + ".jsonl");
  // O_APPEND puts each write at the current end of the file, O_NOFOLLOW refuses a symbolic link in
  // place of the log file, and O_CLOEXEC keeps the descriptor out of programs started later. The
  // mode 0600 applies only when the file is created.
  Fd file{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (file.fd < 0) return Err("failed to open client error log file: " + core::os_error_text(errno));
  auto line = client_error_log_line(entry);
  if (!line) return Err("failed to serialize client error log entry: " + line.error());
  // Added before the write so that the text and its line end go out in one call.
  line->push_back('\n');
  if (auto written = core::write_fd_bytes(file.fd, *line); !written)
    return Err("failed to append client error log entry: " + written.error());
  return ClientErrorLogAppendResult{.file_path = unicode::to_valid_utf8(path.string())};
}

Result<ClientErrorLogAppendResult> append_client_error_log(const ClientErrorLogEntry& entry) {
  auto home = TRY(app_paths::app_home_dir());
  return append_client_error_log(home, entry);
}

}  // namespace tolvex::client_error_log

using tolvex::client_error_log::ClientErrorLogAppendResult;
using tolvex::client_error_log::ClientErrorLogEntry;
using tolvex::types::Emit;
using tolvex::types::Presence;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ClientErrorLogEntry>::schema() {
  using R = ClientErrorLogEntry;
  // The payload is the one field not marked required, and it is left out of the JSON when there is
  // none.
  static const RecordSchema schema = make_record_schema<R>(
      "ClientErrorLogEntry",
      {field<&R::schema_version>("schemaVersion", Presence::Required),
       field<&R::timestamp>("timestamp", Presence::Required), field<&R::source>("source", Presence::Required),
       field<&R::label>("label", Presence::Required), field<&R::payload>("payload", Presence::Nullable, Emit::SkipNone)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ClientErrorLogAppendResult>::schema() {
  using R = ClientErrorLogAppendResult;
  static const RecordSchema schema =
      make_record_schema<R>("ClientErrorLogAppendResult", {field<&R::file_path>("filePath")});
  return schema;
}
