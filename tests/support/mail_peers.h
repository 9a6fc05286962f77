#pragma once
// Loopback mail peers for the mail tests: a test CA made with the openssl
// program, Debian's aiosmtpd (tests/email/peers/smtp_peer.py) and Dovecot,
// and the scripts of tests/email/peers that stand in where a test needs a
// server to misbehave.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/process.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

// A CA and a server certificate for localhost and 127.0.0.1.
struct TestCa {
  std::filesystem::path ca_cert, server_cert, server_key;
};
TestCa make_test_ca(const std::filesystem::path& dir);

// A peer script of tests/email/peers run with its folder, the server
// certificate and a login; its listeners' ports by name.
class MailPeer {
 public:
  MailPeer(std::string_view script, const TestCa& ca, std::string user, std::string password);
  ~MailPeer();
  bool ready() const { return !ports_.empty(); }
  std::uint16_t port(const std::string& mode) const { return ports_.at(mode); }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_{"mail-peer"};
  std::unique_ptr<process::Child> child_;
  std::map<std::string, std::uint16_t> ports_;
};

// aiosmtpd with one login.
class SmtpPeer {
 public:
  // Listeners "tls", "starttls", "plain", "noauth", "silent" (see the script).
  SmtpPeer(const TestCa& ca, std::string user, std::string password);
  ~SmtpPeer();
  bool ready() const { return !ports_.empty(); }
  std::uint16_t port(const std::string& mode) const { return ports_.at(mode); }
  // Delivered message n (1-based): the raw message and its JSON facts; empty when not there.
  std::string message(int n) const;
  std::string facts(int n) const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_{"smtp-peer"};
  std::unique_ptr<process::Child> child_;
  std::map<std::string, std::uint16_t> ports_;
};

// Dovecot's IMAP server on loopback with a private config, log and Maildir,
// one login, run as an unprivileged user (nobody under root, since its login
// processes refuse root; else the test's own user).
class DovecotPeer {
 public:
  // `mechanisms`: the SASL mechanisms it offers ("plain", "login", ...).
  // `hashed`: the password is kept as a SHA-256 hash, which mechanisms that
  // need the password itself (CRAM-MD5) cannot check: they refuse it.
  DovecotPeer(const TestCa& ca, std::string user, std::string password, std::string mechanisms = "plain",
              bool hashed = false);
  ~DovecotPeer();
  bool ready() const { return ready_; }
  // "imap" (plain, offers STARTTLS) or "imaps" (implicit TLS).
  std::uint16_t port(const std::string& mode) const { return mode == "imaps" ? imaps_port_ : imap_port_; }
  // Delivers a mail into a folder ("INBOX" or another) as a delivery agent
  // does: written in tmp/, then moved into new/.
  void deliver(const std::string& folder, std::string_view raw);
  // "UID n FLAGS (...)" per mail of the folder, as another client (Python's
  // imaplib) sees them; empty when it could not look.
  std::string flags(const std::string& folder) const;
  std::string log() const;

 private:
  std::filesystem::path maildir(const std::string& folder) const;

  TempDir dir_{"dovecot-peer"};
  std::string user_, password_;
  std::unique_ptr<process::Child> child_;
  std::uint16_t imap_port_ = 0, imaps_port_ = 0;
  unsigned uid_ = 0, gid_ = 0;
  int delivered_ = 0;
  bool ready_ = false;
};

}  // namespace tolvex::testing
