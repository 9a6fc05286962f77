#pragma once
// The dictation commands of the page. Desktop only: the daemon's table lists
// none of them and remote mode never forwards them.

#include <filesystem>
#include <functional>
#include <memory>

#include "core/result.h"
#include "dictation/capture.h"
#include "dictation/dictation.h"
#include "dictation/session.h"
#include "dictation/transcriber.h"
#include "types/app_settings.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::dictation {

struct DictationDeps {
  // Null while the program runs without its state.
  std::shared_ptr<Dictation> dictation;
  // The saved settings as they are now ("dictationModelId").
  std::function<Result<types::AppSettings>()> settings;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // The application data folder; the models live under it.
  std::function<Result<std::filesystem::path>()> data_dir;
  // The built-in catalogue when null.
  std::shared_ptr<const Catalogue> catalogue;
  // The microphone (none: "No microphone input device available."), the
  // speech model (the build's own when null) and the permission (always
  // granted when null).
  std::shared_ptr<AudioInput> input;
  std::shared_ptr<Transcriber> transcriber;
  std::shared_ptr<PermissionProvider> permission;
};

Status register_dictation(command_registry::Binder& binder, DictationDeps deps);

// The model operations over the deps (the exit step and tests use them too).
std::shared_ptr<const DictationModels> dictation_models(const DictationDeps& deps);
std::shared_ptr<const SessionDeps> dictation_session(const DictationDeps& deps);

}  // namespace tolvex::dictation
