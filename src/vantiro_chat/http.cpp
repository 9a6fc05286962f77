/*
 * Performs one HTTP transfer with libcurl and blocks the calling thread until it ends. The
 * callbacks share a Transfer that ties the call to its reply: body bytes go either to the caller's
 * on_body or into the reply up to a cap, and a stop asked for by the caller is recorded apart from
 * a failure. Two helpers prepare the authorization header and escape text for use in a URL path.
 */
#include "vantiro_chat/http.h"

#include <curl/curl.h>
#include <unistd.h>

#include <memory>

#include "core/curl_socket.h"

namespace tolvex::vantiro_chat {

Result<std::string> bearer(std::string_view token) {
  // A line break in the token would add headers of the caller's choosing.
  if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return Err("invalid header value");
  return "authorization: Bearer " + std::string(token);
}

// Escapes every byte outside the unreserved set, so the text stays one segment: "a/b" becomes
// "a%2Fb", since the slash is byte 0x2F. Multi-byte characters are escaped byte by byte.
std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // "." and ".." are segments of their own meaning.
  if (out == "." || out == "..") {
    std::string dots;
    for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

namespace {

// Borrowed pointers only; all three must outlive the transfer, which perform ensures by keeping
// them on its stack or in its caller.
struct Transfer {
  const HttpCall* call;
  HttpReply* reply;
  CURL* curl;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // The status is fetched at the first body chunk so that on_body can tell an error page from a
  // good answer.
  if (t->reply->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->reply->status);
  if (t->call->on_body) {
    if (!t->call->on_body(t->reply->status, std::string_view(data, n))) {
      t->reply->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
  // Taking the minimum first keeps the unsigned subtraction from wrapping. With a cap of 10 and 8
  // bytes held, a chunk of 5 adds 2.
  std::size_t room = t->call->body_cap - std::min(t->call->body_cap, t->reply->body.size());
  t->reply->body.append(data, std::min(n, room));
  // The full count is returned even when bytes were dropped, because libcurl treats a smaller
  // count as a write error.
  return n;
}

// libcurl calls this even while no data arrives, so keep_going can end a silent stream; a nonzero
// return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->call->keep_going && !t->call->keep_going()) {
    t->reply->stopped = true;
    return 1;
  }
  return 0;
}

// Zero from read marks the end of the data for libcurl too, so only errors need translating.
std::size_t read_part(char* buffer, std::size_t size, std::size_t count, void* user) {
  int fd = *static_cast<int*>(user);
  ssize_t got = ::read(fd, buffer, size * count);
  return got < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(got);
}

// Lets libcurl rewind the file when it has to send the body again.
int seek_part(void* user, curl_off_t offset, int origin) {
  int fd = *static_cast<int*>(user);
  return ::lseek(fd, offset, origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

long ms(core::Duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

}  // namespace

HttpReply perform(const HttpCall& call) {
  HttpReply reply;
  // Declared before the header list and the form, so it is destroyed after them.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    reply.failure = "curl_easy_init failed";
    return reply;
  }
  core::close_curl_sockets_on_exec(curl.get());
  curl_slist* list = nullptr;
  for (const auto& h : call.headers) list = curl_slist_append(list, h.c_str());
  // libcurl would otherwise add its own Expect header and wait for a 100 reply.
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, curl_mime_free);
  int upload_fd = call.upload ? call.upload->fd : -1;

  Transfer t{&call, &reply, curl.get()};
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // Progress callbacks are off by default; without this on_progress would never run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  if (call.connect_timeout.count() > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms(call.connect_timeout));
  if (call.total_timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms(call.total_timeout));
  // Ends a transfer that stays below one byte per second for this long, without limiting how long
  // a lively stream may last.
  if (call.low_speed_time.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(call.low_speed_time).count()));
  }
  if (call.upload) {
    mime.reset(curl_mime_init(h));
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "file");
    // The callbacks receive the address of upload_fd, so that local must stay in place until the
    // transfer is over.
    curl_mime_data_cb(part, call.upload->size, read_part, seek_part, nullptr, &upload_fd);
    curl_mime_filename(part, call.upload->file_name.c_str());
    if (CURLcode c = curl_mime_type(part, call.upload->mime.c_str()); c != CURLE_OK) {
      reply.failure = curl_easy_strerror(c);
      return reply;
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  } else if (call.body) {
    // libcurl does not copy these bytes; they stay valid because the call outlives perform. The
    // explicit size lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  if (call.method == "GET")
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  else if (call.method != "POST")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  // Nothing else would select POST when there is no body, and the request would go out as a GET.
  if (call.method == "POST" && !call.body && !call.upload) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
  }
  CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A zero is not stored, so a status already seen by on_write is kept.
  if (status != 0) reply.status = status;
  // A stop asked for by the caller also makes libcurl return an error, but is reported through
  // stopped alone. The error buffer is preferred for its detail and may be empty.
  if (code != CURLE_OK && !reply.stopped) reply.failure = error[0] ? std::string(error) : curl_easy_strerror(code);
  return reply;
}

}  // namespace tolvex::vantiro_chat
