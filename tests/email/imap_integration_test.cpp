#include <gtest/gtest.h>

#include <string>

#include "core/deadline.h"
#include "core/file_io.h"
#include "email/presets.h"
#include "email/session_continuation/imap_client.h"
#include "email/session_continuation/inbound_settings.h"
#include "email/session_continuation/inbox.h"
#include "email/session_continuation/ledger.h"
#include "support/mail_peers.h"
#include "support/waits.h"

namespace tolvex::email::session_continuation {
namespace {

using types::EmailInboundSecurity;

// The empty line ends the headers. Nothing in them refers to an earlier mail, so a check scans
// such a mail and counts it as ignored.
std::string small_mail(int n) {
  return "From: a@b.test\r\nSubject: mail " + std::to_string(n) + "\r\n\r\nbody\r\n";
}

// Counts matches that do not overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. The text
// sought must not be empty, or the search would restart at the same place forever.
int count_of(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Against Dovecot: one server for the suite, a folder per test so that the
// tests do not see each other's mail.
struct ImapSuite : ::testing::Test {
  // Shared by the suite's tests and built in SetUpTestSuite, because starting a server for each
  // test would be slow. The server is deleted before the directory that holds its certificates.
  static inline testing::TempDir* ca_dir = nullptr;
  static inline testing::TestCa ca;
  static inline testing::DovecotPeer* peer = nullptr;

  static void SetUpTestSuite() {
    ca_dir = new testing::TempDir("mail-ca");
    ca = testing::make_test_ca(ca_dir->path());
    peer = new testing::DovecotPeer(ca, "me@x.test", "s3cret");
  }
  static void TearDownTestSuite() {
    delete peer;
    delete ca_dir;
  }

  // Makes the client trust the test CA for as long as the fixture object lives, which is one test.
  ScopedMailTransportSeam seam{MailTransportSeam{.ca_file = ca.ca_cert.string()}};
  testing::TempDir data;
  // Built from data, so it has to be declared after it. Each test has its own directory and so
  // starts without a ledger.
  std::filesystem::path ledger = data / "email-session-ledger.json";

  // Only SslTls goes to the "imaps" port. StartTls begins on the plain "imap" port and is upgraded
  // there, so the local flag is false for it although its login is encrypted.
  static types::EmailInboundSettings settings(std::string folder,
                                              EmailInboundSecurity security = EmailInboundSecurity::None) {
    bool tls = security == EmailInboundSecurity::SslTls;
    return types::EmailInboundSettings{.enabled = true,
                                       .imap_host = tls ? "localhost" : "127.0.0.1",
                                       .imap_port = peer->port(tls ? "imaps" : "imap"),
                                       .security = security,
                                       .username = "me@x.test",
                                       .mailbox_folder = std::move(folder)};
  }
  // Each check gets a reader of its own, so what one check knows of an earlier one comes from the
  // ledger.
  Result<CheckEmailInboxResult> check(const types::EmailInboundSettings& s, std::string secret = "s3cret") {
    ImapMailboxReader reader(s, std::move(secret));
    return check_mailbox_with_reader(s, ledger, reader);
  }
  // Reads the file anew on each call, so it shows what the last check stored.
  std::optional<std::string> cursor() { return read_ledger(ledger)->cursor.last_seen_uid; }
  static int logouts() { return count_of(peer->log(), "Disconnected: Logged out"); }
  // Dovecot writes its log through a process of its own: the log after one
  // more session has ended, so that session's lines are all there.
  static std::string log_after(int logouts_before) {
    // The lambda keeps its latest copy here, so the text returned is the one the condition was
    // last tested on. Take logouts_before ahead of the check, or its logout may already be in the
    // baseline and the wait is for a session that never comes.
    std::string log;
    testing::eventually([&] {
      log = peer->log();
      return count_of(log, "Disconnected: Logged out") > logouts_before;
    });
    return log;
  }
};

TEST_F(ImapSuite, EachModeReadsTheNewestFiftyThenWhatIsAboveTheCursorAndMarksNothingSeen) {
  ASSERT_TRUE(peer->ready()) << peer->log();
  struct Case {
    std::string folder;
    EmailInboundSecurity security;
    bool tls;
  };
  // The last member is what the log should show, not which port is used: StartTls logs in over TLS
  // too.
  for (const auto& c : std::vector<Case>{{"Tls", EmailInboundSecurity::SslTls, true},
                                         {"StartTls", EmailInboundSecurity::StartTls, true},
                                         {"Plain", EmailInboundSecurity::None, false}}) {
    SCOPED_TRACE(c.folder);
    // The three modes share this test's ledger. Without the file, each mode starts with no cursor
    // and its first check takes the newest fifty.
    std::filesystem::remove(ledger);
    // More mails than one check reads: the newest fifty are UIDs 71 to 120. A reader that began
    // with the oldest would leave the cursor at 50.
    for (int n = 1; n <= 120; ++n) peer->deliver(c.folder, small_mail(n));
    int tls_logins = count_of(peer->log(), ", TLS, ");
    int ended = logouts();

    auto first = check(settings(c.folder, c.security));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->scanned_count, 50u);
    EXPECT_EQ(first->ignored_count, 50u);  // none of them answers a mail of ours
    EXPECT_EQ(cursor(), "120") << "the newest fifty, not the oldest";
    EXPECT_EQ(count_of(log_after(ended), ", TLS, "), tls_logins + (c.tls ? 1 : 0)) << "the login went over TLS or not";

    peer->deliver(c.folder, small_mail(121));
    peer->deliver(c.folder, small_mail(122));
    auto second = check(settings(c.folder, c.security));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->scanned_count, 2u);
    EXPECT_EQ(cursor(), "122");
    // The cursor is 122, so the search asks for "123:*". In IMAP the star stands for the highest
    // UID present, and a range holds in either direction, so the server still names 122; the
    // reader has to drop it.
    auto nothing = check(settings(c.folder, c.security));
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(nothing->scanned_count, 0u) << "the highest UID that \"n+1:*\" names is not read again";

    // Another client still finds every mail unseen: the reader only examines and peeks.
    auto flags = peer->flags(c.folder);
    // 120 mails and the 2 later ones. The count also shows that the flags were really listed,
    // without which the search for \Seen below would pass on empty text.
    EXPECT_EQ(count_of(flags, "FLAGS"), 122) << flags;
    EXPECT_EQ(flags.find("\\Seen"), std::string::npos) << flags;
  }
}

TEST_F(ImapSuite, AnotherFolderResetsTheCursorAndOnlyTwoPresetsSendTheirIdentity) {
  ASSERT_TRUE(peer->ready()) << peer->log();
  for (int n = 1; n <= 4; ++n) peer->deliver("First", small_mail(n));
  for (int n = 1; n <= 3; ++n) peer->deliver("Second", small_mail(n));
  const std::string kIdSent = "ID sent: name=Ravik, version=0.3.0, vendor=Ravik";
  int ids = count_of(peer->log(), kIdSent);
  int ended = logouts();
  ASSERT_TRUE(check(settings("First")));
  EXPECT_EQ(cursor(), "4");
  // The second folder has UIDs 1 to 3, all below the cursor 4 left by the first. Had that cursor
  // been kept, nothing would be scanned; instead three mails are, and the cursor goes down to 3.
  auto other = check(settings("Second"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->scanned_count, 3u) << "UIDs of another folder are not above the first one's cursor";
  EXPECT_EQ(cursor(), "3");
  // Two sessions have run since the baseline, so the wait is for more than ended + 1 logouts. An
  // ID line from either would then be in the log.
  EXPECT_EQ(count_of(log_after(ended + 1), kIdSent), ids) << "a custom server gets no ID";

  struct Case {
    types::EmailSenderProvider provider;
    bool sends_id;
  };
  for (const auto& c : std::vector<Case>{{types::EmailSenderProvider::Mail126, true},
                                         {types::EmailSenderProvider::Mail163, true},
                                         {types::EmailSenderProvider::Qq, false}}) {
    // Replaces the fixture's seam for one round, so the CA has to be named again. The preset hosts
    // point at the suite's own server, which keeps the test on this machine.
    ScopedMailTransportSeam preset(MailTransportSeam{
        .presets = {{.provider = c.provider, .smtp_host = "localhost", .imap_host = "localhost",
                     .imap_port = peer->port("imaps")}},
        .ca_file = ca.ca_cert.string()});
    auto s = settings("Second");
    s.provider = c.provider;
    int sent = count_of(peer->log(), kIdSent);
    int before = logouts();
    auto read = check(normalize_inbound_settings(s, ""));
    ASSERT_TRUE(read) << read.error();
    // For the provider that sends no ID the count must stay the same. That proves something only
    // because the log was read after the session had ended.
    EXPECT_EQ(count_of(log_after(before), kIdSent), sent + (c.sends_id ? 1 : 0))
        << static_cast<int>(c.provider);
  }
}

TEST_F(ImapSuite, AnOversizedMailIsSkippedAndTheCursorPassesIt) {
  ASSERT_TRUE(peer->ready()) << peer->log();
  peer->deliver("Big", small_mail(1));
  std::string big = "From: a@b.test\r\nSubject: big\r\n\r\n";
  // 33 MiB of body. The mail lies between two small ones, so a cursor of 3 shows that the check
  // went on past it, and the scanned count of 3 includes the skipped mail.
  big.append(33u * 1024 * 1024, 'x');
  peer->deliver("Big", big);
  peer->deliver("Big", small_mail(3));
  auto read = check(settings("Big"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->scanned_count, 3u);
  EXPECT_EQ(read->ignored_count, 3u);
  EXPECT_EQ(cursor(), "3");
  // A cursor stopped short of the big mail would make this check meet it again.
  auto again = check(settings("Big"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->scanned_count, 0u);
}

TEST_F(ImapSuite, FailuresSayWhatFailed) {
  ASSERT_TRUE(peer->ready()) << peer->log();
  peer->deliver("INBOX", small_mail(1));
  struct Case {
    std::string name;
    types::EmailInboundSettings settings;
    std::string secret;
    std::string error;
    bool trust = true;
  };
  auto refused = settings("INBOX");
  refused.imap_port = 1;  // nobody listens on tcpmux here
  // The expected texts are beginnings only, because what follows comes from the server or the
  // transport. The blank secret " " is treated as no secret at all.
  std::vector<Case> cases = {
      {"wrong password", settings("INBOX", EmailInboundSecurity::SslTls), "wrong",
       "email inbox check failed: IMAP authentication failed: "},
      {"no such folder", settings("Missing"), "s3cret", "email inbox check failed: IMAP select failed: NO "},
      {"untrusted CA", settings("INBOX", EmailInboundSecurity::SslTls), "s3cret",
       "email inbox check failed: IMAP connection failed: SSL peer certificate", false},
      {"refused port", refused, "s3cret", "email inbox check failed: IMAP connection failed: "},
      {"no secret", settings("INBOX"), " ", "email inbox check failed: IMAP secret is required"},
  };
  for (const auto& c : cases) {
    // Declared outside the condition so that the seam lasts through the check, and destroyed at
    // the end of the round so that the next case trusts the test CA again.
    std::optional<ScopedMailTransportSeam> untrusted;
    if (!c.trust) untrusted.emplace(MailTransportSeam{});  // the system trust store
    auto read = check(c.settings, c.secret);
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().starts_with(c.error)) << c.name << ": " << read.error();
  }
}

// A server that offers no PLAIN mechanism (here only LOGIN) still takes the
// right password.
TEST_F(ImapSuite, ServersWithoutPlainTakeTheLoginCommand) {
  // A second server, since the mechanisms offered are set when it is started and the other tests
  // use the suite's own.
  testing::DovecotPeer login_only(ca, "me@x.test", "s3cret", "login");
  ASSERT_TRUE(login_only.ready()) << login_only.log();
  login_only.deliver("INBOX", small_mail(1));
  struct Case {
    EmailInboundSecurity security;
    std::string secret;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {EmailInboundSecurity::None, "s3cret", ""},
      {EmailInboundSecurity::SslTls, "s3cret", ""},
      {EmailInboundSecurity::None, "wrong", "email inbox check failed: IMAP authentication failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.security));
    // A new ledger for each case. With a shared one the second case would find the single mail
    // below the cursor and scan 0 instead of 1.
    testing::TempDir dir;
    auto s = settings("INBOX", c.security);
    // settings() fills in the port of the suite's server, so it has to be replaced by this one's.
    s.imap_port = login_only.port(c.security == EmailInboundSecurity::SslTls ? "imaps" : "imap");
    ImapMailboxReader reader(s, c.secret);
    auto read = check_mailbox_with_reader(s, dir / "ledger.json", reader);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error() << "\n" << login_only.log();
      EXPECT_EQ(read->scanned_count, 1u);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
    }
  }
}

// A mechanism the server offers that refuses the right password (CRAM-MD5
// cannot check a hashed one) gives way to the LOGIN command; a wrong password
// is still refused by both.
TEST_F(ImapSuite, ARefusingMechanismGivesWayToTheLoginCommand) {
  testing::DovecotPeer hashed(ca, "me@x.test", "s3cret", "cram-md5 plain", true);
  ASSERT_TRUE(hashed.ready()) << hashed.log();
  hashed.deliver("INBOX", small_mail(1));
  // The wrong password is needed as well: falling back to LOGIN must not turn a real refusal into
  // a success.
  for (const auto& [secret, ok] : {std::pair{"s3cret", true}, std::pair{"wrong", false}}) {
    SCOPED_TRACE(secret);
    testing::TempDir dir;
    auto s = settings("INBOX", EmailInboundSecurity::SslTls);
    s.imap_port = hashed.port("imaps");
    ImapMailboxReader reader(s, secret);
    auto read = check_mailbox_with_reader(s, dir / "ledger.json", reader);
    if (ok) {
      ASSERT_TRUE(read) << read.error() << "\n" << hashed.log();
      EXPECT_EQ(read->scanned_count, 1u);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with("email inbox check failed: IMAP authentication failed: ")) << read.error();
    }
  }
}

// A cursor at the largest UID there can be leaves nothing above it to ask for;
// the search stays valid and the check goes on answering.
TEST_F(ImapSuite, ACursorAtTheLargestUidStillChecks) {
  ASSERT_TRUE(peer->ready()) << peer->log();
  peer->deliver("Largest", small_mail(1));
  // This check writes a cursor that belongs to this folder. The change below then replaces only
  // the UID; a cursor of another folder would be reset and the mail read again.
  ASSERT_TRUE(check(settings("Largest")));
  ASSERT_TRUE(change_ledger(ledger, [](EmailSessionLedger& l) -> Status {
    // The largest 32-bit value, 2^32 - 1. One more would be 4294967296, which is not a valid UID,
    // so the search cannot simply ask for the cursor plus one.
    l.cursor.last_seen_uid = "4294967295";
    return {};
  }));
  // The second round shows that the first left the cursor in a state that can still be used.
  for (int round = 0; round < 2; ++round) {
    auto read = check(settings("Largest"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->scanned_count, 0u);
    EXPECT_EQ(cursor(), "4294967295");
  }
}

// Misbehaviour Dovecot never shows, from the stand-in server of
// tests/email/peers/imap_peer.py: ID answered NO, an EXAMINE that never
// answers, and every literal sent in two writes split inside it.
struct ImapStandInSuite : ::testing::Test {
  static inline testing::TempDir* ca_dir = nullptr;
  static inline testing::TestCa ca;

  static void SetUpTestSuite() {
    ca_dir = new testing::TempDir("mail-ca");
    ca = testing::make_test_ca(ca_dir->path());
  }
  static void TearDownTestSuite() { delete ca_dir; }

  // One server for each test, unlike Dovecot above, because tests change its behaviour by putting
  // files into its directory and those must not reach the next test.
  testing::MailPeer peer{"imap_peer.py", ca, "me@x.test", "s3cret"};
  testing::TempDir data;
  std::filesystem::path ledger = data / "email-session-ledger.json";

  types::EmailInboundSettings settings(types::EmailSenderProvider provider = types::EmailSenderProvider::Custom) {
    return types::EmailInboundSettings{.enabled = true, .provider = provider, .imap_host = "127.0.0.1",
                                       .imap_port = peer.port("plain"), .security = EmailInboundSecurity::None,
                                       .username = "me@x.test"};
  }
  Result<CheckEmailInboxResult> check(const types::EmailInboundSettings& s) {
    ImapMailboxReader reader(s, "s3cret");
    return check_mailbox_with_reader(s, ledger, reader);
  }
};

TEST_F(ImapStandInSuite, SplitLiteralsReadWholeAndARefusedIdentityOrAStallFails) {
  ASSERT_TRUE(peer.ready());
  // The file's name gives the mail its UID: 1.eml leads to the cursor "1" below.
  core::write_string_atomically(peer.dir() / "mail" / "INBOX" / "1.eml", small_mail(1));
  auto read = check(settings());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->scanned_count, 1u);
  EXPECT_EQ(read->ignored_count, 1u);
  EXPECT_EQ(read_ledger(ledger)->cursor.last_seen_uid, "1");

  // The file's presence is the switch; its content is empty. It stays in place for the stall
  // below, where it does not matter because a custom provider sends no ID.
  core::write_string_atomically(peer.dir() / "id_no", "");
  auto refused = check(settings(types::EmailSenderProvider::Mail163));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("email inbox check failed: IMAP client identity failed: ")) << refused.error();

  // Set before the stalled check, so that the missing answer ends in a timeout after about a
  // second instead of the usual limit. The select error shows that the login had already
  // succeeded.
  core::ScopedTimeoutOverride short_io("email.imap_io", std::chrono::seconds(1));
  core::write_string_atomically(peer.dir() / "stall", "");
  auto stalled = check(settings());
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("email inbox check failed: IMAP select failed: ")) << stalled.error();
}

