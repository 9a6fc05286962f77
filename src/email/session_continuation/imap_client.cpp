/*
 * Reads new mail from one IMAP folder without changing it. read_since checks the settings, lets
 * libcurl connect, secure and log in, then speaks the IMAP commands itself through ImapSession
 * over the open connection. The order is fixed: login, EXAMINE, UID SEARCH, UID FETCH, LOGOUT. The
 * cursor decides which UIDs are wanted, and the returned batch carries the mailbox key,
 * UIDVALIDITY and last UID from which the next cursor can be made. The small parsers turn response
 * text into UIDs, dates and items, while the mail bytes travel separately as literals.
 */
#include "email/session_continuation/imap_client.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <tuple>
#include <chrono>
#include <cstring>
#include <memory>

#include "core/curl_socket.h"
#include "core/deadline.h"
#include "core/log.h"
#include "core/time.h"
#include "core/unicode.h"
#include "email/presets.h"

namespace tolvex::email::session_continuation {

namespace {

constexpr core::NamedTimeout kImapConnect{"email.imap_connect", std::chrono::seconds(15)};
// Bounds one send_line or one fill, whereas kImapCheck spans the whole check; next_deadline takes
// whichever ends first.
constexpr core::NamedTimeout kImapIo{"email.imap_io", std::chrono::seconds(30)};
constexpr core::NamedTimeout kImapCheck{"email.imap_check", std::chrono::seconds(120)};
constexpr std::size_t kFetchLimit = 50;
// The warning in read_since states this limit as "32 MiB", so the two have to change together.
constexpr std::size_t kMaxLiteral = 32u * 1024 * 1024;

// Never destroyed: a check on a pool thread may still fail while the
// process's static objects are torn down.
const std::string& kPrefix = *new std::string("email inbox check failed: ");

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// One untagged or tagged response: its text with each literal's place
// marked, and the literals in order (an oversized one is left empty and
// flagged).
struct Response {
  // After a literal the following line is appended directly, so "BODY[] {5}" and then ")" reads
  // "BODY[] {5})".
  std::string text;
  std::vector<std::string> literals;
  bool oversized = false;
};

// Modified UTF-7 of a folder name, quoted.
std::string quoted_folder(std::string_view name) {
  std::string out;
  std::u16string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::string bytes;
    for (char16_t c : pending) {
      bytes += static_cast<char>(c >> 8);
      bytes += static_cast<char>(c & 0xff);
    }
    // This alphabet ends in ',' where ordinary Base64 has '/', since '/' is a common hierarchy
    // separator in folder names.
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    std::string enc;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
      unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
      for (int s = 18; s >= 0; s -= 6) enc += kAlphabet[(v >> s) & 63];
    }
    // One left-over byte gives two digits and two bytes give three. No '=' padding is written; the
    // closing '-' ends the run.
    if (i < bytes.size()) {
      unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      enc += kAlphabet[(v >> 18) & 63];
      enc += kAlphabet[(v >> 12) & 63];
      if (i + 1 < bytes.size()) enc += kAlphabet[(v >> 6) & 63];
    }
    out += "&" + enc + "-";
    pending.clear();
  };
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = name[i];
    char32_t cp;
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (len == 1) {
      flush();
      if (c == '&') out += "&-";
      else if (c == '"' || c == '\\') out += std::string("\\") + static_cast<char>(c);
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four. The loop below stops at the end of the name, so a cut-off sequence is not
    // read past its end.
    cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len && i + k < name.size(); ++k) cp = (cp << 6) | (name[i + k] & 0x3F);
    i += len;
    // Characters beyond the 16-bit range become a surrogate pair: U+1F4E7 less 0x10000 is 0xF4E7,
    // which gives D83D and DCE7.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      pending += static_cast<char16_t>(0xD800 + (cp >> 10));
      pending += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      pending += static_cast<char16_t>(cp);
    }
  }
  // A name that ends in non-ASCII characters still has its last run pending here.
  flush();
  return "\"" + out + "\"";
}

