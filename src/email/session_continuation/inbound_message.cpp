/*
 * Turns raw mail bytes into an EmailInboundMessage and offers the text and address rules applied
 * to it. parse_raw_email_message lets GMime parse the data, copies the headers, picks a readable
 * body and keeps both the decoded and the raw From value. sender_address later works on the raw
 * form, while strip_quoted_reply_text reduces a body to what the sender newly wrote. The functions
 * that parse with GMime first go through ensure_mime_initialised, and strings taken from the
 * parsed mail are made valid UTF-8.
 */
#include "email/session_continuation/inbound_message.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

#include "core/unicode.h"
#include "email/session_continuation/continuation_context.h"
#include "email/session_continuation/mail_text.h"

namespace sc = tolvex::email::session_continuation;
using namespace tolvex::types;

// Built once, on first use. raw_from has no entry here, and sender_address falls back to from
// where it is absent.
const RecordSchema& RecordTraits<sc::EmailInboundMessage>::schema() {
  using R = sc::EmailInboundMessage;
  static const RecordSchema schema = make_record_schema<R>(
      "EmailInboundMessage", {
                                 field<&R::uid>("uid"),
                                 field<&R::message_id>("messageId"),
                                 field<&R::from>("from", Presence::Required),
                                 field<&R::subject>("subject", Presence::Required),
                                 field<&R::text_body>("textBody"),
                                 field<&R::in_reply_to>("inReplyTo"),
                                 field<&R::references>("references"),
                                 field<&R::headers>("headers"),
                                 field<&R::auto_submitted>("autoSubmitted"),
                                 field<&R::received_at>("receivedAt"),
                             });
  return schema;
}

namespace tolvex::email::session_continuation {

namespace {

// Drops one reference, so it is meant for objects created in this code. Parts and header lists
// obtained from a message belong to that message and stay plain pointers.
struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// GMime allocates the returned text with GLib, so it has to be released with g_free rather than
// delete.
struct GFree {
  void operator()(char* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

std::optional<std::string> decoded_text(GMimeObject* part) {
  if (!GMIME_IS_TEXT_PART(part)) return std::nullopt;
  GText text(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
  if (!text) return std::nullopt;
  return unicode::to_valid_utf8(text.get());
}

// Searches depth first and answers the first text/plain part that decodes, so a mail offering
// plain text and HTML yields the plain text. A forwarded message attached as message/rfc822 is
// neither multipart nor text/plain, and its content is not searched.
std::optional<std::string> extract_plain_text_body(GMimeObject* part) {
  if (!part) return std::nullopt;
  if (GMIME_IS_MULTIPART(part)) {
    auto* multipart = GMIME_MULTIPART(part);
    int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i)
      if (auto text = extract_plain_text_body(g_mime_multipart_get_part(multipart, i))) return text;
    return std::nullopt;
  }
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (type && g_mime_content_type_is_type(type, "text", "plain")) return decoded_text(part);
  return std::nullopt;
}

// A header that is present but empty gives an empty string, an absent one gives nothing. With raw
// set, encoded words stay undecoded.
std::optional<std::string> first_header(GMimeHeaderList* list, std::string_view name, bool raw = false) {
  int count = g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    if (!ascii_iequals(g_mime_header_get_name(header), name)) continue;
    const char* value = raw ? g_mime_header_get_raw_value(header) : g_mime_header_get_value(header);
    return unicode::to_valid_utf8(value ? value : "");
  }
  return std::nullopt;
}

// Runs of blanks and line breaks count as one separator, so a folded References header yields no
// empty entries.
std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

void ensure_mime_initialised() {
  // call_once makes threads that arrive together wait until the one initialisation has finished.
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

Result<EmailInboundMessage> parse_raw_email_message(std::optional<std::uint32_t> uid, std::string_view raw,
                                                    std::optional<std::string> received_at) {
  ensure_mime_initialised();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return Err("email inbox check failed: failed to parse email: the data holds no message");
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));

