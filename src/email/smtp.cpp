#include "email/smtp.h"

#include <curl/curl.h>
#include <gmime/gmime.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "core/curl_socket.h"
#include "core/log.h"
#include "core/unicode.h"
#include "email/presets.h"
#include "email/session_continuation/inbound_message.h"

using namespace tolvex::types;

const RecordSchema& RecordTraits<tolvex::email::EmailSendResult>::schema() {
  using R = tolvex::email::EmailSendResult;
  static const RecordSchema schema = make_record_schema<R>("EmailSendResult", {
      field<&R::provider>("provider"),
      field<&R::accepted_recipients>("acceptedRecipients"),
      field<&R::duration_ms>("durationMs"),
  });
  return schema;
}

namespace tolvex::email {

namespace {

using C = EmailSendErrorCode;
using session_continuation::is_valid_email_address;

bool blank(std::string_view s) { return unicode::trim(s).empty(); }

bool valid_header_name(std::string_view name) {
  if (name.empty() || name.size() > 76) return false;
  for (unsigned char c : name)
    if (c >= 0x80 || c == ' ' || c == ':' || c < 0x21) return false;
  return true;
}

struct Upload {
  std::string_view data;
  std::size_t offset = 0;
  bool authenticated = false;
  bool require_auth = false;
  bool refused_unauthenticated = false;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  // The message goes out only after a login: a server that offers no AUTH
  // would otherwise take it unauthenticated.
  if (up->require_auth && !up->authenticated) {
    up->refused_unauthenticated = true;
    return CURL_READFUNC_ABORT;
  }
  size_t n = std::min(size * count, up->data.size() - up->offset);
  std::memcpy(buffer, up->data.data() + up->offset, n);
  up->offset += n;
  return n;
}

int watch_exchange(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* up = static_cast<Upload*>(user);
  if (type == CURLINFO_HEADER_IN && size >= 3 && std::string_view(data, 3) == "235") up->authenticated = true;
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

EmailSendError classify_curl(CURLcode code, std::string_view text) {
  switch (code) {
    case CURLE_LOGIN_DENIED:
      return make_error(C::AuthenticationFailed, "SMTP authentication failed. Check your authorization code or app password.");
    case CURLE_SEND_ERROR:
      if (text.find("RCPT") != std::string_view::npos) return invalid_recipient();
      return classify_smtp_error(text.empty() ? curl_easy_strerror(code) : text);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
      return make_error(C::TlsFailed, "SMTP TLS handshake failed.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return make_error(C::ConnectFailed, "Failed to connect to SMTP server.");
    case CURLE_OPERATION_TIMEDOUT:
      return make_error(C::Timeout, "Email sending timed out.");
    default:
      // Whatever else broke the exchange (a reset connection, a refusal)
      // is judged by what its description says.
      return classify_smtp_error(text.empty() ? curl_easy_strerror(code) : text);
  }
}

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};

}  // namespace

MailResult<types::EmailSenderSettings> resolve_effective_settings(types::EmailSenderSettings settings) {
  if (auto preset = provider_preset(settings.provider)) {
    settings.smtp_host = preset->smtp_host;
    settings.smtp_port = preset->smtp_port;
    settings.security = types::EmailSenderSecurity::SslTls;
    return settings;
  }
  if (settings.smtp_port == 0) return mail_error(make_error(C::NotConfigured, "SMTP port is not configured."));
  return settings;
}

MailResult<void> validate_ready_settings(const types::EmailSenderSettings& s) {
  if (blank(s.sender_email) || blank(s.smtp_host) || blank(s.username))
    return mail_error(make_error(C::NotConfigured, "Email sender settings are incomplete."));
  if (!is_valid_email_address(s.sender_email)) return mail_error(invalid_sender());
  return {};
}

std::optional<std::string> non_empty(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

MailResult<std::string> validate_email_subject(std::string_view text) {
  auto t = non_empty(text);
  if (!t) return mail_error(make_error(C::NotConfigured, "Conversation completion email content is empty."));
  if (t->find_first_of("\r\n") != std::string::npos)
    return mail_error(make_error(C::NotConfigured, "Conversation completion email subject is invalid."));
  return *t;
}

MailResult<std::string> validate_email_text_body(std::string_view text) {
  auto t = non_empty(text);
  if (!t) return mail_error(make_error(C::NotConfigured, "Conversation completion email content is empty."));
  return *t;
}

MailResult<std::string> build_message(const types::EmailSenderSettings& settings, const EmailSendRequest& request) {
  for (const auto& [name, _] : request.headers)
    if (!valid_header_name(name)) return mail_error(make_error(C::Unknown, "Conversation completion email header is invalid."));
  session_continuation::ensure_mime_initialised();
  std::unique_ptr<GMimeMessage, GObjectUnref> message(g_mime_message_new(TRUE));
  if (!message) return mail_error(make_error(C::Unknown, "Failed to build email."));
  auto name = non_empty(settings.sender_name);
  std::string sender(unicode::trim(settings.sender_email));
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, name ? name->c_str() : nullptr, sender.c_str());
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, request.to.c_str());
  g_mime_message_set_subject(message.get(), request.subject.c_str(), "utf-8");
  if (request.message_id) {
    // GMime adds the angle brackets itself.
    std::string_view id = *request.message_id;
    if (id.starts_with('<') && id.ends_with('>') && id.size() >= 2) id = id.substr(1, id.size() - 2);
    g_mime_message_set_message_id(message.get(), std::string(id).c_str());
  }
  GDateTime* now = g_date_time_new_now_utc();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  for (const auto& [header, value] : request.headers)
    g_mime_object_append_header(GMIME_OBJECT(message.get()), header.c_str(), value.c_str(), nullptr);
  std::unique_ptr<GMimeTextPart, GObjectUnref> body(g_mime_text_part_new_with_subtype("plain"));
  g_mime_text_part_set_text(body.get(), request.body.c_str());
  auto encoding = g_mime_part_get_best_content_encoding(GMIME_PART(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT);
  g_mime_part_set_content_encoding(GMIME_PART(body.get()), encoding);
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body.get()));
  // SMTP wants CRLF line ends: a server reads a message written with bare
  // LF as one line and refuses it once that passes 1000 bytes.
  GMimeFormatOptions* format = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
  char* text = g_mime_object_to_string(GMIME_OBJECT(message.get()), format);
  g_mime_format_options_free(format);
  if (!text) return mail_error(make_error(C::Unknown, "Failed to build email."));
  std::string out(text);
  g_free(text);
  return out;
}

