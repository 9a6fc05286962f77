#pragma once
// The push-to-talk session: start records the default microphone, stop hands
// the utterance to a transcription task, cancel drops it. Every change goes
// to the page as a "dictation-event".
//
//   auto session = std::make_shared<const SessionDeps>(...);
//   DictationSessionState now = TRY(dictation_start(session, "en"));

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/deadline.h"
#include "core/result.h"
#include "dictation/capture.h"
#include "dictation/dictation.h"
#include "dictation/transcriber.h"
#include "types/json_codec.h"

namespace tolvex::dictation {

inline constexpr core::NamedTimeout kPermissionTimeout{"dictation permission", std::chrono::seconds(60)};

// One event; `type` first, then the one payload key its type carries.
struct DictationEvent {
  std::string type;  // "state", "level", "transcript", "error", "canceled"
  std::optional<DictationSessionState> state;
  std::optional<double> value;  // a 32-bit level, written as its shortest form
  std::optional<std::string> text;
  std::optional<std::string> message;

  static DictationEvent of_state(DictationSessionState s) { return {.type = "state", .state = s}; }
  static DictationEvent level(float v);
  static DictationEvent transcript(std::string t) { return {.type = "transcript", .text = std::move(t)}; }
  static DictationEvent error(std::string m) { return {.type = "error", .message = std::move(m)}; }
  static DictationEvent canceled() { return {.type = "canceled", .message = std::string("Canceled")}; }
};

enum class MicAuthorization { NotDetermined, Restricted, Denied, Authorized };

// The platform's microphone permission.
class PermissionProvider {
 public:
  virtual ~PermissionProvider() = default;
  virtual MicAuthorization status() = 0;
  // Asks the user; `reply` is called once, from any thread (or dropped).
  virtual void request(std::function<void(Result<bool> granted)> reply) = 0;
};

// Linux has no per-application microphone permission: always authorised.
std::shared_ptr<PermissionProvider> granted_permission();

struct SessionDeps {
  std::shared_ptr<const DictationModels> models;
  std::function<std::string()> configured_model;  // the resolved setting
  std::shared_ptr<AudioInput> input;
  std::shared_ptr<Transcriber> transcriber;
  std::shared_ptr<PermissionProvider> permission;

  void emit(const DictationEvent& event) const;
};

Result<DictationSessionState> dictation_start(const std::shared_ptr<const SessionDeps>& deps,
                                              const std::optional<std::string>& preferred_language);
Result<DictationSessionState> dictation_stop(const std::shared_ptr<const SessionDeps>& deps);
Result<DictationSessionState> dictation_cancel(const std::shared_ptr<const SessionDeps>& deps);
Result<bool> request_microphone_permission(const SessionDeps& deps);

// Removes the stored cancel flag when it is this very flag.
bool clear_processing_cancel(Dictation& dictation, const std::shared_ptr<core::CancellationToken>& flag);

// At exit: an open capture stops (its samples dropped).
void stop_capture(const SessionDeps& deps);

}  // namespace tolvex::dictation

namespace tolvex::types {
template <>
struct EnumTraits<dictation::DictationSessionState> {
  static constexpr std::array<std::string_view, 3> names{"idle", "listening", "processing"};
};
}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::dictation::DictationEvent);