// "17-Jul-1996 02:44:25 -0700" as RFC 3339 UTC text.
std::optional<std::string> internal_date_utc(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int day = 0, year = 0, h = 0, m = 0, s = 0, off = 0;
  char mon[4] = {0}, sign = '+';
  std::string t(unicode::trim(text));
  // All eight fields must be read. The offset is read as one decimal number and split later:
  // "-0700" gives '-' and 700, then 07 and 00.
  if (std::sscanf(t.c_str(), "%d-%3s-%d %d:%d:%d %c%d", &day, mon, &year, &h, &m, &s, &sign, &off) != 8)
    return std::nullopt;
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (kMonths[i] == mon) month = i + 1;
  if (!month) return std::nullopt;
  char local[40];
  std::snprintf(local, sizeof local, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", year, month, day, h, m, s, sign,
                off / 100, off % 100);
  auto at = parse_rfc3339_offset(local);
  if (!at) return std::nullopt;
  // The instant stays as it is and only the offset for printing changes, so 02:44:25 at -07:00 is
  // written as 09:44:25 UTC.
  at->offset_minutes = 0;
  return format_rfc3339_offset(*at);
}

// Runs IMAP commands one at a time over a handle that is already connected. It borrows the handle,
// which must outlive it, and closes nothing. Bytes received beyond the current line or literal
// wait in buffer_ for the next read, so all reading has to go through the same session object.
class ImapSession {
 public:
  ImapSession(CURL* curl, core::Deadline check) : curl_(curl), check_(check) {}

  Status send_line(const std::string& line) {
    std::string data = line + "\r\n";
    std::size_t sent = 0;
    // Taken once before the loop: a server that accepts a few bytes at a time does not gain fresh
    // time with each partial send.
    auto deadline = next_deadline();
    while (sent < data.size()) {
      std::size_t n = 0;
      CURLcode rc = curl_easy_send(curl_, data.data() + sent, data.size() - sent, &n);
      if (rc == CURLE_AGAIN) {
        TRY(wait_socket(POLLOUT, deadline));
        continue;
      }
      if (rc != CURLE_OK) return Err(curl_easy_strerror(rc));
      sent += n;
    }
    return {};
  }

  // Runs one command; answers the untagged responses, or the tagged NO/BAD text.
  Result<std::vector<Response>> command(const std::string& text) {
    // Each command gets a new tag, a1, a2 and so on, by which finish knows the reply that ends it.
    std::string tag = "a" + std::to_string(++tag_);
    TRY(send_line(tag + " " + text));
    std::vector<Response> untagged;
    return finish(tag, untagged);
  }

  Result<std::vector<Response>> finish(const std::string& tag, std::vector<Response>& untagged) {
    for (;;) {
      auto response = TRY(read_response());
      // The space belongs to the comparison; without it tag "a1" would also match a line that
      // starts with "a10".
      if (response.text.starts_with(tag + " ")) {
        std::string_view rest = std::string_view(response.text).substr(tag.size() + 1);
        // OK hands over the untagged responses gathered so far. Any other result becomes the error
        // text, server wording included, and they are dropped.
        if (rest.starts_with("OK")) return std::move(untagged);
        return Err(std::string(rest));
      }
      untagged.push_back(std::move(response));
    }
  }

