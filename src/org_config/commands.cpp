#include "org_config/commands.h"

#include "command_registry/dispatcher.h"
#include "org_config/org_config.h"

namespace tolvex::org_config {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status register_org_config(command_registry::Binder& binder) {
  TRY(binder.bind_command("org_config_file_read", [](CommandCall& call) -> CommandAnswer {
    auto kind = TRY(call.param<std::string>("kind"));
    return AnswerValue::of(TRY(org_config_file_read(kind)));
  }));
  TRY(binder.bind_command("org_config_file_write", [](CommandCall& call) -> CommandAnswer {
    auto kind = TRY(call.param<std::string>("kind"));
    auto content = TRY(call.param<std::string>("content"));
    TRY(org_config_file_write(kind, content));
    return nullptr;
  }));
  return {};
}

}  // namespace tolvex::org_config

using tolvex::org_config::OrgConfigFileResponse;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<OrgConfigFileResponse>::schema() {
  static const RecordSchema schema = make_record_schema<OrgConfigFileResponse>(
      "OrgConfigFileResponse", {field<&OrgConfigFileResponse::exists>("exists", Presence::Required),
                                field<&OrgConfigFileResponse::content>("content", Presence::Required)});
  return schema;
}
