/*
 * Starts real mail servers and peer scripts as child processes on loopback, with certificates made
 * by the openssl program. Each peer works in its own temporary folder, which also carries its
 * results back: port numbers, delivered messages, logs. The script peers announce their listeners
 * by writing ports.json there, while the Dovecot peer picks its ports first and writes them into a
 * generated config. A constructor that finds a step failed returns early and leaves ready() false,
 * so a test must check ready() before it uses a port. The destructors terminate the child, if one
 * was started.
 */
#include "support/mail_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/file_io.h"
#include "support/build_paths.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::testing {

namespace {

// True only when there is a result and its exit status is a success; the program's output is not
// passed on.
bool run(std::vector<std::string> argv) {
  auto result = process::run({.argv = std::move(argv)});
  return result && result->status.success();
}

// A loopback socket: bound to port 0 to learn a free port, or connected to
// `port` to see whether a listener is there.
std::uint16_t loopback_port(std::uint16_t connect_to) {
  // Close-on-exec keeps this descriptor out of the peers that the tests spawn.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(connect_to);
  // Zero stays the answer for every failure, so callers can test the result as a bool.
  std::uint16_t port = 0;
  socklen_t len = sizeof addr;
  // With 0 the kernel picks a port, say 40123, and getsockname reads it back. loopback_port(40123)
  // later returns 40123 once something accepts there, and 0 until then.
  if (connect_to) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) port = connect_to;
  } else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// Gives a path the peer's user, when the test runs as root and the peer not.
void hand_over(const std::filesystem::path& path, unsigned uid, unsigned gid) {
  // lchown changes a symbolic link itself, not its target. For an ordinary user there is nothing
  // to do, since the peer then runs under the same uid.
  if (::geteuid() == 0 && uid != 0) (void)::lchown(path.c_str(), uid, gid);
}

}  // namespace

// Three openssl calls that build on each other: a self-signed CA, a server key with its signing
// request, then the server certificate signed by that CA. The files land in `dir`, which must
// exist.
TestCa make_test_ca(const std::filesystem::path& dir) {
  TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  auto p = [&](const char* name) { return (dir / name).string(); };
  // The names a client checks come from this file. It is handed over at signing with -extfile,
  // because the request made below carries no alternative names.
  core::write_string_atomically(dir / "san.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  // -nodes leaves the key unencrypted, so neither openssl nor a peer stops to ask for a
  // passphrase.
  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
       "-days", "2", "-subj", "/CN=tolvex test CA"});
  run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("server.key"), "-out", p("server.csr"),
       "-subj", "/CN=localhost"});
  // Needs ca.pem, ca.key and server.csr from the two calls above, so it must come last.
  run({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
       "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("san.cnf")});
  return ca;
}

// The script's arguments are positional: folder, certificate, key, user, password. The constructor
// then blocks until ports.json appears, the child exits or the wait runs out.
SmtpPeer::SmtpPeer(const TestCa& ca, std::string user, std::string password) {
  // Debian's interpreter by path: a python3 earlier on PATH may differ.
  auto child = process::Child::spawn(
      {.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/email/peers/smtp_peer.py",
                dir_.path().string(), ca.server_cert.string(), ca.server_key.string(), user, password},
       .stdout_mode = process::Stdio::Null,
       .stderr_mode = process::Stdio::Inherit, .ended_at_exit = false});
  if (!child) return;
  child_ = std::move(*child);
  auto ports_file = dir_.path() / "ports.json";
  // Watching for the exit too means that a script which dies at start ends the wait at once. The
  // read below then finds no file and ports_ stays empty.
  if (!eventually([&] { return std::filesystem::exists(ports_file) || child_->exited(); })) return;
  auto text = core::read_file_bytes(ports_file);
  if (!text) return;
  auto ports = json_of(*text);
  // The file maps a mode to its port, for example {"tls": 40123}, which makes port("tls") return
  // 40123.
  for (const auto& [mode, port] : ports.items()) ports_[mode] = port.get<std::uint16_t>();
}

SmtpPeer::~SmtpPeer() {
  // Runs before the members are destroyed, so the child is told to stop while its folder object
  // still exists. child_ is null when the spawn failed.
  if (child_) child_->terminate();
}

