/*
 * Picks a coding from a request's Accept-Encoding value and packs a response body with it. The
 * header is split into items and reduced to two flags, coding_for turns these and the body's size
 * into one choice, and encode_body applies that choice. A compressor that fails returns nothing,
 * and the body then goes out plain, so compression never turns an answer into an error.
 */
#include "bin/tolvex_daemon/server/web/content_coding.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <climits>
#include <optional>
#include <vector>

#include "core/strings.h"

namespace tolvex::daemon::web {

namespace {

// Settings whose time stays well below what the saved bytes take on a
// 100 Mbit/s link (bench/web_coding_bench): on a 28 KB JSON answer brotli 2
// packs as tight as 4 or 5 (5.7 KB) in under half their time (0.2 ms);
// from 1 MiB on the fastest, a few per cent larger in 60% of the time. gzip
// 1 is within 6% of 4 at half its time.
constexpr std::size_t kFastCodingFrom = 1024 * 1024;
int brotli_quality(std::size_t size) { return size >= kFastCodingFrom ? 1 : 2; }
constexpr int kGzipLevel = 1;

std::optional<std::string> brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // The bound is 0 when it does not fit a size_t.
  if (out.empty()) return std::nullopt;
  // In: the room in the buffer. Out: the bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(brotli_quality(bytes.size()), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<std::string> gzip_compress(std::string_view bytes) {
  // zlib counts its input in a uInt, so a longer body would be cut short by the cast below.
  if (bytes.size() > UINT_MAX) return std::nullopt;
  z_stream stream{};
  // 16 more bits of window: the gzip wrapper, not zlib's.
  if (deflateInit2(&stream, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  auto written = stream.total_out;
  deflateEnd(&stream);
  // The whole input goes in with one call, so anything but Z_STREAM_END means the stream is
  // incomplete.
  if (result != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace

// "gzip, br" gives "gzip" and " br", and an empty text gives one empty item. The views point into
// the caller's text.
std::vector<std::string_view> comma_items(std::string_view text) {
  std::vector<std::string_view> items;
  while (true) {
    auto comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

bool accepts_coding(std::string_view accept_encoding, std::string_view coding) {
  std::optional<bool> named;
  bool any = false;
  for (auto item : comma_items(accept_encoding)) {
    auto semicolon = item.find(';');
    std::string name = core::ascii_lower(core::trim(item.substr(0, semicolon)));
    bool refused = false;
    if (semicolon != std::string_view::npos) {
      std::string params(core::trim(item.substr(semicolon + 1)));
      std::erase(params, ' ');
      if (params.starts_with("q=") || params.starts_with("Q=")) {
        std::string_view q = std::string_view(params).substr(2);
        // Just zeros and dots count as a quality of zero: "0.000" refuses, "0.5" does not.
        refused = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (name == coding || (coding == "gzip" && name == "x-gzip")) named = !refused;
    if (name == "*") any = !refused;
  }
  // A coding's own entry beats "*" wherever it stands: "br;q=0, *" refuses br and takes gzip.
  return named.value_or(any);
}

AcceptedCodings accepted_codings(std::string_view accept_encoding) {
  return {.brotli = accepts_coding(accept_encoding, "br"), .gzip = accepts_coding(accept_encoding, "gzip")};
}

// Qualities above zero are not ranked: "gzip, br;q=0.1" still gets brotli.
ContentCoding coding_for(const AcceptedCodings& accepted, std::size_t size) {
  if (size < kMinCompressedBody) return ContentCoding::Identity;
  if (accepted.brotli) return ContentCoding::Brotli;
  if (accepted.gzip) return ContentCoding::Gzip;
  return ContentCoding::Identity;
}

std::string_view etag_suffix(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Brotli: return "-br";
    case ContentCoding::Gzip: return "-gz";
    case ContentCoding::Identity: break;
  }
  return "";
}

void encode_body(WebResponse& response, ContentCoding coding) {
  // Added before the early returns, so plain answers carry it too.
  response.headers.emplace_back("Vary", "Accept-Encoding");
  if (coding == ContentCoding::Identity || response.body.empty()) return;
  auto packed = coding == ContentCoding::Brotli ? brotli_compress(response.body) : gzip_compress(response.body);
  // Content-Encoding is added only after the body has been replaced, so the two always agree.
  if (!packed || packed->size() >= response.body.size()) return;
  response.body = std::move(*packed);
  response.headers.emplace_back("Content-Encoding", coding == ContentCoding::Brotli ? "br" : "gzip");
}

}  // namespace tolvex::daemon::web
