/*
 * Drives whole dictation sessions, from start through stop or cancel to idle, with scripted audio,
 * a counting transcriber and an emitter that can hold back one event. SessionFixture wires these
 * into a DictationFixture, and the tests compare command answers with the ordered events the page
 * would receive. Work goes on in other threads after a command has answered, so the tests use
 * latches to fix the order of steps and wait_tasks_ended to reach a settled state. Much of the
 * effort goes into races in which the end of an old utterance must not disturb a newer one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/sync.h"
#include "dictation/dictation_fixture.h"
#include "dictation/session.h"
#include "support/file_audio_input.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::dictation {
namespace {

using testing::DictationFixture;
using testing::FileAudioInput;
using testing::hang_deadline;

// Counts loads and transcriptions; a transcription can be held at a gate.
class CountingTranscriber final : public Transcriber {
 public:
  std::atomic<int> loads{0};
  std::atomic<int> transcriptions{0};
  std::atomic<std::size_t> last_samples{0};
  // The spaces around the words are deliberate: the tests expect the transcript event to hold
  // "hello world", so trimming is covered too.
  std::string text = " hello world ";
  // The pointer itself has no lock, so the tests set it before an utterance starts and reset it
  // only after the tasks have ended.
  std::shared_ptr<core::Latch> gate;  // when set, transcribe waits for it
  // Notified before the gate is waited on, so a test can tell that the transcription is really
  // under way before it acts.
  core::Latch entered;

  Result<std::shared_ptr<SpeechModel>> load(const std::filesystem::path&) override {
    ++loads;
    return std::make_shared<SpeechModel>();
  }
  Result<Transcript> transcribe(SpeechModel&, std::span<const float> samples,
                                const std::optional<std::string>&) override {
    ++transcriptions;
    // Stored before the notification, so a test woken by it sees the count of this run.
    last_samples = samples.size();
    entered.notify();
    if (gate) gate->wait();
    return Transcript{.text = text, .segments = text.empty() ? 0 : 1};
  }
};

// Answers permission questions from fields the test may change between calls, and counts how often
// the user would have been asked.
class ScriptedPermission final : public PermissionProvider {
 public:
  MicAuthorization answer_status = MicAuthorization::Denied;
  // Has three cases: true or false replies at once from inside request(), and an empty value
  // leaves the caller waiting.
  std::optional<bool> answer = false;  // none: never answers
  std::atomic<int> asked{0};

  MicAuthorization status() override { return answer_status; }
  void request(std::function<void(Result<bool>)> reply) override {
    ++asked;
    if (answer) reply(*answer);
    else kept_ = std::move(reply);  // held, never called
  }

 private:
  // Keeps an unanswered callback alive along with whatever it captured, so the caller sees silence
  // and not a destroyed callback.
  std::function<void(Result<bool>)> kept_;
};

// Passes events on to the recorder; the first one whose payload holds the
// text given to hold() waits until release(), as a descheduled thread would.
class HoldingEmitter final : public event_sink::FrontendEmitter {
 public:
  // Must be set before the first event, as emit() calls through it without a check; SessionFixture
  // does this during set-up.
  std::shared_ptr<event_sink::FrontendEmitter> inner;
  core::Latch reached;  // the held event is waiting

  void hold(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  void release() { release_.notify(); }

  Status emit(std::string_view event, std::string_view payload) override {
    bool held = false;
    {
      std::lock_guard lock(mutex_);
      // The match is used up under the lock, so just one event is held; later events with the same
      // text pass straight through.
      if (text_ && payload.find(*text_) != std::string_view::npos) {
        held = true;
        text_.reset();
      }
    }
    // Waits after the mutex has been given up. Waiting inside it would block every other thread
    // that emits, and those events have to overtake the held one.
    if (held) {
      reached.notify();
      release_.wait();
    }
    return inner->emit(event, payload);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
  core::Latch release_;
};

// Stereo 16-bit audio at 48 kHz, unlike the mono 16 kHz the transcriber gets, so each phrase also
// exercises the conversion.
FileAudioInput::Script phrase(double seconds = 1.0) {
  InputConfig config{.channels = 2, .sample_rate = 48000, .format = SampleFormat::I16};
  return {.config = config, .bytes = testing::tone_bytes(config.format, 2, 48000, seconds)};
}

// The order of the members matters: the set-up function runs while f is being built and uses the
// members above it, so f has to come last. It is then also the first to be destroyed, while the
// parts it uses still exist.
struct SessionFixture {
  std::shared_ptr<FileAudioInput> input;
  std::shared_ptr<CountingTranscriber> transcriber = std::make_shared<CountingTranscriber>();
  std::shared_ptr<PermissionProvider> permission;
  std::shared_ptr<HoldingEmitter> held = std::make_shared<HoldingEmitter>();
  DictationFixture f;

  explicit SessionFixture(FileAudioInput::Script script = phrase(), std::shared_ptr<PermissionProvider> perm = nullptr)
      : input(std::make_shared<FileAudioInput>(std::move(script))),
        permission(std::move(perm)),
        f(testing::test_catalogue("http://127.0.0.1:9"), [this](DictationDeps& deps) {
          deps.input = input;
          deps.transcriber = transcriber;
          deps.permission = permission;
          // The recorder must be taken over before deps.emitter is replaced. In the other order
          // the holding emitter would become its own inner and call itself without end.
          held->inner = deps.emitter;
          deps.emitter = held;
        }) {
    // Puts the default model in place, since dictation_start is refused when the file is missing.
    // CountingTranscriber does not read it, so the content is free.
    f.data.write("models/whisper/ggml-base.bin", "model");
  }
  // Lets a held event go before the members are destroyed, so that a test which stops early leaves
  // no thread blocked in emit().
  ~SessionFixture() { held->release(); }

  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : f.emitter->named("dictation-event")) out.push_back(e.payload());
    return out;
  }
  // The events without the level meter's.
  std::vector<nlohmann::json> changes() const {
    // How many level events arrive depends on timing, so exact sequences can be compared only once
    // they are filtered out.
    std::vector<nlohmann::json> out;
    for (auto& e : events())
      if (e["type"] != "level") out.push_back(e);
    return out;
  }
  bool saw(const nlohmann::json& event) const {
    for (const auto& e : events())
      if (e == event) return true;
    return false;
  }
  // Folds success and failure into one string, so a test can compare either with a single
  // expectation. A successful state answer is JSON and keeps its quotes, as in "listening" with
  // the quotation marks included.
  std::string answer(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    auto a = f.call(command, args);
    return a ? a->text() : "error: " + a.error();
  }
};

const nlohmann::json kListening = {{"type", "state"}, {"state", "listening"}};
const nlohmann::json kProcessing = {{"type", "state"}, {"state", "processing"}};
const nlohmann::json kIdle = {{"type", "state"}, {"state", "idle"}};
nlohmann::json error_event(const std::string& m) { return {{"type", "error"}, {"message", m}}; }

TEST(DictationSession, ListensTranscribesAndReturnsToIdle) {
  SessionFixture s;
  EXPECT_EQ(s.answer("dictation_start", {{"preferredLanguage", "en"}}), R"("listening")");
  // Stopping before all the audio has been delivered would make the sample count below depend on
  // timing.
  ASSERT_TRUE(s.input->wait_delivered(hang_deadline()));
  // The meter reports the tone (about 0.5 peak: level well above zero).
  ASSERT_TRUE(testing::eventually([&] {
    for (const auto& e : s.events())
      if (e["type"] == "level" && e["value"].get<double>() > 0.5) return true;
    return false;
  }));
  EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
  // Four changes are listening, processing, the transcript and idle; the last two come from the
  // transcription after the stop has been answered.
  ASSERT_TRUE(testing::eventually([&] { return s.changes().size() >= 4; }));
  EXPECT_EQ(s.changes(), (std::vector<nlohmann::json>{kListening, kProcessing,
                                                      {{"type", "transcript"}, {"text", "hello world"}}, kIdle}));
  EXPECT_EQ(s.transcriber->last_samples.load(), 16000u);  // 1 s at 48 kHz stereo, mono at 16 kHz
  // The meter stops with the listening.
  auto events = s.events();
  // Searches the full list, level events included, for the point where listening ended; from there
  // on no level may appear.
  auto processing = std::find(events.begin(), events.end(), kProcessing);
  EXPECT_TRUE(std::none_of(processing, events.end(), [](const auto& e) { return e["type"] == "level"; }));

  // A second utterance reuses the loaded model.
  EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
  ASSERT_TRUE(s.input->wait_delivered(hang_deadline()));
  EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
  ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
  // Two transcriptions but one load: the model stays cached in the state between utterances.
  EXPECT_EQ(s.transcriber->loads.load(), 1);
  EXPECT_EQ(s.transcriber->transcriptions.load(), 2);
}

TEST(DictationSession, RefusalsAreAnsweredAndEmitted) {
  SessionFixture s;
  struct Case {
    std::string command;
    std::string error;
  };
  for (const auto& c : {Case{"dictation_stop", "Dictation is not currently listening."},
                        Case{"dictation_cancel", "Dictation is not currently listening."}}) {
    EXPECT_EQ(s.answer(c.command), "error: " + c.error);
    // A refusal goes two ways, as the command's error and as an error event with the same message.
    EXPECT_EQ(s.changes().back(), error_event(c.error));
  }
  EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
  // The refused second start leaves the first session running, which is why the cancel that
  // follows succeeds.
  EXPECT_EQ(s.answer("dictation_start"), "error: Dictation is already active.");
  EXPECT_EQ(s.answer("dictation_cancel"), R"("idle")");
  EXPECT_EQ(s.changes().back(), (nlohmann::json{{"type", "canceled"}, {"message", "Canceled"}}));

  // The same start worked a moment ago, so this shows that the file is looked for at every start
  // and not just once.
  std::filesystem::remove(s.f.models() / "ggml-base.bin");
  EXPECT_EQ(s.answer("dictation_start"), "error: Dictation model is not downloaded yet.");
  EXPECT_EQ(s.changes().back(), error_event("Dictation model is not downloaded yet."));
}

TEST(DictationSession, DeviceFailuresAtStart) {
  struct Case {
    FileAudioInput::Fault fault;
    SampleFormat format;
    std::string error;
  };
  // The first four rows each fail at a later step of opening the device. The last has no fault at
  // all and is refused for its sample format alone.
  const Case cases[] = {
      {FileAudioInput::Fault::NoDevice, SampleFormat::F32, "No microphone input device available."},
      {FileAudioInput::Fault::Config, SampleFormat::F32, "Failed to read microphone config: no configuration"},
      {FileAudioInput::Fault::Build, SampleFormat::F32, "Failed to build microphone stream: stream refused"},
      {FileAudioInput::Fault::Start, SampleFormat::F32, "Failed to start microphone: device busy"},
      {FileAudioInput::Fault::None, SampleFormat::I32, "Unsupported microphone sample format."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto script = phrase();
    script.fault = c.fault;
    script.config.format = c.format;
    SessionFixture s(script);
    EXPECT_EQ(s.answer("dictation_start"), "error: " + c.error);
    // The error is the only change: no "listening" may be sent before the device has really
    // started.
    EXPECT_EQ(s.changes(), std::vector<nlohmann::json>{error_event(c.error)});
    // Still idle: nothing to stop, and a working device starts.
    s.input->set_script(phrase());
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
    EXPECT_EQ(s.answer("dictation_cancel"), R"("idle")");
  }
}

TEST(DictationSession, ShortAudioAndStreamErrors) {
  {
    // A tenth of a second becomes about 1600 samples at 16 kHz, which is below what a
    // transcription accepts. The stop is still answered with "processing", and the error comes as
    // an event before idle.
    SessionFixture s(phrase(0.1));
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
    ASSERT_TRUE(s.input->wait_delivered(hang_deadline()));
    EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
    ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
    EXPECT_EQ(s.changes(), (std::vector<nlohmann::json>{kListening, kProcessing,
                                                        error_event("Audio too short for transcription."), kIdle}));
  }
  {
    auto script = phrase();
    script.error_after_blocks = 3;
    SessionFixture s(script);
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
    // Nobody sends a stop here; the stream error alone must bring the session back to idle.
    ASSERT_TRUE(testing::eventually([&] { return s.saw(kIdle); }));
    EXPECT_EQ(s.changes(),
              (std::vector<nlohmann::json>{kListening, error_event("Microphone error: device unplugged"), kIdle}));
    EXPECT_EQ(s.answer("dictation_stop"), "error: Dictation is not currently listening.");
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");  // a new utterance starts afresh
  }
}

// A stream error is handled on a thread of its own, which may run late; an
// utterance's error and the end of its transcription return only that
// utterance to idle, never a newer one listening by then.
TEST(DictationSession, ALateStreamErrorLeavesANewerUtteranceListening) {
  auto erring = phrase();
  erring.error_after_blocks = 40;  // 0.4 s heard first
  const nlohmann::json unplugged = error_event("Microphone error: device unplugged");
  const nlohmann::json transcript = {{"type", "transcript"}, {"text", "hello world"}};
  {
    SCOPED_TRACE("the error is handled after the utterance was transcribed");
    SessionFixture s(erring);
    // Set before the start, so the error event cannot slip through before the hold is in place.
    s.held->hold("Microphone error");
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
    ASSERT_TRUE(s.held->reached.wait(hang_deadline()));
    EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
    // This wait has to succeed while the emitter still blocks the error's thread, so that thread
    // is not among the tasks counted here.
    ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
    // The next utterance gets a script without a fault, so any error seen from now on belongs to
    // the first one.
    s.input->set_script(phrase());
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
    s.held->release();
    ASSERT_TRUE(testing::eventually([&] { return s.saw(unplugged); }));
    EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
    ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
    // The late error is still reported, in the middle of the second utterance, but no idle follows
    // it. The second utterance goes on to its own stop and transcript.
    EXPECT_EQ(s.changes(), (std::vector<nlohmann::json>{kListening, kProcessing, transcript, kIdle, kListening,
                                                        unplugged, kProcessing, transcript, kIdle}));
  }
  {
    SCOPED_TRACE("the error lands during the transcription");
    SessionFixture s(erring);
    s.transcriber->gate = std::make_shared<core::Latch>();
    s.held->hold("Microphone error");
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
    ASSERT_TRUE(s.held->reached.wait(hang_deadline()));
    EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
    // Makes sure the transcription is running before the error is let through; otherwise this
    // could turn into the case above.
    s.transcriber->entered.wait();
    s.held->release();
    // The erring utterance is still the current one while it is being processed, so here its error
    // does lead to idle.
    ASSERT_TRUE(testing::eventually([&] { return s.saw(kIdle); }));
    s.input->set_script(phrase());
    EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
    // Taken after the new "listening", so only what follows the release of the old transcription
    // is examined.
    auto before = s.changes().size();
    s.transcriber->gate->notify();
    ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
    s.transcriber->gate.reset();
    // The old transcription's end leaves the new utterance's microphone open.
    EXPECT_EQ(s.f.dictation->state.get().session_state, DictationSessionState::Listening);
    auto changes = s.changes();
    // Looks only at the events after that mark; the cast is there because iterator arithmetic uses
    // a signed type.
    EXPECT_EQ(std::count(changes.begin() + static_cast<std::ptrdiff_t>(before), changes.end(), kIdle), 0);
    EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
    ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
    EXPECT_EQ(s.changes().back(), kIdle);
  }
}

TEST(DictationSession, CancelWhileProcessingDropsTheLateResult) {
  SessionFixture s;
  s.transcriber->gate = std::make_shared<core::Latch>();
  EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
  ASSERT_TRUE(s.input->wait_delivered(hang_deadline()));
  EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
  // The cancel must arrive in the middle of a transcription, so the test first waits until the
  // transcriber has been entered.
  s.transcriber->entered.wait();
  // Processing counts as active just as listening does; only the cancel below makes room for a new
  // utterance.
  EXPECT_EQ(s.answer("dictation_start"), "error: Dictation is already active.");
  EXPECT_EQ(s.answer("dictation_cancel"), R"("idle")");
  // A new utterance listens while the old transcription is still running.
  EXPECT_EQ(s.answer("dictation_start"), R"("listening")");
  // Everything up to and including the new "listening" is counted, so one late transcript, error
  // or idle from the old run would change the size.
  auto before = s.changes().size();
  s.transcriber->gate->notify();
  ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
  // The old run has ended, so nothing reads the pointer now, and the next transcription runs
  // without a gate.
  s.transcriber->gate.reset();
  // The old result neither reaches the page nor closes the new utterance.
  EXPECT_EQ(s.changes().size(), before);
  EXPECT_EQ(s.f.dictation->state.get().session_state, DictationSessionState::Listening);
  EXPECT_EQ(s.answer("dictation_stop"), R"("processing")");
  ASSERT_TRUE(s.f.dictation->wait_tasks_ended(hang_deadline()));
  EXPECT_EQ(s.changes().back(), kIdle);
}

TEST(DictationSession, PermissionRefusalIsAskedOnce) {
  auto permission = std::make_shared<ScriptedPermission>();
  SessionFixture s(phrase(), permission);
  // The second round must give the same refusal and the same event, but without asking the user
  // again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.answer("dictation_start"), "error: settings.microphoneDenied");
    EXPECT_EQ(s.changes().back(), error_event("settings.microphoneDenied"));
  }
  EXPECT_EQ(permission->asked.load(), 1);
  // An explicit request returns the known refusal as an ordinary "false" answer, not as an error,
  // and does not ask again either.
  EXPECT_EQ(s.answer("dictation_request_permission"), "false");
  EXPECT_EQ(permission->asked.load(), 1);

  // Never answered: the wait ends at its time-out.
  permission->answer_status = MicAuthorization::NotDetermined;
  // With no answer set, the request keeps the callback and stays silent, so only the time-out can
  // end the wait.
  permission->answer.reset();
  core::ScopedTimeoutOverride quick(kPermissionTimeout.name(), std::chrono::milliseconds(50));
  EXPECT_EQ(s.answer("dictation_request_permission"), "error: Microphone permission request timed out.");
  // The platform default on Linux: granted without asking.
  EXPECT_EQ(granted_permission()->status(), MicAuthorization::Authorized);
}

TEST(DictationSession, EventsAreWrittenWithTheirOnePayloadKey) {
  // 0.25 has an exact binary form, so the float is written without rounding digits.
  EXPECT_EQ(types::to_answer_form(DictationEvent::level(0.25f)), R"({"type":"level","value":0.25})");
  EXPECT_EQ(types::to_answer_form(DictationEvent::canceled()), R"({"type":"canceled","message":"Canceled"})");
  EXPECT_EQ(types::to_answer_form(DictationEvent::of_state(DictationSessionState::Processing)),
            R"({"type":"state","state":"processing"})");

  Dictation d;
  auto stored = std::make_shared<core::CancellationToken>();
  d.state.with([&](DictationState& s) { s.processing_cancel = stored; });
  // A token that is not the stored one must leave the state alone. This is how an old
  // transcription that ends late is kept from clearing the token of a newer one.
  EXPECT_FALSE(clear_processing_cancel(d, std::make_shared<core::CancellationToken>()));
  EXPECT_EQ(d.state.get().processing_cancel, stored);
  // Only the owner of the stored token clears it, and the return value tells the caller that it
  // was still the current one.
  EXPECT_TRUE(clear_processing_cancel(d, stored));
  EXPECT_EQ(d.state.get().processing_cancel, nullptr);
}

}  // namespace
}  // namespace tolvex::dictation
