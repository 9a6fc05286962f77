#include <gtest/gtest.h>

#include <string>

#include "core/deadline.h"
#include "core/file_io.h"
#include "email/presets.h"
#include "email/session_continuation/imap_client.h"
#include "email/session_continuation/inbound_settings.h"
#include "email/session_continuation/inbox.h"
#include "support/mail_peers.h"

namespace tolvex::email::session_continuation {
namespace {

struct ImapSuite : ::testing::Test {
  static inline testing::TempDir* ca_dir = nullptr;
  static inline testing::TestCa ca;

  static void SetUpTestSuite() {
    ca_dir = new testing::TempDir("mail-ca");
    ca = testing::make_test_ca(ca_dir->path());
  }
  static void TearDownTestSuite() { delete ca_dir; }

  testing::MailPeer peer{"imap_peer.py", ca, "me@x.test", "s3cret"};
  testing::TempDir data;
  std::filesystem::path ledger = data / "email-session-ledger.json";

  void drop(const std::string& folder, int uid) {
    core::write_string_atomically(peer.dir() / "mail" / folder / (std::to_string(uid) + ".eml"),
                                  "From: a@b.test\r\nSubject: mail " + std::to_string(uid) + "\r\n\r\nbody\r\n");
  }
  types::EmailInboundSettings settings(std::string folder = "INBOX") {
    return types::EmailInboundSettings{.enabled = true, .imap_host = "127.0.0.1", .imap_port = peer.port("plain"),
                                       .security = types::EmailInboundSecurity::None, .username = "me@x.test",
                                       .mailbox_folder = std::move(folder)};
  }
  Result<CheckEmailInboxResult> check(const types::EmailInboundSettings& s, std::string secret = "s3cret") {
    ImapMailboxReader reader(s, std::move(secret));
    return check_mailbox_with_reader(s, ledger, reader);
  }
  std::string log() { return core::read_file_bytes(peer.dir() / "commands.log").value_or(""); }
};

TEST_F(ImapSuite, NewestFiftyFirstThenAboveTheCursorPerMailbox) {
  ASSERT_TRUE(peer.ready());
  for (int uid = 1; uid <= 60; ++uid) drop("INBOX", uid);
  auto first = check(settings());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->scanned_count, 50u);
  EXPECT_EQ(read_ledger(ledger)->cursor.last_seen_uid, "60");
  EXPECT_NE(log().find("UID FETCH 11,12,"), std::string::npos) << log();

  drop("INBOX", 61);
  auto second = check(settings());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->scanned_count, 1u);
  auto nothing = check(settings());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->scanned_count, 0u);

  // Another folder is another mailbox: its UIDs start afresh.
  for (int uid = 1; uid <= 3; ++uid) drop("Other", uid);
  auto other = check(settings("Other"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->scanned_count, 3u);
  EXPECT_EQ(read_ledger(ledger)->cursor.last_seen_uid, "3");
  // Read-only throughout: EXAMINE and BODY.PEEK only (the peer refuses the rest).
  EXPECT_EQ(log().find("SELECT"), std::string::npos);
}

TEST_F(ImapSuite, IdentityOnlyForTheProvidersThatWantItAndFailures) {
  ASSERT_TRUE(peer.ready());
  drop("INBOX", 1);
  auto preset = [&](types::EmailSenderProvider p) {
    return MailTransportSeam{.presets = {{.provider = p, .smtp_host = "localhost", .imap_host = "localhost",
                                          .imap_port = peer.port("tls")}},
                             .ca_file = ca.ca_cert.string()};
  };
  auto with_provider = [&](types::EmailSenderProvider p) {
    auto s = settings();
    s.provider = p;
    return normalize_inbound_settings(s, "");
  };
  {
    ScopedMailTransportSeam seam(preset(types::EmailSenderProvider::Qq));
    ASSERT_TRUE(check(with_provider(types::EmailSenderProvider::Qq)));
    EXPECT_EQ(log().find("ID ("), std::string::npos);
  }
  {
    ScopedMailTransportSeam seam(preset(types::EmailSenderProvider::Mail163));
    ASSERT_TRUE(check(with_provider(types::EmailSenderProvider::Mail163)));
    EXPECT_NE(log().find(R"(ID ("name" "Ravik" "version" "0.3.0" "vendor" "Ravik"))"), std::string::npos);
    core::write_string_atomically(peer.dir() / "id_no", "");
    auto refused = check(with_provider(types::EmailSenderProvider::Mail163));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("email inbox check failed: IMAP client identity failed: ")) << refused.error();
  }
  auto denied = check(settings(), "wrong");
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().starts_with("email inbox check failed: IMAP authentication failed")) << denied.error();

  core::ScopedTimeoutOverride short_io("email.imap_io", std::chrono::seconds(1));
  core::write_string_atomically(peer.dir() / "stall", "");
  auto stalled = check(settings());
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("email inbox check failed: IMAP select failed: ")) << stalled.error();
}

}  // namespace
}  // namespace tolvex::email::session_continuation
