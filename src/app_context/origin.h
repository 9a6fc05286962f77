#pragma once
// Which pages may call the application's commands.
//
// Only the application's own pages: the embedded front end served under the
// application scheme. A loopback page (a development server's included), a
// remote page, a file: or data: URL, or a page in a webview laid over a
// window never counts as the application.

#include <string>
#include <string_view>

namespace tolvex::app_context {

// The scheme and host under which the desktop shell serves the asset table:
// pages live at "tolvex://localhost/…".
inline constexpr std::string_view kAppScheme = "tolvex";
inline constexpr std::string_view kAppHost = "localhost";
// The front-end development server named in the build configuration.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

// True when the origin or URL of a calling page (e.g. "tolvex://localhost",
// "tolvex://localhost/index.html") belongs to the application.
bool is_app_origin(std::string_view origin_or_url);

// "tolvex://localhost", the origin of the application's own pages.
std::string app_origin();
// The URL of one of the application's pages ("index.html" gives
// "tolvex://localhost/index.html"); a URL with a scheme is returned as it is.
std::string app_page_url(std::string_view url);

// Parts of a URL, lower-cased: the scheme ("" without one), "scheme://host[:port]"
// with any user info dropped ("" without an authority), and the host.
std::string url_scheme(std::string_view url);
std::string url_origin(std::string_view url);
std::string url_host(std::string_view url);

}  // namespace tolvex::app_context
