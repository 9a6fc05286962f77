#include "email/session_continuation/reply_intake.h"

#include <array>
#include <variant>

#include "core/crypto.h"
#include "core/unicode.h"
#include "email/session_continuation/continuation_context.h"
#include "email/session_continuation/mail_text.h"
#include "email/session_continuation/reply_grammar.h"
#include "email/session_continuation/session_controls.h"

namespace tolvex::email::session_continuation {

namespace {

using A = EmailMailCommandAction;
using S = InboundCommandStatus;

struct ParsedContext {
  std::optional<std::string> session, workspace, thread, turn, reply, expires, sig;
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kContextKeys{{
    {"X-Ravik-Session-Id", "session"},
    {"X-Ravik-Workspace-Id", "workspace"},
    {"X-Ravik-Thread-Id", "thread"},
    {"X-Ravik-Turn-Id", "turn"},
    {"X-Ravik-Reply-Token", "reply"},
    {"X-Ravik-Expires-At", "expires"},
    {"X-Ravik-Signature", "sig"},
}};

std::optional<std::string>& context_field(ParsedContext& c, std::size_t i) {
  std::optional<std::string>* fields[] = {&c.session, &c.workspace, &c.thread, &c.turn, &c.reply, &c.expires, &c.sig};
  return *fields[i];
}

// Mail clients quote the block with "> " and drop custom headers, so quote
// marks and blanks before a key are removed.
std::string_view unquote(std::string_view line) {
  for (;;) {
    std::string_view t = unicode::trim_start(line);
    if (!t.starts_with('>')) return t;
    line = t.substr(1);
  }
}

ParsedContext parse_context(const EmailInboundMessage& message) {
  ParsedContext context;
  for (std::size_t i = 0; i < kContextKeys.size(); ++i)
    context_field(context, i) = header_value(message, kContextKeys[i].first);
  std::string_view body = message.text_body;
  if (auto begin = body.find(kContextBegin); begin != std::string_view::npos) {
    std::string_view block = body.substr(begin + kContextBegin.size());
    if (auto end = block.find(kContextEnd); end != std::string_view::npos) block = block.substr(0, end);
    for (auto line : split_lines(unicode::trim(block))) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = unquote(line);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string key = ascii_lower(unicode::trim(line.substr(0, colon)));
      std::string_view value = unicode::trim(line.substr(colon + 1));
      if (value.empty()) continue;
      for (std::size_t i = 0; i < kContextKeys.size(); ++i)
        if (key == kContextKeys[i].second && !context_field(context, i)) context_field(context, i) = std::string(value);
    }
  }
  if (!context.session) {
    for (auto line : split_lines(body)) {
      std::string_view t = unicode::trim(unquote(line));
      if (!t.starts_with(kFooterPrefix)) continue;
      std::string_view rest = t.substr(kFooterPrefix.size());
      // Session ids may hold "-" ("ms_thr-7"); only the " · " before the notice ends one.
      if (auto cut = rest.find(" · "); cut != std::string_view::npos) rest = rest.substr(0, cut);
      rest = unicode::trim(rest);
      if (rest.ends_with("--")) rest = unicode::trim(rest.substr(0, rest.size() - 2));
      if (!rest.empty()) {
        context.session = std::string(rest);
        break;
      }
    }
  }
  return context;
}

bool is_automatic(const EmailInboundMessage& message) {
  if (message.auto_submitted && ascii_lower(*message.auto_submitted) != "no") return true;
  std::string subject = ascii_lower(message.subject);
  for (auto phrase : {"delivery status notification", "undeliverable", "out of office", "automatic reply"})
    if (subject.find(phrase) != std::string::npos) return true;
  for (const auto& [name, value] : message.headers) {
    std::string n = ascii_lower(name);
    std::string v = ascii_lower(value);
    if (n == "precedence" && (v == "bulk" || v == "junk" || v == "list")) return true;
    if (n == "x-autoreply" || n == "x-auto-response-suppress") return true;
    if (n == "auto-submitted" && v != "no") return true;
  }
  return false;
}

enum class LinkedBy { None, InReplyTo, References, Token, Session, SubjectTag };

struct Link {
  OutgoingMailRecord* record = nullptr;
  LinkedBy by = LinkedBy::None;
};

Link find_link(EmailSessionLedger& ledger, const EmailInboundMessage& message, const ParsedContext& context) {
  auto& out = ledger.outgoing;
  if (message.in_reply_to) {
    std::string_view id = unicode::trim(*message.in_reply_to);
    for (auto& r : out)
      if (r.message_id && *r.message_id == id) return {&r, LinkedBy::InReplyTo};
  }
  for (const auto& ref : message.references) {
    std::string_view id = unicode::trim(ref);
    for (auto& r : out)
      if (r.message_id && *r.message_id == id) return {&r, LinkedBy::References};
  }
  if (context.reply) {
    auto hash = hash_string(*context.reply);
    for (auto& r : out)
      if (r.reply_token_hash && *r.reply_token_hash == hash) return {&r, LinkedBy::Token};
  }
  if (context.session) {
    for (auto it = out.rbegin(); it != out.rend(); ++it)
      if (it->session_id == *context.session) return {&*it, LinkedBy::Session};
    return {};
  }
  std::string_view subject = message.subject;
  if (auto open = subject.find("[Ravik #"); open != std::string_view::npos) {
    if (auto close = subject.find(']', open); close != std::string_view::npos) {
      std::string_view tag = subject.substr(open, close - open + 1);
      for (auto it = out.rbegin(); it != out.rend(); ++it)
        if (it->subject_tag && *it->subject_tag == tag) return {&*it, LinkedBy::SubjectTag};
    }
  }
  return {};
}

OutgoingMailRecord placeholder() {
  return OutgoingMailRecord{.id = "unknown",
                            .session_id = "unknown",
                            .workspace_id = "unknown",
                            .thread_id = "unknown",
                            .turn_id = "unknown",
                            .reply_token_hash = hash_string("unknown")};
}

std::string masked_sender(std::string_view address) {
  auto at = address.find('@');
  if (at == std::string_view::npos) return "unknown";
  std::string first = at == 0 ? "*" : std::string(address.substr(0, 1));
  // Keep the first character whole when it is not ASCII.
  if (at > 0 && (static_cast<unsigned char>(address[0]) & 0x80)) {
    std::size_t len = 1;
    while (len < at && (static_cast<unsigned char>(address[len]) & 0xC0) == 0x80) ++len;
    first = std::string(address.substr(0, len));
  }
  return first + "***@" + std::string(address.substr(at + 1));
}

struct Intake {
  EmailSessionLedger& ledger;
  const EmailInboundMessage& message;
  std::string_view now;
  std::string sender;

