#pragma once
// Which pages may call the application's commands.
//
// Only the application's own pages: the embedded front end served under the
// application scheme, and in debug builds the development server on a
// loopback address. A remote page, a file: or data: URL, or a page in a
// webview laid over a window never counts as the application.

#include <string>
#include <string_view>

namespace tolvex::app_context {

// The scheme and host under which the desktop shell serves the asset table:
// pages live at "tolvex://localhost/…".
inline constexpr std::string_view kAppScheme = "tolvex";
inline constexpr std::string_view kAppHost = "localhost";
// The front-end development server (debug builds only).
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

#ifdef NDEBUG
inline constexpr bool kDebugBuild = false;
#else
inline constexpr bool kDebugBuild = true;
#endif

// True when the origin or URL of a calling page (e.g. "tolvex://localhost",
// "tolvex://localhost/index.html") belongs to the application. With
// allow_dev_server, "http://localhost:1420", "http://127.0.0.1:1420" and
// "http://[::1]:1420" count as well.
bool is_app_origin(std::string_view origin_or_url, bool allow_dev_server = kDebugBuild);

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
