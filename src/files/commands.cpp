#include "files/commands.h"

#include <array>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"

template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileScope> {
  static constexpr std::array<std::string_view, 2> names{"workspace", "global"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileKind> {
  static constexpr std::array<std::string_view, 4> names{"agents", "claude", "config", "auth"};
};

namespace tolvex::files {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;
using policy::FileKind;
using policy::FileScope;

namespace {

json remote_params(FileScope scope, FileKind kind, const std::optional<std::string>& workspace_id) {
  json params = json::object();
  params["scope"] = std::string(policy::to_string(scope));
  params["kind"] = std::string(policy::to_string(kind));
  params["workspaceId"] = workspace_id ? json(*workspace_id) : json(nullptr);
  return params;
}

}  // namespace

Status register_files(command_registry::Binder& binder, AgentFileRoots roots, command_registry::RemoteLink remote) {
  TRY(binder.bind_command("file_read", [roots, remote](CommandCall& call) -> CommandAnswer {
    auto scope = TRY(call.param<FileScope>("scope"));
    auto kind = TRY(call.param<FileKind>("kind"));
    auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
    if (remote.on()) {
      auto answer = TRY(remote.call("file_read", remote_params(scope, kind, workspace_id)));
      return AnswerValue::of(TRY(types::record_from_json_value<io::TextFileResponse>(answer)));
    }
    return AnswerValue::of(TRY(read_agent_file(scope, kind, workspace_id, roots)));
  }));
  TRY(binder.bind_command("file_write", [roots, remote](CommandCall& call) -> CommandAnswer {
    auto scope = TRY(call.param<FileScope>("scope"));
    auto kind = TRY(call.param<FileKind>("kind"));
    auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
    auto content = TRY(call.param<std::string>("content"));
    if (remote.on()) {
      auto params = remote_params(scope, kind, workspace_id);
      params["content"] = content;
      TRY(remote.call("file_write", params));
      return nullptr;
    }
    TRY(write_agent_file(scope, kind, workspace_id, content, roots));
    return nullptr;
  }));
  return {};
}

}  // namespace tolvex::files
