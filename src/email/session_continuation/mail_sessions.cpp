#include "email/session_continuation/mail_sessions.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/time.h"
#include "core/unicode.h"
#include "email/session_continuation/inbound_message.h"
#include "email/session_continuation/session_controls.h"

namespace sc = tolvex::email::session_continuation;
using namespace tolvex::types;

const RecordSchema& RecordTraits<sc::MutateMailSessionRequest>::schema() {
  using R = sc::MutateMailSessionRequest;
  static const RecordSchema schema = make_record_schema<R>("MutateMailSessionRequest", {
      field<&R::session_id>("sessionId", Presence::Required),
      field<&R::action>("action", Presence::Required),
      field<&R::command_id>("commandId"),
  });
  return schema;
}

const RecordSchema& RecordTraits<sc::CompleteMailCommandRequest>::schema() {
  using R = sc::CompleteMailCommandRequest;
  static const RecordSchema schema = make_record_schema<R>("CompleteMailCommandRequest", {
      field<&R::command_id>("commandId", Presence::Required),
      field<&R::status>("status", Presence::Required),
      field<&R::reject_reason>("rejectReason"),
  });
  return schema;
}

const RecordSchema& RecordTraits<sc::ClaimMailCommandResult>::schema() {
  using R = sc::ClaimMailCommandResult;
  static const RecordSchema schema = make_record_schema<R>("ClaimMailCommandResult", {field<&R::command>("command")});
  return schema;
}

const RecordSchema& RecordTraits<sc::EmailMailSessionRow>::schema() {
  using R = sc::EmailMailSessionRow;
  static const RecordSchema schema = make_record_schema<R>("EmailMailSessionRow", {
      field<&R::session_id>("sessionId"),
      field<&R::workspace_id>("workspaceId"),
      field<&R::thread_id>("threadId"),
      field<&R::turn_id>("turnId"),
      field<&R::workspace_name>("workspaceName"),
      field<&R::thread_name>("threadName"),
      field<&R::state>("state"),
      field<&R::last_event_at>("lastEventAt"),
      field<&R::latest_action>("latestAction"),
      field<&R::latest_status>("latestStatus"),
      field<&R::latest_reject_reason>("latestRejectReason"),
      field<&R::outbound_count>("outboundCount"),
      field<&R::inbound_count>("inboundCount"),
      field<&R::queued_count>("queuedCount"),
      field<&R::needs_confirmation_count>("needsConfirmationCount"),
      field<&R::latest_summary>("latestSummary"),
  });
  return schema;
}

const RecordSchema& RecordTraits<sc::EmailMailTimelineEvent>::schema() {
  using R = sc::EmailMailTimelineEvent;
  static const RecordSchema schema = make_record_schema<R>("EmailMailTimelineEvent", {
      field<&R::id>("id"),
      field<&R::session_id>("sessionId"),
      field<&R::direction>("direction"),
      field<&R::action>("action"),
      field<&R::status>("status"),
      field<&R::subject>("subject"),
      field<&R::detail>("detail"),
      field<&R::reject_reason>("rejectReason"),
      field<&R::occurred_at>("occurredAt"),
  });
  return schema;
}

const RecordSchema& RecordTraits<sc::EmailMailSessionList>::schema() {
  using R = sc::EmailMailSessionList;
  static const RecordSchema schema = make_record_schema<R>("EmailMailSessionList", {
      field<&R::listener>("listener"),
      field<&R::sessions>("sessions"),
      field<&R::timeline>("timeline"),
  });
  return schema;
}

