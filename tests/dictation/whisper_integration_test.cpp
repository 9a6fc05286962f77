// The build's own whisper.cpp on a generated model: loading, the whole call
// sequence of one utterance, and a stop that ends in the model's transcript.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/env.h"
#include "core/process.h"
#include "dictation/dictation_fixture.h"
#include "dictation/micro_model.h"
#include "dictation/transcriber.h"
#include "support/build_paths.h"
#include "support/file_audio_input.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::dictation {
namespace {

using testing::hang_deadline;

std::vector<float> tone(std::uint32_t rate, double seconds) {
  auto bytes = testing::tone_bytes(SampleFormat::F32, 1, rate, seconds);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST(DictationWhisper, LoadsAndRunsTheWholeCallSequence) {
  testing::TempDir dir("whisper");
  auto transcriber = default_transcriber();
  struct Case {
    std::string name;
    std::string bytes;
  };
  for (const auto& c : {Case{"random bytes", std::string(4096, '\x5a')}, Case{"empty", ""}}) {
    auto bad = transcriber->load(dir.write(c.name, c.bytes));
    ASSERT_FALSE(bad) << c.name;
    EXPECT_EQ(bad.error(), "Failed to create a new whisper context.");
  }
  auto model = transcriber->load(testing::micro_whisper_model(dir / "micro.bin"));
  ASSERT_TRUE(model) << model.error();
  // Noise in, noise out: the text is not checked, only that every step ran,
  // language detection included (a random model decodes to its token limit,
  // so one run is all a test can afford).
  auto text = transcribe_audio(*transcriber, tone(48000, 1.0), 48000, **model, "en");
  EXPECT_TRUE(text) << (text ? "" : text.error());
  EXPECT_EQ(transcribe_audio(*transcriber, {}, 16000, **model, std::nullopt).value(), "");
}

TEST(DictationWhisper, StopEndsInATranscript) {
  auto input = std::make_shared<testing::FileAudioInput>(testing::FileAudioInput::Script{
      .config = {.channels = 1, .sample_rate = 16000, .format = SampleFormat::F32},
      .bytes = testing::tone_bytes(SampleFormat::F32, 1, 16000, 1.0)});
  testing::DictationFixture f(testing::test_catalogue("http://127.0.0.1:9"),
                              [&](DictationDeps& deps) { deps.input = input; });
  std::filesystem::create_directories(f.models());
  testing::micro_whisper_model(f.models() / "ggml-base.bin", "hello");
  ASSERT_TRUE(f.call("dictation_start"));
  ASSERT_TRUE(input->wait_delivered(hang_deadline()));
  ASSERT_TRUE(f.call("dictation_stop"));
  ASSERT_TRUE(f.dictation->wait_tasks_ended(hang_deadline()));
  std::vector<nlohmann::json> changes;
  for (const auto& e : f.emitter->named("dictation-event"))
    if (e.payload()["type"] != "level") changes.push_back(e.payload());
  EXPECT_EQ(changes, (std::vector<nlohmann::json>{testing::json_of(R"({"type":"state","state":"listening"})"),
                                                  testing::json_of(R"({"type":"state","state":"processing"})"),
                                                  testing::json_of(R"({"type":"transcript","text":"hello"})"),
                                                  testing::json_of(R"({"type":"state","state":"idle"})")}));

  // A damaged model file: the load error, then idle.
  f.dictation->state.with([](DictationState& s) { s.cached_context.reset(); });
  f.data.write("models/whisper/ggml-base.bin", "garbage");
  ASSERT_TRUE(f.call("dictation_start"));
  ASSERT_TRUE(input->wait_delivered(hang_deadline()));
  ASSERT_TRUE(f.call("dictation_stop"));
  ASSERT_TRUE(f.dictation->wait_tasks_ended(hang_deadline()));
  auto events = f.emitter->named("dictation-event");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].payload(),
            testing::json_of(R"({"type":"error","message":"Failed to load Whisper model: Failed to create a new whisper context."})"));
  EXPECT_EQ(events.back().payload(), testing::json_of(R"({"type":"state","state":"idle"})"));
}

// The 16-bit mono samples of a canonical WAV file, and its rate.
std::pair<std::vector<float>, std::uint32_t> read_wav16(const std::string& bytes) {
  std::uint32_t rate = 0;
  std::vector<float> out;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    std::string id = bytes.substr(at, 4);
    if (id == "fmt ") std::memcpy(&rate, bytes.data() + at + 12, 4);
    if (id == "data") {
      std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + at + 8 + 2 * i, 2);
        out.push_back(static_cast<float>(v) / 32768.0f);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return {out, rate};
}

// Real speech needs a real model, which cannot be had here: set
// TOLVEX_TEST_WHISPER_MODEL to a model file (README, "Dictation") to run it.
// A suite of its own, so that its skip marks only this test as skipped.
TEST(DictationWhisperRealModel, HearsASpokenPhraseWithARealModel) {
  auto model_file = env::get("TOLVEX_TEST_WHISPER_MODEL");
  if (!model_file) GTEST_SKIP() << "TOLVEX_TEST_WHISPER_MODEL is not set";
  testing::TempDir dir("speech");
  auto wav = dir / "fox.wav";
  auto spoken = process::run({.argv = {"espeak-ng", "-w", wav.string(), "the quick brown fox"}}, hang_deadline());
  ASSERT_TRUE(spoken && spoken->status.success()) << "espeak-ng is needed";
  auto [samples, rate] = read_wav16(testing::read_file(wav));
  ASSERT_GT(rate, 0u);
  auto transcriber = default_transcriber();
  auto model = transcriber->load(*model_file);
  ASSERT_TRUE(model) << model.error();
  auto text = transcribe_audio(*transcriber, samples, rate, **model, "en");
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find("fox"), std::string::npos) << *text;
}

}  // namespace
}  // namespace tolvex::dictation
