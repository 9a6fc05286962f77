/*
 * Takes URLs apart by plain text search to tell the application's own pages from all others and to
 * build page addresses. is_app_origin relies on the strict split_origin, which rejects what it
 * cannot split, while url_scheme, url_origin and url_host build on each other and return an empty
 * string when a part is missing.
 */
#include "app_context/origin.h"

#include <cctype>
#include <string>

#include "core/strings.h"

namespace tolvex::app_context {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

// Splits "scheme://host[:port][/...]"; false for anything else (data:, about:, …).
bool split_origin(std::string_view text, Origin& out) {
  auto sep = text.find("://");
  // On false, out may be partly filled, so callers must not use it.
  if (sep == std::string_view::npos || sep == 0) return false;
  out.scheme = core::ascii_lower(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;  // no user info in our origins
  // An IPv6 host contains colons itself, so its port is searched only behind the bracket:
  // "[::1]:80" gives the host "[::1]" and the port "80".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    out.host = core::ascii_lower(authority.substr(0, close + 1));
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail.front() != ':') return false;
      out.port = std::string(tail.substr(1));
    }
  } else {
    auto colon = authority.find(':');
    out.host = core::ascii_lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) out.port = std::string(authority.substr(colon + 1));
  }
  for (char c : out.port)
    if (c < '0' || c > '9') return false;
  return !out.host.empty();
}

}  // namespace

bool is_app_origin(std::string_view origin_or_url) {
  Origin o;
  if (!split_origin(origin_or_url, o)) return false;
  return o.scheme == kAppScheme && o.host == kAppHost && o.port.empty();
}

std::string app_origin() { return std::string(kAppScheme) + "://" + std::string(kAppHost); }

// Leading slashes are removed first, so "/index.html" and "index.html" give the same URL.
std::string app_page_url(std::string_view url) {
  if (!url_scheme(url).empty()) return std::string(url);
  while (url.starts_with('/')) url.remove_prefix(1);
  return app_origin() + "/" + std::string(url);
}

std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  // A colon further on does not make a scheme: in "index.html?t=1:2" the "?" stops the scan. The
  // cast is needed because isalnum is undefined for negative char values.
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
  }
  return core::ascii_lower(url.substr(0, colon));
}

std::string url_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (scheme.empty()) return {};
  auto rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return scheme + "://" + core::ascii_lower(authority);
}

std::string url_host(std::string_view url) {
  auto origin = url_origin(url);
  auto pos = origin.find("://");
  if (pos == std::string::npos) return {};
  std::string_view authority = std::string_view(origin).substr(pos + 3);
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    // Keeps the brackets; without a closing one, the whole remainder is returned.
    return std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace tolvex::app_context
