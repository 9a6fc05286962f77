// The dictation model commands as the page reaches them in the real program.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "desktop/program_fixture.h"
#include "dictation/micro_model.h"
#include "dictation/pulse_server.h"
#include "state/app_state.h"
#include "support/file_audio_input.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(DictationThroughThePage, ModelStatusAndRemoval) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  // The listener gathers events in a page global that later scripts can read. It has to be in
  // place before the commands under test, or their events would be lost.
  ASSERT_TRUE(f.program->shell().run_script(
      "main",
      "window.__seen = []; window.__TOLVEX_IPC__.listen('dictation-download', p => window.__seen.push(p)); "
      "return 'ok';"));
  auto models = f.program->state()->data_dir() / "models" / "whisper";

  // Without a modelId the answer is about the base model.
  EXPECT_EQ(f.page_call("dictation_model_status", json::object()),
            json_of(R"({"state":"missing","modelId":"base","progress":null,"error":null,"path":null})"));
  // This text is no real model, yet the status becomes ready: it does not judge the content.
  write_file(models / "ggml-small.bin", "model");
  auto small = f.page_call("dictation_model_status", {{"modelId", "small"}});
  EXPECT_EQ(small["state"], "ready");
  EXPECT_EQ(small["path"], (models / "ggml-small.bin").string());

  auto removed = f.page_call("dictation_remove_model", {{"modelId", "small"}});
  EXPECT_EQ(removed["state"], "missing");
  EXPECT_FALSE(std::filesystem::exists(models / "ggml-small.bin"));
  // Events arrive some time after the answer, so the test pumps until they do. Comparing the whole
  // list also shows that removal sent exactly one event, equal to its answer, and the status calls
  // sent none.
  ASSERT_TRUE(pump_until([&] {
    auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__seen);");
    return text && json_of(*text) == json::array({removed});
  }));
}

// The test build's catalogue fetches from a loopback server; the download
// runs in the real program and its events reach the page.
TEST(DictationThroughThePage, DownloadsAModelAndRefusesToStartWithoutAMicrophone) {
  // Declared before the program and so destroyed after it, which keeps the server there while the
  // program shuts down.
  LoopbackHttpServer server;
  server.route("/ggml-base.bin", {.body = "base model bytes"});
  env::ScopedOverrides saved;
  // Both overrides come before the program is built, so that it finds them from its start.
  env::set_override("TOLVEX_TEST_DICTATION_URL", server.url());
  // No socket exists at this path, so starting has to fail even on a machine that has a
  // microphone.
  env::set_override("PULSE_SERVER", "unix:/nonexistent/pulse/native");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_TRUE(f.program->shell().run_script(
      "main",
      "window.__seen = []; window.__TOLVEX_IPC__.listen('dictation-download', p => window.__seen.push(p)); "
      "return 'ok';"));
  auto started = f.page_call("dictation_download_model", json::object());
  EXPECT_EQ(started["modelId"], "base");
  json seen;
  // seen is kept outside the callback, so the checks below use the very list that ended the wait.
  // The test for an empty list comes first, because back() needs an element.
  ASSERT_TRUE(pump_until([&] {
    auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__seen);");
    seen = text ? json_of(*text) : json::array();
    return !seen.empty() && seen.back()["state"] == "ready";
  }));
  // Only the first and last events are checked; the number of progress events between them is left
  // open.
  EXPECT_EQ(seen.front()["state"], "downloading");
  auto path = f.program->state()->data_dir() / "models" / "whisper" / "ggml-base.bin";
  EXPECT_EQ(seen.back()["path"], path.string());
  EXPECT_EQ(read_file(path), "base model bytes");

  // The model is in place by now, so its absence cannot be the reason for the refusal.
  auto answer = json_of(f.raw_call("dictation_start", "{}"));
  EXPECT_NE(json_text(answer).find("No microphone input device available."), std::string::npos) << answer;
}

// A whole utterance in the real program: a PulseAudio server of the test's
// own as the microphone, a tone played into it, and as the chosen model a
// generated one that says "hello" whatever it hears.
TEST(DictationThroughThePage, DictatesFromATestPulseAudioServer) {
  if (!PulseServer::installed()) GTEST_SKIP() << "pulseaudio, paplay and pactl are installed by scripts/deps.sh";
  PulseServer pulse;
  // Started before the program is built and destroyed after it, so the sound server is there for
  // the program's whole life.
  auto served = pulse.start();
  ASSERT_TRUE(served) << served.error();
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  auto models = f.program->state()->data_dir() / "models" / "whisper";
  std::filesystem::create_directories(models);
  // Written straight into the models folder under the base model's file name, so dictation finds
  // it without a download or a change of settings.
  micro_whisper_model(models / "ggml-base.bin", "hello");
  ASSERT_TRUE(f.program->shell().run_script(
      "main",
      "window.__dict = []; window.__TOLVEX_IPC__.listen('dictation-event', p => window.__dict.push(p)); "
      "return 'ok';"));
  // Reads the whole list afresh on each call. A script that fails counts as no events, so a wait
  // simply tries again.
  auto events = [&] {
    auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__dict);");
    return text ? json_of(*text) : json::array();
  };

  // Listening must have begun before the tone is played, or the tone could pass unheard.
  EXPECT_EQ(f.page_call("dictation_start", json::object()), "listening");
  auto wav = pulse.dir.write("tone.wav", wav16(tone_bytes(dictation::SampleFormat::I16, 1, 16000, 1.0), 16000));
  auto played = pulse.play(wav);
  ASSERT_TRUE(played) << played.error();
  // The tone was heard: a level well above silence among the level events.
  ASSERT_TRUE(pump_until([&] {
    // The type is tested before the value is read, because state and transcript events carry no
    // value.
    for (const auto& e : events())
      if (e["type"] == "level" && e["value"].get<double>() > 0.1) return true;
    return false;
  })) << events();
  // The answer gives only the new state; the transcript follows later as an event.
  EXPECT_EQ(f.page_call("dictation_stop", json::object()), "processing");

  // The utterance is over once "idle" follows "processing".
  const json processing = {{"type", "state"}, {"state", "processing"}};
  const json idle = {{"type", "state"}, {"state", "idle"}};
  json seen;
  ASSERT_TRUE(pump_until([&] {
    seen = events();
    // idle is searched for from processing onwards, so an earlier idle could not end the wait too
    // soon.
    auto at = std::find(seen.begin(), seen.end(), processing);
    return at != seen.end() && std::find(at, seen.end(), idle) != seen.end();
  })) << seen;
  // The number of level events depends on timing, so they are left out; the remaining ones must
  // match in number and order.
  json flow = json::array();
  for (const auto& e : seen)
    if (e["type"] != "level") flow.push_back(e);
  EXPECT_EQ(flow, json::array({{{"type", "state"}, {"state", "listening"}},
                               processing,
                               {{"type", "transcript"}, {"text", "hello"}},
                               idle}));
  // The meter stops with the listening.
  auto at = std::find(seen.begin(), seen.end(), processing);
  // Levels before this point belong to the listening and are expected, so the search begins at
  // processing.
  EXPECT_TRUE(std::none_of(at, seen.end(), [](const json& e) { return e["type"] == "level"; })) << seen;
}

}  // namespace
}  // namespace tolvex::testing
