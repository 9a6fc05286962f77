#pragma once
// The front end's files, compressed with brotli and stored in the program.
//
// The table is generated at build time from frontend/ (tools/embed_assets):
// one entry per file keyed by its path with a leading "/", identical contents
// stored once, and a "'sha256-…'" hash per script file. Reads decompress on
// every call; nothing is cached and the table never changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/csp.h"

namespace tolvex::app_context {

struct EmbeddedAsset {
  std::string_view key;                 // "/index.html", "/assets/app.js"
  std::span<const std::uint8_t> stored;  // one brotli stream
};

struct DocumentHashes {
  std::string_view document;         // "/index.html"
  std::span<const CspHash> hashes;  // its inline scripts
};

// The three static parts of the table. `files` is sorted by key.
struct EmbeddedAssetData {
  std::span<const EmbeddedAsset> files;
  std::span<const CspHash> script_hashes;
  std::span<const DocumentHashes> documents;
};

class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(EmbeddedAssetData data) : data_(data) {}

  // The table built into the program from frontend/.
  static const EmbeddedAssetTable& embedded();

  // The decompressed bytes under key ("/" added in front when missing), or
  // nothing when the key is absent or its stream does not decompress.
  std::optional<std::string> read(std::string_view key) const;
  // The stored brotli stream under key, as it is (for a client that takes
  // brotli itself); nothing when absent.
  std::optional<std::span<const std::uint8_t>> stored(std::string_view key) const;
  // Every (key, stored bytes) pair.
  std::span<const EmbeddedAsset> entries() const { return data_.files; }
  // The script hashes, followed by the document's own list.
  std::vector<CspHash> hashes(std::string_view document_key) const;
  // The hashes of the document's own inline scripts only.
  std::span<const CspHash> document_hashes(std::string_view document_key) const;

 private:
  const EmbeddedAsset* find(std::string_view key) const;
  EmbeddedAssetData data_;
};

// Decompresses one brotli stream; nothing when it is damaged or truncated.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored);

// What the shell sends for a request of the application scheme.
struct ServedAsset {
  std::string key;        // the key that answered ("/index.html")
  std::string bytes;      // the body (HTML with nonces filled in)
  std::string mime_type;  // "text/html", "text/javascript", …
  std::optional<std::string> csp_header;  // for HTML documents
};

// Answers a request path of the application scheme: the path (trailing "/"
// dropped, percent-decoded, leading "/" dropped; empty means "index.html") is
// tried as is, then with ".html", then with "/index.html", then "index.html"
// (each fallback logged at debug level). HTML answers carry the policy with
// nonces and the table's hashes. Nothing only when "/index.html" is missing.
std::optional<ServedAsset> serve_asset(const EmbeddedAssetTable& table, std::string_view url_path,
                                       std::string_view policy = kContentSecurityPolicy,
                                       const std::function<std::string()>& make_nonce = {});

// MIME type from the path's extension, else from the first bytes.
std::string mime_type_for(std::string_view path, std::string_view bytes);

// Percent-decoding of a URL path; ill-formed UTF-8 is replaced.
std::string percent_decode(std::string_view text);

}  // namespace tolvex::app_context
