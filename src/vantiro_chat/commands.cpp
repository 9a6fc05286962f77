#include "vantiro_chat/commands.h"

#include "command_registry/binder.h"
#include "core/executor.h"
#include "vantiro_chat/text_files.h"

namespace tolvex::vantiro_chat {
namespace {
struct ReadParams {
  std::string path;
};
struct WriteParams {
  std::string path;
  std::string content;
};
}  // namespace
}  // namespace tolvex::vantiro_chat

TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::ReadParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::WriteParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::ReadParams>::schema() {
  using R = tolvex::vantiro_chat::ReadParams;
  static const RecordSchema schema = make_record_schema<R>("ReadParams", {field<&R::path>("path", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::WriteParams>::schema() {
  using R = tolvex::vantiro_chat::WriteParams;
  static const RecordSchema schema = make_record_schema<R>(
      "WriteParams", {field<&R::path>("path", Presence::Required), field<&R::content>("content", Presence::Required)});
  return schema;
}

namespace tolvex::vantiro_chat {

Status register_vantiro_chat(command_registry::Binder& binder) {
  TRY((binder.bind<ReadParams, std::string>("vantiro_read_text_file", [](const ReadParams& p) {
    return core::run_blocking([&] { return read_text_file(p.path); });
  })));
  TRY((binder.bind<WriteParams, void>("vantiro_write_text_file", [](const WriteParams& p) -> Status {
    return core::run_blocking([&] { return write_text_file(p.path, p.content); });
  })));
  return {};
}

}  // namespace tolvex::vantiro_chat
