/*
 * Prepares one captured utterance for a speech model and cleans up the text it returns.
 * transcribe_audio drives the path: samples are centred and scaled at their capture rate,
 * resampled, handed to the Transcriber, and the answer is trimmed. choose_language and
 * join_segments serve a Transcriber implementation instead, and take callbacks so that no speech
 * library type appears here.
 */
#include "dictation/transcriber.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/unicode.h"

namespace tolvex::dictation {

namespace {
constexpr float kTargetPeak = 0.6f;
constexpr float kMaxGain = 10.0f;
constexpr float kMinDuration = 0.2f;
constexpr float kLanguageMargin = 0.3f;
}  // namespace

AudioMeasures normalise(std::vector<float>& samples, std::uint32_t sample_rate) {
  AudioMeasures m;
  // Without samples the defaults stand (gain 1, duration 0), and the divisions by the sample count
  // below are never reached.
  if (samples.empty()) return m;
  float sum = 0.0f;
  for (float s : samples) sum += s;
  m.mean = sum / static_cast<float>(samples.size());
  float squares = 0.0f;
  for (float& s : samples) {
    s -= m.mean;
    m.peak = std::max(m.peak, std::fabs(s));
    squares += s * s;
  }
  m.rms = std::sqrt(squares / static_cast<float>(samples.size()));
  m.duration = static_cast<float>(samples.size()) / static_cast<float>(sample_rate);
  if (m.peak > 0.0f) {
    // A peak of 0.03 would ask for a gain of 20, gets 10, and ends at 0.3; a peak of 0.9 is scaled
    // down by about 0.67.
    m.gain = std::min(kTargetPeak / m.peak, kMaxGain);
    if (m.gain != 1.0f)
      for (float& s : samples) s = std::clamp(s * m.gain, -1.0f, 1.0f);
  }
  return m;
}

std::vector<float> resample_to_model_rate(const std::vector<float>& samples, std::uint32_t sample_rate) {
  if (sample_rate == kModelRate) return samples;
  const double ratio = static_cast<double>(kModelRate) / static_cast<double>(sample_rate);
  // 4800 samples at 48000 Hz give a ratio of 1/3 and 1600 output samples.
  const auto length = static_cast<std::size_t>(std::llround(ratio * static_cast<double>(samples.size())));
  std::vector<float> out(length);
  for (std::size_t j = 0; j < length; ++j) {
    double position = static_cast<double>(j) / ratio;
    auto i = static_cast<std::size_t>(std::floor(position));
    double a = i < samples.size() ? samples[i] : 0.0;
    // Past the last sample the value is held, not faded to zero: two samples at 8000 Hz become
    // four, and the fourth, at position 1.5, repeats the second.
    double b = i + 1 < samples.size() ? samples[i + 1] : a;
    out[j] = static_cast<float>(a + (position - static_cast<double>(i)) * (b - a));
  }
  return out;
}

Result<PreparedAudio> prepare_audio(std::vector<float> samples, std::uint32_t sample_rate) {
  PreparedAudio out;
  out.measures = normalise(samples, sample_rate);
  const auto& m = out.measures;
  log::info("dictation: captured {} samples ({:.2f}s), max={:.4f}, rms={:.4f}, gain={:.2f}", samples.size(),
            m.duration, m.peak, m.rms, m.gain);
  // Checked after the log line, so a refused capture still leaves its measurements. At 16000 Hz,
  // 3200 samples pass and 3199 don't.
  if (m.duration < kMinDuration) return std::unexpected(std::string("Audio too short for transcription."));
  out.samples = resample_to_model_rate(samples, sample_rate);
  return out;
}

std::string choose_language(const std::optional<std::string>& preferred, int preferred_id,
                            const std::function<std::optional<std::vector<float>>()>& detect) {
  // Returning here also spares the detection pass, which could not change the answer.
  if (!preferred || preferred_id < 0) return "auto";
  auto probabilities = detect ? detect() : std::nullopt;
  if (!probabilities) return "auto";
  float wanted = static_cast<std::size_t>(preferred_id) < probabilities->size()
                     ? (*probabilities)[static_cast<std::size_t>(preferred_id)]
                     : 0.0f;
  float best = 0.0f;
  for (float p : *probabilities) best = std::max(best, p);
  // With a best of 0.6, a wanted 0.35 keeps the preferred language and 0.2 gives "auto". The test
  // for a positive best stops an all-zero result from counting as a match.
  if (best > 0.0f && best - wanted <= kLanguageMargin) return *preferred;
  return "auto";
}

Result<std::string> join_segments(int count, const std::function<const char*(int)>& segment) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    const char* piece = segment(i);
    if (!piece) return std::unexpected("Failed to read segment: segment " + std::to_string(i) + " has no text");
    bytes += piece;
  }
  return unicode::to_valid_utf8(bytes);
}

Result<std::string> transcribe_audio(Transcriber& transcriber, std::vector<float> samples, std::uint32_t sample_rate,
                                     SpeechModel& model, const std::optional<std::string>& preferred_language) {
  // An empty capture is an empty text, not the "too short" error.
  if (samples.empty()) return std::string();
  auto prepared = TRY(prepare_audio(std::move(samples), sample_rate));
  auto heard = TRY(transcriber.transcribe(model, prepared.samples, preferred_language));
  std::string trimmed(unicode::trim(heard.text));
  if (trimmed.empty()) {
    const auto& m = prepared.measures;
    log::info("dictation: no speech detected (rms={:.4f}, max={:.4f}, duration={:.2f}s, segments={})", m.rms, m.peak,
              m.duration, heard.segments);
  }
  return trimmed;
}

}  // namespace tolvex::dictation
