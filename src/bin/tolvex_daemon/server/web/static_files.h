#pragma once
// The front end the web service serves: the program's embedded table, or a
// development folder named by RAVIK_WEB_ASSETS_DIR. Never the working or the
// executable's folder (a project's own dist/ would get the bridge). Files are
// read anew on every request; call these on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bin/tolvex_daemon/server/web/response.h"

namespace tolvex::app_context {
class EmbeddedAssetTable;
}

namespace tolvex::daemon::web {

inline constexpr std::string_view kWebAssetsVariable = "RAVIK_WEB_ASSETS_DIR";

struct WebAssets {
  std::optional<std::filesystem::path> folder;           // the development folder
  const app_context::EmbeddedAssetTable* table = nullptr;  // else the embedded front end
  bool present() const { return folder || table; }
};

// The variable's folder (or its dist/) when set, not empty and valid; else
// the embedded table when it holds an index.html; else nothing.
WebAssets resolve_web_assets(const std::optional<std::string>& variable,
                             const app_context::EmbeddedAssetTable* table);

// A folder whose index.html names a root element and loads modules or assets.
bool is_valid_web_assets_root(const std::filesystem::path& folder);

// What a request of a file says about the answer it can take.
struct AssetConditions {
  bool accepts_brotli = false;  // Accept-Encoding lists br
  std::string if_none_match;    // the validators it holds, as sent
  std::string accept_language;  // as sent; the login page's language
};

// Whether the Accept-Encoding value takes brotli ("br" or "*" with a
// quality above 0, "br" not refused).
bool accepts_brotli(std::string_view accept_encoding);

// A build output with its content hash in its name ("/assets/App-Dg767_wm.js"):
// its content never changes under that name.
bool is_hashed_asset_path(std::string_view relative_path);

// Whether serve_web_static answers this request from the embedded table's
// stored brotli stream of a hashed file, as it is: no decoding, no reading,
// no validator to compute, so it needs no trip to the blocking pool.
bool answers_from_stored_stream(const WebAssets& assets, std::string_view target_path,
                                const AssetConditions& conditions);

// The content type by the requested path's extension (any letter case);
// unknown extensions by the first bytes, never as HTML.
std::string content_type_for(std::string_view requested_path, std::string_view bytes);

// The front end's index.html with the bridge script put before </head>
// (appended when there is none), or the page that says none is installed.
// It is revalidated on every load (no-cache and an ETag; 304 when the client
// holds it).
WebResponse serve_web_app_index(const WebAssets& assets, const AssetConditions& conditions = {});

// Any other GET path: the named pages, a file of the front end, the index
// for a client-side route, 400 for "..", 404 for a missing file. A stored
// brotli stream goes out as it is to a client that takes brotli; hashed
// files are cached for a year, the others revalidated by their ETag.
WebResponse serve_web_static(const WebAssets& assets, std::string_view target_path,
                             const AssetConditions& conditions = {});

}  // namespace tolvex::daemon::web
