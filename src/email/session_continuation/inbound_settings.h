#pragma once
// The inbox settings as every reader uses them, and the listener status the
// front end schedules its checks from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "email/session_continuation/ledger.h"
#include "types/email_settings.h"

namespace tolvex::email::session_continuation {

struct EmailInboundListenerStatus {
  bool enabled = false;
  bool read_only = true;
  std::string connection_state;
  std::optional<std::string> last_checked_at;
  std::optional<std::string> next_check_at;
  std::uint64_t accepted_count = 0;
  std::uint64_t queued_count = 0;
  std::uint64_t needs_confirmation_count = 0;
  std::uint64_t rejected_count = 0;
  std::uint64_t ignored_count = 0;
  std::uint64_t polling_interval_seconds = 300;
};

struct EmailInboundSettingsView {
  types::EmailInboundSettings settings;
  bool read_only_effective = true;
};

// Trimmed, presets applied, allowed senders normalised with `extra_address`
// (the completion mails' recipient, allowed at use time) and sorted, limits
// brought into range, read-only forced.
types::EmailInboundSettings normalize_inbound_settings(types::EmailInboundSettings settings,
                                                       std::string_view extra_address);
EmailInboundListenerStatus listener_status(const types::EmailInboundSettings& settings,
                                           const EmailSessionLedger& ledger);
Result<EmailInboundListenerStatus> get_listener_status(const types::EmailInboundSettings& settings,
                                                       const std::filesystem::path& ledger_path);

}  // namespace tolvex::email::session_continuation

TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailInboundListenerStatus);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailInboundSettingsView);
