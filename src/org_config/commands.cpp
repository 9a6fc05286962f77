/*
 * Binds the read and write commands for the organisation config files to their functions and
 * describes their JSON parameters and answer; an unknown kind is refused by those functions, not
 * by the schemas.
 */
#include "org_config/commands.h"

#include "command_registry/binder.h"
#include "org_config/org_config.h"

namespace tolvex::org_config {

struct KindParams {
  std::string kind;
};
struct WriteParams {
  std::string kind;
  std::string content;
};

}  // namespace tolvex::org_config

// Declares the RecordTraits specialisation whose schema() is defined below; it has to stand before
// the first use of those traits in the bind calls.
TOLVEX_DECLARE_RECORD(tolvex::org_config::KindParams);
TOLVEX_DECLARE_RECORD(tolvex::org_config::WriteParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::org_config::KindParams>::schema() {
  using P = tolvex::org_config::KindParams;
  // Built once, on the first call, so the returned reference stays valid afterwards.
  static const RecordSchema schema = make_record_schema<P>("KindParams", {field<&P::kind>("kind", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::org_config::WriteParams>::schema() {
  using P = tolvex::org_config::WriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "WriteParams", {field<&P::kind>("kind", Presence::Required), field<&P::content>("content", Presence::Required)});
  return schema;
}

namespace tolvex::org_config {

Status register_org_config(command_registry::Binder& binder) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument. A failed bind returns at once, and the second command is then not bound.
  TRY((binder.bind<KindParams, OrgConfigFileResponse>("org_config_file_read",
                                                       [](const KindParams& p) { return org_config_file_read(p.kind); })));
  TRY((binder.bind<WriteParams, void>(
      "org_config_file_write", [](const WriteParams& p) { return org_config_file_write(p.kind, p.content); })));
  return {};
}

}  // namespace tolvex::org_config

using tolvex::org_config::OrgConfigFileResponse;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

// Both fields are required: a missing file is answered as exists false with empty content, not by
// leaving content out.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<OrgConfigFileResponse>::schema() {
  static const RecordSchema schema = make_record_schema<OrgConfigFileResponse>(
      "OrgConfigFileResponse", {field<&OrgConfigFileResponse::exists>("exists", Presence::Required),
                                field<&OrgConfigFileResponse::content>("content", Presence::Required)});
  return schema;
}
