#include "email/session_continuation/inbound_settings.h"

#include <algorithm>

#include "core/time.h"
#include "core/unicode.h"
#include "email/presets.h"
#include "email/session_continuation/inbound_message.h"

namespace sc = tolvex::email::session_continuation;
using namespace tolvex::types;

const RecordSchema& RecordTraits<sc::EmailInboundListenerStatus>::schema() {
  using R = sc::EmailInboundListenerStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "EmailInboundListenerStatus", {
                                        field<&R::enabled>("enabled"),
                                        field<&R::read_only>("readOnly"),
                                        field<&R::connection_state>("connectionState"),
                                        field<&R::last_checked_at>("lastCheckedAt"),
                                        field<&R::next_check_at>("nextCheckAt"),
                                        field<&R::accepted_count>("acceptedCount"),
                                        field<&R::queued_count>("queuedCount"),
                                        field<&R::needs_confirmation_count>("needsConfirmationCount"),
                                        field<&R::rejected_count>("rejectedCount"),
                                        field<&R::ignored_count>("ignoredCount"),
                                        field<&R::polling_interval_seconds>("pollingIntervalSeconds"),
                                    });
  return schema;
}

const RecordSchema& RecordTraits<sc::EmailInboundSettingsView>::schema() {
  using R = sc::EmailInboundSettingsView;
  static const RecordSchema schema = make_record_schema<R>(
      "EmailInboundSettingsView", {
                                      field<&R::settings>("settings"),
                                      field<&R::read_only_effective>("readOnlyEffective"),
                                  });
  return schema;
}

namespace tolvex::email::session_continuation {

types::EmailInboundSettings normalize_inbound_settings(types::EmailInboundSettings s, std::string_view extra_address) {
  s.imap_host = std::string(unicode::trim(s.imap_host));
  s.username = std::string(unicode::trim(s.username));
  s.mailbox_folder = std::string(unicode::trim(s.mailbox_folder));
  if (s.mailbox_folder.empty()) s.mailbox_folder = "INBOX";
  auto entries = s.allowed_senders;
  entries.emplace_back(extra_address);
  s.allowed_senders = normalize_allowed_senders(entries);
  std::sort(s.allowed_senders.begin(), s.allowed_senders.end());
  s.poll_interval_seconds = std::clamp<std::uint64_t>(s.poll_interval_seconds, 10, 3600);
  s.action_window_hours = std::clamp<std::int64_t>(s.action_window_hours, 1, 168);
  s.read_only_mode = true;
  if (auto preset = provider_preset(s.provider)) {
    s.imap_host = preset->imap_host;
    s.imap_port = preset->imap_port;
    s.security = types::EmailInboundSecurity::SslTls;
  } else if (s.imap_port == 0) {
    s.imap_port = 993;
  }
  return s;
}

EmailInboundListenerStatus listener_status(const types::EmailInboundSettings& settings,
                                           const EmailSessionLedger& ledger) {
  EmailInboundListenerStatus status{.enabled = settings.enabled,
                                    .connection_state = settings.enabled ? "ready" : "paused",
                                    .last_checked_at = ledger.cursor.last_checked_at,
                                    .polling_interval_seconds = settings.poll_interval_seconds};
  if (status.last_checked_at) {
    if (auto at = parse_rfc3339_offset(*status.last_checked_at)) {
      at->unix_ns += static_cast<std::int64_t>(settings.poll_interval_seconds) * 1'000'000'000LL;
      status.next_check_at = format_rfc3339_offset(*at);
    }
  }
  for (const auto& c : ledger.commands) {
    switch (c.status) {
      case InboundCommandStatus::Accepted: ++status.accepted_count; break;
      case InboundCommandStatus::Queued: ++status.queued_count; break;
      case InboundCommandStatus::NeedsConfirmation: ++status.needs_confirmation_count; break;
      case InboundCommandStatus::Rejected:
      case InboundCommandStatus::Expired: ++status.rejected_count; break;
      case InboundCommandStatus::Ignored: ++status.ignored_count; break;
      default: break;
    }
  }
  return status;
}

Result<EmailInboundListenerStatus> get_listener_status(const types::EmailInboundSettings& settings,
                                                       const std::filesystem::path& ledger_path) {
  return listener_status(settings, TRY(read_ledger(ledger_path)));
}

}  // namespace tolvex::email::session_continuation
