// The model a Codex message uses when the page names none.
#include "codex_threads/model_selection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::codex_threads {
namespace {

using nlohmann::json;

// The default entry wins, otherwise the first usable one. "model" is preferred to "id"; a blank
// model makes the entry unusable, while one of the wrong type lets the id stand in. That is why
// the second case gives "a" and not the default's id "b". isDefault is read before is_default, so
// false there outweighs a true in the other spelling.
TEST(ModelSelection, PickedFromAModelList) {
  struct Case {
    std::string response;
    std::optional<std::string> model;
  } cases[] = {
      {R"({"result":{"data":[{"model":"a"},{"model":" b ","isDefault":true}]}})", "b"},
      {R"({"result":{"data":[{"id":"a"},{"model":"  ","id":"b","isDefault":true},{"id":"c"}]}})", "a"},
      {R"({"result":{"data":[{"model":"  ","id":"b"},{"id":"c"}]}})", "c"},
      {R"({"data":[{"id":"x","isDefault":false,"is_default":true},{"id":"y","is_default":true}]})", "y"},
      {R"({"result":{},"data":[{"model":"top"}]})", "top"},
      {R"({"result":{"data":[]}})", std::nullopt},
      {R"({"error":{"message":"boom"}})", std::nullopt},
      {R"({"result":{"data":{"model":"a"}}})", std::nullopt},
      {R"({"result":{"data":[{"model":5,"id":" n "}]}})", "n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_model_from_model_list_response(testing::json_of(c.response)), c.model) << c.response;
  // Blank and absent ids both come out as no value, so callers have one case to handle.
  EXPECT_EQ(normalize_model_id(" m "), "m");
  EXPECT_EQ(normalize_model_id("  "), std::nullopt);
  EXPECT_EQ(normalize_model_id(std::nullopt), std::nullopt);
}

TEST(ModelSelection, ConfiguredModelFirstThenTheAppServersList) {
  testing::TempDir dir;
  std::ofstream(dir / "config.toml") << "model = \"  gpt-configured  \"\n";
  std::ofstream(dir / "blank.toml") << "";
  types::WorkspaceEntry configured;
  configured.id = "w1";
  configured.path = dir.path().string();
  configured.settings.codex_home = dir.path().string();
  // A copy that differs in id and Codex home. The directory it names is not created here, so no
  // configured model can be found in it.
  types::WorkspaceEntry unconfigured = configured;
  unconfigured.id = "w2";
  unconfigured.settings.codex_home = (dir / "empty-home").string();
  core::Synchronized<storage::WorkspaceMap> workspaces;
  workspaces.with([&](storage::WorkspaceMap& map) {
    map["w1"] = configured;
    map["w2"] = unconfigured;
  });
  std::vector<std::string> asked;
  // The id is noted before the answer is chosen, so a request that fails is listed as well.
  ModelListRequest list = [&](std::string_view id) -> Result<json> {
    asked.emplace_back(id);
    if (id == "w3") return Err("no session");
    return testing::json_of(R"({"result":{"data":[{"model":"listed","isDefault":true}]}})");
  };
  // The workspace's own config decides first. An unknown workspace still goes to the list, and a
  // failed request gives no model instead of an error.
  EXPECT_EQ(resolve_workspace_fallback_model(workspaces, "w1", list), "gpt-configured");
  EXPECT_EQ(resolve_workspace_fallback_model(workspaces, "w2", list), "listed");
  EXPECT_EQ(resolve_workspace_fallback_model(workspaces, "unknown", list), "listed");
  EXPECT_EQ(resolve_workspace_fallback_model(workspaces, "w3", list), std::nullopt);
  // "w1" is missing from the ids: the app-server is not asked when the config names a model.
  EXPECT_EQ(testing::json_text(json(asked)), R"(["w2","unknown","w3"])");
}

}  // namespace
}  // namespace tolvex::codex_threads
