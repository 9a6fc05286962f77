/*
 * Binds the four input history commands to their handlers and describes the records they take and
 * answer. A call's parameters arrive as one of the two structs here, the handler passes their
 * member on to the function that does the work, and the resulting JSON goes back as the answer.
 * The schemas sit between the two halves of the namespace because they specialise a template of
 * another one.
 */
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

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::input_history::InputHistoryDocument>::schema() {
  using R = tolvex::input_history::InputHistoryDocument;
  // Built on the first call and then shared, as a function-local static is initialised once even
  // when threads race for it.
  static const RecordSchema schema = make_record_schema<R>(
      "InputHistoryDocument", {field<&R::counts>("counts", Presence::Required), field<&R::items>("items", Presence::Required)});
  return schema;
}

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

namespace {

using Document = command_registry::AnswerOf<InputHistoryDocument>;

// A failed read leaves through TRY with its error; otherwise the JSON is handed on as it is,
// without a detour through InputHistoryDocument.
Result<Document> document_of(Result<json> read) { return Document::passed_on(TRY(std::move(read))); }

}  // namespace

Status register_input_history(command_registry::Binder& binder) {
  // Each TRY ends the registration at the first bind that fails, so the commands after it stay
  // unbound.
  TRY((binder.bind<NoParams, Document>("input_history_read", [] { return document_of(input_history_read()); })));
  TRY((binder.bind<RecordParams, Document>(
      "input_history_record", [](const RecordParams& p) { return document_of(input_history_record(p.fragments)); })));
  TRY((binder.bind<DeleteParams, Document>(
      "input_history_delete", [](const DeleteParams& p) { return document_of(input_history_delete(p.item)); })));
  TRY((binder.bind<NoParams, void>("input_history_clear", input_history_clear)));
  return {};
}

}  // namespace tolvex::input_history
