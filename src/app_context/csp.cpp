/*
 * Prepares an HTML document for serving: it puts fresh nonces into the text and builds the policy
 * header that lists the same nonces along with the given hashes. prepare_document fills the script
 * placeholders and then the style ones, and passes the collected sources to add_csp_sources, once
 * per directive.
 */
#include "app_context/csp.h"

#include "core/strings.h"

#include <cstdint>
#include <cstring>

#include "core/crypto.h"

namespace tolvex::app_context {
namespace {

// Replaces each occurrence of placeholder with a fresh nonce; returns the nonces.
std::vector<std::string> fill_nonces(std::string& html, std::string_view placeholder,
                                     const std::function<std::string()>& make_nonce) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  // The placeholder must not be empty, or find would match at each position and the loop would not
  // end.
  while ((pos = html.find(placeholder, pos)) != std::string::npos) {
    std::string nonce = make_nonce ? make_nonce() : random_nonce();
    html.replace(pos, placeholder.size(), nonce);
    // Continues behind the inserted nonce, so the new text is not searched again.
    pos += nonce.size();
    nonces.push_back("'nonce-" + nonce + "'");
  }
  return nonces;
}

}  // namespace

std::string random_nonce() {
  auto bytes = crypto::random_bytes(8);
  std::uint64_t n = 0;
  std::memcpy(&n, bytes.data(), sizeof n);
  return std::to_string(n);
}

std::string add_csp_sources(std::string_view policy, std::string_view directive,
                            std::span<const std::string> sources) {
  // Without this return, a missing directive would be appended with no sources, which in a policy
  // allows nothing.
  if (sources.empty()) return std::string(policy);
  std::string out;
  bool found = false;
  std::size_t start = 0;
  // The last part sets start to size + 1, which ends the loop. Empty parts are dropped, so "a;;b"
  // comes out as "a; b".
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = core::trim(policy.substr(start, end - start), " \t");
    if (!part.empty()) {
      if (!out.empty()) out += "; ";
      out += part;
      std::string_view name = part.substr(0, part.find(' '));
      // Compares the whole name, case included, so "script-src-elem" is not taken for
      // "script-src".
      if (name == directive) {
        found = true;
        for (const auto& s : sources) {
          out += ' ';
          out += s;
        }
      }
    }
    start = end + 1;
  }
  if (!found) {
    if (!out.empty()) out += "; ";
    out += directive;
    for (const auto& s : sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

PreparedDocument prepare_document(std::string_view html, std::string_view policy,
                                  std::span<const CspHash> hashes,
                                  const std::function<std::string()>& make_nonce) {
  PreparedDocument doc{std::string(html), {}};
  auto script_sources = fill_nonces(doc.html, kScriptNoncePlaceholder, make_nonce);
  auto style_sources = fill_nonces(doc.html, kStyleNoncePlaceholder, make_nonce);
  for (const auto& h : hashes) {
    auto& list = h.kind == CspHash::Kind::Script ? script_sources : style_sources;
    list.emplace_back(h.value);
  }
  // The second call works on the result of the first, so the header carries both sets of sources.
  std::string header = add_csp_sources(policy, "script-src", script_sources);
  doc.csp_header = add_csp_sources(header, "style-src", style_sources);
  return doc;
}

}  // namespace tolvex::app_context
