/*
 * Follows dictated sound from device blocks to text, one step at a time: raw bytes become mono
 * samples and a level, samples are normalised and resampled for the model, and segment texts are
 * joined. The choice of language is tested beside them. Blocks are made by hand and segments and
 * probabilities come from callbacks, so neither a sound device nor a model is needed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dictation/capture.h"
#include "dictation/transcriber.h"

namespace tolvex::dictation {
namespace {

// Copies the values' own bytes, so multi-byte samples are in the machine's byte order.
template <class T>
std::vector<std::byte> raw(std::vector<T> values) {
  std::vector<std::byte> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

struct Converted {
  std::vector<float> samples;
  float level;
};

// Passes one block through a fresh converter and returns only what it added. The argument already
// fills the buffer with that many zeros beforehand, to bring it close to its cap, and they are
// erased again at the end. The level starts at 0.5, so a block that leaves it alone can be told
// from one that sets it to 0.
Converted convert(InputConfig config, const std::vector<std::byte>& block, std::size_t already = 0) {
  auto samples = std::make_shared<SampleBuffer>();
  samples->samples.assign(already, 0.0f);
  auto level = std::make_shared<std::atomic<float>>(0.5f);
  BlockConverter converter(config, samples, level);
  converter.on_block(block);
  samples->samples.erase(samples->samples.begin(), samples->samples.begin() + static_cast<std::ptrdiff_t>(already));
  return {samples->samples, level->load()};
}

TEST(DictationCapture, ConvertsAndDownmixesEachFormat) {
  struct Case {
    const char* name;
    InputConfig config;
    std::vector<std::byte> block;
    std::vector<float> expected;
  };
  // Signed samples are scaled by 32768, so the lowest gives exactly -1 and the highest falls just
  // short of 1. Unsigned ones are centred on 32768, which gives 0. A stereo frame becomes the mean
  // of its pair: (0.2 + 0.4) / 2 = 0.3.
  const Case cases[] = {
      {"i16 ends", {1, 16000, SampleFormat::I16}, raw<std::int16_t>({-32768, 32767, 0}), {-1.0f, 32767.0f / 32768.0f, 0.0f}},
      {"u16 ends", {1, 16000, SampleFormat::U16}, raw<std::uint16_t>({0, 32768}), {-1.0f, 0.0f}},
      {"f32 mono", {1, 16000, SampleFormat::F32}, raw<float>({0.25f, -0.5f}), {0.25f, -0.5f}},
      {"stereo mean", {2, 48000, SampleFormat::F32}, raw<float>({0.2f, 0.4f, -1.0f, 0.0f}), {0.3f, -0.5f}},
      // The last frame has only its left sample: its mean is that sample.
      {"partial frame", {2, 48000, SampleFormat::I16}, raw<std::int16_t>({16384, 0, -16384}), {0.25f, -0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = convert(c.config, c.block);
    // Ends the case on a wrong size, since the loop below indexes the output by the expected
    // length.
    ASSERT_EQ(out.samples.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(out.samples[i], c.expected[i]);
  }
}

TEST(DictationCapture, LevelAndCap) {
  // The cap grows with the sample rate, so a very low rate makes it cheap to reach.
  InputConfig mono{1, 100, SampleFormat::F32};
  EXPECT_FLOAT_EQ(convert(mono, raw<float>({0.0f, 0.0f})).level, 0.0f);
  EXPECT_FLOAT_EQ(convert(mono, raw<float>({1.0f, -1.0f})).level, 1.0f);  // full-scale square: clamped
  // A square of height 0.1 reads as 0.6; six times the full-scale one would be 6, which is why
  // that one is clamped.
  EXPECT_NEAR(convert(mono, raw<float>({0.1f, -0.1f})).level, 0.6f, 1e-6);
  // An empty block changes nothing, the level included.
  EXPECT_FLOAT_EQ(convert(mono, {}).level, 0.5f);
  // 120 s at 100 Hz hold 12,000 samples: a block at 11,999 adds one.
  EXPECT_EQ(convert(mono, raw<float>({0.1f, 0.2f, 0.3f}), 11999).samples.size(), 1u);
  EXPECT_EQ(convert(mono, raw<float>({0.1f}), 12000).samples.size(), 0u);
}

TEST(DictationAudio, NormalisesAndResamples) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    float peak, gain;
    std::vector<float> expected;  // after normalising (empty: unchecked)
  };
  // The mean is removed before the peak is measured: 0.5 and 0.7 become -0.1 and 0.1, so the peak
  // is 0.1. The gain then brings the peak to 0.6: 0.6 / 0.1 = 6 and 0.6 / 1.2 = 0.5. A peak of
  // 0.01 would ask for 60 and is held to 10. A flat signal has peak 0, for which no quotient
  // exists, and keeps gain 1.
  const Case cases[] = {
      {"quiet capped at 10x", {0.01f, -0.01f}, 0.01f, 10.0f, {0.1f, -0.1f}},
      {"loud halved", {1.2f, -1.2f}, 1.2f, 0.5f, {0.6f, -0.6f}},
      {"dc removed", {0.5f, 0.7f}, 0.1f, 6.0f, {-0.6f, 0.6f}},
      {"silence", {0.3f, 0.3f, 0.3f}, 0.0f, 1.0f, {0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // normalise changes its argument in place, so it works on a copy of the const case.
    auto samples = c.samples;
    auto m = normalise(samples, 16000);
    EXPECT_NEAR(m.peak, c.peak, 1e-6);
    EXPECT_NEAR(m.gain, c.gain, 1e-5);
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(samples[i], c.expected[i], 1e-5);
  }

  // One second must give 16,000 samples from either rate, also where the ratio is not whole:
  // 44,100 / 16,000 = 2.75625.
  EXPECT_EQ(resample_to_model_rate(std::vector<float>(48000, 0.1f), 48000).size(), 16000u);
  EXPECT_EQ(resample_to_model_rate(std::vector<float>(44100, 0.1f), 44100).size(), 16000u);
  // Each output point lies between its two neighbours: 0,1,2,3 at 8 kHz.
  auto up = resample_to_model_rate({0.0f, 1.0f, 2.0f, 3.0f}, 8000);
  // Doubling the rate puts a midpoint after each sample; the last has no right neighbour and is
  // repeated, so four become eight.
  EXPECT_EQ(up, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f}));

  // 3,200 samples at 16 kHz are 0.2 s, the shortest length accepted; one sample fewer is refused.
  EXPECT_EQ(prepare_audio(std::vector<float>(3199, 0.1f), 16000).error(), "Audio too short for transcription.");
  auto enough = prepare_audio(std::vector<float>(3200, 0.1f), 16000);
  ASSERT_TRUE(enough);
  EXPECT_EQ(enough->samples.size(), 3200u);
}

TEST(DictationAudio, JoinsSegmentsAsBytesAndDecodesOnce) {
  struct Case {
    const char* name;
    std::vector<const char*> segments;
    std::string expected;
  };
  // C3 and A9 are the two halves of one character and neither is valid alone, so decoding each
  // segment before joining would lose it. The stray FF becomes EF BF BD, the replacement
  // character.
  const Case cases[] = {
      {"a character split between segments", {" caf\xC3", "\xA9 au lait"}, " caf\xC3\xA9 au lait"},
      {"nothing put between them", {" hello", " world"}, " hello world"},
      {"an ill-formed byte replaced", {" ok\xFF"}, " ok\xEF\xBF\xBD"},
      {"no segments", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto joined = join_segments(static_cast<int>(c.segments.size()), [&](int i) { return c.segments[i]; });
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(*joined, c.expected);
  }
  // A segment without text fails the whole join, and the error names it by its index from zero.
  const std::vector<const char*> unreadable = {" a", nullptr};
  EXPECT_EQ(join_segments(2, [&](int i) { return unreadable[i]; }).error(),
            "Failed to read segment: segment 1 has no text");
}

TEST(DictationAudio, ChoosesTheLanguage) {
  struct Case {
    const char* name;
    std::optional<std::string> preferred;
    int id;
    std::optional<std::vector<float>> probabilities;
    std::string expected;
    // Whether the probability callback should run; without a usable preference it must not be
    // called.
    bool detects;
  };
  // The preferred language is kept when it is near enough to the best one: 0.3 against 0.6 passes,
  // 0.05 against 0.9 does not. An id past the list is no error: de stays when the best is 0.2 and
  // gives way when it is 0.9. All-zero or absent probabilities give auto.
  const Case cases[] = {
      {"none", std::nullopt, -1, std::vector<float>{0.9f}, "auto", false},
      {"unknown code", "xx", -1, std::vector<float>{0.9f}, "auto", false},
      {"plausible", "en", 0, std::vector<float>{0.8f, 0.1f}, "en", true},
      {"within margin", "de", 1, std::vector<float>{0.6f, 0.3f}, "de", true},
      {"far behind", "de", 1, std::vector<float>{0.9f, 0.05f}, "auto", true},
      {"id past the list", "de", 5, std::vector<float>{0.2f}, "de", true},
      {"id past the list, far", "de", 5, std::vector<float>{0.9f}, "auto", true},
      {"all zero", "en", 0, std::vector<float>{0.0f, 0.0f}, "auto", true},
      {"detection failed", "en", 0, std::nullopt, "auto", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    auto chosen = choose_language(c.preferred, c.id, [&] {
      ran = true;
      return c.probabilities;
    });
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(ran, c.detects);
  }
}

}  // namespace
}  // namespace tolvex::dictation
