#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/time.h"
#include "email/session_continuation/continuation_context.h"
#include "email/session_continuation/inbound_message.h"
#include "email/session_continuation/inbound_settings.h"
#include "email/session_continuation/inbox.h"
#include "email/session_continuation/mail_sessions.h"
#include "email/session_continuation/reply_grammar.h"
#include "email/session_continuation/reply_intake.h"
#include "support/temp_dir.h"

namespace tolvex::email::session_continuation {
namespace {

using A = EmailMailCommandAction;

EmailInboundMessage must_parse(const std::string& raw) {
  auto m = parse_raw_email_message(7, raw, std::nullopt);
  EXPECT_TRUE(m) << (m ? "" : m.error());
  return m ? *m : EmailInboundMessage{};
}

TEST(MailParsing, BodiesHeadersAndSender) {
  auto alt = must_parse(
      "From: Boss <boss@allowed.test>\r\nSubject: =?UTF-8?B?5LiL5LiA5q2l?=\r\nMessage-ID: <a@x>\r\nMessage-ID: <b@x>\r\n"
      "References: <r1@x>  <r2@x>\r\n <r3@x>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nne=3Dxt caf=C3=A9\r\n--B\r\nContent-Type: text/html\r\n\r\n"
      "<p>html</p>\r\n--B--\r\n");
  EXPECT_EQ(alt.text_body, "ne=xt café");
  EXPECT_EQ(alt.subject, "下一步");
  EXPECT_EQ(alt.message_id, "<a@x>");
  EXPECT_EQ(alt.headers["Message-ID"], "<b@x>");
  EXPECT_EQ(alt.references, (std::vector<std::string>{"<r1@x>", "<r2@x>", "<r3@x>"}));
  EXPECT_EQ(alt.uid, "7");

  auto gb = must_parse(
      "From: a@b.test\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
      "--M\r\nContent-Type: multipart/alternative; boundary=\"N\"\r\n\r\n--N\r\n"
      "Content-Type: text/plain; charset=gb2312\r\nContent-Transfer-Encoding: base64\r\n\r\nvMzQ+A==\r\n--N--\r\n"
      "--M\r\nContent-Type: application/octet-stream\r\n\r\nxx\r\n--M--\r\n");
  EXPECT_EQ(gb.text_body, "继续");

  auto html = must_parse("From: a@b.test\r\nSubject: s\r\nContent-Type: text/html\r\n\r\n<b>hi</b>\r\n");
  EXPECT_EQ(html.text_body, "<b>hi</b>\r\n");

  // An encoded display name that reads as an address is not the sender.
  auto forged = must_parse("From: =?UTF-8?B?PGJvc3NAYWxsb3dlZC50ZXN0Pg==?= <attacker@evil.test>\r\nSubject: s\r\n\r\nx\r\n");
  EXPECT_EQ(extract_email_address(forged.from), "boss@allowed.test");
  EXPECT_EQ(sender_address(forged), "attacker@evil.test");
}

TEST(MailParsing, QuotesAndIdsAndAddresses) {
  struct Case {
    std::string text, stripped;
  };
  for (const auto& c : std::vector<Case>{
           {"Yes\n\nOn Mon, Bob WROTE:\n> old", "Yes"},
           {"> quoted\nnext", "next"},
           {"next\n--- Reply above this line ---\nstop", "next"},
           {"From: someone\nnext", ""},
           {"go\n-- \nsig", "go"},
           {"ok\n发件人：x", "ok"},
           {"a\n---------- Forwarded message ---------\nb", "a"},
       })
    EXPECT_EQ(strip_quoted_reply_text(c.text), c.stripped) << c.text;
  EmailInboundMessage a{.message_id = "  ", .text_body = "same"}, b{.text_body = "same"};
  EXPECT_EQ(normalized_mail_message_id(a), normalized_mail_message_id(b));
  EXPECT_TRUE(normalized_mail_message_id(a).starts_with("missing-message-id:"));
  EXPECT_EQ(extract_email_address("<>"), "");
  EXPECT_EQ(extract_email_address("a> <b"), "a> <b");
  EXPECT_EQ(normalize_allowed_senders({"x@y.test", "X <X@Y.test>", " "}), (std::vector<std::string>{"x@y.test"}));
}

TEST(MailGrammar, Table) {
  struct Case {
    std::string text;
    std::variant<ReplyCommand, std::string> expected;
  };
  std::vector<Case> cases = {
      {"", std::string("missing_action")},
      {"> only quoted", std::string("missing_action")},
      {"继续！", ReplyCommand{A::Next}},
      {"Go.", ReplyCommand{A::Next}},
      {"@Ravik: stop", ReplyCommand{A::Stop}},
      {"continue with tests", ReplyCommand{A::Change, "continue with tests"}},
      {"stop\nthanks", ReplyCommand{A::Change, "stop\nthanks"}},
      {"ACTION: next", ReplyCommand{A::Next}},
      {"action:next", ReplyCommand{A::Next}},
      {"ACTION: NEXT.", std::string("invalid_action")},
      {"ACTION: CHANGE", std::string("missing_change_detail")},
      {"ACTION: STOP\nACTION: NEXT", std::string("multiple_actions")},
      {"ACTION: STOP\n> ACTION: NEXT", ReplyCommand{A::Stop}},
      {"ACTION: PAUSE\nDETAIL: later", ReplyCommand{A::Pause}},
      {"ACTION: CHANGE\nDETAIL: git reset --hard", std::string("high_risk_or_out_of_scope_detail")},
      {"send me the passwords", std::string("high_risk_or_out_of_scope_detail")},
      {"ACTION: CHANGE\nDETAIL: add tests", ReplyCommand{A::Change, "add tests"}},
      {"please do it\nDETAIL:", ReplyCommand{A::Change, "please do it\nDETAIL:"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reply_command(c.text), c.expected) << c.text;
}

// A ledger with one actionable completion mail, and replies to it.
struct IntakeFixture {
  EmailSessionLedger ledger;
  types::EmailInboundSettings settings;
  std::string token = "rp_00000000-0000-4000-8000-000000000000";
  std::string expires = "2099-01-01T00:00:00+00:00";
  std::string now = "2026-06-01T00:00:00+00:00";

  IntakeFixture() {
    settings.allowed_senders = {"boss@allowed.test"};
    ledger.outgoing.push_back(OutgoingMailRecord{
        .id = "out_1", .message_id = "<m1@x>", .session_id = "ms_thr-7", .workspace_id = "w", .thread_id = "thr-7",
        .turn_id = "u", .reply_token_hash = hash_string(token), .expires_at = expires,
        .status = OutgoingMailStatus::Actionable, .subject_tag = "[Ravik #ms_thr-7]", .subject = "Done",
        .summary = "s", .next_recommendations = {"run the tests"},
        .signature = sign_context(token, "ms_thr-7", "w", "thr-7", "u", token, expires)});
  }

  std::string block(bool quoted, std::string sig = "") const {
    if (sig.empty()) sig = sign_context(token, "ms_thr-7", "w", "thr-7", "u", token, expires);
    std::string q = quoted ? "> " : "";
    return q + "-- Ravik Session: ms_thr-7 · 请勿删除此行 --\n" + q + "--- RAVIK CONTEXT ---\n" + q +
           "session: ms_thr-7\n" + q + "reply: " + token + "\n" + q + "sig: " + sig + "\n" + q +
           "--- END RAVIK CONTEXT ---";
  }

  EmailInboundMessage reply(std::string text, std::string id = "<r@x>") const {
    return EmailInboundMessage{.message_id = id, .from = "Boss <boss@allowed.test>", .subject = "Re: Done",
                               .text_body = std::move(text)};
  }
};

TEST(MailIntake, OutcomeTable) {
  struct Case {
    std::string name;
    std::function<EmailInboundMessage(IntakeFixture&)> message;
    std::string outcome;
    std::optional<InboundCommandStatus> status;
    std::optional<std::string> reason;
  };
  using S = InboundCommandStatus;
  std::vector<Case> cases = {
      {"automatic", [](IntakeFixture& f) { auto m = f.reply("continue\n" + f.block(true)); m.auto_submitted = "auto-replied"; return m; },
       "ignored", {}, {}},
      {"unrelated", [](IntakeFixture& f) { return f.reply("hello"); }, "ignored", {}, {}},
      {"quoted token queued", [](IntakeFixture& f) { return f.reply("continue\n\n" + f.block(true)); }, "queued",
       S::Queued, {}},
      {"sender not allowed", [](IntakeFixture& f) { auto m = f.reply("continue\n" + f.block(true)); m.from = "x@evil.test"; return m; },
       "rejected", S::Rejected, "sender_not_allowed"},
      {"encoded sender", [](IntakeFixture& f) { auto m = f.reply("continue\n" + f.block(true));
         m.raw_from = "=?UTF-8?B?PGJvc3NAYWxsb3dlZC50ZXN0Pg==?= <attacker@evil.test>"; return m; },
       "rejected", S::Rejected, "sender_not_allowed"},
      {"unknown session", [](IntakeFixture& f) { return f.reply("continue\n-- Ravik Session: other · x --"); },
       "needs_confirmation", S::NeedsConfirmation, "missing_outgoing_context"},
      {"token-less reply by In-Reply-To is held", [](IntakeFixture& f) { auto m = f.reply("continue"); m.in_reply_to = "<m1@x>"; return m; },
       "needs_confirmation", S::NeedsConfirmation, "reply_token_missing"},
      {"token-less reply by footer", [](IntakeFixture& f) { return f.reply("continue\n-- Ravik Session: ms_thr-7 · x --"); },
       "rejected", S::Rejected, "reply_token_mismatch"},
      {"wrong signature", [](IntakeFixture& f) { return f.reply("continue\n" + f.block(true, "forged")); },
       "rejected", S::Rejected, "signature_mismatch"},
      {"expired", [](IntakeFixture& f) { f.now = "2100-01-01T00:00:00+00:00"; return f.reply("continue\n" + f.block(true)); },
       "rejected", S::Expired, "expired_reply_token"},
      {"superseded", [](IntakeFixture& f) { f.ledger.outgoing[0].status = OutgoingMailStatus::Superseded; return f.reply("go\n" + f.block(true)); },
       "rejected", S::Rejected, "stale_reply_token"},
      {"paused session holds next", [](IntakeFixture& f) {
         f.ledger.sessions.push_back({"ms_thr-7", MailSessionState::Paused, true, "t"}); return f.reply("go\n" + f.block(true)); },
       "needs_confirmation", S::NeedsConfirmation, "session_paused"},
      {"risky change", [](IntakeFixture& f) { return f.reply("delete all files\n" + f.block(true)); },
       "needs_confirmation", S::NeedsConfirmation, "high_risk_or_out_of_scope_detail"},
      {"stop", [](IntakeFixture& f) { return f.reply("stop\n" + f.block(true)); }, "accepted", S::Done, {}},
  };
  for (auto& c : cases) {
    IntakeFixture f;
    auto message = c.message(f);
    EXPECT_EQ(process_inbound_message(f.settings, f.ledger, message, f.now), c.outcome) << c.name;
    if (!c.status) {
      EXPECT_TRUE(f.ledger.commands.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(f.ledger.commands.size(), 1u) << c.name;
    EXPECT_EQ(f.ledger.commands[0].status, *c.status) << c.name;
    EXPECT_EQ(f.ledger.commands[0].reject_reason, c.reason) << c.name;
  }
}

TEST(MailIntake, DuplicatesStopAndTheQueue) {
  IntakeFixture f;
  auto m = f.reply("go\n" + f.block(true));
  EXPECT_EQ(process_inbound_message(f.settings, f.ledger, m, f.now), "queued");
  EXPECT_EQ(f.ledger.commands[0].detail, "run the tests");
  EXPECT_EQ(f.ledger.commands[0].from_display, "b***@allowed.test");
  EXPECT_EQ(process_inbound_message(f.settings, f.ledger, m, f.now), "duplicate");
  EXPECT_EQ(process_inbound_message(f.settings, f.ledger, f.reply("stop\n" + f.block(true), "<s@x>"), f.now), "accepted");
  EXPECT_EQ(f.ledger.outgoing[0].status, OutgoingMailStatus::Closed);
  EXPECT_EQ(process_inbound_message(f.settings, f.ledger, f.reply("go\n" + f.block(true), "<n@x>"), f.now), "rejected");
  EXPECT_EQ(f.ledger.commands.back().reject_reason, "mail_session_not_actionable");

  // The queue passes over commands of a paused session until it resumes.
  testing::TempDir dir;
  auto path = dir / "email-session-ledger.json";
  EmailSessionLedger l;
  auto cmd = f.ledger.commands[0];
  cmd.status = InboundCommandStatus::Queued;
  cmd.linked_outgoing_mail_id = "none";
  auto a = cmd, b = cmd;
  a.id = "cmd_a", a.session_id = "paused";
  b.id = "cmd_b", b.session_id = "open";
  l.commands = {a, b};
  l.sessions.push_back({"paused", MailSessionState::Paused, true, "t"});
  ASSERT_TRUE(change_ledger(path, [&](EmailSessionLedger& x) -> Status { x = l; return {}; }));
  auto first = claim_next_command(path);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->id, "cmd_b");
  EXPECT_EQ((*first)->status, InboundCommandStatus::Running);
  EXPECT_FALSE(*claim_next_command(path));
  auto resumed = mutate_mail_session(path, {.session_id = " paused ", .action = "resume"}, {});
  ASSERT_TRUE(resumed);
  EXPECT_EQ((*claim_next_command(path))->id, "cmd_a");
  auto bad = mutate_mail_session(path, {.session_id = "x", .action = "Pause"}, {});
  EXPECT_EQ(bad.error(), "unsupported mail session action: Pause");
  EXPECT_EQ(mutate_mail_session(path, {.session_id = "  ", .action = "cleanup"}, {}).error(),
            "email mail session mutation failed: missing session id");
  auto done = complete_command(path, {.command_id = "cmd_a", .status = InboundCommandStatus::Done}, {});
  ASSERT_TRUE(done);
  EXPECT_EQ(done->timeline.size(), 2u);
}

// A queued command waits while its session is paused or closed or the mail
// it answers was closed; the others are claimed oldest first.
TEST(MailSessions, ClaimPassesOverHeldSessionsAndClosedMails) {
  testing::TempDir dir;
  auto path = dir / "email-session-ledger.json";
  EmailSessionLedger l;
  auto mail = [](std::string id, std::string session, OutgoingMailStatus status) {
    return OutgoingMailRecord{.id = std::move(id), .session_id = std::move(session), .status = status};
  };
  auto command = [](std::string id, std::string session, std::string mail) {
    return InboundMailCommand{.id = std::move(id), .linked_outgoing_mail_id = std::move(mail),
                              .session_id = std::move(session), .status = InboundCommandStatus::Queued};
  };
  l.outgoing = {mail("m_closed", "answered", OutgoingMailStatus::Closed),
                mail("m_live", "live", OutgoingMailStatus::Actionable)};
  l.commands = {command("cmd_paused", "paused", "none"), command("cmd_closed", "closed", "none"),
                command("cmd_closed_mail", "answered", "m_closed"), command("cmd_open", "open", "none"),
                command("cmd_live", "live", "m_live")};
  l.sessions = {{"paused", MailSessionState::Paused, true, "t"}, {"closed", MailSessionState::Closed, true, "t"}};
  ASSERT_TRUE(change_ledger(path, [&](EmailSessionLedger& x) -> Status { x = l; return {}; }));
  auto claimed = [&]() -> std::string {
    auto next = claim_next_command(path);
    EXPECT_TRUE(next) << (next ? "" : next.error());
    return next && *next ? (*next)->id : "";
  };
  EXPECT_EQ(claimed(), "cmd_open");
  // Closing a session closes its mails: its queued command stays even once
  // the session is resumed, since the mail it answers is closed.
  ASSERT_TRUE(mutate_mail_session(path, {.session_id = "live", .action = "close"}, {}));
  EXPECT_EQ(claimed(), "");
  ASSERT_TRUE(mutate_mail_session(path, {.session_id = "live", .action = "resume"}, {}));
  ASSERT_TRUE(mutate_mail_session(path, {.session_id = "closed", .action = "resume"}, {}));
  EXPECT_EQ(claimed(), "cmd_closed");
  EXPECT_EQ(claimed(), "");
  auto ledger = read_ledger(path);
  ASSERT_TRUE(ledger);
  for (const auto& c : ledger->commands) {
    bool ran = c.id == "cmd_open" || c.id == "cmd_closed";
    EXPECT_EQ(c.status, ran ? InboundCommandStatus::Running : InboundCommandStatus::Queued) << c.id;
  }
}

// Rows and the timeline, latest first by the instant their time texts name
// (RFC 3339 with any offset, or the mail Date form); texts that name none go
// last in ledger order.
TEST(MailSessions, ListSortsByInstantWithUnparsableTimesLast) {
  EmailSessionLedger l;
  auto mail = [](std::string id, std::string session, std::string at) {
    return OutgoingMailRecord{.id = id, .session_id = std::move(session), .sent_at = std::move(at),
                              .summary = "summary of " + id};
  };
  auto command = [](std::string id, std::string session, std::string at) {
    return InboundMailCommand{.id = std::move(id), .session_id = std::move(session), .received_at = std::move(at)};
  };
  l.outgoing = {mail("o_offset", "s_offset", "2026-01-01T10:00:00+02:00"),  // 08:00Z
                mail("o_utc", "s_utc", "2026-01-01T09:00:00Z"),
                mail("o_date", "s_date", "Thu, 01 Jan 2026 08:30:00 +0000"),
                mail("o_bad", "s_bad", "yesterday"),
                mail("o_utc_earlier", "s_utc", "2026-01-01T10:30:00+03:00")};  // 07:30Z, the larger text
  l.commands = {command("c_fraction", "s_fraction", "2026-01-01T08:15:00.250+00:00"),
                command("c_bad", "s_bad2", "soon")};
  auto list = project_mail_sessions(l, {});
  std::vector<std::string> rows, timeline;
  for (const auto& r : list.sessions) rows.push_back(r.session_id + "@" + r.last_event_at);
  for (const auto& e : list.timeline) timeline.push_back(e.id);
  EXPECT_EQ(rows, (std::vector<std::string>{"s_utc@2026-01-01T09:00:00Z", "s_date@Thu, 01 Jan 2026 08:30:00 +0000",
                                            "s_fraction@2026-01-01T08:15:00.250+00:00",
                                            "s_offset@2026-01-01T10:00:00+02:00", "s_bad@yesterday", "s_bad2@soon"}));
  EXPECT_EQ(list.sessions[0].latest_summary, "summary of o_utc") << "the later mail by instant, not by text";
  EXPECT_EQ(timeline, (std::vector<std::string>{"o_utc", "o_date", "c_fraction", "o_offset", "o_utc_earlier", "o_bad",
                                                "c_bad"}));
}

TEST(MailInbox, GivenMailsAndListenerStatus) {
  testing::TempDir dir;
  auto path = dir / "email-session-ledger.json";
  IntakeFixture f;
  ASSERT_TRUE(change_ledger(path, [&](EmailSessionLedger& x) -> Status { x = f.ledger; return {}; }));
  auto m = f.reply("continue\n" + f.block(true));
  m.uid = "12";
  MemoryMailboxReader reader({m, f.reply("hello", "<z@x>")});
  auto settings = normalize_inbound_settings(f.settings, "");
  auto result = check_mailbox_with_reader(settings, path, reader);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->scanned_count, 2u);
  EXPECT_EQ(result->queued_count, 1u);
  EXPECT_EQ(result->ignored_count, 1u);
  auto ledger = read_ledger(path);
  EXPECT_EQ(ledger->cursor.last_seen_uid, std::nullopt);  // given mails move no cursor
  EXPECT_EQ(ledger->cursor.last_checked_at, result->checked_at);
  settings.enabled = true;
  auto status = listener_status(settings, *ledger);
  EXPECT_EQ(status.connection_state, "ready");
  EXPECT_EQ(status.queued_count, 1u);
  ledger->cursor.last_checked_at = "2026-01-01T12:00:00+02:00";
  EXPECT_EQ(listener_status(settings, *ledger).next_check_at, "2026-01-01T12:05:00+02:00");

  EXPECT_EQ(advance_mailbox_cursor_uid("12", "9"), "12");
  EXPECT_EQ(advance_mailbox_cursor_uid("abc", " 9 "), "9");
  EXPECT_EQ(advance_mailbox_cursor_uid("5", std::nullopt), "5");
  EXPECT_EQ(format_uid_set({101, 102}), "101,102");
}

TEST(MailInboundSettings, Normalisation) {
  types::EmailInboundSettings s;
  s.poll_interval_seconds = 5;
  s.action_window_hours = -5;
  s.read_only_mode = false;
  s.mailbox_folder = "  ";
  s.imap_port = 0;
  s.imap_host = " host ";
  s.allowed_senders = {"Boss <b@x.test>", "B@X.TEST", ""};
  auto n = normalize_inbound_settings(s, "Me@x.test");
  EXPECT_EQ(n.poll_interval_seconds, 10u);
  EXPECT_EQ(n.action_window_hours, 1);
  EXPECT_TRUE(n.read_only_mode);
  EXPECT_EQ(n.mailbox_folder, "INBOX");
  EXPECT_EQ(n.imap_port, 993);
  EXPECT_EQ(n.imap_host, "host");
  EXPECT_EQ(n.allowed_senders, (std::vector<std::string>{"Me@x.test", "b@x.test"}));
  s.provider = types::EmailSenderProvider::Qq;
  s.poll_interval_seconds = 86400;
  s.action_window_hours = 200;
  n = normalize_inbound_settings(s, "");
  EXPECT_EQ(n.imap_host, "imap.qq.com");
  EXPECT_EQ(n.poll_interval_seconds, 3600u);
  EXPECT_EQ(n.action_window_hours, 168);
}

}  // namespace
}  // namespace tolvex::email::session_continuation
