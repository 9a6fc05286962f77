/*
 * Turns the daemon's web status into an address and token, posts the preview request there and
 * stores the answered bytes in a local file. remote_preview_source comes first and checks port and
 * token, so fetch_remote_preview builds its URL from the result without checking them again. The
 * local name depends on nothing but the handle's path and extension, so a repeated preview lands
 * on the same file.
 */
#include "workspace_files/remote_preview.h"

#include <chrono>

#include "core/crypto.h"
#include "core/file_io.h"
#include "types/json_io.h"
#include "vantiro_chat/http.h"

namespace tolvex::workspace_files {
namespace {

constexpr std::string_view kServiceOff =
    "The daemon's web service is not running: start it in Settings → Remote to preview the daemon's files in the window.";

// The most bytes taken for one preview, as the web service's own limit.
constexpr std::size_t kPreviewCap = 256u << 20;

// "host:port", "[v6]:port" or a bare host: the host as it goes into a URL.
std::string url_host(std::string_view backend_host) {
  std::string_view text = backend_host;
  if (auto scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  if (text.starts_with('[')) {
    auto end = text.find(']');
    return end == std::string_view::npos ? std::string(text) : std::string(text.substr(0, end + 1));
  }
  // The last colon parts host and port: "::1:4732" leaves "::1", which then gets the brackets a
  // URL needs.
  auto colon = text.rfind(':');
  std::string host(colon == std::string_view::npos ? text : text.substr(0, colon));
  // An address that listens on every interface is reached on this machine.
  if (host.empty() || host == "0.0.0.0") return "127.0.0.1";
  if (host.find(':') != std::string::npos) return "[" + host + "]";
  return host;
}

}  // namespace

Result<RemotePreviewSource> remote_preview_source(const nlohmann::json& web_status, std::string_view backend_host) {
  if (!web_status.is_object() || web_status.value("running", false) != true) return Err(std::string(kServiceOff));
  const auto port = web_status.find("webPort");
  const auto token = web_status.find("webAccessToken");
  // The range check comes before the cast to 16 bits, where 65536 would wrap to 0. The tests run
  // left to right, so neither iterator is read before it is compared with end().
  if (port == web_status.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 ||
      port->get<std::uint64_t>() > 65535 || token == web_status.end() || !token->is_string() ||
      token->get<std::string>().empty())
    return Err(std::string(kServiceOff));
  return RemotePreviewSource{.host = url_host(backend_host),
                             .port = static_cast<std::uint16_t>(port->get<std::uint64_t>()),
                             .token = token->get<std::string>()};
}

Result<std::filesystem::path> fetch_remote_preview(const RemotePreviewSource& source, const nlohmann::json& args,
                                                   const std::filesystem::path& data_dir,
                                                   const WorkspacePreviewHandleResponse& handle) {
  if (data_dir.empty()) return Err("Unable to resolve app data dir.");
  vantiro_chat::HttpCall call;
  call.method = "POST";
  call.url = "http://" + source.host + ":" + std::to_string(source.port) + "/api/file-preview";
  call.headers = {"content-type: application/json", TRY(vantiro_chat::bearer(source.token))};
  call.body = types::write_json(args, types::JsonForm::Answer);
  call.connect_timeout = std::chrono::seconds(10);
  call.low_speed_time = std::chrono::seconds(60);
  call.body_cap = kPreviewCap;
  auto reply = vantiro_chat::perform(call);
  if (reply.failure) return Err("The daemon's preview could not be read: " + *reply.failure);
  if (reply.status != 200) {
    // The status is the fallback text; a JSON object with a string "error" replaces it with the
    // daemon's own words.
    std::string why = "HTTP " + std::to_string(reply.status);
    auto body = types::parse_json_text(reply.body);
    if (body && body->is_object() && body->contains("error") && (*body)["error"].is_string())
      why = (*body)["error"].get<std::string>();
    return Err("The daemon's preview could not be read: " + why);
  }
  // One copy per file of the daemon, replaced when it is previewed again.
  std::string name = crypto::sha256_hex(handle.absolute_path).substr(0, 32);
  // An extension with a slash is dropped, since it would turn the name into a path through further
  // folders.
  if (handle.extension && !handle.extension->empty() && handle.extension->find('/') == std::string::npos)
    name += "." + *handle.extension;
  auto target = data_dir / "remote-previews" / name;
  TRY(core::write_string_atomically(target, reply.body));
  return target;
}

}  // namespace tolvex::workspace_files