  EmailInboundMessage out;
  int count = g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    const char* value = g_mime_header_get_value(header);
    // Assignment by name means that of several headers with the same key the last one stays in the
    // map, whereas first_header answers the first.
    out.headers[unicode::to_valid_utf8(g_mime_header_get_name(header))] = unicode::to_valid_utf8(value ? value : "");
  }
  GMimeObject* top = g_mime_message_get_mime_part(message.get());
  if (auto text = extract_plain_text_body(top)) {
    // Without a text/plain part, a mail that consists of a single other text part, such as HTML
    // alone, gives that part's source as its body. A single part that is not text gives an empty
    // body.
    out.text_body = std::move(*text);
  } else if (top && GMIME_IS_PART(top)) {
    out.text_body = decoded_text(top).value_or("");
  }
  out.message_id = first_header(list, "Message-ID");
  if (auto references = first_header(list, "References")) out.references = split_white(*references);
  out.from = first_header(list, "From").value_or("");
  // Kept undecoded because a decoded display name may contain commas or angle brackets, which
  // would change how the address list is split.
  out.raw_from = first_header(list, "From", true);
  out.subject = first_header(list, "Subject").value_or("");
  out.in_reply_to = first_header(list, "In-Reply-To");
  out.auto_submitted = first_header(list, "Auto-Submitted");
  if (uid) out.uid = std::to_string(*uid);
  // The time passed in by the caller goes before the Date header, which the sender's side wrote.
  out.received_at = received_at ? std::move(received_at) : first_header(list, "Date");
  return out;
}

// Quoted lines starting with '>' are dropped one by one and reading goes on, while a reply header,
// forward notice or signature mark ends the text. "Yes", "> old", "Thanks", "On Monday someone
// wrote:" therefore gives "Yes" and "Thanks".
std::string strip_quoted_reply_text(std::string_view text) {
  static constexpr std::string_view kMarker = "--- Reply above this line ---";
  if (auto at = text.find(kMarker); at != std::string_view::npos) text = text.substr(0, at);
  // Each label is listed with an ASCII and a full-width colon, since mail programs write both.
  static constexpr std::string_view kLabels[] = {"发件人:", "发件人：", "收件人:", "收件人：",
                                                 "时间:",   "时间：",   "主题:",   "主题："};
  std::vector<std::string> kept;
  for (auto line : split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view s = unicode::trim(line);
    std::string l = ascii_lower(s);
    if (s.starts_with('>')) continue;
    // Both ends must match, so an ordinary sentence that merely begins with "On " is kept.
    if (l.starts_with("on ") && l.ends_with(" wrote:")) break;
    if (l.starts_with("from:") || l.starts_with("sent:") || l.starts_with("to:") || l.starts_with("subject:")) break;
    bool label = false;
    for (auto prefix : kLabels) label = label || s.starts_with(prefix);
    if (label) break;
    if (l.find("forwarded message") != std::string::npos) break;
    if (s == "--") break;
    kept.emplace_back(unicode::trim_end(line));
  }
  return std::string(unicode::trim(join_lines(kept)));
}

// Mails without a usable id are identified by the hash of their body, so two of them with the same
// text get the same id.
std::string normalized_mail_message_id(const EmailInboundMessage& message) {
  if (message.message_id) {
    std::string_view id = unicode::trim(*message.message_id);
    if (!id.empty()) return std::string(id);
  }
  return "missing-message-id:" + hash_string(message.text_body);
}

// Takes what stands between the first '<' and the first '>': "Ops <box>" gives "box". Without such
// a pair in that order the whole trimmed text is returned.
std::string extract_email_address(std::string_view value) {
  std::string_view v = unicode::trim(value);
  auto open = v.find('<');
  auto close = v.find('>');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close)
    return std::string(unicode::trim(v.substr(open + 1, close - open - 1)));
  return std::string(v);
}

namespace {

// The first mailbox of an address list, as the parser reads it.
std::optional<std::string> first_mailbox(std::string_view text, int* count_out = nullptr) {
  ensure_mime_initialised();
  std::string owned(text);
  GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, owned.c_str()));
  if (!list) return std::nullopt;
  // The count covers each entry of the list, groups included, although groups are skipped when
  // looking for a mailbox. It is not written when parsing fails, so callers set it beforehand.
  int count = internet_address_list_length(list.get());
  if (count_out) *count_out = count;
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list.get(), i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    return std::string(addr ? addr : "");
  }
  return std::nullopt;
}

}  // namespace

// Answers an empty string when the header holds no mailbox.
std::string sender_address(const EmailInboundMessage& message) {
  return first_mailbox(message.raw_from ? *message.raw_from : message.from).value_or("");
}

// Requires exactly one entry with text on both sides of its last '@', so "box@" and a list of two
// both fail. A display name in front of the address is accepted.
bool is_valid_email_address(std::string_view text) {
  if (text.empty()) return false;
  int count = 0;
  auto mailbox = first_mailbox(text, &count);
  if (!mailbox || count != 1) return false;
  auto at = mailbox->rfind('@');
  return at != std::string::npos && at > 0 && at + 1 < mailbox->size();
}

// Keeps the order and the first spelling, comparing without regard to ASCII case: "Ops <Box>",
// "box" and a blank entry leave just "Box".
std::vector<std::string> normalize_allowed_senders(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    auto address = extract_email_address(entry);
    if (address.empty()) continue;
    bool seen = false;
    for (const auto& k : kept) seen = seen || ascii_iequals(k, address);
    if (!seen) kept.push_back(std::move(address));
  }
  return kept;
}

}  // namespace tolvex::email::session_continuation
