#include "dictation/transcriber.h"

#include "core/cpu_count.h"
#include "core/log.h"

#ifdef TOLVEX_HAVE_WHISPER
#include <whisper.h>
#endif

namespace tolvex::dictation {

namespace {

#ifdef TOLVEX_HAVE_WHISPER

struct WhisperModel final : SpeechModel {
  whisper_context* context = nullptr;
  ~WhisperModel() override {
    if (context) whisper_free(context);
  }
};

class StateGuard {
 public:
  explicit StateGuard(whisper_state* state) : state_(state) {}
  ~StateGuard() {
    if (state_) whisper_free_state(state_);
  }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  whisper_state* state_;
};

// The CPUs this process may use, not the machine's: ggml's workers spin on a
// barrier after every operation, so one worker more than the CPUs it can get
// stalls every step on a descheduled thread.
int thread_count() { return static_cast<int>(core::available_parallelism().value_or(4)); }

// whisper.cpp reports to standard error on its own; its lines go to the
// logging facade instead, which has a sink only when one is attached.
void quiet_library() {
  static const bool once = [] {
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    return true;
  }();
  (void)once;
}

class WhisperTranscriber final : public Transcriber {
 public:
  Result<std::shared_ptr<SpeechModel>> load(const std::filesystem::path& model_file) override {
    quiet_library();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    auto model = std::make_shared<WhisperModel>();
    // The library throws on some damaged files; that stays a failed load.
    try {
      model->context = whisper_init_from_file_with_params_no_state(model_file.c_str(), params);
    } catch (const std::exception& e) {
      log::warn("dictation: whisper.cpp refused {}: {}", model_file.string(), e.what());
    }
    if (!model->context) return std::unexpected(std::string("Failed to create a new whisper context."));
    return std::shared_ptr<SpeechModel>(model);
  }

  Result<Transcript> transcribe(SpeechModel& model, std::span<const float> samples,
                                 const std::optional<std::string>& preferred_language) override {
    try {
      return run(model, samples, preferred_language);
    } catch (const std::exception& e) {
      return std::unexpected(std::string("Transcription failed: ") + e.what());
    }
  }

  Result<Transcript> run(SpeechModel& model, std::span<const float> samples,
                          const std::optional<std::string>& preferred_language) {
    auto* ctx = static_cast<WhisperModel&>(model).context;
    whisper_state* state = whisper_init_state(ctx);
    if (!state) return std::unexpected(std::string("Failed to initialize Whisper: whisper_init_state failed"));
    StateGuard guard(state);
    const int threads = thread_count();
    const int count = static_cast<int>(samples.size());

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    params.translate = false;
    params.no_context = true;
    params.no_timestamps = true;
    params.single_segment = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.n_threads = threads;

    int preferred_id = preferred_language ? whisper_lang_id(preferred_language->c_str()) : -1;
    std::string language = choose_language(preferred_language, preferred_id, [&]() -> std::optional<std::vector<float>> {
      if (whisper_pcm_to_mel_with_state(ctx, state, samples.data(), count, threads) != 0) return std::nullopt;
      std::vector<float> probabilities(static_cast<std::size_t>(whisper_lang_max_id()) + 1, 0.0f);
      if (whisper_lang_auto_detect_with_state(ctx, state, 0, threads, probabilities.data()) < 0) return std::nullopt;
      return probabilities;
    });
    params.language = language.c_str();

    if (int code = whisper_full_with_state(ctx, state, params, samples.data(), count); code != 0)
      return std::unexpected("Transcription failed: whisper_full returned " + std::to_string(code));
    const int segments = whisper_full_n_segments_from_state(state);
    log::info("dictation: whisper segments={}", segments);
    auto text = TRY(join_segments(segments, [&](int i) { return whisper_full_get_segment_text_from_state(state, i); }));
    return Transcript{.text = std::move(text), .segments = segments};
  }
};

#else

// Stands in when the build has no whisper.cpp: every load fails, so a stop
// reports the failure and returns to idle.
class WhisperTranscriber final : public Transcriber {
 public:
  Result<std::shared_ptr<SpeechModel>> load(const std::filesystem::path&) override {
    return std::unexpected(std::string("speech recognition is not part of this build"));
  }
  Result<Transcript> transcribe(SpeechModel&, std::span<const float>, const std::optional<std::string>&) override {
    return std::unexpected(std::string("speech recognition is not part of this build"));
  }
};

#endif

}  // namespace

std::shared_ptr<Transcriber> default_transcriber() { return std::make_shared<WhisperTranscriber>(); }

}  // namespace tolvex::dictation
