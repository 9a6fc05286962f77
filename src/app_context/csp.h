#pragma once
// Content security policy of the served HTML documents.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::app_context {

// The policy the application's pages run under (the "Content-Security-Policy"
// header of every HTML document served from the asset table): the page's own
// files, and the asset protocol for the local files it shows. The page calls
// no outside service itself (the native side does), runs no eval (WebAssembly
// only, for the PDF viewer's decoders), embeds no plugins, sets no other base
// and submits no form anywhere.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' asset:; img-src 'self' asset: data: blob:; style-src 'self' "
    "'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; font-src 'self' data:; media-src 'self' data: blob:; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'";

// Placeholders a document may carry where a fresh nonce belongs, as in
// <script nonce="__TOLVEX_SCRIPT_NONCE__">.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TOLVEX_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TOLVEX_STYLE_NONCE__";

// A hash source of a policy, such as "'sha256-…='".
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view value;
};

// Adds sources to one directive of a policy ("script-src", "style-src").
// A directive that is not in the policy is appended with these sources.
std::string add_csp_sources(std::string_view policy, std::string_view directive,
                            std::span<const std::string> sources);

struct PreparedDocument {
  std::string html;        // placeholders replaced by nonces
  std::string csp_header;  // the policy with nonces and hashes added
};

// Replaces every nonce placeholder of the document with a fresh random number
// (one per placeholder occurrence) and adds "'nonce-N'" for each, and every
// hash, to "script-src" or "style-src". A directive gets sources only when
// there is a nonce or hash for it. The nonce source is injectable for tests.
PreparedDocument prepare_document(std::string_view html, std::string_view policy,
                                  std::span<const CspHash> hashes,
                                  const std::function<std::string()>& make_nonce = {});

// A fresh nonce: 64 random bits as a decimal number.
std::string random_nonce();

}  // namespace tolvex::app_context
