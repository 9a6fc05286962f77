#pragma once
// One utterance to text: centring, peak normalisation and resampling to the
// model's 16 kHz, the language choice, and the speech model behind an
// interface (whisper.cpp in the program, a counting double in tests).
//
//   auto ready = TRY(prepare_audio(std::move(samples), rate));   // "Audio too short ..." below 0.2 s
//   auto text = TRY(transcriber.transcribe(context, ready.samples, language));

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace tolvex::dictation {

inline constexpr std::uint32_t kModelRate = 16000;

struct AudioMeasures {
  float mean = 0.0f;
  float peak = 0.0f;  // largest deviation from the mean, before the gain
  float rms = 0.0f;
  float duration = 0.0f;  // seconds
  float gain = 1.0f;
};

// Centres the samples and scales them so the peak reads 0.6 (at most 10x),
// clamped to -1..1; answers what it measured.
AudioMeasures normalise(std::vector<float>& samples, std::uint32_t sample_rate);
// Linear interpolation to 16 kHz.
std::vector<float> resample_to_model_rate(const std::vector<float>& samples, std::uint32_t sample_rate);

struct PreparedAudio {
  std::vector<float> samples;  // 16 kHz
  AudioMeasures measures;
};
// Normalises (with its "dictation: captured ..." line), refuses less than
// 0.2 s ("Audio too short for transcription.") and resamples.
Result<PreparedAudio> prepare_audio(std::vector<float> samples, std::uint32_t sample_rate);

// The language handed to the model: the preferred one when the model knows
// it and its detected probability is within 0.3 of the best; else "auto".
// `detect` answers one probability per language id, or none when detection
// failed.
std::string choose_language(const std::optional<std::string>& preferred, int preferred_id,
                            const std::function<std::optional<std::vector<float>>()>& detect);

// The text of a transcription's segments, in order and with nothing between
// them: joined as bytes and only then decoded (ill-formed UTF-8 replaced), so
// a character the model split between two segments comes back whole.
// `segment(i)` answers null when segment i has no text: "Failed to read
// segment: ...".
Result<std::string> join_segments(int count, const std::function<const char*(int)>& segment);

// What a model heard in one utterance: the joined segment text (valid
// UTF-8, not yet trimmed) and how many segments it came in.
struct Transcript {
  std::string text;
  int segments = 0;
};

// A loaded model, shared by the cache and running transcriptions.
struct SpeechModel {
  virtual ~SpeechModel() = default;
};

class Transcriber {
 public:
  virtual ~Transcriber() = default;
  // "Failed to create a new whisper context." and the like.
  virtual Result<std::shared_ptr<SpeechModel>> load(const std::filesystem::path& model_file) = 0;
  // The utterance at 16 kHz.
  virtual Result<Transcript> transcribe(SpeechModel& model, std::span<const float> samples_16k,
                                         const std::optional<std::string>& preferred_language) = 0;
};

// The whole transcription of one utterance: prepare, transcribe, trim.
Result<std::string> transcribe_audio(Transcriber& transcriber, std::vector<float> samples, std::uint32_t sample_rate,
                                     SpeechModel& model, const std::optional<std::string>& preferred_language);

// The speech model of this build (whisper.cpp on the CPU).
std::shared_ptr<Transcriber> default_transcriber();

}  // namespace tolvex::dictation
