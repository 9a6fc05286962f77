#pragma once
// A file previewed from the daemon while the window is in remote mode. The
// daemon's handle names a file on its own machine, which the window's asset
// scheme cannot read; its web service serves the checked bytes on its preview
// route. They are fetched from there into the program's own preview cache
// (inside the data folder, which the asset scheme reads), and the handle then
// names that copy.
//
//   auto source = TRY(remote_preview_source(web_status, "127.0.0.1:4732"));
//   auto local = TRY(fetch_remote_preview(source, args, data_dir, handle));

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "workspace_files/previews.h"

namespace tolvex::workspace_files {

struct RemotePreviewSource {
  std::string host;  // as it goes into a URL ("127.0.0.1", "[::1]")
  std::uint16_t port = 0;
  std::string token;
};

// The daemon's web service from its get_web_server_status answer, on the host
// the program reaches the daemon at ("host:port" of the remote backend).
Result<RemotePreviewSource> remote_preview_source(const nlohmann::json& web_status, std::string_view backend_host);

// The bytes of the previewed file, kept under data_dir/"remote-previews" in a
// file named after the daemon's path; answers that file.
Result<std::filesystem::path> fetch_remote_preview(const RemotePreviewSource& source, const nlohmann::json& args,
                                                   const std::filesystem::path& data_dir,
                                                   const WorkspacePreviewHandleResponse& handle);

}  // namespace tolvex::workspace_files
