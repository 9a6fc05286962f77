/*
 * Runs the email commands through page_call against an SMTP and an IMAP peer, and checks them by
 * what the SMTP peer received and what the commands return. The completion mail caught by the SMTP
 * peer is parsed and becomes the source of the replies put into the inbox, so the steps build on
 * one another: settings, sending, delivery, inbox check, claim, completion. Thread thr-7 ties them
 * together and comes back as session ms_thr-7 in the header, the subject and the session list.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../desktop/program_fixture.h"
#include "core/file_io.h"
#include "email/session_continuation/inbound_message.h"
#include "support/mail_peers.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// With both peers on loopback, the page configures mail, sends a test mail
// and a completion mail, and a reply quoting the mail's context block comes
// back through the inbox as a queued command; a reply without the token is
// only held.
TEST(MailRoundTripGui, CompletionMailReplyIsQueuedClaimedAndCompleted) {
  // Locals are destroyed in reverse order, so the program goes before the peers it talks to, and
  // the peers before the CA directory.
  TempDir ca_dir("mail-ca");
  auto ca = make_test_ca(ca_dir.path());
  SmtpPeer smtp(ca, "me@x.test", "s3cret");
  DovecotPeer imap(ca, "me@x.test", "s3cret");
  ASSERT_TRUE(smtp.ready() && imap.ready());
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());

  f.page_call("update_email_sender_settings",
              {{"request",
                {{"settings",
                  {{"enabled", true}, {"senderEmail", "me@x.test"}, {"senderName", "Tolvex"},
                   {"smtpHost", "127.0.0.1"}, {"smtpPort", smtp.port("plain")}, {"security", "none"},
                   {"username", "me@x.test"}, {"recipientEmail", "boss@allowed.test"}}},
                 {"secret", "s3cret"}}}});
  // This request carries no secret; the password is given only with the sender settings above.
  f.page_call("update_email_inbound_settings",
              {{"request",
                {{"settings",
                  {{"enabled", true}, {"imapHost", "127.0.0.1"}, {"imapPort", imap.port("imap")},
                   {"security", "none"}, {"username", "me@x.test"}}}}}});

  auto test_mail = f.page_call("send_test_email", {{"request", json::object()}});
  EXPECT_EQ(test_mail["acceptedRecipients"], json::array({"boss@allowed.test"}));
  // The peer counts messages from 1: the test mail is 1, the completion mail below is 2.
  EXPECT_NE(smtp.message(1).find("Subject: Ravik email test"), std::string::npos);
  EXPECT_EQ(json_of(smtp.facts(1))["login"], "me@x.test");

  f.page_call("send_conversation_completion_email",
              {{"request",
                {{"workspaceId", "w1"}, {"threadId", "thr-7"}, {"turnId", "turn-1"}, {"subject", "Turn done"},
                 {"textBody", "Finished the work."}, {"mailDrivenSessionEnabled", true},
                 {"nextRecommendations", json::array({"run the tests"})}}}});
  auto raw = smtp.message(2);
  // Token, expiry and signature are matched by name or prefix only; the other headers must carry
  // the exact ids sent in the request.
  for (const char* header : {"X-Ravik-Session-Id: ms_thr-7", "X-Ravik-Workspace-Id: w1", "X-Ravik-Thread-Id: thr-7",
                             "X-Ravik-Turn-Id: turn-1", "X-Ravik-Reply-Token: rp_", "X-Ravik-Expires-At: ",
                             "X-Ravik-Signature: ", "Subject: [Ravik #ms_thr-7] Turn done"})
    EXPECT_NE(raw.find(header), std::string::npos) << header << "\n" << raw;
  auto sent = email::session_continuation::parse_raw_email_message(std::nullopt, raw, std::nullopt);
  ASSERT_TRUE(sent);
  EXPECT_NE(sent->text_body.find("--- RAVIK CONTEXT ---"), std::string::npos);

  // The reply quotes the whole mail with "> " and copies no custom header.
  std::string quoted;
  std::istringstream lines(sent->text_body);
  for (std::string line; std::getline(lines, line);) quoted += "> " + line + "\r\n";
  // Both replies share sender, subject and In-Reply-To, so apart from the message id only the body
  // can make their outcomes differ.
  auto reply = [&](const std::string& id, const std::string& body) {
    return "From: Boss <boss@allowed.test>\r\nTo: me@x.test\r\nSubject: Re: [Ravik #ms_thr-7] Turn done\r\n"
           "Message-ID: <" + id + "@allowed.test>\r\nIn-Reply-To: " + *sent->message_id +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
  };
  imap.deliver("INBOX", reply("r1", "continue\r\n\r\nOn Friday you wrote:\r\n" + quoted));
  imap.deliver("INBOX", reply("r2", "continue\r\n"));

  auto check = f.page_call("check_email_inbox", {{"request", json::object()}});
  // Both mails are read: r1, with the quoted block, is the one queued, and r2 the one held for
  // confirmation.
  EXPECT_EQ(check["scannedCount"], 2);
  EXPECT_EQ(check["queuedCount"], 1);
  EXPECT_EQ(check["needsConfirmationCount"], 1);

  auto claimed = f.page_call("claim_next_email_mail_command", json::object());
  // The bare "continue" of r1 becomes action "next", and its detail is the recommendation passed
  // with the completion mail.
  EXPECT_EQ(claimed["command"]["action"], "next");
  EXPECT_EQ(claimed["command"]["detail"], "run the tests");
  std::string id = claimed["command"]["id"];
  f.page_call("complete_email_mail_command", {{"request", {{"commandId", id}, {"status", "done"}}}});
  auto list = f.page_call("list_email_mail_sessions", json::object());
  // Stops here on a wrong size because element 0 is read next; the queued and the held reply
  // belong to one session.
  ASSERT_EQ(list["sessions"].size(), 1u);
  EXPECT_EQ(list["sessions"][0]["sessionId"], "ms_thr-7");
  EXPECT_EQ(list["sessions"][0]["needsConfirmationCount"], 1);
  bool held = false, done = false;
  // The events may come in any order. The finished command is matched by its claimed id, so
  // another event with status "done" does not count. The events are const, so the keys read here
  // must exist.
  for (const auto& event : list["timeline"]) {
    held = held || event["rejectReason"] == "reply_token_missing";
    done = done || (event["id"] == id && event["status"] == "done");
  }
  EXPECT_TRUE(held);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tolvex::testing
