#pragma once
// The module's one HTTP layer: a new libcurl handle per request, never a
// redirect followed (the bearer header stays with its origin), the proxy
// variables read by libcurl itself.
//
//   HttpCall call{.method = "GET", .url = trim_base(base) + "/api/models", .headers = {bearer(token)}};
//   auto reply = perform(call);   // status and body, or the client's description

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::vantiro_chat {

// A file sent as the one part "file" of a multipart form, read while sending.
struct UploadPart {
  int fd = -1;  // owned by the caller
  std::int64_t size = 0;
  std::string file_name;
  std::string mime;
};

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "name: value"
  std::optional<std::string> body;
  std::optional<UploadPart> upload;
  core::Duration connect_timeout{0};   // 0: libcurl's own
  core::Duration low_speed_time{0};    // ends a transfer that moves no byte this long
  core::Duration total_timeout{0};
  // Gets the body's bytes as they come once the status is known; false ends
  // the transfer (the reply's `stopped` is then set).
  std::function<bool(long status, std::string_view bytes)> on_body;
  // Asked at least once a second while the transfer waits; false ends it.
  std::function<bool()> keep_going;
  // When on_body is unset: the most body bytes kept.
  std::size_t body_cap = 64u << 20;
};

struct HttpReply {
  long status = 0;           // 0: no response head arrived
  std::string body;          // when on_body is unset
  bool stopped = false;      // on_body or keep_going ended the transfer
  std::optional<std::string> failure;  // the client's description of a failed transfer
};

// "authorization: Bearer <token>"; an error for a token that would break the header.
Result<std::string> bearer(std::string_view token);

HttpReply perform(const HttpCall& call);

// One path segment, every reserved byte percent-encoded.
std::string path_segment(std::string_view text);

}  // namespace tolvex::vantiro_chat
