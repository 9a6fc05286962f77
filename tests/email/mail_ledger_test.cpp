#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/time.h"
#include "email/session_continuation/continuation_context.h"
#include "email/session_continuation/ledger.h"
#include "email/session_continuation/session_controls.h"
#include "support/temp_dir.h"

namespace tolvex::email::session_continuation {
namespace {

const char* kOutgoingArray =
    R"(["out_1",null,"s","w",null,"t",null,"u",null,null,"actionable","2026-01-01T00:00:00+00:00",null,"subj","",[],null])";

TEST(MailLedger, ReaderAcceptsItsFormsAndRefusesWithItsTexts) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  std::string cmd_prefix =
      R"({"commands":[{"id":"c","mailMessageId":"m","linkedOutgoingMailId":"o","sessionId":"s","workspaceId":"w","threadId":"t","turnId":"u","replyTokenHash":"h","fromHash":"f","receivedAt":"r","action":"next","bodyHash":"b","status":)";
  std::vector<Case> cases = {
      {"{}", ""},
      {"[]", ""},
      {"", "failed to parse"},
      {R"({"outgoing":[)" + std::string(kOutgoingArray) + "]}", ""},
      {R"({"outgoing":[["out_1",null,"s","w",null,"t",null,"u",null,null,"actionable"]]})",
       "invalid length 13, expected struct OutgoingMailRecord with 17 elements"},
      // The summary is required, so the shortest array stops after it.
      {R"({"outgoing":[["out_1",null,"s","w",null,"t",null,"u",null,null,"actionable","x",null,"subj"]]})",
       "invalid length 14, expected struct OutgoingMailRecord with 17 elements"},
      {R"({"outgoing":[["out_1",null,"s","w",null,"t",null,"u",null,null,"actionable","x",null,"subj",""]]})", ""},
      {cmd_prefix + R"("accept"}]})", "unknown variant `accept`, expected one of `accepted`, `queued`"},
      {cmd_prefix + R"("consumed"}]})", "unknown variant `consumed`"},
      {cmd_prefix + R"({"queued":null}}]})", ""},
      {R"({"cursor":{"lastSeenUid":42}})", "failed to parse"},
      {R"({"sessions":[{"sessionId":"s","state":"enabled"}]})", "missing field `updatedAt`"},
      {R"({"outgoing":[{"SessionId":"s","id":"o"}]})", "missing field `sessionId`"},
      {R"({"sessions":[{"sessionId":"s","sessionId":"t","state":"paused","updatedAt":"x"}]})",
       "duplicate field `sessionId`"},
  };
  testing::TempDir dir;
  auto path = dir / "email-session-ledger.json";
  for (const auto& c : cases) {
    dir.write("email-session-ledger.json", c.text);
    auto read = read_ledger(path);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.text << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
      EXPECT_TRUE(read.error().starts_with("failed to parse " + path.string() + ": ")) << read.error();
    }
  }
  std::filesystem::remove(path);
  auto empty = read_ledger(path);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, EmailSessionLedger{});
}

TEST(MailLedger, WritesEveryKeyInOrderAndDropsUnknownOnes) {
  testing::TempDir dir;
  auto path = dir / "email-session-ledger.json";
  dir.write("email-session-ledger.json",
            R"({"sessions":[{"updatedAt":"x","extra":1,"sessionId":"s","state":"paused"}],"outgoing":[)" +
                std::string(kOutgoingArray) + "]}");
  ASSERT_TRUE(change_ledger(path, [](EmailSessionLedger&) -> Status { return {}; }));
  EXPECT_EQ(dir.read("email-session-ledger.json"), R"({
  "outgoing": [
    {
      "id": "out_1",
      "messageId": null,
      "sessionId": "s",
      "workspaceId": "w",
      "workspaceName": null,
      "threadId": "t",
      "threadName": null,
      "turnId": "u",
      "replyTokenHash": null,
      "expiresAt": null,
      "status": "actionable",
      "sentAt": "2026-01-01T00:00:00+00:00",
      "subjectTag": null,
      "subject": "subj",
      "summary": "",
      "nextRecommendations": [],
      "signature": null
    }
  ],
  "commands": [],
  "sessions": [
    {
      "sessionId": "s",
      "state": "paused",
      "mailDrivenEnabled": false,
      "updatedAt": "x"
    }
  ],
  "cursor": {
    "lastCheckedAt": null,
    "lastSeenUid": null,
    "mailbox": null,
    "uidValidity": null
  }
})");
}

