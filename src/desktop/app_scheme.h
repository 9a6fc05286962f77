#pragma once
// Answers of the two protocols the webviews load from. The application
// scheme is answered by the program's front end (app_context::serve_asset);
// the asset protocol hands out local files that the asset scope allows.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tolvex::desktop {

struct SchemeResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Resolves a requested path to the file it may serve, or refuses it.
using AssetResolver = std::function<Result<std::filesystem::path>(const std::filesystem::path&)>;

// Answers a request path of the asset protocol: the percent-encoded absolute
// path of a local file. 403 when the resolver refuses it, 404 when missing.
// Every answer carries "Content-Security-Policy: sandbox": no script runs in
// a document served this way.
SchemeResponse serve_asset_request(std::string_view url_path, const AssetResolver& resolve);

}  // namespace tolvex::desktop
