#include "files/commands.h"

#include <array>

#include <nlohmann/json.hpp>

#include "types/json_io.h"

template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileScope> {
  static constexpr std::array<std::string_view, 2> names{"workspace", "global"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileKind> {
  static constexpr std::array<std::string_view, 4> names{"agents", "claude", "config", "auth"};
};

namespace tolvex::files {

struct FileReadParams {
  policy::FileScope scope{};
  policy::FileKind kind{};
  std::optional<std::string> workspace_id;
};

struct FileWriteParams {
  policy::FileScope scope{};
  policy::FileKind kind{};
  std::optional<std::string> workspace_id;
  std::string content;
};

}  // namespace tolvex::files

TOLVEX_DECLARE_RECORD(tolvex::files::FileReadParams);
TOLVEX_DECLARE_RECORD(tolvex::files::FileWriteParams);

// A remote client hears the record decoder's own words, without a prefix.
#define TOLVEX_FILE_REQUEST_FIELDS                                                    \
  field<&P::scope>("scope", Presence::Required).read_as(ParamRule::Given),            \
      field<&P::kind>("kind", Presence::Required).read_as(ParamRule::Given),          \
      field<&P::workspace_id>("workspaceId", Presence::Nullable).read_as(ParamRule::Whole)

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::files::FileReadParams>::schema() {
  using P = tolvex::files::FileReadParams;
  static const RecordSchema schema = make_record_schema<P>("FileReadRequest", {TOLVEX_FILE_REQUEST_FIELDS});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::files::FileWriteParams>::schema() {
  using P = tolvex::files::FileWriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "FileWriteRequest",
      {TOLVEX_FILE_REQUEST_FIELDS, field<&P::content>("content", Presence::Required).read_as(ParamRule::Given)});
  return schema;
}

namespace tolvex::files {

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
  // A remote client may send either form of the request record.
  TRY((binder.bind_whole<FileReadParams, io::TextFileResponse>(
      "file_read", [roots, remote](const FileReadParams& p) -> Result<io::TextFileResponse> {
        if (remote.on()) {
          auto answer = TRY(remote.call("file_read", remote_params(p.scope, p.kind, p.workspace_id)));
          return types::record_from_json_value<io::TextFileResponse>(answer);
        }
        return read_agent_file(p.scope, p.kind, p.workspace_id, roots);
      })));
  TRY((binder.bind_whole_ok<FileWriteParams>("file_write", [roots, remote](const FileWriteParams& p) -> Status {
    if (remote.on()) {
      auto params = remote_params(p.scope, p.kind, p.workspace_id);
      params["content"] = p.content;
      TRY(remote.call("file_write", params));
      return {};
    }
    return write_agent_file(p.scope, p.kind, p.workspace_id, p.content, roots);
  })));
  return {};
}

}  // namespace tolvex::files