// Each change appends one control; none may be lost to another writer,
// whether a thread of this process or another process.
TEST(MailLedger, ConcurrentChangesLoseNothing) {
  testing::TempDir dir;
  auto path = dir / "email-session-ledger.json";
  constexpr int kEach = 15;
  auto append = [&](std::string prefix) {
    for (int i = 0; i < kEach; ++i)
      ASSERT_TRUE(change_ledger(path, [&](EmailSessionLedger& l) -> Status {
        upsert_session_control(l, prefix + std::to_string(i), false, "t");
        return {};
      }));
  };
  pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < kEach; ++i)
      if (!change_ledger(path, [&](EmailSessionLedger& l) -> Status {
            upsert_session_control(l, "p" + std::to_string(i), false, "t");
            return {};
          }))
        _exit(1);
    _exit(0);
  }
  std::thread a(append, "a"), b(append, "b");
  a.join();
  b.join();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto ledger = read_ledger(path);
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->sessions.size(), 3u * kEach);
}

TEST(MailContinuation, HashSignatureTagAndExpiry) {
  EXPECT_EQ(hash_string("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  EXPECT_EQ(subject_tag_for_session("thread:α/1"), "[Ravik #thread1]");
  EXPECT_EQ(subject_tag_for_session(std::string(30, 'a')), "[Ravik #" + std::string(18, 'a') + "]");
  EXPECT_EQ(subject_tag_for_session("αβ"), "[Ravik #session]");
  EXPECT_TRUE(is_expired(std::nullopt, "2026-01-01T00:00:00+00:00"));
  EXPECT_TRUE(is_expired("soon", "2026-01-01T00:00:00+00:00"));
  EXPECT_FALSE(is_expired("2026-01-01T00:00:01+00:00", "2026-01-01T00:00:00+00:00"));
  EXPECT_FALSE(is_expired("2026-01-01T10:00:00+02:00", "2026-01-01T08:00:00+00:00"));
  EXPECT_TRUE(is_expired("2026-01-01T10:00:00+02:00", "2026-01-01T08:00:00.5+00:00"));
}

TEST(MailContinuation, TimeTextsKeepOffsetAndShortestFraction) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{{"2026-03-04T05:06:07Z", "2026-03-04T05:06:07+00:00"},
                                         {"2026-03-04T05:06:07.120+02:00", "2026-03-04T05:06:07.120+02:00"},
                                         {"2026-03-04T05:06:07.1234-01:30", "2026-03-04T05:06:07.123400-01:30"},
                                         {"2026-03-04T05:06:07.000000001Z", "2026-03-04T05:06:07.000000001+00:00"}}) {
    auto t = parse_rfc3339_offset(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(format_rfc3339_offset(*t), c.out);
  }
}

TEST(MailContinuation, PreparedMailCarriesAVerifiableContextAndSupersedesOnlyWhenSent) {
  testing::TempDir dir;
  auto path = dir / "email-session-ledger.json";
  OutgoingContinuationInput input{.session_id = "ms_thr-7", .workspace_id = "w1", .thread_id = "thr-7",
                                  .turn_id = "turn-1", .subject = " Done ", .summary = "sum",
                                  .mail_driven_session_enabled = true};
  auto first = prepare_outgoing_continuation(path, input, " body ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->subject, "[Ravik #ms_thr-7] Done");
  ASSERT_EQ(first->headers.size(), 7u);
  EXPECT_EQ(first->headers[4].first, "X-Ravik-Reply-Token");
  // The signature recomputed from the block's lines equals its "sig:" line.
  std::map<std::string, std::string> block;
  auto body = first->text_body;
  auto begin = body.find(kContextBegin);
  ASSERT_NE(begin, std::string::npos);
  std::istringstream lines(body.substr(begin));
  for (std::string line; std::getline(lines, line);)
    if (auto colon = line.find(": "); colon != std::string::npos) block[line.substr(0, colon)] = line.substr(colon + 2);
  EXPECT_EQ(sign_context(block["reply"], block["session"], block["workspace"], block["thread"], block["turn"],
                         block["reply"], block["expires"]),
            block["sig"]);
  EXPECT_NE(sign_context(block["reply"], block["session"], block["workspace"], block["thread"], "turn-2",
                         block["reply"], block["expires"]),
            block["sig"]);
  EXPECT_TRUE(body.starts_with("body\n\n-- Ravik Session: ms_thr-7 · "));
  ASSERT_TRUE(finish_outgoing_continuation(path, first->record, true));

  auto second = prepare_outgoing_continuation(path, input, "again");
  ASSERT_TRUE(second);
  // A failed send supersedes nothing and makes its own record non_actionable.
  ASSERT_TRUE(finish_outgoing_continuation(path, second->record, false));
  auto ledger = read_ledger(path);
  ASSERT_TRUE(ledger);
  ASSERT_EQ(ledger->outgoing.size(), 2u);
  EXPECT_EQ(ledger->outgoing[0].status, OutgoingMailStatus::Actionable);
  EXPECT_EQ(ledger->outgoing[1].status, OutgoingMailStatus::NonActionable);
  auto third = prepare_outgoing_continuation(path, input, "third");
  ASSERT_TRUE(third);
  ASSERT_TRUE(finish_outgoing_continuation(path, third->record, true));
  ledger = read_ledger(path);
  EXPECT_EQ(ledger->outgoing[0].status, OutgoingMailStatus::Superseded);
  EXPECT_EQ(ledger->outgoing[2].status, OutgoingMailStatus::Actionable);
  EXPECT_EQ(ledger->outgoing[2].reply_token_hash->size(), 43u);
  ASSERT_EQ(ledger->sessions.size(), 1u);
  EXPECT_TRUE(ledger->sessions[0].mail_driven_enabled);

  // Without the flag and with a closed control, no continuation.
  EmailSessionLedger closed;
  ASSERT_TRUE(change_ledger(path, [](EmailSessionLedger& l) -> Status {
    set_session_state(l, "ms_thr-7", MailSessionState::Closed, "t");
    return {};
  }));
  input.mail_driven_session_enabled = false;
  auto off = prepare_outgoing_continuation(path, input, "off");
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->headers.empty());
  EXPECT_EQ(off->subject, "Done");
  EXPECT_EQ(off->text_body, "off");
  EXPECT_EQ(off->record.status, OutgoingMailStatus::NonActionable);
  EXPECT_EQ(off->record.subject_tag, "[Ravik #ms_thr-7]");
  EXPECT_FALSE(off->record.message_id);
}

TEST(MailSessionControls, UpsertSetStateSanitizeAndDetail) {
  EmailSessionLedger l;
  upsert_session_control(l, "s", false, "t1");
  EXPECT_EQ(l.sessions[0], (MailSessionControl{"s", MailSessionState::Enabled, false, "t1"}));
  set_session_state(l, "s", MailSessionState::Closed, "t2");
  upsert_session_control(l, "s", true, "t3");
  EXPECT_EQ(l.sessions[0], (MailSessionControl{"s", MailSessionState::Enabled, true, "t3"}));
  // Pausing changes the state alone.
  set_session_state(l, "new", MailSessionState::Paused, "t4");
  EXPECT_EQ(l.sessions[1], (MailSessionControl{"new", MailSessionState::Paused, false, "t4"}));

  EXPECT_EQ(sanitize_detail("  a \r\nb  "), "a\n\nb");
  EXPECT_EQ(sanitize_detail(std::string(1000, 'x')), std::string(1000, 'x'));
  EXPECT_EQ(sanitize_detail(std::string(1001, 'x')), std::string(1000, 'x') + "...[truncated]");
  std::string wide;
  for (int i = 0; i < 1000; ++i) wide += "é";
  EXPECT_EQ(sanitize_detail(wide), wide);

  EXPECT_EQ(extract_detail("no detail"), std::nullopt);
  EXPECT_EQ(extract_detail("DETAIL:"), std::nullopt);
  EXPECT_EQ(extract_detail("detail: word\naction: next\nmore"), "word");
  EXPECT_EQ(extract_detail("ACTION: CHANGE\nDETAIL: a few words\n   indented  \n\nACTION: x"), "a few words\n   indented");
  EXPECT_EQ(extract_detail("DETAIL:\n\none\n\ntwo\n\n"), "one\n\ntwo");
}

}  // namespace
}  // namespace tolvex::email::session_continuation