  Result<Response> read_response() {
    Response response;
    for (;;) {
      auto line = TRY(read_line());
      response.text += line;
      // A literal "{N}" ends the line; its bytes follow. Braces around
      // anything but digits are text.
      if (!line.ends_with('}')) return response;
      auto open = line.rfind('{');
      if (open == std::string::npos) return response;
      std::string_view digits = std::string_view(line).substr(open + 1, line.size() - open - 2);
      // At most 19 digits are accepted because each such number fits in 64 bits, so strtoull below
      // cannot overflow.
      if (digits.empty() || digits.size() > 19 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return response;
      std::size_t size = std::strtoull(line.c_str() + open + 1, nullptr, 10);
      if (size > kMaxLiteral) {
        // The bytes are still read off the connection, though not kept; otherwise the mail's
        // content would be taken for the next response lines.
        TRY(drain(size));
        response.oversized = true;
        // The empty entry keeps later literals of this response at their proper positions.
        response.literals.emplace_back();
      } else {
        response.literals.push_back(TRY(read_bytes(size)));
      }
    }
  }

 private:
  core::Deadline next_deadline() const {
    auto io = core::Deadline::after(kImapIo.get());
    return io.remaining() < check_.remaining() ? io : check_;
  }

  // Polls in slices of at most one second and checks the deadline between them, so an interrupted
  // or empty poll simply goes round again. The lower bound of 1 ms keeps a remainder below a
  // millisecond from becoming a zero wait. Any event counts as ready, errors included, and the
  // curl call that follows finds out what happened.
  Status wait_socket(short events, core::Deadline deadline) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket);
    if (socket == CURL_SOCKET_BAD) return Err("the connection is closed");
    for (;;) {
      if (deadline.expired()) return Err("the server did not answer in time");
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()).count();
      pollfd fd{.fd = socket, .events = events, .revents = 0};
      int ready = ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(wait, 1, 1000)));
      if (ready > 0) return {};
    }
  }

  // On success at least one byte was added to buffer_, which is what lets the loops in read_line,
  // read_bytes and drain make progress.
  Status fill() {
    char chunk[16384];
    auto deadline = next_deadline();
    for (;;) {
      std::size_t n = 0;
      // Receiving comes before waiting because the TLS layer may already hold decrypted bytes
      // while the socket itself has nothing to report.
      CURLcode rc = curl_easy_recv(curl_, chunk, sizeof chunk, &n);
      if (rc == CURLE_AGAIN) {
        TRY(wait_socket(POLLIN, deadline));
        continue;
      }
      if (rc != CURLE_OK) return Err(curl_easy_strerror(rc));
      if (n == 0) return Err("the server closed the connection");
      buffer_.append(chunk, n);
      return {};
    }
  }

  // The line is returned without its CRLF, and whatever follows it stays in buffer_.
  Result<std::string> read_line() {
    for (;;) {
      auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      TRY(fill());
    }
  }

  Result<std::string> read_bytes(std::size_t size) {
    while (buffer_.size() < size) TRY(fill());
    std::string bytes = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return bytes;
  }

  // Discards what is buffered before asking for more, so skipping a huge mail does not hold it all
  // in memory.
  Status drain(std::size_t size) {
    while (size > 0) {
      if (buffer_.empty()) TRY(fill());
      std::size_t n = std::min(size, buffer_.size());
      buffer_.erase(0, n);
      size -= n;
    }
    return {};
  }

  CURL* curl_;
  core::Deadline check_;
  std::string buffer_;
  int tag_ = 0;
};

// "LOGIN" with both as quoted strings; none when either holds what a quoted
// string cannot (a line break, NUL, 8-bit bytes).
std::optional<std::string> login_command(std::string_view user, std::string_view password) {
  auto quoted = [](std::string_view text) -> std::optional<std::string> {
    std::string out = "\"";
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if (c == 0 || c == '\r' || c == '\n' || c >= 0x80) return std::nullopt;
      // Quote and backslash get a backslash in front, so the password a"b is sent as "a\"b".
      if (c == '"' || c == '\\') out += '\\';
      out += ch;
    }
    return out + "\"";
  };
  auto u = quoted(user);
  auto p = quoted(password);
  if (!u || !p) return std::nullopt;
  return "LOGIN " + *u + " " + *p;
}

// Merges all SEARCH lines into ascending UIDs without duplicates: "* SEARCH 7 3 7" gives 3 and 7.
// read_since relies on the order when it picks a range and takes the last UID.
std::vector<std::uint32_t> search_uids(const std::vector<Response>& responses) {
  std::vector<std::uint32_t> uids;
  for (const auto& r : responses) {
    if (!r.text.starts_with("* SEARCH")) continue;
    std::string_view rest = std::string_view(r.text).substr(8);
    while (!rest.empty()) {
      rest = unicode::trim_start(rest);
      auto end = rest.find(' ');
      if (auto uid = parse_uid(rest.substr(0, end))) uids.push_back(*uid);
      if (end == std::string_view::npos) break;
      rest = rest.substr(end);
    }
  }
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

// Answers the value after the first occurrence of key, either the inside of a quoted string or the
// text up to a space, ')' or ']'. "[UIDVALIDITY 42]" searched with "[UIDVALIDITY " gives "42". The
// key must include its trailing space, since the value is read from right behind it.
std::optional<std::string> item_after(std::string_view text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  if (rest.starts_with('"')) {
    auto end = rest.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, end - 1));
  }
  auto end = rest.find_first_of(" )]");
  return std::string(rest.substr(0, end));
}

}  // namespace

