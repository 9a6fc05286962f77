#include "support/mail_peers.h"

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "support/build_paths.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::testing {

namespace {

bool run(std::vector<std::string> argv) {
  auto result = process::run({.argv = std::move(argv)});
  return result && result->status.success();
}

}  // namespace

TestCa make_test_ca(const std::filesystem::path& dir) {
  TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  auto p = [&](const char* name) { return (dir / name).string(); };
  core::write_string_atomically(dir / "san.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
       "-days", "2", "-subj", "/CN=tolvex test CA"});
  run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("server.key"), "-out", p("server.csr"),
       "-subj", "/CN=localhost"});
  run({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
       "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("san.cnf")});
  return ca;
}

SmtpPeer::SmtpPeer(const TestCa& ca, std::string user, std::string password) {
  // Debian's interpreter by path: a python3 earlier on PATH may differ.
  auto child = process::Child::spawn(
      {.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/email/peers/smtp_peer.py",
                dir_.path().string(), ca.server_cert.string(), ca.server_key.string(), user, password},
       .stdout_mode = process::Stdio::Null,
       .stderr_mode = process::Stdio::Inherit});
  if (!child) return;
  child_ = std::move(*child);
  auto ports_file = dir_.path() / "ports.json";
  if (!eventually([&] { return std::filesystem::exists(ports_file) || child_->exited(); })) return;
  auto text = core::read_file_bytes(ports_file);
  if (!text) return;
  auto ports = json_of(*text);
  for (const auto& [mode, port] : ports.items()) ports_[mode] = port.get<std::uint16_t>();
}

SmtpPeer::~SmtpPeer() {
  if (child_) child_->terminate();
}

MailPeer::MailPeer(std::string_view script, const TestCa& ca, std::string user, std::string password) {
  auto child = process::Child::spawn(
      {.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/email/peers/" + std::string(script),
                dir_.path().string(), ca.server_cert.string(), ca.server_key.string(), user, password},
       .stdout_mode = process::Stdio::Null,
       .stderr_mode = process::Stdio::Inherit});
  if (!child) return;
  child_ = std::move(*child);
  auto ports_file = dir_.path() / "ports.json";
  if (!eventually([&] { return std::filesystem::exists(ports_file) || child_->exited(); })) return;
  auto text = core::read_file_bytes(ports_file);
  if (!text) return;
  auto ports = json_of(*text);
  for (const auto& [mode, port] : ports.items()) ports_[mode] = port.get<std::uint16_t>();
}

MailPeer::~MailPeer() {
  if (child_) child_->terminate();
}

std::string SmtpPeer::message(int n) const {
  auto text = core::read_file_bytes(dir_.path() / (std::to_string(n) + ".eml"));
  return text ? *text : "";
}

std::string SmtpPeer::facts(int n) const {
  auto text = core::read_file_bytes(dir_.path() / (std::to_string(n) + ".json"));
  return text ? *text : "";
}

}  // namespace tolvex::testing
