/*
 * Looks up front-end files in a sorted table of brotli streams and turns a request path into a
 * finished answer. serve_asset() decodes the path and tries a series of keys; each try goes
 * through read(), which finds the stored stream and decompresses it. The key that answered, not
 * the requested path, then decides the MIME type and whether the content-security policy is
 * applied. The table itself is constant data that lookups only view, so the spans handed out point
 * into it and stay valid as long as that data does.
 */
#include "app_context/asset_table.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "core/log.h"
#include "core/unicode.h"

namespace tolvex::app_context {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  // Fed through fixed windows so a large file never needs a second full copy.
  constexpr std::size_t kWindow = 4096;
  std::array<std::uint8_t, kWindow> buffer;
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  for (;;) {
    // For a 10,000-byte stream the chunks are 4096, 4096 and 1808 bytes. An empty input gives a
    // chunk of 0, the decoder asks for more, and the function ends with nothing.
    std::size_t chunk = std::min(kWindow, stored.size() - offset);
    const std::uint8_t* next_in = stored.data() + offset;
    std::size_t avail_in = chunk;
    // One chunk can expand to far more than the buffer holds, so the buffer is emptied and reused
    // until the decoder stops asking for room.
    do {
      std::uint8_t* next_out = buffer.data();
      std::size_t avail_out = buffer.size();
      result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Advances by what the decoder really consumed, because a stream can end in the middle of a
    // chunk.
    offset += chunk - avail_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    if (offset >= stored.size()) break;  // stream ended early
  }
  // Success alone is not enough: bytes left over behind the end of the stream also count as
  // damage.
  bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && offset == stored.size();
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
  auto files = data_.files;
  // The binary search relies on the files being sorted by key in plain byte order; an entry out of
  // place could be missed. It yields the first key not less than the wanted one, hence the
  // equality test that follows.
  auto it = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == files.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> EmbeddedAssetTable::read(std::string_view key) const {
  auto stream = stored(key);
  if (!stream) return std::nullopt;
  return brotli_decompress(*stream);
}

std::optional<std::span<const std::uint8_t>> EmbeddedAssetTable::stored(std::string_view key) const {
  // Declared outside the branch because key is made to view it and must still be valid when find()
  // runs. The returned span points into the table, not into this string.
  std::string with_slash;
  if (!key.starts_with('/')) {
    with_slash.reserve(key.size() + 1);
    with_slash.push_back('/');
    with_slash.append(key);
    key = with_slash;
  }
  const EmbeddedAsset* asset = find(key);
  if (!asset) return std::nullopt;
  return asset->stored;
}

std::vector<CspHash> EmbeddedAssetTable::hashes(std::string_view document_key) const {
  std::vector<CspHash> out(data_.script_hashes.begin(), data_.script_hashes.end());
  // The key is compared exactly, without the "/" that stored() would add: "index.html" gets the
  // script hashes but none of the document's own.
  for (const auto& doc : data_.documents)
    if (doc.document == document_key) out.insert(out.end(), doc.hashes.begin(), doc.hashes.end());
  return out;
}

std::span<const CspHash> EmbeddedAssetTable::document_hashes(std::string_view document_key) const {
  for (const auto& doc : data_.documents)
    if (doc.document == document_key) return doc.hashes;
  return {};
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters behind the "%", so "100%" and "%4" stay as they are, and so
    // does "%zz". The result is not scanned again: "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  // Repaired only after the whole text is decoded, since one character may be spread over several
  // escapes, as in "%C3%A9".
  return unicode::to_valid_utf8(out);
}

namespace {

struct MimeByExtension {
  std::string_view ext;
  std::string_view mime;
};

// Extensions are listed in lower case because mime_type_for() lowers the path's extension before
// comparing; an upper-case entry would never match.
constexpr MimeByExtension kMimeTypes[] = {
    {".html", "text/html"},        {".htm", "text/html"},
    {".js", "text/javascript"},    {".mjs", "text/javascript"},
    {".css", "text/css"},          {".json", "application/json"},
    {".map", "application/json"},  {".svg", "image/svg+xml"},
    {".png", "image/png"},         {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
    {".webp", "image/webp"},       {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},        {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},          {".otf", "font/otf"},
    {".wav", "audio/wav"},         {".mp3", "audio/mpeg"},
    {".wasm", "application/wasm"}, {".txt", "text/plain"},
    {".md", "text/markdown"},      {".pdf", "application/pdf"},
};

}  // namespace

std::string mime_type_for(std::string_view path, std::string_view bytes) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name: "/v1.2/readme" has no extension and is
  // judged by its bytes.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    for (auto& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& m : kMimeTypes)
      if (m.ext == ext) return std::string(m.mime);
  }
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("GIF8")) return "image/gif";
  if (bytes.starts_with("\xff\xd8\xff")) return "image/jpeg";
  // RIFF is a container shared with other formats such as WAV, so the format name at bytes 8 to 11
  // must be checked too.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (bytes.starts_with("wOF2")) return "font/woff2";
  if (bytes.starts_with("wOFF")) return "font/woff";
  if (bytes.starts_with("%PDF-")) return "application/pdf";
  std::string_view head = unicode::trim_start(bytes.substr(0, 256));
  if (head.starts_with("<!DOCTYPE html") || head.starts_with("<!doctype html") || head.starts_with("<html"))
    return "text/html";
  if (unicode::is_valid_utf8(bytes.substr(0, 1024))) return "text/plain";
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const EmbeddedAssetTable& table, std::string_view url_path,
                                       std::string_view policy, const std::function<std::string()>& make_nonce) {
  std::string_view raw = url_path;
  // Done before decoding, so an escaped slash at the end ("%2F") is not dropped here.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.starts_with('/')) path.erase(0, 1);
  // Reached for "/" and for an empty request. A request for "/docs/" becomes "docs" and tries
  // "docs", "docs.html", "docs/index.html" and finally "index.html".
  if (path.empty()) path = "index.html";

  std::optional<std::string> bytes;
  std::string key;
  auto attempt = [&](std::string candidate) {
    // A damaged stream reads as nothing, just like an absent key, so it moves on to the next
    // candidate too.
    bytes = table.read(candidate);
    // read() adds a missing slash by itself, but hashes() does not, so the key is stored with one.
    if (bytes) key = "/" + candidate;
    return bytes.has_value();
  };
  if (!attempt(path)) {
    log::debug("Asset `{}` not found; fallback to {}.html", path, path);
    if (!attempt(path + ".html")) {
      log::debug("Asset `{}` not found; fallback to {}/index.html", path, path);
      if (!attempt(path + "/index.html")) {
        log::debug("Asset `{}` not found; fallback to index.html", path);
        // An unknown path is answered with the start page instead of an error, which lets the
        // front end handle its own routes.
        if (!attempt("index.html")) return std::nullopt;
      }
    }
  }

  ServedAsset served;
  served.key = key;
  // Uses the key that answered: a missing "/app.js" that fell back to the start page is sent as
  // "text/html", not as a script.
  served.mime_type = mime_type_for(key, *bytes);
  if (key.ends_with(".html")) {
    auto hashes = table.hashes(key);
    auto doc = prepare_document(unicode::to_valid_utf8(*bytes), policy, hashes, make_nonce);
    // Body and header come from the same prepare_document() call and belong together; mixing two
    // calls could pair a page with another page's nonces.
    served.bytes = std::move(doc.html);
    served.csp_header = std::move(doc.csp_header);
  } else {
    served.bytes = std::move(*bytes);
  }
  return served;
}

}  // namespace tolvex::app_context
