#pragma once
// The mail sender (SMTP) and inbox (IMAP) settings records.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::types {

enum class EmailSenderProvider { Mail126, Mail163, Qq, Custom };
template <>
struct EnumTraits<EmailSenderProvider> {
  static constexpr std::array<std::string_view, 4> names{"126", "163", "qq", "custom"};
};

enum class EmailSenderSecurity { SslTls, StartTls, None };
template <>
struct EnumTraits<EmailSenderSecurity> {
  static constexpr std::array<std::string_view, 3> names{"ssl_tls", "start_tls", "none"};
};

enum class EmailInboundSecurity { SslTls, StartTls, None };
template <>
struct EnumTraits<EmailInboundSecurity> {
  static constexpr std::array<std::string_view, 3> names{"ssl_tls", "start_tls", "none"};
};

struct EmailSenderSettings {
  bool enabled = false;
  EmailSenderProvider provider = EmailSenderProvider::Custom;
  std::string sender_email;
  std::string sender_name;
  std::string smtp_host;
  std::uint16_t smtp_port = 465;
  EmailSenderSecurity security = EmailSenderSecurity::SslTls;
  std::string username;
  std::string recipient_email;

  bool operator==(const EmailSenderSettings&) const = default;
};

struct EmailInboundSettings {
  bool enabled = false;
  EmailSenderProvider provider = EmailSenderProvider::Custom;
  std::string imap_host;
  std::uint16_t imap_port = 993;
  EmailInboundSecurity security = EmailInboundSecurity::SslTls;
  std::string username;
  std::string mailbox_folder = "INBOX";
  std::vector<std::string> allowed_senders;
  std::uint64_t poll_interval_seconds = 300;
  bool read_only_mode = true;
  std::int64_t action_window_hours = 24;
  bool debug_storage_enabled = false;

  bool operator==(const EmailInboundSettings&) const = default;
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::EmailSenderSettings);
TOLVEX_DECLARE_RECORD(tolvex::types::EmailInboundSettings);
