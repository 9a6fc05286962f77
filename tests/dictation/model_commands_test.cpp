/*
 * Checks how a model id is chosen, how paths and statuses are written, and how the status and
 * remove commands treat the disk, the cached context and the page. The catalogue tests call the
 * functions directly, while the command tests go through DictationFixture, put files in its
 * temporary data folder and compare answers with recorded events. Status is a pure query that
 * emits nothing; a successful remove emits one event with the same content as its answer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dictation/catalogue.h"
#include "dictation/dictation_fixture.h"
#include "support/json_text.h"

namespace tolvex::dictation {
namespace {

using testing::DictationFixture;

TEST(DictationCatalogue, ResolvesTheModelACommandMeans) {
  struct Case {
    std::optional<std::string> requested;
    std::string setting;
    std::string expected;
  };
  // The setting counts only when nothing was requested. A requested id that is unknown or empty
  // falls to "base", not to the setting: "large" with the setting "small" gives "base".
  const Case cases[] = {
      {std::nullopt, "medium", "medium"},
      {std::nullopt, "", "base"},
      {std::nullopt, "   ", "base"},
      {std::nullopt, " small", "base"},  // the stored value, untrimmed, is no id
      {std::nullopt, "nonsense", "base"},
      {"", "small", "base"},
      {"large", "small", "base"},
      {"Base", "small", "base"},  // ids are case-sensitive
      {"large-v3", "small", "large-v3"},
      {"tiny", "", "tiny"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_model_id(*builtin_catalogue(), c.requested, c.setting), c.expected)
        << (c.requested ? *c.requested : "(none)") << " / '" << c.setting << "'";
}

TEST(DictationCatalogue, PathsAndStatusText) {
  auto builtin = builtin_catalogue();
  const auto& catalogue = *builtin;
  ASSERT_EQ(catalogue.size(), 5u);
  for (const auto& row : catalogue) {
    // The last segment of the address must equal the local file name; rfind finds the last slash,
    // and + 1 steps past it.
    EXPECT_EQ(row.url.substr(row.url.rfind('/') + 1), row.file_name);
    // A SHA-256 digest written in hexadecimal has 64 digits.
    EXPECT_EQ(row.sha256.size(), 64u);
  }
  EXPECT_EQ(model_path(catalogue, "/m", "base").value(), "/m/ggml-base.bin");
  EXPECT_EQ(model_temp_path(catalogue, "/m", "tiny").value(), "/m/ggml-tiny.bin.partial");
  // Path lookup does not fall back to "base" as resolve_model_id does; an unknown id is an error
  // here.
  EXPECT_EQ(model_path(catalogue, "/m", "huge").error(), "Unknown dictation model: huge");
  // Compared as text, so the order of the keys and the explicit nulls are fixed too, not just the
  // values.
  EXPECT_EQ(types::to_answer_form(missing_status("base")),
            R"({"state":"missing","modelId":"base","progress":null,"error":null,"path":null})");
  EXPECT_EQ(types::to_answer_form(downloading_status("tiny", {.downloaded_bytes = 5, .total_bytes = std::nullopt})),
            R"({"state":"downloading","modelId":"tiny","progress":{"downloadedBytes":5,"totalBytes":null},"error":null,"path":null})");
  // Bytes that are not UTF-8 in a path come out replaced.
  EXPECT_EQ(*ready_status("base", std::filesystem::path("/m/\xff.bin")).path, "/m/\xEF\xBF\xBD.bin");
  // An unresolved data folder is an error, never the working folder.
  auto dir = model_dir(std::unexpected(std::string("no home")));
  // Must stop the test on failure, since error() may not be read from a result that holds a value.
  ASSERT_FALSE(dir);
  EXPECT_NE(dir.error().find("application data folder"), std::string::npos);
}

TEST(DictationModelCommands, StatusFollowsTheDiskAndTheSetting) {
  DictationFixture f;
  f.settings.dictation_model_id = "small";
  auto status = f.call("dictation_model_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(testing::json_of(status->text())["modelId"], "small");
  EXPECT_EQ(testing::json_of(status->text())["state"], "missing");

  // An empty file counts; only the partial file of another model does not.
  f.data.write("models/whisper/ggml-tiny.bin", "");
  f.data.write("models/whisper/ggml-base.bin.partial", "half");
  auto tiny = f.call("dictation_model_status", {{"modelId", "tiny"}});
  ASSERT_TRUE(tiny);
  // The path goes through json_text so that characters needing escapes in JSON match the answer.
  EXPECT_EQ(tiny->text(), R"({"state":"ready","modelId":"tiny","progress":null,"error":null,"path":)" +
                              testing::json_text(nlohmann::json((f.models() / "ggml-tiny.bin").string())) + "}");
  // Also shows that an argument the command does not know is ignored and does not fail the call.
  auto base = f.call("dictation_model_status", {{"modelId", nullptr}, {"unused", 1}});
  ASSERT_TRUE(base);
  EXPECT_EQ(testing::json_of(base->text())["modelId"], "small");  // null means the setting
  auto unknown = f.call("dictation_model_status", {{"modelId", "Base"}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(testing::json_of(unknown->text())["modelId"], "base");
  // Only the partial file of "base" exists at this point, and it does not make the model ready.
  EXPECT_EQ(testing::json_of(unknown->text())["state"], "missing");
  EXPECT_TRUE(f.emitter->events().empty());  // a status query emits nothing
}

TEST(DictationModelCommands, RemoveDeletesTheFileAndTheCachedContext) {
  DictationFixture f;
  f.data.write("models/whisper/ggml-tiny.bin", "model");
  f.data.write("models/whisper/ggml-tiny.bin.partial", "half");
  f.dictation->state.with([](DictationState& s) {
    s.cached_context = CachedWhisperContext{.model_id = "tiny", .context = std::make_shared<int>(1)};
  });
  auto removed = f.call("dictation_remove_model", {{"modelId", "tiny"}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(testing::json_of(removed->text())["state"], "missing");
  EXPECT_FALSE(std::filesystem::exists(f.models() / "ggml-tiny.bin"));
  // Removal takes the finished file only; a partial file belongs to the download.
  EXPECT_TRUE(std::filesystem::exists(f.models() / "ggml-tiny.bin.partial"));
  // The context was for the removed model, so keeping it would let a deleted model go on being
  // used.
  EXPECT_FALSE(f.dictation->state.get().cached_context);
  auto events = f.emitter->named("dictation-download");
  ASSERT_EQ(events.size(), 1u);
  // The page and the caller get the same text, so the two cannot disagree.
  EXPECT_EQ(events[0].payload_json, removed->text());

  // Nothing to remove: still one event and "missing". A context of another
  // model stays.
  f.dictation->state.with([](DictationState& s) {
    s.cached_context = CachedWhisperContext{.model_id = "base", .context = std::make_shared<int>(1)};
  });
  auto again = f.call("dictation_remove_model", {{"modelId", "tiny"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(testing::json_of(again->text())["state"], "missing");
  EXPECT_EQ(f.emitter->named("dictation-download").size(), 2u);
  EXPECT_TRUE(f.dictation->state.get().cached_context);
}

TEST(DictationModelCommands, RemoveFailureKeepsTheStatus) {
  DictationFixture f;
  // A folder under the model's name cannot be removed as a file.
  f.data.write("models/whisper/ggml-base.bin/inside", "x");
  auto removed = f.call("dictation_remove_model", {{"modelId", "base"}});
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with("Failed to remove model: ")) << removed.error();
  // A failed removal is told to the caller alone; an event would change the status the page shows
  // although the disk has not changed.
  EXPECT_TRUE(f.emitter->events().empty());
}

}  // namespace
}  // namespace tolvex::dictation