// A line ending in braces around text is no literal, so nothing is waited
// for; a server with no SASL mechanism takes the LOGIN command.
TEST_F(ImapStandInSuite, BracedTextAndAServerWithoutSaslRead) {
  ASSERT_TRUE(peer.ready());
  core::write_string_atomically(peer.dir() / "mail" / "INBOX" / "1.eml", small_mail(1));
  core::write_string_atomically(peer.dir() / "brace_text", "");
  auto braces = check(settings());
  ASSERT_TRUE(braces) << braces.error();
  EXPECT_EQ(braces->scanned_count, 1u);
  // Switched off again so that the next check meets only the missing mechanisms.
  std::filesystem::remove(peer.dir() / "brace_text");

  // No SASL mechanism at all: the LOGIN command.
  core::write_string_atomically(peer.dir() / "no_sasl", "");
  // The mail is already below the cursor, so only the success of the login and the check is
  // asserted.
  auto plain_login = check(settings());
  ASSERT_TRUE(plain_login) << plain_login.error();
  std::filesystem::remove(peer.dir() / "no_sasl");
}

// The same folder with another UIDVALIDITY numbers its mails anew: the
// cursor is no cursor, and the newest mails are read again.
TEST_F(ImapStandInSuite, AChangedUidValidityCountsAsNoCursor) {
  ASSERT_TRUE(peer.ready());
  auto inbox = peer.dir() / "mail" / "INBOX";
  for (int n = 1; n <= 2; ++n) core::write_string_atomically(inbox / (std::to_string(n) + ".eml"), small_mail(n));
  auto first = check(settings());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->scanned_count, 2u);
  EXPECT_EQ(read_ledger(ledger)->cursor.uid_validity, "7");

  struct Case {
    const char* name;
    bool new_mail;
    const char* validity;  // written before the check; nullptr keeps the last one
    std::uint64_t scanned;
    const char* cursor_validity;
  };
  // The rows build on each other through the ledger. From cursor 2 under validity 7, mail 3 alone
  // is new, so 1 is scanned. Validity 8 voids the cursor and all 3 are read, then 0. Going back to
  // 7 reads 3 again, as the ledger's cursor now belongs to 8 and the earlier one is not
  // remembered.
  const Case cases[] = {
      {"a new mail", true, nullptr, 1, "7"},
      {"another validity", false, "8", 3, "8"},
      {"the same again", false, nullptr, 0, "8"},
      {"the first validity back", false, "7", 3, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.new_mail) core::write_string_atomically(inbox / "3.eml", small_mail(3));
    if (c.validity) core::write_string_atomically(peer.dir() / "mail" / "INBOX.uidvalidity", c.validity);
    auto read = check(settings());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->scanned_count, c.scanned);
    auto cursor = read_ledger(ledger)->cursor;
    // The UID is 3 after every row, so the scanned count and the stored validity are what tell a
    // reset from a cursor that was kept.
    EXPECT_EQ(cursor.last_seen_uid, "3");
    EXPECT_EQ(cursor.uid_validity, c.cursor_validity);
  }
}

}  // namespace
}  // namespace tolvex::email::session_continuation