namespace tolvex::email::session_continuation {

namespace {

// The instant of a time text: RFC 3339, else the mail Date form; none sorts last.
std::optional<std::int64_t> instant_of(const std::string& text) {
  if (auto t = parse_rfc3339_offset(text)) return t->unix_ns;
  ensure_mime_initialised();
  GDateTime* date = g_mime_utils_header_decode_date(text.c_str());
  if (!date) return std::nullopt;
  std::int64_t ns = g_date_time_to_unix(date) * 1'000'000'000LL + g_date_time_get_microsecond(date) * 1000LL;
  g_date_time_unref(date);
  return ns;
}

// Later first; unparsable last; stable.
template <class T, class Key>
void sort_latest_first(std::vector<T>& items, Key key) {
  std::vector<std::pair<std::optional<std::int64_t>, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(instant_of(key(items[i])), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    return a.first && *a.first > *b.first;
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& [_, i] : keys) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// The later of two time texts by instant; ties and unparsable to the later in the ledger.
bool not_earlier(const std::string& candidate, const std::string& current) {
  auto a = instant_of(candidate);
  auto b = instant_of(current);
  if (a && b) return *a >= *b;
  if (a != b) return a.has_value();
  return candidate >= current;
}

}  // namespace

EmailMailSessionList project_mail_sessions(const EmailSessionLedger& ledger, const types::EmailInboundSettings& settings) {
  EmailMailSessionList list{.listener = listener_status(settings, ledger)};
  struct Acc {
    const OutgoingMailRecord* out = nullptr;
    const InboundMailCommand* cmd = nullptr;
    EmailMailSessionRow row;
  };
  std::map<std::string, Acc> rows;
  for (const auto& o : ledger.outgoing) {
    auto& acc = rows[o.session_id];
    ++acc.row.outbound_count;
    if (!acc.out || not_earlier(o.sent_at, acc.out->sent_at)) acc.out = &o;
  }
  for (const auto& c : ledger.commands) {
    auto& acc = rows[c.session_id];
    ++acc.row.inbound_count;
    if (c.status == InboundCommandStatus::Queued) ++acc.row.queued_count;
    if (c.status == InboundCommandStatus::NeedsConfirmation) ++acc.row.needs_confirmation_count;
    if (!acc.cmd || not_earlier(c.received_at, acc.cmd->received_at)) acc.cmd = &c;
  }
  for (auto& [id, acc] : rows) {
    auto& row = acc.row;
    row.session_id = id;
    if (acc.out) {
      row.workspace_id = acc.out->workspace_id;
      row.thread_id = acc.out->thread_id;
      row.turn_id = acc.out->turn_id;
      row.workspace_name = acc.out->workspace_name;
      row.thread_name = acc.out->thread_name;
      row.latest_summary = acc.out->summary;
    } else {
      row.workspace_id = acc.cmd->workspace_id;
      row.thread_id = acc.cmd->thread_id;
      row.turn_id = acc.cmd->turn_id;
    }
    for (const auto& control : ledger.sessions)
      if (control.session_id == id) {
        row.state = control.state;
        break;
      }
    if (acc.cmd) {
      row.last_event_at = acc.cmd->received_at;
      row.latest_action = acc.cmd->action;
      row.latest_status = acc.cmd->status;
      row.latest_reject_reason = acc.cmd->reject_reason;
    } else {
      row.last_event_at = acc.out->sent_at;
    }
    list.sessions.push_back(std::move(row));
  }
  sort_latest_first(list.sessions, [](const EmailMailSessionRow& r) -> const std::string& { return r.last_event_at; });
  for (const auto& o : ledger.outgoing)
    list.timeline.push_back(EmailMailTimelineEvent{.id = o.id,
                                                   .session_id = o.session_id,
                                                   .direction = "outbound",
                                                   .status = display_name(o.status),
                                                   .subject = o.subject,
                                                   .detail = sanitize_detail(o.summary),
                                                   .occurred_at = o.sent_at});
  for (const auto& c : ledger.commands)
    list.timeline.push_back(EmailMailTimelineEvent{.id = c.id,
                                                   .session_id = c.session_id,
                                                   .direction = "inbound",
                                                   .action = c.action,
                                                   .status = display_name(c.status),
                                                   .detail = c.detail,
                                                   .reject_reason = c.reject_reason,
                                                   .occurred_at = c.received_at});
  sort_latest_first(list.timeline, [](const EmailMailTimelineEvent& e) -> const std::string& { return e.occurred_at; });
  return list;
}

Result<EmailMailSessionList> list_mail_sessions(const types::EmailInboundSettings& settings,
                                                const std::filesystem::path& ledger_path) {
  return project_mail_sessions(TRY(read_ledger(ledger_path)), settings);
}

Result<EmailMailSessionList> mutate_mail_session(const std::filesystem::path& ledger_path,
                                                 const MutateMailSessionRequest& request,
                                                 const types::EmailInboundSettings& settings) {
  EmailSessionLedger changed;
  TRY(change_ledger(ledger_path, [&](EmailSessionLedger& ledger) -> Status {
    std::string now = now_rfc3339_utc();
    std::string session(unicode::trim(request.session_id));
    if (session.empty()) return Err("email mail session mutation failed: missing session id");
    const auto& action = request.action;
    if (action == "pause") {
      set_session_state(ledger, session, MailSessionState::Paused, now);
    } else if (action == "close") {
      set_session_state(ledger, session, MailSessionState::Closed, now);
      for (auto& o : ledger.outgoing)
        if (o.session_id == session && o.status == OutgoingMailStatus::Actionable) o.status = OutgoingMailStatus::Closed;
    } else if (action == "resume") {
      set_session_state(ledger, session, MailSessionState::Enabled, now);
    } else if (action == "enable") {
      upsert_session_control(ledger, session, true, now);
    } else if (action == "confirm") {
      if (!request.command_id) return Err("email command confirmation failed: missing command id");
      for (auto& c : ledger.commands)
        if (c.id == *request.command_id && c.status == InboundCommandStatus::NeedsConfirmation) {
          c.status = InboundCommandStatus::Queued;
          break;
        }
    } else if (action == "ignore") {
      if (!request.command_id) return Err("email command ignore failed: missing command id");
      for (auto& c : ledger.commands)
        if (c.id == *request.command_id) {
          c.status = InboundCommandStatus::Ignored;
          break;
        }
    } else if (action == "cleanup") {
      std::erase_if(ledger.commands, [](const InboundMailCommand& c) {
        using S = InboundCommandStatus;
        return c.status == S::Done || c.status == S::Duplicate || c.status == S::Expired || c.status == S::Ignored;
      });
    } else if (action == "delete_mail_records") {
      std::erase_if(ledger.outgoing, [&](const OutgoingMailRecord& o) { return o.session_id == session; });
      std::erase_if(ledger.commands, [&](const InboundMailCommand& c) { return c.session_id == session; });
    } else {
      return Err("unsupported mail session action: " + action);
    }
    changed = ledger;
    return {};
  }));
  return project_mail_sessions(changed, settings);
}

Result<std::optional<InboundMailCommand>> claim_next_command(const std::filesystem::path& ledger_path) {
  std::optional<InboundMailCommand> claimed;
  TRY(change_ledger(ledger_path, [&](EmailSessionLedger& ledger) -> Status {
    auto held = [&](const InboundMailCommand& c) {
      for (const auto& control : ledger.sessions)
        if (control.session_id == c.session_id) {
          if (control.state != MailSessionState::Enabled) return true;
          break;
        }
      for (const auto& o : ledger.outgoing)
        if (o.id == c.linked_outgoing_mail_id) return o.status == OutgoingMailStatus::Closed;
      return false;
    };
    for (auto& c : ledger.commands) {
      if (c.status != InboundCommandStatus::Queued || held(c)) continue;
      c.status = InboundCommandStatus::Running;
      claimed = c;
      break;
    }
    return {};
  }));
  return claimed;
}

Result<EmailMailSessionList> complete_command(const std::filesystem::path& ledger_path,
                                              const CompleteMailCommandRequest& request,
                                              const types::EmailInboundSettings& settings) {
  EmailSessionLedger changed;
  TRY(change_ledger(ledger_path, [&](EmailSessionLedger& ledger) -> Status {
    for (auto& c : ledger.commands)
      if (c.id == request.command_id) {
        c.status = request.status;
        c.reject_reason = request.reject_reason;
        break;
      }
    changed = ledger;
    return {};
  }));
  return project_mail_sessions(changed, settings);
}

}  // namespace tolvex::email::session_continuation
