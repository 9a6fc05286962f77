#pragma once
// Answers built per request (the page, /api/rpc) compressed for a browser
// that takes it: brotli, else gzip, else as they are.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bin/tolvex_daemon/server/web/response.h"

namespace tolvex::daemon::web {

enum class ContentCoding { Identity, Brotli, Gzip };

// What a request's Accept-Encoding admits.
struct AcceptedCodings {
  bool brotli = false;
  bool gzip = false;
};

// Whether the Accept-Encoding value takes `coding` ("br", "gzip"): named
// with a quality above 0, or "*" so and the coding not refused by name.
// The items of a header's comma-separated list, as written (not trimmed).
std::vector<std::string_view> comma_items(std::string_view text);

bool accepts_coding(std::string_view accept_encoding, std::string_view coding);
AcceptedCodings accepted_codings(std::string_view accept_encoding);

// Below this an answer goes out as it is: it fits a packet either way.
inline constexpr std::size_t kMinCompressedBody = 1024;
// From this size on an answer is compressed off the socket thread.
inline constexpr std::size_t kLargeCompressedBody = 256 * 1024;

// The coding an answer of `size` bytes goes out in to this client.
ContentCoding coding_for(const AcceptedCodings& accepted, std::size_t size);

// The validator's mark of a coded form ("" for the plain one).
std::string_view etag_suffix(ContentCoding coding);

// Compresses the body in `coding` and names it in Content-Encoding; a body
// that would not shrink stays as it is. Always adds Vary: Accept-Encoding,
// as the answer to another client may differ.
void encode_body(WebResponse& response, ContentCoding coding);

}  // namespace tolvex::daemon::web