  InboundMailCommand build(const OutgoingMailRecord& r, std::string mail_message_id, std::string token_hash,
                           std::string body_hash, A action, std::optional<std::string> detail, S status,
                           std::optional<std::string> reason) const {
    return InboundMailCommand{
        .id = "cmd_" + crypto::uuid_v4(),
        .mail_message_id = std::move(mail_message_id),
        .in_reply_to = message.in_reply_to,
        .linked_outgoing_mail_id = r.id,
        .session_id = r.session_id,
        .workspace_id = r.workspace_id,
        .thread_id = r.thread_id,
        .turn_id = r.turn_id,
        .reply_token_hash = std::move(token_hash),
        .from_hash = hash_string(ascii_lower(message.from)),
        .from_display = masked_sender(sender),
        .received_at = message.received_at ? *message.received_at : std::string(now),
        .action = action,
        .detail = detail ? std::optional<std::string>(sanitize_detail(*detail)) : std::nullopt,
        .body_hash = std::move(body_hash),
        .status = status,
        .reject_reason = std::move(reason),
        .subject_tag = r.subject_tag,
    };
  }

  std::string refuse(const OutgoingMailRecord* linked, std::string reason, S status, std::string outcome) {
    OutgoingMailRecord fallback = placeholder();
    const OutgoingMailRecord& r = linked ? *linked : fallback;
    ledger.commands.push_back(build(r, normalized_mail_message_id(message), r.reply_token_hash.value_or("unknown"),
                                    hash_string(strip_quoted_reply_text(message.text_body)), A::Status, std::nullopt,
                                    status, std::move(reason)));
    return outcome;
  }
};

const MailSessionControl* control_of(const EmailSessionLedger& ledger, std::string_view session_id) {
  for (const auto& c : ledger.sessions)
    if (c.session_id == session_id) return &c;
  return nullptr;
}

}  // namespace

std::string process_inbound_message(const types::EmailInboundSettings& settings, EmailSessionLedger& ledger,
                                    const EmailInboundMessage& message, std::string_view now) {
  if (is_automatic(message)) return "ignored";
  ParsedContext context = parse_context(message);
  Link link = find_link(ledger, message, context);
  if (!link.record && !context.session) return "ignored";

  Intake intake{ledger, message, now, sender_address(message)};
  bool allowed = false;
  for (const auto& entry : settings.allowed_senders)
    allowed = allowed || (!intake.sender.empty() && ascii_iequals(extract_email_address(entry), intake.sender));
  if (!allowed) return intake.refuse(link.record, "sender_not_allowed", S::Rejected, "rejected");
  if (!link.record) return intake.refuse(nullptr, "missing_outgoing_context", S::NeedsConfirmation, "needs_confirmation");

  OutgoingMailRecord& r = *link.record;
  if (r.status == OutgoingMailStatus::Superseded) return intake.refuse(&r, "stale_reply_token", S::Rejected, "rejected");
  if (r.status != OutgoingMailStatus::Actionable)
    return intake.refuse(&r, "mail_session_not_actionable", S::Rejected, "rejected");

  std::string token_hash;
  bool token_missing = false;
  if (context.reply) {
    token_hash = hash_string(*context.reply);
    if (!r.reply_token_hash || !crypto::constant_time_equal(*r.reply_token_hash, token_hash))
      return intake.refuse(&r, "reply_token_mismatch", S::Rejected, "rejected");
  } else {
    if (link.by != LinkedBy::InReplyTo && link.by != LinkedBy::References)
      return intake.refuse(&r, "reply_token_mismatch", S::Rejected, "rejected");
    // The Message-ID is in every copy of the mail: it proves nothing, so
    // such a reply is only held for the user.
    token_missing = true;
    token_hash = r.reply_token_hash ? *r.reply_token_hash : hash_string(r.id);
  }

  if (is_expired(r.expires_at, now)) {
    r.status = OutgoingMailStatus::Expired;
    return intake.refuse(&r, "expired_reply_token", S::Expired, "rejected");
  }

  if (context.reply) {
    auto expected = sign_context(*context.reply, r.session_id, r.workspace_id, r.thread_id, r.turn_id, *context.reply,
                                 r.expires_at.value_or(""));
    if (!context.sig || !crypto::constant_time_equal(*context.sig, expected))
      return intake.refuse(&r, "signature_mismatch", S::Rejected, "rejected");
  }

  std::string stripped = strip_quoted_reply_text(message.text_body);
  std::string body_hash = hash_string(stripped);
  std::string mail_id = normalized_mail_message_id(message);
  for (const auto& c : ledger.commands) {
    if (c.mail_message_id == mail_id && c.reply_token_hash == token_hash && c.body_hash == body_hash) {
      ledger.commands.push_back(intake.build(r, mail_id, token_hash, body_hash, A::Status, std::nullopt,
                                             S::Duplicate, "duplicate_reply"));
      return "duplicate";
    }
  }

  auto push = [&](A action, std::optional<std::string> detail, S status, std::optional<std::string> reason) {
    ledger.commands.push_back(
        intake.build(r, mail_id, token_hash, body_hash, action, std::move(detail), status, std::move(reason)));
  };
  auto parsed = parse_reply_command(stripped);
  if (token_missing) {
    const auto* command = std::get_if<ReplyCommand>(&parsed);
    push(command ? command->action : A::Change, command ? command->detail : std::optional<std::string>(stripped),
         S::NeedsConfirmation, "reply_token_missing");
    return "needs_confirmation";
  }
  if (auto* reason = std::get_if<std::string>(&parsed)) {
    push(A::Change, stripped, S::NeedsConfirmation, *reason);
    return "needs_confirmation";
  }
  auto command = std::get<ReplyCommand>(std::move(parsed));
  const auto* control = control_of(ledger, r.session_id);
  bool paused = control && control->state == MailSessionState::Paused;
  switch (command.action) {
    case A::Next:
    case A::Change: {
      std::optional<std::string> detail = command.detail;
      bool usable = true;
      if (command.action == A::Next) {
        detail = r.next_recommendations.empty() ? std::nullopt : std::optional(r.next_recommendations.front());
        usable = detail && !unicode::trim(*detail).empty();
      }
      if (paused) {
        push(command.action, detail, S::NeedsConfirmation, "session_paused");
        return "needs_confirmation";
      }
      if (!usable) {
        push(command.action, detail, S::NeedsConfirmation, std::nullopt);
        return "needs_confirmation";
      }
      push(command.action, detail, S::Queued, std::nullopt);
      return "queued";
    }
    case A::Pause:
      set_session_state(ledger, r.session_id, MailSessionState::Paused, now);
      break;
    case A::Stop:
      set_session_state(ledger, r.session_id, MailSessionState::Closed, now);
      r.status = OutgoingMailStatus::Closed;
      break;
    case A::Status:
      break;
  }
  push(command.action, std::nullopt, S::Done, std::nullopt);
  return "accepted";
}

}  // namespace tolvex::email::session_continuation
