#pragma once
// One answer of the web service before it is put on the wire.

#include <string>
#include <utility>
#include <vector>

namespace tolvex::daemon::web {

struct WebResponse {
  unsigned status = 200;
  std::string content_type;  // left out when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the type and the common ones
};

inline constexpr const char* kHtmlType = "text/html; charset=utf-8";
inline constexpr const char* kJsonType = "application/json";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// Answers of ours are never to be read as another type (a JSON text echoing
// a page's input run as a script, say).
inline WebResponse text_response(unsigned status, std::string body) {
  return WebResponse{.status = status,
                     .content_type = kTextType,
                     .body = std::move(body),
                     .headers = {{"X-Content-Type-Options", "nosniff"}}};
}
inline WebResponse json_response(unsigned status, std::string body) {
  return WebResponse{.status = status,
                     .content_type = kJsonType,
                     .body = std::move(body),
                     .headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}}};
}

}  // namespace tolvex::daemon::web
