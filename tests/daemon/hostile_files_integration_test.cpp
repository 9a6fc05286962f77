// The hostile repository served by the real tolvex_daemon: its file methods
// and its web service's preview route answer nothing of `.git` or of the
// folder beside the workspace, and make nothing there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "daemon/web_test_support.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/web_client.h"

namespace tolvex::daemon::hostile_tree_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kWebToken = "hostile-web-token-0123456789";

TEST(DaemonHostileFiles, MethodsAndThePreviewRouteKeepToTheWorkspace) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const fs::path hook = repo.plant_hook();
  home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
  home.write("daemon-data/workspaces.json",
             testing::json_text(json::array({{{"id", "w"}, {"name", "w"}, {"path", repo.workspace().string()}}})));
  auto daemon = web_tests::WebDaemon::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  const auto port = daemon->start_web(kWebToken);
  ASSERT_NE(port, 0);
  const auto ws_before = testing::tree_facts(repo.workspace());
  const auto outside_before = testing::tree_facts(repo.outside());
  const std::string outside = repo.outside().string();

  auto preview = [&](const json& body) {
    return testing::web_request(port, {.method = "POST",
                                       .target = "/api/file-preview",
                                       .headers = {{"Authorization", "Bearer " + kWebToken},
                                                   {"Content-Type", "application/json"}},
                                       .body = testing::json_text(body)});
  };
  // The route works for a plain file of the workspace.
  auto readme = preview({{"workspaceId", "w"}, {"domain", "workspace"}, {"path", "README.md"}});
  EXPECT_EQ(readme.status, 200);
  EXPECT_EQ(readme.body, "# hostile\n");

  const std::vector<std::string> paths{".git/config", ".git/HEAD", "gitdir/config", "tools/post-checkout",
                                       "secret-link.txt", "outside/secret.txt", "up/outside/secret.txt", "dangling",
                                       std::string("README.md\0.png", 14), std::string("gitdir/config\0.png", 18)};
  for (const auto& path : paths) {
    const json p{{"workspaceId", "w"}, {"path", path}};
    auto with = [&](json extra) {
      auto args = p;
      args.update(extra);
      return args;
    };
    const std::pair<const char*, json> calls[] = {
        {"read_workspace_file", p},
        {"read_workspace_file_preview", p},
        {"write_workspace_file", with({{"content", "PLANTED"}})},
        {"trash_workspace_item", p},
        {"copy_workspace_item", p},
        {"list_workspace_directory_children", p},
        {"resolve_file_preview_handle", with({{"domain", "workspace"}})},
    };
    for (const auto& [method, params] : calls) {
      auto answer = daemon->outcome(method, testing::json_text(params));
      EXPECT_TRUE(answer.starts_with("error: ")) << method << " " << testing::json_text(params) << " -> " << answer;
      EXPECT_EQ(answer.find(repo.secret()), std::string::npos) << method;
      EXPECT_EQ(answer.find(repo.credential()), std::string::npos) << method;
    }
    auto served = preview(with({{"domain", "workspace"}}));
    EXPECT_NE(served.status, 200) << testing::json_text(json(path)) << ": " << served.body;
    EXPECT_EQ(served.body.find(repo.secret()), std::string::npos);
    EXPECT_EQ(served.body.find(repo.credential()), std::string::npos);
    EXPECT_EQ(served.body.find("[core]"), std::string::npos) << served.body;
  }
  // A spec root no one chose for the workspace.
  const json spec{{"workspaceId", "w"}, {"specRoot", outside}, {"path", "openspec/specs/outside.md"}};
  for (const auto& [method, params] :
       {std::pair<const char*, json>{"list_external_spec_tree", {{"workspaceId", "w"}, {"specRoot", outside}}},
        {"read_external_spec_file", spec},
        {"write_external_spec_file",
         {{"workspaceId", "w"}, {"specRoot", outside}, {"path", "openspec/planted.txt"}, {"content", "PLANTED"}}}}) {
    EXPECT_EQ(daemon->outcome(method, testing::json_text(params)),
              "error: This spec root is neither the workspace's own spec folder nor one chosen for the workspace.")
        << method;
  }
  json spec_preview = spec;
  spec_preview["domain"] = "external-spec";
  auto served = preview(spec_preview);
  EXPECT_NE(served.status, 200);
  EXPECT_EQ(served.body.find(repo.secret()), std::string::npos) << served.body;

  EXPECT_EQ(testing::tree_facts(repo.workspace()), ws_before);
  EXPECT_EQ(testing::tree_facts(repo.outside()), outside_before);
  EXPECT_EQ(testing::read_file(hook), testing::HostileRepo::hook_text());
}

}  // namespace
}  // namespace tolvex::daemon::hostile_tree_test
