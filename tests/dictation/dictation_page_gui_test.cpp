// The dictation model commands as the page reaches them in the real program.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/program_fixture.h"
#include "state/app_state.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(DictationThroughThePage, ModelStatusAndRemoval) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_TRUE(f.program->shell().run_script(
      "main",
      "window.__seen = []; window.__TOLVEX_IPC__.listen('dictation-download', p => window.__seen.push(p)); "
      "return 'ok';"));
  auto models = f.program->state()->data_dir() / "models" / "whisper";

  EXPECT_EQ(f.page_call("dictation_model_status", json::object()),
            json_of(R"({"state":"missing","modelId":"base","progress":null,"error":null,"path":null})"));
  write_file(models / "ggml-small.bin", "model");
  auto small = f.page_call("dictation_model_status", {{"modelId", "small"}});
  EXPECT_EQ(small["state"], "ready");
  EXPECT_EQ(small["path"], (models / "ggml-small.bin").string());

  auto removed = f.page_call("dictation_remove_model", {{"modelId", "small"}});
  EXPECT_EQ(removed["state"], "missing");
  EXPECT_FALSE(std::filesystem::exists(models / "ggml-small.bin"));
  ASSERT_TRUE(pump_until([&] {
    auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__seen);");
    return text && json_of(*text) == json::array({removed});
  }));
}

}  // namespace
}  // namespace tolvex::testing
