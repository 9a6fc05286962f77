/*
 * Binds the dictation commands to their handlers and assembles what those need from DictationDeps.
 * register_dictation builds one session and one Context, which the handlers share through shared
 * pointers. A handler first checks that the dictation state is loaded, then, for the model
 * commands, settles the id through Context::resolve, and passes the work on. Removing a model is
 * carried out here; status, download and the session commands are delegated.
 */
#include "dictation/commands.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "dictation/download.h"
#include "types/json_codec.h"

namespace tolvex::dictation {

struct ModelIdParams {
  std::optional<std::string> model_id;
};

struct StartParams {
  std::optional<std::string> preferred_language;
};

}  // namespace tolvex::dictation

// The specialisations must be declared before the first use of these types in bind, and at global
// scope because they belong to another namespace.
TOLVEX_DECLARE_RECORD(tolvex::dictation::ModelIdParams);
TOLVEX_DECLARE_RECORD(tolvex::dictation::StartParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::dictation::StartParams>::schema() {
  using P = tolvex::dictation::StartParams;
  static const RecordSchema schema = make_record_schema<P>(
      "StartParams", {field<&P::preferred_language>("preferredLanguage", Presence::Nullable)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::dictation::ModelIdParams>::schema() {
  using P = tolvex::dictation::ModelIdParams;
  static const RecordSchema schema =
      make_record_schema<P>("ModelIdParams", {field<&P::model_id>("modelId", Presence::Nullable)});
  return schema;
}

namespace tolvex::dictation {

namespace {

// Holds a function for the settings, not a copy of them, so each command sees the model chosen at
// that moment.
struct Context {
  std::shared_ptr<const DictationModels> models;
  std::function<Result<types::AppSettings>()> settings;
  std::shared_ptr<const SessionDeps> session;

  // Settings that cannot be read count as no choice ("base").
  std::string resolve(const std::optional<std::string>& requested) const {
    std::string setting;
    // A requested id makes the settings irrelevant, so they are not even read. When reading fails,
    // setting stays empty, which resolve_model_id treats as blank.
    if (!requested && settings)
      if (auto s = settings()) setting = s->dictation_model_id;
    return resolve_model_id(*models->catalogue, requested, setting);
  }
};

// Deletes the file first and touches the shared state only if that worked: a failed removal leaves
// the cached context and status as they were.
Result<DictationModelStatus> remove_model(const Context& c, const std::string& id) {
  const auto& models = *c.models;
  auto path = TRY(model_path(*models.catalogue, TRY(models.dir()), id));
  std::error_code ec;
  // A file that is already gone is no error; the state is still reset and the status announced, so
  // removing twice succeeds.
  if (std::filesystem::exists(path, ec)) {
    auto removed = core::run_blocking([&]() -> Status {
      std::error_code rec;
      // remove returns false without an error code when the file vanished after the check above.
      // Only a set code counts as a failure.
      if (!std::filesystem::remove(path, rec) && rec) return std::unexpected(core::os_error_text(rec));
      return {};
    });
    if (!removed) return std::unexpected("Failed to remove model: " + removed.error());
  }
  models.dictation->state.with([&](DictationState& s) {
    // Only a context of the removed model is dropped: removing "small" keeps a cached "base"
    // loaded. Both changes happen in one access to the state, so no reader sees one without the
    // other.
    if (s.cached_context && s.cached_context->model_id == id) s.cached_context.reset();
    s.model_status = missing_status(id);
  });
  // Determined anew after the state access has ended, and the same value is emitted and returned,
  // so the event and the command's answer agree.
  auto status = TRY(models.refresh_status(id));
  models.emit_status(status);
  return status;
}

}  // namespace

// Each call makes a new object, but all made from the same deps share one dictation state. Without
// a catalogue the built-in one is used, so models->catalogue can be dereferenced by the code here.
std::shared_ptr<const DictationModels> dictation_models(const DictationDeps& deps) {
  auto models = std::make_shared<DictationModels>();
  models->dictation = deps.dictation;
  models->catalogue = deps.catalogue ? deps.catalogue : builtin_catalogue();
  models->data_dir = deps.data_dir;
  models->emitter = deps.emitter;
  return models;
}

std::shared_ptr<const SessionDeps> dictation_session(const DictationDeps& deps) {
  auto models = dictation_models(deps);
  auto session = std::make_shared<SessionDeps>();
  session->models = models;
  // Captures its own copies of the models pointer and the settings function, so it stays usable
  // after deps is gone. It passes no requested id, leaving the choice to the setting or "base".
  session->configured_model = [models, settings = deps.settings] {
    std::string setting;
    if (settings)
      if (auto s = settings()) setting = s->dictation_model_id;
    return resolve_model_id(*models->catalogue, std::nullopt, setting);
  };
  // Input gets no fallback, unlike the transcriber and the permission below; run_capture reports a
  // null input as a missing microphone.
  session->input = deps.input;
  session->transcriber = deps.transcriber ? deps.transcriber : default_transcriber();
  session->permission = deps.permission ? deps.permission : granted_permission();
  return session;
}

Status register_dictation(command_registry::Binder& binder, DictationDeps deps) {
  // Created once and not per command: start, stop and cancel must act on the same session, and the
  // context uses that session's models.
  auto session = dictation_session(deps);
  auto context = std::make_shared<const Context>(Context{session->models, deps.settings, session});
  using command_registry::loaded;
  // Runs before anything else in every handler, so a state that is not loaded ends the command
  // with that error and without side effects from the handler.
  auto ready = [context]() -> Status {
    TRY(loaded(context->models->dictation));
    return {};
  };
  // The extra parentheses keep the commas between the template arguments from splitting the
  // macro's argument. A failed bind returns at once, and the commands after it are not bound.
  TRY((binder.bind<ModelIdParams, DictationModelStatus>(
      "dictation_model_status", [context, ready](const ModelIdParams& p) -> Result<DictationModelStatus> {
        TRY(ready());
        return context->models->refresh_status(context->resolve(p.model_id));
      })));
  TRY((binder.bind<ModelIdParams, DictationModelStatus>(
      "dictation_remove_model", [context, ready](const ModelIdParams& p) -> Result<DictationModelStatus> {
        TRY(ready());
        return remove_model(*context, context->resolve(p.model_id));
      })));
  TRY((binder.bind<ModelIdParams, DictationModelStatus>(
      "dictation_download_model", [context, ready](const ModelIdParams& p) -> Result<DictationModelStatus> {
        TRY(ready());
        // Hands over the shared pointer itself, where cancel_download below gets only a reference
        // for the length of the call.
        return download_model(context->models, context->resolve(p.model_id));
      })));
  TRY((binder.bind<ModelIdParams, DictationModelStatus>(
      "dictation_cancel_download", [context, ready](const ModelIdParams& p) -> Result<DictationModelStatus> {
        TRY(ready());
        // Without an id this means the model configured now, which need not be the one whose
        // download was started; pass the id to name a particular model.
        return cancel_download(*context->models, context->resolve(p.model_id));
      })));
  using State = DictationSessionState;
  // The parameters carry a language but no model id; the session has configured_model for that
  // choice.
  TRY((binder.bind<StartParams, State>("dictation_start", [context, ready](const StartParams& p) -> Result<State> {
    TRY(ready());
    return dictation_start(context->session, p.preferred_language);
  })));
  TRY((binder.bind<command_registry::NoParams, State>("dictation_stop", [context, ready]() -> Result<State> {
    TRY(ready());
    return dictation_stop(context->session);
  })));
  TRY((binder.bind<command_registry::NoParams, State>("dictation_cancel", [context, ready]() -> Result<State> {
    TRY(ready());
    return dictation_cancel(context->session);
  })));
  TRY((binder.bind<command_registry::NoParams, bool>("dictation_request_permission", [context, ready]() -> Result<bool> {
    TRY(ready());
    return request_microphone_permission(*context->session);
  })));
  return {};
}

}  // namespace tolvex::dictation