// The same handshake as SmtpPeer's, with the script chosen by the caller: `script` is a file name
// inside tests/email/peers.
MailPeer::MailPeer(std::string_view script, const TestCa& ca, std::string user, std::string password) {
  auto child = process::Child::spawn(
      {.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/email/peers/" + std::string(script),
                dir_.path().string(), ca.server_cert.string(), ca.server_key.string(), user, password},
       .stdout_mode = process::Stdio::Null,
       .stderr_mode = process::Stdio::Inherit, .ended_at_exit = false});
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

// Chooses the user, then the ports, then writes certificates, password file, mail folders and
// config, gives them all to that user and only then starts Dovecot. The order matters, since the
// config names the ports and the user, and the server must be able to read everything.
DovecotPeer::DovecotPeer(const TestCa& ca, std::string user, std::string password, std::string mechanisms,
                         bool hashed)
    : user_(std::move(user)), password_(std::move(password)) {
  const auto& d = dir_.path();
  std::string login_user;
  std::vector<std::string> argv;
  if (::geteuid() == 0) {
    // imap-login refuses root and mail processes refuse uid 0.
    const passwd* nobody = ::getpwnam("nobody");
    // getpwnam returns null for an unknown user; the peer is then not started.
    if (!nobody) return;
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    login_user = "nobody";
    // A command prefix: setpriv changes the ids and then executes what follows, which is the
    // dovecot command appended below.
    argv = {"/usr/bin/setpriv", fmt::format("--reuid={}", uid_), fmt::format("--regid={}", gid_), "--clear-groups"};
  } else {
    uid_ = ::getuid();
    gid_ = ::getgid();
    const passwd* me = ::getpwuid(uid_);
    if (!me) return;
    login_user = me->pw_name;
  }
  // The config takes the group by name, while the steps above yield only its number.
  const group* grp = ::getgrgid(gid_);
  if (!grp) return;
  std::string login_group = grp->gr_name;
  imap_port_ = loopback_port(0);
  imaps_port_ = loopback_port(0);
  if (!imap_port_ || !imaps_port_) return;

  // The config process reads the key as the peer's user: it gets copies.
  std::filesystem::copy_file(ca.server_cert, d / "server.pem");
  std::filesystem::copy_file(ca.server_key, d / "server.key");
  // The scheme in braces overrides the file's default of PLAIN. User "ann" with password "pw"
  // gives "ann:{PLAIN}pw"; the hashed form holds the base64 of the raw digest.
  core::write_string_atomically(d / "passwd", user_ + (hashed ? ":{SHA256}" + crypto::base64_encode(crypto::sha256(password_))
                                                             : ":{PLAIN}" + password_) +
                                                  "\n");
  for (const char* sub : {"run", "state", "home/Maildir/cur", "home/Maildir/new", "home/Maildir/tmp"})
    std::filesystem::create_directories(d / sub);
  auto p = [&](const char* name) { return (d / name).string(); };
  // Doubled braces come out as single ones in the config; single braces name the fmt arguments
  // below. A "<" before a path makes Dovecot read the value from that file.
  core::write_string_atomically(d / "dovecot.conf", fmt::format(R"(instance_name = tolvex-test-{instance}
base_dir = {run}
state_dir = {state}
log_path = {log}
protocols = imap
listen = 127.0.0.1
ssl = yes
ssl_cert = <{cert}
ssl_key = <{key}
disable_plaintext_auth = no
auth_mechanisms = {mechanisms}
# A wrong password is answered at once, however many came before from
# 127.0.0.1: the suites check what the client makes of a refusal, not the
# server's brute-force delay (2 s, doubled per failure up to 15 s).
auth_failure_delay = 0
imap_id_log = *
default_login_user = {login}
default_internal_user = {login}
default_internal_group = {group}
first_valid_uid = 1
first_valid_gid = 1
mail_location = maildir:~/Maildir
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {passwd}
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={home}
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    address = 127.0.0.1
    port = {imap}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {imaps}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
  # No penalty socket: auth keeps no per-address failure count.
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
)",
      fmt::arg("instance", d.filename().string()), fmt::arg("run", p("run")), fmt::arg("state", p("state")),
      fmt::arg("log", p("dovecot.log")), fmt::arg("cert", p("server.pem")), fmt::arg("key", p("server.key")),
      fmt::arg("login", login_user), fmt::arg("group", login_group), fmt::arg("passwd", p("passwd")),
      fmt::arg("uid", uid_), fmt::arg("gid", gid_), fmt::arg("home", p("home")), fmt::arg("imap", imap_port_),
      fmt::arg("imaps", imaps_port_), fmt::arg("mechanisms", mechanisms)));
  // Must follow the last file written above: what root creates later would stay root's.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(d)) hand_over(entry.path(), uid_, gid_);
  hand_over(d, uid_, gid_);

  // -F keeps Dovecot in the foreground, so child_ is the server itself and exited() and
  // terminate() act on it.
  argv.insert(argv.end(), {"/usr/sbin/dovecot", "-F", "-c", p("dovecot.conf")});
  auto child = process::Child::spawn(
      {.argv = std::move(argv), .cwd = d.string(), .stdout_mode = process::Stdio::Null,
       .stderr_mode = process::Stdio::Inherit, .ended_at_exit = false});
  if (!child) return;
  child_ = std::move(*child);
  // The wait also ends when the child exits, so that case is ruled out again afterwards. Ready
  // means both listeners accept and the server still runs.
  ready_ = eventually([&] {
    return child_->exited() || (loopback_port(imap_port_) && loopback_port(imaps_port_));
  }) && !child_->exited();
}

