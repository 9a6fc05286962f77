#include "input_history/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "input_history/input_history.h"

namespace tolvex::input_history {

struct RecordParams {
  std::vector<std::string> fragments;
};
struct DeleteParams {
  std::string item;
};

}  // namespace tolvex::input_history

TOLVEX_DECLARE_RECORD(tolvex::input_history::RecordParams);
TOLVEX_DECLARE_RECORD(tolvex::input_history::DeleteParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::input_history::RecordParams>::schema() {
  using P = tolvex::input_history::RecordParams;
  static const RecordSchema schema =
      make_record_schema<P>("RecordParams", {field<&P::fragments>("fragments", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::input_history::DeleteParams>::schema() {
  using P = tolvex::input_history::DeleteParams;
  static const RecordSchema schema = make_record_schema<P>("DeleteParams", {field<&P::item>("item", Presence::Required)});
  return schema;
}

namespace tolvex::input_history {

using command_registry::NoParams;
using nlohmann::json;

Status register_input_history(command_registry::Binder& binder) {
  TRY((binder.bind<NoParams, json>("input_history_read", input_history_read)));
  TRY((binder.bind<RecordParams, json>("input_history_record",
                                        [](const RecordParams& p) { return input_history_record(p.fragments); })));
  TRY((binder.bind<DeleteParams, json>("input_history_delete",
                                        [](const DeleteParams& p) { return input_history_delete(p.item); })));
  TRY((binder.bind<NoParams, void>("input_history_clear", input_history_clear)));
  return {};
}

}  // namespace tolvex::input_history