// A failure up to and including the fetch command returns an error and no batch, so the caller has
// no new position to store. A single mail that is too large or cannot be parsed is only counted as
// skipped.
Result<MailboxBatch> ImapMailboxReader::read_since(const EmailMailboxCursor& cursor) {
  const auto& s = settings_;
  if (unicode::trim(s.imap_host).empty()) return Err(kPrefix + "IMAP host is required");
  if (s.imap_port == 0) return Err(kPrefix + "IMAP port is required");
  if (unicode::trim(s.username).empty()) return Err(kPrefix + "IMAP username is required");
  if (unicode::trim(s.mailbox_folder).empty()) return Err(kPrefix + "mailbox folder is required");
  if (unicode::trim(secret_).empty()) return Err(kPrefix + "IMAP secret is required");

  auto check = core::Deadline::after(kImapCheck.get());
  bool implicit_tls = s.security == types::EmailInboundSecurity::SslTls;
  std::string url = std::string(implicit_tls ? "imaps://" : "imap://") + s.imap_host + ":" + std::to_string(s.imap_port) + "/";
  // With credentials the client takes a mechanism the server offers (PLAIN,
  // LOGIN, ...) and the LOGIN command where it offers none; without, it
  // stops once connected (and secured), and the LOGIN command is ours.
  auto connect = [&](bool with_credentials) -> std::pair<std::unique_ptr<CURL, CurlDeleter>, CURLcode> {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return {nullptr, CURLE_FAILED_INIT};
    core::close_curl_sockets_on_exec(curl.get());
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters because checks run on pool
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The handle stays connected after curl_easy_perform, and the session can then use
    // curl_easy_send and curl_easy_recv on it.
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    // CURLUSESSL_ALL makes the connection fail if the server will not switch to TLS, instead of
    // going on in plain text. With imaps the connection is encrypted from the start.
    curl_easy_setopt(c, CURLOPT_USE_SSL, s.security == types::EmailInboundSecurity::None
                                             ? static_cast<long>(CURLUSESSL_NONE)
                                             : static_cast<long>(CURLUSESSL_ALL));
    if (auto ca = trusted_ca_file(); !ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    if (with_credentials) {
      curl_easy_setopt(c, CURLOPT_USERNAME, s.username.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, secret_.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(kImapConnect.get()).count()));
    CURLcode rc = curl_easy_perform(c);
    return {std::move(curl), rc};
  };
  auto [curl, rc] = connect(true);
  if (!curl) return Err(kPrefix + "IMAP connection failed: the client could not be set up");
  // A mechanism the server offers may still refuse a right password (one it
  // cannot check against how the password is stored), and the client tries
  // no other: the LOGIN command is tried once before the password counts as
  // wrong.
  bool logged_in = rc == CURLE_OK;
  // Empty when the user name or password cannot be written as a quoted string; the second attempt
  // is then left out.
  auto login = login_command(s.username, secret_);
  if (rc == CURLE_LOGIN_DENIED && login && !check.expired()) {
    auto bare = connect(false);
    if (bare.first && bare.second == CURLE_OK) {
      ImapSession attempt(bare.first.get(), check);
      if (attempt.command(*login)) {
        // The logged-in connection replaces the refused one, which is closed by the assignment. If
        // the second attempt fails, rc keeps its login-denied value and the authentication error
        // below is reported.
        std::tie(curl, rc) = std::move(bare);
        logged_in = true;
      }
    }
  }
  if (rc == CURLE_LOGIN_DENIED) return Err(kPrefix + "IMAP authentication failed: " + curl_easy_strerror(rc));
  if (rc != CURLE_OK || !logged_in) return Err(kPrefix + "IMAP connection failed: " + curl_easy_strerror(rc));
  CURL* c = curl.get();

  ImapSession session(c, check);
  if (s.provider == types::EmailSenderProvider::Mail126 || s.provider == types::EmailSenderProvider::Mail163) {
    auto id = session.command(R"(ID ("name" "Ravik" "version" "0.3.0" "vendor" "Ravik"))");
    if (!id) return Err(kPrefix + "IMAP client identity failed: " + id.error());
  }
  // EXAMINE opens the folder read-only, so nothing is marked seen.
  auto examined = session.command("EXAMINE " + quoted_folder(s.mailbox_folder));
  if (!examined) return Err(kPrefix + "IMAP select failed: " + examined.error());
  MailboxBatch batch;
  // Host, user and folder together identify the mailbox, so changing any of them makes an older
  // cursor stop matching.
  batch.mailbox = s.imap_host + " " + s.username + " " + s.mailbox_folder;
  for (const auto& r : *examined)
    if (auto validity = item_after(r.text, "[UIDVALIDITY ")) batch.uid_validity = *validity;

  // UIDs can be compared only within one mailbox and one UIDVALIDITY. If either differs, the saved
  // UID is ignored and the check proceeds as if it were the first.
  bool same_mailbox = cursor.mailbox == batch.mailbox && cursor.uid_validity == batch.uid_validity;
  std::optional<std::uint32_t> since = same_mailbox && cursor.last_seen_uid ? parse_uid(*cursor.last_seen_uid) : std::nullopt;
  // No UID lies above the largest one, and "4294967296:*" is no UID set:
  // that cursor asks for the largest, which the filter below leaves out.
  const std::uint32_t search_from = since ? (*since == UINT32_MAX ? *since : *since + 1) : 0;
  auto searched = session.command(since ? "UID SEARCH UID " + std::to_string(search_from) + ":*"
                                        : std::string("UID SEARCH ALL"));
  if (!searched) return Err(kPrefix + "IMAP search failed: " + searched.error());
  auto uids = search_uids(*searched);
  std::vector<std::uint32_t> chosen;
  // With a cursor the lowest new UIDs go first, so a backlog is worked off without gaps: from
  // cursor 100 with 101 to 180 waiting, this check takes 101 to 150 and the next one 151 to 180.
  if (since) {
    // "n+1:*" also names the highest UID when none is above n.
    for (auto uid : uids)
      if (uid > *since && chosen.size() < kFetchLimit) chosen.push_back(uid);
  } else {
    // Without a cursor only the newest 50 are taken. Of UIDs 1 to 200 that is 151 to 200, and a
    // cursor made from this batch leaves the older ones behind.
    auto first = uids.size() > kFetchLimit ? uids.end() - kFetchLimit : uids.begin();
    chosen.assign(first, uids.end());
  }
  if (!chosen.empty()) {
    auto fetched = session.command("UID FETCH " + format_uid_set(chosen) + " (UID INTERNALDATE BODY.PEEK[])");
    if (!fetched) return Err(kPrefix + "IMAP fetch failed: " + fetched.error());
    for (const auto& r : *fetched) {
      // Servers may mix in other untagged lines, such as a new message count or a flag change, and
      // these carry no mail body.
      if (r.text.find(" FETCH ") == std::string::npos || r.literals.empty()) continue;
      auto uid = item_after(r.text, "UID ");
      auto parsed_uid = uid ? parse_uid(*uid) : std::nullopt;
      // Has to come before parsing, because the literal of an oversized mail is empty.
      if (r.oversized) {
        log::warn("[email] skipped mail UID {}: larger than 32 MiB", uid.value_or("?"));
        ++batch.skipped;
        continue;
      }
      std::optional<std::string> received;
      if (auto date = item_after(r.text, "INTERNALDATE ")) received = internal_date_utc(*date);
      auto message = parse_raw_email_message(parsed_uid, r.literals.back(), received);
      if (!message) {
        log::warn("[email] skipped mail UID {}: {}", uid.value_or("?"), message.error());
        ++batch.skipped;
        continue;
      }
      batch.messages.push_back(std::move(*message));
    }
  }
  // The mails are already in the batch by now, so a failed LOGOUT is logged and does not fail the
  // check.
  if (auto bye = session.command("LOGOUT"); !bye) log::info("[email] email inbox check IMAP logout failed: {}", bye.error());
  // Skipped mails still move the cursor past them.
  if (!chosen.empty()) batch.last_uid = std::to_string(chosen.back());
  return batch;
}

}  // namespace tolvex::email::session_continuation
