// The skills listing's fallback against the real `codex app-server`: a scan
// that fails asks the workspace's running child for "skills/list" and answers
// its result; without a child the answer is "workspace not connected" and
// none is started.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant_resources/commands.h"
#include "backend/codex_bed.h"
#include "codex_threads/thread_ops.h"
#include "support/json_text.h"
#include "support/peers.h"

namespace tolvex::assistant_resources {
namespace {

using nlohmann::json;

TEST(SkillsFallback, FailedScanAsksTheRunningAppServer) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  testing::CodexBed bed(codex, model);
  testing::write_file(bed.codex_home() / "skills" / "cx-marker" / "SKILL.md",
                      "---\nname: cx-marker\ndescription: Codex home marker skill\n---\nBody.\n");
  auto registry = std::make_shared<WorkspaceRegistry>();
  registry->set(storage::WorkspaceMap{{"w", types::WorkspaceEntry{.id = "w", .name = "w", .path = bed.setup.work.string()}}});
  codex_threads::SessionMap sessions;
  AssistantResourcesDeps deps{.workspaces = registry, .storage_path = bed.home.data() / "workspaces.json"};
  deps.scan_skills = [](const SkillSources&) -> Result<std::vector<SkillEntry>> { return Err("skill scan task join failed"); };
  // As the program fills it.
  deps.codex_skills_list = [&](const std::string& id, const std::vector<std::string>& roots) {
    return codex_threads::skills_list_result(sessions, id, roots);
  };

  EXPECT_EQ(skills_list(deps, "w", std::nullopt).error(), "workspace not connected");

  auto session = bed.launch("w");
  ASSERT_TRUE(session) << session.error();
  sessions.with([&](auto& map) { map["w"] = *session; });
  auto listed = skills_list(deps, "w", std::vector<std::string>{});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_TRUE(listed->contains("data")) << testing::json_text(*listed);
  bool found = false;
  for (const auto& group : (*listed)["data"])
    for (const auto& skill : group["skills"])
      if (skill["name"] == "cx-marker") found = skill["description"] == "Codex home marker skill";
  EXPECT_TRUE(found) << testing::json_text(*listed);
  sessions.with([](auto& map) { map.clear(); });
}

}  // namespace
}  // namespace tolvex::assistant_resources
