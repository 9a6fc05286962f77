#pragma once
// Loopback mail peers for the mail tests: a test CA made with the openssl
// program, and the standard-library SMTP server of tests/email/peers.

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

class SmtpPeer {
 public:
  // Listeners "tls", "starttls", "plain", "noauth", "silent"; login user/password.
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

}  // namespace tolvex::testing
