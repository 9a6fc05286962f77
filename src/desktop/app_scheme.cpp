#include "desktop/app_scheme.h"

#include "app_context/asset_table.h"
#include "app_context/origin.h"
#include "storage/file_read.h"

namespace tolvex::desktop {
namespace {

SchemeResponse plain(int status, std::string body) { return {status, "text/plain", std::move(body), {}}; }

SchemeResponse read_asset(std::string_view url_path, const AssetResolver& resolve) {
  std::string raw(url_path);
  if (auto q = raw.find_first_of("?#"); q != std::string::npos) raw.resize(q);
  std::string decoded = app_context::percent_decode(raw);
  if (decoded.empty() || decoded[0] != '/') decoded.insert(0, "/");
  auto file = resolve ? resolve(decoded) : Result<std::filesystem::path>(Err("no asset scope"));
  if (!file) return plain(403, "forbidden");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return plain(404, "not found");
  auto bytes = storage::read_file_bytes(*file);
  if (!bytes) return plain(404, "not found");
  SchemeResponse response;
  response.mime = app_context::mime_type_for(file->string(), *bytes);
  response.body = std::move(*bytes);
  return response;
}

}  // namespace

SchemeResponse serve_asset_request(std::string_view url_path, const AssetResolver& resolve) {
  auto response = read_asset(url_path, resolve);
  // Files come from folders the user did not write, such as a cloned
  // repository: a document among them (HTML, SVG, XML) must not run script
  // that could read its neighbours and send them out. Every answer is
  // sandboxed and typed as labelled, so none turns into such a document.
  response.headers.emplace_back("Content-Security-Policy", "sandbox");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // The app's page reads bytes here with fetch (a PDF for its viewer). Its
  // origin differs from this scheme's, so without this the read is refused;
  // only the app's own origin may read, no other page.
  response.headers.emplace_back("Access-Control-Allow-Origin", app_context::app_origin());
  response.headers.emplace_back("Vary", "Origin");
  return response;
}

}  // namespace tolvex::desktop
