/*
 * Takes one utterance at a time from permission through capture to transcript, as a state machine
 * in the shared DictationState: Idle, Listening, Processing, Idle. dictation_start launches the
 * capture and stores a session; dictation_stop takes that session out, ends the capture and hands
 * the samples to a transcription task; dictation_cancel abandons either phase. State changes
 * happen under the state's lock, and events go out after it is released. Background tasks outlive
 * the command that began them, so they compare an utterance number or a token before they move the
 * session state.
 */
#include "dictation/session.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/executor.h"
#include "event_sink/event_sink.h"

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::dictation::DictationEvent>::schema() {
  using R = tolvex::dictation::DictationEvent;
  // Built on first use. Initialisation of a local static is thread-safe, which matters because
  // events are emitted from several threads.
  static const RecordSchema schema = make_record_schema<R>(
      "DictationEvent",
      {field<&R::type>("type"), field<&R::state>("state", Presence::Nullable, Emit::SkipNone),
       field<&R::value>("value", Presence::Nullable, Emit::SkipNone),
       field<&R::text>("text", Presence::Nullable, Emit::SkipNone),
       field<&R::message>("message", Presence::Nullable, Emit::SkipNone)});
  return schema;
}

namespace tolvex::dictation {

namespace {

using State = DictationSessionState;

class AlwaysGranted final : public PermissionProvider {
 public:
  MicAuthorization status() override { return MicAuthorization::Authorized; }
  // request_microphone_permission returns on Authorized before it would get here, so this only
  // completes the interface.
  void request(std::function<void(Result<bool>)> reply) override { reply(true); }
};

Dictation& dictation_of(const SessionDeps& deps) { return *deps.models->dictation; }

// A failure the page sees twice: as an "error" event and as the answer.
template <class T = DictationSessionState>
Result<T> emitted(const SessionDeps& deps, std::string message) {
  deps.emit(DictationEvent::error(message));
  return std::unexpected(std::move(message));
}

Result<bool> ask_for_permission(const SessionDeps& deps) {
  auto [tx, rx] = core::OneShot<Result<bool>>::make();
  // The reply callback shares this slot, so a reply that comes after the timeout still finds valid
  // memory. The first reply takes the sender out and a second finds the slot empty, so at most one
  // answer is sent.
  auto slot = std::make_shared<core::Synchronized<std::optional<core::OneShot<Result<bool>>::Sender>>>(std::move(tx));
  deps.permission->request([slot](Result<bool> granted) {
    auto sender = slot->with([](auto& s) { return std::exchange(s, std::nullopt); });
    if (sender) sender->send(std::move(granted));
  });
  auto answer = rx.wait(core::Deadline::after(kPermissionTimeout.get()));
  if (!answer) {
    if (answer.error().kind == core::OneShotError::Timeout)
      return std::unexpected(std::string("Microphone permission request timed out."));
    return std::unexpected(std::string("Failed to request microphone permission."));
  }
  return *answer;
}

// Back to idle after this utterance's transcription or stream error, only
// while the state is still this utterance's.
void finish_utterance(const SessionDeps& deps, const std::shared_ptr<core::CancellationToken>& token,
                      std::uint64_t utterance) {
  bool changed = dictation_of(deps).state.with([&](DictationState& s) {
    // Utterance 4 may finish after it was cancelled and while 5 is processing; the number then
    // differs and 5 keeps its state. Without a token the utterance number alone decides.
    bool ours = s.session_state == State::Processing && s.processing_utterance == utterance &&
                (!token || s.processing_cancel == token);
    // Happens even when the state has moved on, but only for this task's own flag, so a newer
    // utterance stays cancellable.
    if (token && s.processing_cancel == token) s.processing_cancel.reset();
    if (!ours) return false;
    s.session_state = State::Idle;
    return true;
  });
  if (changed) deps.emit(DictationEvent::of_state(State::Idle));
}

void on_stream_error(const std::weak_ptr<const SessionDeps>& weak, std::uint64_t utterance, LevelGate& levels,
                     const std::string& text) {
  // The capture's callbacks hold the deps weakly, so a running capture does not keep them alive.
  // Once they are gone there is no state to change and nobody to tell.
  auto deps = weak.lock();
  if (!deps) return;
  levels.close();  // this capture is ending
  deps->emit(DictationEvent::error("Microphone error: " + text));
  bool changed = dictation_of(*deps).state.with([&](DictationState& s) {
    // Utterance numbers keep a late error from ending a newer dictation: an error of 3 that
    // arrives while 4 is listening matches neither case, and 4 keeps its session.
    bool listening_here = s.session_state == State::Listening && s.session && s.session->utterance == utterance;
    bool processing_here = s.session_state == State::Processing && s.processing_utterance == utterance;
    if (!listening_here && !processing_here) return false;
    s.session_state = State::Idle;
    s.session.reset();
    return true;
  });
  if (changed) deps->emit(DictationEvent::of_state(State::Idle));
}

// What the transcription needs from the session, which has left the shared state by the time the
// task runs.
struct Utterance {
  std::uint64_t id = 0;
  std::string model_id;
  std::optional<std::string> preferred_language;
  std::shared_ptr<SampleBuffer> samples;
  std::uint32_t sample_rate = 0;
};

Result<std::shared_ptr<SpeechModel>> model_for(const SessionDeps& deps, const std::string& model_id) {
  auto& d = dictation_of(deps);
  // The cache holds one model, and asking for another id replaces it after loading. The shared
  // pointer returned keeps a replaced model alive for as long as a transcription uses it. The
  // context is stored below as a SpeechModel, which is what makes the cast back valid.
  auto cached = d.state.with([&](DictationState& s) -> std::shared_ptr<SpeechModel> {
    if (s.cached_context && s.cached_context->model_id == model_id)
      return std::static_pointer_cast<SpeechModel>(s.cached_context->context);
    return nullptr;
  });
  if (cached) return cached;
  auto path = TRY(model_path(*deps.models->catalogue, TRY(deps.models->dir()), model_id));
  // Loading runs without the state's lock, so a cancel or a status request need not wait for it.
  auto loaded = core::run_blocking([&] { return deps.transcriber->load(path); });
  if (!loaded) return std::unexpected("Failed to load Whisper model: " + loaded.error());
  d.state.with([&](DictationState& s) {
    s.cached_context = CachedWhisperContext{.model_id = model_id, .context = *loaded};
  });
  return *loaded;
}

void run_transcription(const std::shared_ptr<const SessionDeps>& deps, Utterance u,
                       const std::shared_ptr<core::CancellationToken>& token) {
  auto& d = dictation_of(*deps);
  std::vector<float> samples;
  {
    std::lock_guard lock(u.samples->mutex);
    // Takes the samples without copying and leaves the shared buffer empty. dictation_stop waited
    // for the capture to end before it spawned this task, so the recording is complete.
    samples.swap(u.samples->samples);
  }
  // The token is checked again after each long step, since neither loading nor transcribing is
  // given it to stop early. A task that finds itself cancelled emits nothing, as dictation_cancel
  // reports the end to the page itself.
  if (token->is_cancelled()) {
    clear_processing_cancel(d, token);
    return;
  }
  auto model = model_for(*deps, u.model_id);
  // Comes before the look at the load result, so a cancelled utterance does not report a load
  // failure either.
  if (token->is_cancelled()) {
    clear_processing_cancel(d, token);
    return;
  }
  if (!model) {
    deps->emit(DictationEvent::error(model.error()));
    return finish_utterance(*deps, token, u.id);
  }
  // The samples are moved in, so they cannot be used after this call.
  auto outcome = core::run_blocking([&]() -> Result<std::string> {
    return transcribe_audio(*deps->transcriber, std::move(samples), u.sample_rate, **model, u.preferred_language);
  });
  if (token->is_cancelled()) {
    clear_processing_cancel(d, token);
    return;
  }
  if (!outcome)
    deps->emit(DictationEvent::error(outcome.error()));
  else if (!outcome->empty())
    deps->emit(DictationEvent::transcript(*outcome));
  finish_utterance(*deps, token, u.id);
}

// Stops a capture and waits until it let go of the device.
void end_capture(const DictationSessionHandle& session) {
  session.levels->close();
  (void)session.stop->try_send(true);
  (void)session.capture_done->wait();
}

}  // namespace

DictationEvent DictationEvent::level(float v) {
  // 0.1f reads 0.1 on the page, not 0.10000000149011612.
  return {.type = "level", .value = std::strtod(fmt::format("{}", v).c_str(), nullptr)};
}

void SessionDeps::emit(const DictationEvent& event) const {
  // Does nothing without models or an emitter, and drops a failed send, so callers need no checks
  // of their own.
  if (models && models->emitter) (void)event_sink::emit_record(*models->emitter, "dictation-event", event);
}

std::shared_ptr<PermissionProvider> granted_permission() { return std::make_shared<AlwaysGranted>(); }

bool clear_processing_cancel(Dictation& dictation, const std::shared_ptr<core::CancellationToken>& flag) {
  return dictation.state.with([&](DictationState& s) {
    // Compares pointers, so a flag that a newer utterance has stored stays in place. A null flag
    // never matches.
    if (!s.processing_cancel || s.processing_cancel != flag) return false;
    s.processing_cancel.reset();
    return true;
  });
}

Result<bool> request_microphone_permission(const SessionDeps& deps) {
  auto& d = dictation_of(deps);
  switch (deps.permission->status()) {
    case MicAuthorization::Authorized: return true;
    case MicAuthorization::Restricted:
    case MicAuthorization::Denied:
      // exchange returns the previous value: the first refused start of a run gets false and goes
      // on to ask, while the second gets true and is turned down without a prompt.
      if (d.permission_requested.exchange(true)) return false;
      break;
    // Marks the question as asked, so if the user refuses now, the next start finds the flag set
    // and does not prompt again.
    case MicAuthorization::NotDetermined: d.permission_requested.store(true); break;
  }
  return ask_for_permission(deps);
}

Result<DictationSessionState> dictation_start(const std::shared_ptr<const SessionDeps>& deps,
                                              const std::optional<std::string>& preferred_language) {
  auto& d = dictation_of(*deps);
  std::string model_id = deps->configured_model();
  auto status = deps->models->refresh_status(model_id);
  if (!status) return emitted(*deps, status.error());
  if (status->state != DictationModelState::Ready) return emitted(*deps, "Dictation model is not downloaded yet.");
  // Check and claim share one critical section, so two overlapping starts cannot both pass. The
  // session state stays Idle until the capture runs, and the starting flag covers that gap.
  bool busy = d.state.with([](DictationState& s) {
    if (s.session_state != State::Idle || s.starting) return true;
    s.starting = true;  // an overlapping start is turned away until this one ends
    return false;
  });
  if (busy) return emitted(*deps, "Dictation is already active.");
  // Clears the flag on every return below. It is set up after the busy check on purpose: a start
  // that was turned away must not clear the flag of the one still under way.
  struct Release {
    Dictation& d;
    ~Release() {
      d.state.with([](DictationState& s) { s.starting = false; });
    }
  } release{d};

  auto granted = request_microphone_permission(*deps);
  if (!granted) return emitted(*deps, granted.error());
  if (!*granted) return emitted(*deps, "settings.microphoneDenied");

  // A number of its own for each capture, by which late callbacks and tasks recognise whether the
  // state still belongs to them.
  const std::uint64_t utterance = d.next_utterance.fetch_add(1);
  auto samples = std::make_shared<SampleBuffer>();
  auto stop = core::Channel<bool>::make(0);
  auto [startup_tx, startup_rx] = core::OneShot<std::uint32_t>::make();
  auto [done_tx, done_rx] = core::OneShot<bool>::make();
  auto levels = std::make_shared<LevelGate>();
  std::weak_ptr<const SessionDeps> weak = deps;
  // A stream error waits until this start has stored its session (or given
  // up), so it never races the start and leaves a dead session listening.
  auto settled = std::make_shared<core::Latch>();
  // Opens the latch on every way out, failed starts included; otherwise a task reporting a stream
  // error would wait on it without end.
  struct Settle {
    std::shared_ptr<core::Latch> latch;
    ~Settle() { latch->notify(); }
  } settle{settled};
  CaptureArgs args{.input = deps->input,
                   .samples = samples,
                   .stop = stop,
                   .capture_done = std::move(done_tx),
                   .startup = std::move(startup_tx),
                   .emit_level = [weak, levels](float level) {
                     // The deps are locked before the gate is entered, and they stay alive until
                     // the event has gone out.
                     if (auto live = weak.lock())
                       levels->emit_if_open([&] { live->emit(DictationEvent::level(level)); });
                   },
                   .on_stream_error = [weak, utterance, settled, levels](const std::string& text) {
                     // Off the audio thread: the state's lock and the events wait there.
                     core::spawn_detached("dictation stream error", [weak, utterance, settled, levels, text] {
                       settled->wait();
                       on_stream_error(weak, utterance, *levels, text);
                     });
                   }};
  // The arguments carry one-shot senders that are moved in, so the task holds them through a
  // shared pointer and its lambda stays copyable.
  auto shared_args = std::make_shared<CaptureArgs>(std::move(args));
  core::spawn_detached("dictation capture", [shared_args] { run_capture(std::move(*shared_args)); });
  // Blocks until the capture reports its sample rate or a failure. Only after that is Listening
  // stored, so a start that fails here leaves the state Idle.
  auto rate = startup_rx.wait();
  if (!rate) {
    // A Failed error carries the capture's own message; other errors have none to show and get the
    // general text.
    if (rate.error().kind == core::OneShotError::Failed) return emitted(*deps, rate.error().message);
    return emitted(*deps, "Failed to start microphone capture.");
  }
  // State and session are set together, so a stop that sees Listening also finds the session of
  // this start.
  d.state.with([&](DictationState& s) {
    s.session_state = State::Listening;
    s.session = DictationSessionHandle{.utterance = utterance,
                                       .stop = stop,
                                       .model_id = model_id,
                                       .preferred_language = preferred_language,
                                       .samples = samples,
                                       .capture_done = std::make_shared<core::OneShot<bool>::Receiver>(std::move(done_rx)),
                                       .sample_rate = *rate,
                                       .levels = levels};
  });
  // Sent after the session is stored, so a page that answers at once with a stop finds something
  // to stop.
  deps->emit(DictationEvent::of_state(State::Listening));
  return State::Listening;
}

Result<DictationSessionState> dictation_stop(const std::shared_ptr<const SessionDeps>& deps) {
  auto& d = dictation_of(*deps);
  auto token = std::make_shared<core::CancellationToken>();
  enum class Outcome { NotListening, NoSession, Stopped };
  std::optional<DictationSessionHandle> session;
  // Of two overlapping stops only one can take the session: the other already sees Processing and
  // is told that nothing is listening.
  auto outcome = d.state.with([&](DictationState& s) {
    if (s.session_state != State::Listening) return Outcome::NotListening;
    if (!s.session) {
      s.session_state = State::Idle;
      return Outcome::NoSession;
    }
    s.session_state = State::Processing;
    s.processing_cancel = token;
    // Read while the session is still in the state, since the next line moves it out.
    s.processing_utterance = s.session->utterance;
    session = std::move(s.session);
    s.session.reset();
    return Outcome::Stopped;
  });
  if (outcome == Outcome::NotListening) return emitted(*deps, "Dictation is not currently listening.");
  if (outcome == Outcome::NoSession) return std::unexpected(std::string("Dictation session is unavailable."));
  // Closed ahead of the Processing event, so no level follows it. end_capture closes the gate
  // again, which changes nothing.
  session->levels->close();
  deps->emit(DictationEvent::of_state(State::Processing));
  // Waits for the capture before the task is spawned, because the task empties the sample buffer
  // and would miss anything appended later.
  end_capture(*session);
  Utterance u{.id = session->utterance,
              .model_id = session->model_id,
              .preferred_language = session->preferred_language,
              .samples = session->samples,
              .sample_rate = session->sample_rate};
  // Counted before the spawn, so an exit that waits for tasks cannot overlook this one.
  d.task_started();
  core::spawn_detached("dictation transcription", [deps, u = std::move(u), token]() mutable {
    run_transcription(deps, std::move(u), token);
    dictation_of(*deps).task_ended();
  });
  return State::Processing;
}

Result<DictationSessionState> dictation_cancel(const std::shared_ptr<const SessionDeps>& deps) {
  auto& d = dictation_of(*deps);
  std::shared_ptr<core::CancellationToken> cancelled;
  std::optional<DictationSessionHandle> session;
  bool was_processing = false;
  bool idle = d.state.with([&](DictationState& s) {
    if (s.session_state == State::Processing) {
      was_processing = true;
      // The flag is taken out along with the move to Idle, so finish_utterance of the cancelled
      // task no longer finds its utterance processing and leaves the state alone.
      cancelled = std::move(s.processing_cancel);
      s.processing_cancel.reset();
      s.session_state = State::Idle;
      return false;
    }
    if (s.session_state != State::Listening) return true;
    s.session_state = State::Idle;
    session = std::move(s.session);
    s.session.reset();
    return false;
  });
  if (idle) return emitted(*deps, "Dictation is not currently listening.");
  if (was_processing) {
    if (cancelled) cancelled->cancel();
  } else if (session) {
    end_capture(*session);
    // Cleared only after end_capture returned, so the capture cannot add to the buffer afterwards.
    std::lock_guard lock(session->samples->mutex);
    session->samples->samples.clear();
  }
  deps->emit(DictationEvent::of_state(State::Idle));
  deps->emit(DictationEvent::canceled());
  return State::Idle;
}

// Ends a capture without telling the page. In Processing or Idle it changes nothing, so a running
// transcription goes on.
void stop_capture(const SessionDeps& deps) {
  auto session = dictation_of(deps).state.with([](DictationState& s) {
    std::optional<DictationSessionHandle> out;
    if (s.session_state == State::Listening) {
      s.session_state = State::Idle;
      out = std::move(s.session);
      s.session.reset();
    }
    return out;
  });
  // Outside the state's lock, as the wait for the capture would otherwise hold up every other user
  // of the state.
  if (session) end_capture(*session);
}

}  // namespace tolvex::dictation