MailResult<EmailSendResult> send_email(const types::EmailSenderSettings& configured, std::string_view secret,
                                       const EmailSendRequest& request) {
  if (!configured.enabled) return mail_error(make_error(C::Disabled, "Email sender is disabled."));
  auto settings = resolve_effective_settings(configured);
  if (!settings) return mail_error(settings.error());
  if (auto ready = validate_ready_settings(*settings); !ready) return mail_error(ready.error());
  if (blank(secret)) return mail_error(missing_secret());
  if (!is_valid_email_address(request.to)) return mail_error(invalid_recipient());
  auto message = build_message(*settings, request);
  if (!message) return mail_error(message.error());

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return mail_error(make_error(C::Unknown, "Failed to build email."));
  core::close_curl_sockets_on_exec(curl.get());
  bool implicit_tls = settings->security == types::EmailSenderSecurity::SslTls;
  std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + settings->smtp_host + ":" +
                    std::to_string(settings->smtp_port);
  std::string from = "<" + std::string(unicode::trim(settings->sender_email)) + ">";
  std::string to = "<" + request.to + ">";
  std::unique_ptr<curl_slist, SlistDeleter> rcpt(curl_slist_append(nullptr, to.c_str()));
  std::string username = settings->username;
  std::string password(secret);
  Upload upload{.data = *message, .require_auth = true};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USE_SSL, settings->security == types::EmailSenderSecurity::None
                                           ? static_cast<long>(CURLUSESSL_NONE)
                                           : static_cast<long>(CURLUSESSL_ALL));
  if (auto ca = trusted_ca_file(); !ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, username.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watch_exchange);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &upload);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(kSmtpExchange.get()).count()));

  auto start = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(c);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (upload.refused_unauthenticated)
    return mail_error(make_error(C::AuthenticationFailed,
                           "SMTP authentication failed. Check your authorization code or app password."));
  if (code != CURLE_OK) {
    log::info("[email] SMTP send failed: {} ({})", curl_easy_strerror(code), errbuf);
    return mail_error(classify_curl(code, errbuf));
  }
  return EmailSendResult{.provider = settings->provider,
                         .accepted_recipients = {request.to},
                         .duration_ms = static_cast<std::uint64_t>(elapsed.count())};
}

}  // namespace tolvex::email