DovecotPeer::~DovecotPeer() {
  if (child_) child_->terminate();
}

std::filesystem::path DovecotPeer::maildir(const std::string& folder) const {
  auto root = dir_.path() / "home" / "Maildir";
  // Dovecot's Maildir layout puts INBOX at the root and other folders beside its cur/new/tmp with
  // a leading dot: "Sent" becomes home/Maildir/.Sent.
  return folder == "INBOX" ? root : root / ("." + folder);
}

void DovecotPeer::deliver(const std::string& folder, std::string_view raw) {
  auto box = maildir(folder);
  // A folder's first mail creates it, with owners set so that the server can move mails from new/
  // to cur/.
  if (!std::filesystem::exists(box / "new")) {
    for (const char* sub : {"cur", "new", "tmp"}) {
      std::filesystem::create_directories(box / sub);
      hand_over(box / sub, uid_, gid_);
    }
    hand_over(box, uid_, gid_);
  }
  // The counter makes names unique within this peer, for example "1.4242.tolvex-test" and then
  // "2.4242.tolvex-test".
  std::string name = fmt::format("{}.{}.tolvex-test", ++delivered_, ::getpid());
  core::write_string_atomically(box / "tmp" / name, raw);
  hand_over(box / "tmp" / name, uid_, gid_);
  // The rename comes after the write and the change of owner, so the server never finds a mail in
  // new/ that is half written or unreadable to it.
  std::filesystem::rename(box / "tmp" / name, box / "new" / name);
}

// Runs a short Python client against the plain listener. Opening the folder read-only keeps the
// look from changing flags, and the deadline bounds a server that hangs.
std::string DovecotPeer::flags(const std::string& folder) const {
  static constexpr const char* kScript = R"py(import imaplib, sys
m = imaplib.IMAP4("127.0.0.1", int(sys.argv[1]))
m.login(sys.argv[2], sys.argv[3])
m.select('"' + sys.argv[4] + '"', readonly=True)
for line in m.uid("FETCH", "1:*", "(FLAGS)")[1]:
    print(line.decode())
m.logout()
)py";
  // Login and folder travel as arguments, so they need no quoting inside the script text.
  auto out = process::run({.argv = {"/usr/bin/python3", "-c", kScript, std::to_string(imap_port_), user_, password_,
                                    folder}},
                          hang_deadline());
  return out && out->status.success() ? out->stdout_text : "";
}

// Reads the file that log_path in the config names; "" when it cannot be read.
std::string DovecotPeer::log() const {
  return core::read_file_bytes(dir_.path() / "dovecot.log").value_or("");
}

// Message 1 is 1.eml in the peer's folder, and so on.
std::string SmtpPeer::message(int n) const {
  auto text = core::read_file_bytes(dir_.path() / (std::to_string(n) + ".eml"));
  return text ? *text : "";
}

// The JSON file shares its number with the message, so facts(2) describes message(2).
std::string SmtpPeer::facts(int n) const {
  auto text = core::read_file_bytes(dir_.path() / (std::to_string(n) + ".json"));
  return text ? *text : "";
}

}  // namespace tolvex::testing
