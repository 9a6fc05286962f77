// The program's exit step for dictation: the microphone and a running model
// download are let go, and no partial model file stays behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dictation/dictation_fixture.h"
#include "program/steps.h"
#include "state/app_state.h"
#include "support/file_audio_input.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/waits.h"

namespace tolvex::dictation {
namespace {

using testing::hang_deadline;

TEST(DictationExit, StopsTheCaptureAndTheDownloadAndLeavesNoPartialFile) {
  testing::LoopbackHttpServer server;
  testing::HttpReply endless;
  endless.stream.assign(100000, std::string(1024, 'x'));
  endless.pace = std::chrono::milliseconds(20);
  server.route("/ggml-tiny.bin", endless);
  // One second of mono tone at 16 kHz; the input object is kept here so the test can count its
  // open streams.
  auto input = std::make_shared<testing::FileAudioInput>(testing::FileAudioInput::Script{
      .config = {.channels = 1, .sample_rate = 16000, .format = SampleFormat::F32},
      .bytes = testing::tone_bytes(SampleFormat::F32, 1, 16000, 1.0)});
  testing::DictationFixture f(testing::test_catalogue(server.url()), [&](DictationDeps& deps) { deps.input = input; });
  // dictation_start refuses to run without the default model's file. The download uses "tiny", so
  // the two do not touch the same file.
  f.data.write("models/whisper/ggml-base.bin", "model");
  auto partial = f.models() / "ggml-tiny.bin.partial";

  ASSERT_TRUE(f.call("dictation_start"));
  ASSERT_TRUE(f.call("dictation_download_model", {{"modelId", "tiny"}}));
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(partial); }));
  // No transcription has run, so a context is placed in the state by hand to give the exit step
  // something to drop.
  f.dictation->state.with([](DictationState& s) {
    s.cached_context = CachedWhisperContext{.model_id = "base", .context = std::make_shared<int>(0)};
  });
  // Without this check, the zero after the exit step could also mean that the microphone was never
  // opened.
  ASSERT_EQ(input->streams_open(), 1u);

  program::ProgramContext program;
  program.kind = program::ProgramKind::Desktop;
  program.data_dir = f.data.path();
  program.state = state::AppState::load(f.data.path());
  // Shares the fixture's dictation object, so the exit step acts on the capture and download
  // started above.
  program.state->dictation = f.dictation;
  auto steps = program::default_program_steps().exit;
  // Runs the real step from the program's default list, but without its neighbours. The size check
  // below catches a renamed step, which would otherwise leave an empty list and nothing tested.
  std::erase_if(steps, [](const program::ExitStep& step) { return step.name != "dictation"; });
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_TRUE(program::run_exit_steps(steps, program, false));

  EXPECT_EQ(input->streams_open(), 0u) << "the microphone is let go";
  auto after = f.dictation->state.get();
  EXPECT_EQ(after.session_state, DictationSessionState::Idle);
  EXPECT_FALSE(after.session);
  EXPECT_FALSE(after.download);
  EXPECT_FALSE(after.cached_context);
  // Checked before waiting for the tasks, so the file must be gone by the time the exit step
  // returns.
  EXPECT_FALSE(std::filesystem::exists(partial));
  // The stopped download writes nothing more, not even once it has ended.
  ASSERT_TRUE(f.dictation->wait_tasks_ended(hang_deadline()));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-tiny.bin"));
}

}  // namespace
}  // namespace tolvex::dictation
