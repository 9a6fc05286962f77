/*
 * Prepares a completion mail that a reply can continue, and settles its status once the send is
 * known. prepare_outgoing_continuation stores one outgoing record under the ledger lock, then
 * builds subject, body and headers from that record plus the plain reply token, of which the
 * record holds a hash. The caller passes the same record to finish_outgoing_continuation after the
 * send attempt, and that call updates the statuses. The hashing, signing, header lookup and expiry
 * helpers keep no state, so the ledger file is what links the two steps.
 */
#include "email/session_continuation/continuation_context.h"

#include <algorithm>
#include <chrono>

#include "core/crypto.h"
#include "core/time.h"
#include "core/unicode.h"
#include "email/session_continuation/inbound_message.h"
#include "email/session_continuation/mail_text.h"
#include "email/session_continuation/session_controls.h"

namespace tolvex::email::session_continuation {

namespace {

// The hours are clamped to 1..168 before they are multiplied, so 0 or a negative window gives one
// hour, 1000 gives a week, and no input can overflow the nanosecond sum.
std::string time_after_hours(std::int64_t hours) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::int64_t clamped = std::clamp<std::int64_t>(hours, 1, 168);
  return *format_rfc3339_offset(OffsetTime{.unix_ns = ns.count() + clamped * 3600 * 1'000'000'000LL});
}

// The block carries the plain token and the same expiry text that was signed. Reformatting the
// expiry here would make it differ from the text under the signature.
std::string context_body(std::string_view body, const OutgoingContinuationInput& in, std::string_view token,
                         std::string_view expires, std::string_view signature) {
  std::string out(unicode::trim(body));
  out += "\n\n";
  out += std::string(kFooterPrefix) + " " + in.session_id + " · 请勿删除此行 --\n";
  out += std::string(kContextBegin) + "\n";
  out += "session: " + in.session_id + "\n";
  out += "workspace: " + in.workspace_id + "\n";
  out += "thread: " + in.thread_id + "\n";
  out += "turn: " + in.turn_id + "\n";
  out += "reply: " + std::string(token) + "\n";
  out += "expires: " + std::string(expires) + "\n";
  out += "sig: " + std::string(signature) + "\n";
  out += kContextEnd;
  return out;
}

}  // namespace

// Keeps ASCII letters, digits, '_' and '-', up to 18 of them: "a b/c" gives "[Ravik #abc]". An id
// with none of these, such as one written wholly in Chinese, gives "[Ravik #session]".
std::string subject_tag_for_session(std::string_view session_id) {
  std::string tag;
  for (char c : session_id) {
    if (tag.size() == 18) break;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (ok) tag += c;
  }
  if (tag.empty()) tag = "session";
  return "[Ravik #" + tag + "]";
}

std::string hash_string(std::string_view value) { return crypto::base64url_encode(crypto::sha256(value)); }

// The signed text is six label=value lines in a fixed order, without a final newline. A change to
// a label, the order or a separator changes the signature, so those already recorded or mailed
// would no longer match a recomputed one.
std::string sign_context(std::string_view key, std::string_view session_id, std::string_view workspace_id,
                         std::string_view thread_id, std::string_view turn_id, std::string_view reply_token,
                         std::string_view expires_at) {
  std::string text = "session=" + std::string(session_id) + "\nworkspace=" + std::string(workspace_id) +
                     "\nthread=" + std::string(thread_id) + "\nturn=" + std::string(turn_id) +
                     "\nreply=" + std::string(reply_token) + "\nexpires=" + std::string(expires_at);
  return crypto::base64url_encode(crypto::hmac_sha256(key, text));
}

// A matching header with a blank value is passed over and the search goes on, so a caller gets
// either text that is not empty or nothing.
std::optional<std::string> header_value(const EmailInboundMessage& message, std::string_view name) {
  for (const auto& [key, value] : message.headers) {
    if (!ascii_iequals(key, name)) continue;
    std::string_view trimmed = unicode::trim(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

bool is_expired(const std::optional<std::string>& expires_at, std::string_view now) {
  if (!expires_at) return true;
  auto expiry = parse_rfc3339_offset(*expires_at);
  auto current = parse_rfc3339_offset(now);
  if (!expiry || !current) return true;
  // Comparing instants rather than text lets offsets differ: 10:00+08:00 and 02:00Z on the same
  // day are equal, hence not yet expired.
  return expiry->unix_ns < current->unix_ns;
}

Result<PreparedOutgoingContinuation> prepare_outgoing_continuation(const std::filesystem::path& ledger_path,
                                                                   const OutgoingContinuationInput& input,
                                                                   std::string_view text_body) {
  PreparedOutgoingContinuation prepared;
  // Token and expiry live outside the lambda because the mail text needs them after the ledger
  // change has ended. A set token also marks the mail as a continuation further down.
  std::optional<std::string> token;
  std::string expires;
  TRY(change_ledger(ledger_path, [&](EmailSessionLedger& ledger) -> Status {
    std::string sent_at = now_rfc3339_utc();
    bool existing = false;
    // This must read the control before upsert_session_control changes it below. The first entry
    // with this session id decides; a closed session, or one with mail driving off, does not count
    // as existing, though the input flag can still turn continuation on.
    for (const auto& control : ledger.sessions) {
      if (control.session_id != input.session_id) continue;
      existing = control.state != MailSessionState::Closed && control.mail_driven_enabled;
      break;
    }
    std::string tag = subject_tag_for_session(input.session_id);
    bool continuation = existing || input.mail_driven_session_enabled;
    OutgoingMailRecord record{.id = "out_" + crypto::uuid_v4(),
                              .session_id = input.session_id,
                              .workspace_id = input.workspace_id,
                              .workspace_name = input.workspace_name,
                              .thread_id = input.thread_id,
                              .thread_name = input.thread_name,
                              .turn_id = input.turn_id,
                              .status = continuation ? OutgoingMailStatus::Actionable : OutgoingMailStatus::NonActionable,
                              .sent_at = sent_at,
                              .subject_tag = tag,
                              .subject = input.subject,
                              .summary = input.summary,
                              .next_recommendations = input.next_recommendations};
    if (continuation) {
      record.message_id = "<ravik-" + crypto::uuid_v4() + "@" + std::string(kMessageIdRight) + ">";
      expires = time_after_hours(input.action_window_hours);
      token = "rp_" + crypto::uuid_v4();
      record.expires_at = expires;
      record.reply_token_hash = hash_string(*token);
      record.signature = sign_context(*token, input.session_id, input.workspace_id, input.thread_id, input.turn_id,
                                      *token, expires);
    }
    upsert_session_control(ledger, input.session_id, continuation, sent_at);
    // The record is copied into the ledger first and moved out afterwards; the other order would
    // store an emptied record.
    ledger.outgoing.push_back(record);
    prepared.record = std::move(record);
    return {};
  }));
  const auto& record = prepared.record;
  std::string subject(unicode::trim(input.subject));
  // With a token present, expires_at, signature and message_id were all set in the same branch,
  // which makes the dereferences below valid.
  if (token) {
    prepared.subject = *record.subject_tag + " " + subject;
    prepared.text_body = context_body(text_body, input, *token, expires, *record.signature);
    prepared.headers = {{"X-Ravik-Session-Id", input.session_id},   {"X-Ravik-Workspace-Id", input.workspace_id},
                        {"X-Ravik-Thread-Id", input.thread_id},     {"X-Ravik-Turn-Id", input.turn_id},
                        {"X-Ravik-Reply-Token", *token},            {"X-Ravik-Expires-At", expires},
                        {"X-Ravik-Signature", *record.signature}};
    prepared.message_id = record.message_id;
  } else {
    prepared.subject = std::move(subject);
    prepared.text_body = std::string(unicode::trim(text_body));
  }
  return prepared;
}

// Matches by record id. Say mails A and B of a session are both actionable: if B was sent, A
// becomes superseded and B stays actionable; if B failed, B becomes non-actionable and A can still
// be answered. A record that was not actionable leaves the ledger alone.
Status finish_outgoing_continuation(const std::filesystem::path& ledger_path, const OutgoingMailRecord& record,
                                    bool sent) {
  if (record.status != OutgoingMailStatus::Actionable) return {};
  return change_ledger(ledger_path, [&](EmailSessionLedger& ledger) -> Status {
    for (auto& other : ledger.outgoing) {
      if (other.id == record.id) {
        if (!sent && other.status == OutgoingMailStatus::Actionable) other.status = OutgoingMailStatus::NonActionable;
      } else if (sent && other.session_id == record.session_id && other.status == OutgoingMailStatus::Actionable) {
        other.status = OutgoingMailStatus::Superseded;
      }
    }
    return {};
  });
}

}  // namespace tolvex::email::session_continuation
