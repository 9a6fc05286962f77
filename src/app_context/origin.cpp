#include "app_context/origin.h"

#include <string>

namespace tolvex::app_context {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits "scheme://host[:port][/...]"; false for anything else (data:, about:, …).
bool split_origin(std::string_view text, Origin& out) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  out.scheme = lower(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;  // no user info in our origins
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    out.host = lower(authority.substr(0, close + 1));
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail.front() != ':') return false;
      out.port = std::string(tail.substr(1));
    }
  } else {
    auto colon = authority.find(':');
    out.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) out.port = std::string(authority.substr(colon + 1));
  }
  for (char c : out.port)
    if (c < '0' || c > '9') return false;
  return !out.host.empty();
}

}  // namespace

bool is_app_origin(std::string_view origin_or_url, bool allow_dev_server) {
  Origin o;
  if (!split_origin(origin_or_url, o)) return false;
  if (o.scheme == kAppScheme && o.host == kAppHost && o.port.empty()) return true;
  if (!allow_dev_server) return false;
  return o.scheme == "http" && o.port == "1420" &&
         (o.host == "localhost" || o.host == "127.0.0.1" || o.host == "[::1]");
}

}  // namespace tolvex::app_context
