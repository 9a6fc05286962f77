// The wire's small pieces: the channel's name, the "auth" parameters, the
// request id and the answer lines.
#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/rpc_server.h"

namespace tolvex::daemon {

using nlohmann::json;

std::string_view channel_name(ClientChannel channel) {
  return channel == ClientChannel::ClaudePty ? "claude-pty" : "control";
}

std::optional<std::string> parse_auth_token(const json& params) {
  if (params.is_string()) return params.get<std::string>();
  if (params.is_object()) {
    auto it = params.find("token");
    if (it != params.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

Result<ClientChannel> parse_client_channel(const json& params) {
  if (!params.is_object()) return ClientChannel::Control;
  auto it = params.find("channel");
  if (it == params.end() || !it->is_string()) return ClientChannel::Control;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text == "control") return ClientChannel::Control;
  if (text == "claude-pty") return ClientChannel::ClaudePty;
  return Err("unsupported daemon channel");
}

std::optional<std::uint64_t> parse_request_id(const json& request) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find("id");
  if (it == request.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> build_result_response(std::optional<std::uint64_t> id, const json& value) {
  if (!id) return std::nullopt;
  json response = json::object();
  response["id"] = *id;
  response["result"] = value;
  return protocol_line(response);
}

std::optional<std::string> build_error_response(std::optional<std::uint64_t> id, std::string_view message) {
  if (!id) return std::nullopt;
  json response = json::object();
  response["id"] = *id;
  response["error"] = json{{"message", std::string(message)}};
  return protocol_line(response);
}

bool has_unusable_request_id(const json& request) {
  if (!request.is_object()) return false;
  auto it = request.find("id");
  return it != request.end() && !it->is_null() && !parse_request_id(request);
}

std::string build_null_id_error_response(std::string_view message) {
  json response = json::object();
  response["id"] = nullptr;
  response["error"] = json{{"message", std::string(message)}};
  return protocol_line(response);
}

bool method_allowed_on(ClientChannel channel, std::string_view method) {
  if (method == "ping") return true;
  bool terminal_method = method.size() > 10 && method.starts_with("claude_pty_");
  return terminal_method == (channel == ClientChannel::ClaudePty);
}

}  // namespace tolvex::daemon
