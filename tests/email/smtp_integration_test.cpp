/*
 * Sends mail through send_email to one SmtpPeer shared by the whole suite, then reads back what
 * the peer stored and noted about each message. Nothing empties the peer between tests, so a test
 * that reads messages first counts those already there and goes on from that number. settings()
 * picks a port by the peer's mode and request() supplies the mail; a test changes just the fields
 * it is about. The last test delivers nothing: it calls build_message and classify_smtp_error
 * directly and expects send_email to stop at its own checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/deadline.h"
#include "email/presets.h"
#include "email/smtp.h"
#include "support/json_text.h"
#include "support/mail_peers.h"

namespace tolvex::email {
namespace {

using types::EmailSenderSecurity;

struct SmtpSuite : ::testing::Test {
  static inline testing::TempDir* ca_dir = nullptr;
  static inline testing::TestCa ca;
  static inline testing::SmtpPeer* peer = nullptr;

  static void SetUpTestSuite() {
    // The order counts: the CA is made in this directory, and the peer is then built from that CA.
    ca_dir = new testing::TempDir("mail-ca");
    ca = testing::make_test_ca(ca_dir->path());
    peer = new testing::SmtpPeer(ca, "me@x.test", "s3cret");
  }
  static void TearDownTestSuite() {
    // The peer goes first, while the directory its CA was made in still exists.
    delete peer;
    delete ca_dir;
  }

  // Built with each test object, so after SetUpTestSuite has filled `ca`; the initializer
  // therefore sees the finished certificate path.
  ScopedMailTransportSeam seam{MailTransportSeam{.ca_file = ca.ca_cert.string()}};

  // `mode` decides how the server behaves and `security` what the client attempts. They are
  // independent, so a test can ask for StartTls on the plain port. The blanks around sender_name
  // must not show up in the From header. The password is not part of the settings; send_email
  // takes it separately.
  types::EmailSenderSettings settings(const std::string& mode, EmailSenderSecurity security) {
    return types::EmailSenderSettings{.enabled = true,
                                      .sender_email = "me@x.test",
                                      .sender_name = "  Tolvex Bot ",
                                      .smtp_host = "localhost",
                                      .smtp_port = peer->port(mode),
                                      .security = security,
                                      .username = "me@x.test"};
  }
  EmailSendRequest request(std::string to = "boss@allowed.test") {
    return EmailSendRequest{.to = std::move(to), .subject = "Turn finished", .body = "All done: café\n"};
  }
};

TEST_F(SmtpSuite, EachSecurityModeDeliversWithALogin) {
  ASSERT_TRUE(peer->ready());
  struct Case {
    std::string mode;
    EmailSenderSecurity security;
    bool tls;
  };
  // Messages count from 1 and an empty string marks the end. With two stored, message(3) is empty
  // and n stays 2.
  int n = 0;
  while (!peer->message(n + 1).empty()) ++n;
  for (const auto& c : std::vector<Case>{{"tls", EmailSenderSecurity::SslTls, true},
                                         {"starttls", EmailSenderSecurity::StartTls, true},
                                         {"plain", EmailSenderSecurity::None, false}}) {
    auto sent = send_email(settings(c.mode, c.security), "s3cret", request());
    // Ends the test on failure, since the next line reads the value in `sent`.
    ASSERT_TRUE(sent) << c.mode << ": " << encode_email_error(sent.error());
    EXPECT_EQ(sent->accepted_recipients, std::vector<std::string>{"boss@allowed.test"});
    ++n;
    auto message = peer->message(n);
    EXPECT_NE(message.find("From: Tolvex Bot <me@x.test>"), std::string::npos) << message;
    EXPECT_NE(message.find("Subject: Turn finished"), std::string::npos) << message;
    EXPECT_NE(message.find("Date: "), std::string::npos) << message;
    // Stops before the é, whose bytes depend on the transfer encoding: quoted-printable would turn
    // it into caf=C3=A9.
    EXPECT_NE(message.find("caf"), std::string::npos) << message;
    auto facts = testing::json_of(peer->facts(n));
    EXPECT_EQ(facts["login"], "me@x.test") << c.mode;
    // This is the server's view of the connection, so a client that quietly fell back to plain
    // text would fail here.
    EXPECT_EQ(facts["tls"], c.tls) << c.mode;
  }
}

TEST_F(SmtpSuite, FailuresCarryTheirCodes) {
  ASSERT_TRUE(peer->ready());
  struct Case {
    std::string name;
    types::EmailSenderSettings settings;
    std::string secret;
    std::string to;
    EmailSendErrorCode code;
    // False takes the test CA away for that row; rows that leave the field out keep it.
    bool trust = true;
  };
  // Good settings with just the port changed, so connecting is the step that fails.
  auto refused = settings("plain", EmailSenderSecurity::None);
  refused.smtp_port = 1;  // nobody listens on tcpmux here
  std::vector<Case> cases = {
      {"wrong login", settings("tls", EmailSenderSecurity::SslTls), "wrong", "boss@allowed.test",
       EmailSendErrorCode::AuthenticationFailed},
      {"recipient refused", settings("plain", EmailSenderSecurity::None), "s3cret", "nobody@allowed.test",
       EmailSendErrorCode::InvalidRecipient},
      {"STARTTLS not offered", settings("plain", EmailSenderSecurity::StartTls), "s3cret", "boss@allowed.test",
       EmailSendErrorCode::TlsFailed},
      {"untrusted CA", settings("tls", EmailSenderSecurity::SslTls), "s3cret", "boss@allowed.test",
       EmailSendErrorCode::TlsFailed, false},
      {"refused port", refused, "s3cret", "boss@allowed.test", EmailSendErrorCode::ConnectFailed},
      {"silent server", settings("silent", EmailSenderSecurity::None), "s3cret", "boss@allowed.test",
       EmailSendErrorCode::Timeout},
      {"no AUTH offered", settings("noauth", EmailSenderSecurity::None), "s3cret", "boss@allowed.test",
       EmailSendErrorCode::AuthenticationFailed},
      // A reset is the connection's failure, worth trying again.
      {"reset while sending", settings("reset", EmailSenderSecurity::None), "s3cret", "boss@allowed.test",
       EmailSendErrorCode::ConnectFailed},
  };
  // Captures nothing: `peer` is a static member, so the lambda needs no `this`.
  auto delivered = [] {
    int n = 0;
    while (!peer->message(n + 1).empty()) ++n;
    return n;
  };
  int before = delivered();
  for (const auto& c : cases) {
    // Both optionals are declared inside the loop, so what a row sets up ends with its pass and
    // the next row starts from the suite's own seam and the usual limit.
    std::optional<ScopedMailTransportSeam> untrusted;
    if (!c.trust) untrusted.emplace(MailTransportSeam{});  // the system trust store
    // Only the silent server waits out the exchange's limit, so only it has a
    // short one: the others' TLS and replies take what a loaded machine takes.
    std::optional<core::ScopedTimeoutOverride> short_exchange;
    if (c.code == EmailSendErrorCode::Timeout) short_exchange.emplace(kSmtpExchange.name(), std::chrono::seconds(2));
    auto sent = send_email(c.settings, c.secret, request(c.to));
    ASSERT_FALSE(sent) << c.name;
    EXPECT_EQ(sent.error().code, c.code) << c.name << ": " << encode_email_error(sent.error());
    // Two rows get here, the refused port and the reset; both must be marked as worth another try.
    if (c.code == EmailSendErrorCode::ConnectFailed) {
      EXPECT_TRUE(sent.error().retryable) << c.name;
    }
  }
  // Nothing reached the mailbox through a refused path.
  EXPECT_EQ(delivered(), before);
}

// A real completion mail passes 1000 bytes (answer, context block); sent
// with bare LF the server reads it as one overlong line and refuses it.
TEST_F(SmtpSuite, AMailOfManyLinesGoesOutWithCrlfLineEnds) {
  ASSERT_TRUE(peer->ready());
  int n = 0;
  while (!peer->message(n + 1).empty()) ++n;
  auto r = request();
  r.body.clear();
  // Each line is 51 or 52 bytes with its LF, so the 60 lines make 3110 bytes, well past the length
  // that matters.
  for (int i = 0; i < 60; ++i) r.body += "line " + std::to_string(i) + " of the agent's answer, long enough to count\n";
  auto sent = send_email(settings("plain", EmailSenderSecurity::None), "s3cret", r);
  ASSERT_TRUE(sent) << encode_email_error(sent.error());
  auto message = peer->message(n + 1);
  EXPECT_NE(message.find("line 59 of the agent's answer"), std::string::npos) << message;
  EXPECT_NE(message.find("Subject: Turn finished\r\n"), std::string::npos);
  // Visits each LF in the stored message, headers included. The `at > 0` test comes first, so a
  // message that begins with LF fails instead of indexing before the string.
  for (std::size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && message[at - 1] == '\r') << "bare LF at " << at;
}

TEST_F(SmtpSuite, ChecksBeforeSendingAndErrorTexts) {
  auto s = settings("plain", EmailSenderSecurity::None);
  // Calls build_message directly, so header names are judged without a connection. `s` is captured
  // by reference, but these calls come before it is changed below.
  auto header = [&](std::string name) {
    auto r = request();
    r.headers = {{std::move(name), "v"}};
    return build_message(s, r);
  };
  // The limit lies between these two lines: 76 characters pass, 77 do not. A blank inside the name
  // is refused even when the name is short.
  EXPECT_TRUE(header(std::string(76, 'X')));
  EXPECT_EQ(header(std::string(77, 'X')).error().user_message, "Conversation completion email header is invalid.");
  EXPECT_FALSE(header("X Bad"));
  s.smtp_port = 0;
  EXPECT_EQ(send_email(s, "s3cret", request()).error().user_message, "SMTP port is not configured.");
  // The port is still 0 and the secret is empty, yet the error is "disabled": that check takes
  // precedence over the port's.
  s.enabled = false;
  EXPECT_EQ(encode_email_error(send_email(s, "", request()).error()),
            R"(EMAIL_SEND_ERROR:{"code":"disabled","retryable":false,"userMessage":"Email sender is disabled.","detail":{}})");
  struct Case {
    std::string text;
    EmailSendErrorCode code;
  };
  // The first two texts look alike but part ways: "Connection timed out" is a failed connection,
  // while "operation timeout" is a Timeout. An address that does not resolve is put down to the
  // recipient.
  for (const auto& c : std::vector<Case>{{"Connection timed out", EmailSendErrorCode::ConnectFailed},
                                         {"operation timeout", EmailSendErrorCode::Timeout},
                                         {"could not resolve address x", EmailSendErrorCode::InvalidRecipient},
                                         {"535 authentication failed", EmailSendErrorCode::AuthenticationFailed},
                                         {"550 mailbox unavailable", EmailSendErrorCode::SendRejected}})
    EXPECT_EQ(classify_smtp_error(c.text).code, c.code) << c.text;
}

}  // namespace
}  // namespace tolvex::email
