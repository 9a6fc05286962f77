#pragma once
// The two protocols the webviews load from: the application scheme, answered
// from the embedded front end with the content security policy as a header,
// and the asset protocol, which hands out local files inside the allowed scope.
// Pure functions; the shell wires them to WebKit.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/shell_types.h"

namespace tolvex::desktop {

struct SchemeResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Placeholders a document may carry; each is replaced by a fresh nonce that is
// added to the policy.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TOLVEX_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TOLVEX_STYLE_NONCE__";

// Answers a request path of the application scheme ("/", "/assets/x.js", …):
// the file, else path.html, else path/index.html, else index.html.
SchemeResponse serve_app_request(const FrontendAssets& assets, std::string_view url_path);

// Replaces nonce placeholders in html and returns the policy with the nonces
// and hashes added to their directives.
std::string apply_content_security_policy(std::string_view policy, std::string& html,
                                          const std::vector<std::string>& script_hashes);

// Answers a request path of the asset protocol: the percent-encoded absolute
// path of a local file. 403 outside the scope, 404 when missing.
SchemeResponse serve_asset_request(std::string_view url_path, const std::vector<std::string>& scope);
// The same with a resolver that returns the file to serve or refuses the path.
SchemeResponse serve_asset_request(
    std::string_view url_path,
    const std::function<Result<std::filesystem::path>(const std::filesystem::path&)>& resolve);

// Glob of the asset scope: "**" spans folders, "*" and "?" stay within one
// name, and no wildcard matches a leading "." of a name.
bool asset_scope_matches(std::string_view pattern, std::string_view path);

std::string percent_decode(std::string_view text);  // invalid UTF-8 replaced
std::string mime_type_for(std::string_view path, std::string_view bytes);

// "scheme://host[:port]" of a URL; empty when it has no authority.
std::string url_origin(std::string_view url);
std::string url_scheme(std::string_view url);
std::string url_host(std::string_view url);

}  // namespace tolvex::desktop
