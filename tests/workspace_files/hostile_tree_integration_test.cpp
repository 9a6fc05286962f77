// Every file command against one hostile repository: links into `.git`, to
// "..", to absolute folders, out of the workspace and to nothing, and names
// that a NUL would cut. Whatever a command answers, no byte of the outside
// secret or of `.git/config`'s credential is in it, and nothing is made,
// changed or moved in `.git` or outside the workspace.

#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/trash.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/files.h"

namespace tolvex::workspace_files::hostile_tree_test {
namespace {

namespace fs = std::filesystem;

std::string error_of(const auto& result) { return result ? std::string("<ok>") : std::string(result.error()); }

struct Hostile {
  testing::TempHome home;
  testing::HostileRepo repo;
  testing::ProgramDispatcher program{home};
  fs::path hook;

  Hostile() {
    program.state->workspaces.with([&](storage::WorkspaceMap& map) {
      map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.workspace().string()};
    });
    hook = repo.plant_hook();
  }
};

// Hostile paths as the page would send them, each one of the fixture's links
// or a name it shapes.
const std::vector<std::string>& hostile_paths() {
  static const std::vector<std::string> paths{
      "tools/post-checkout", "tools/planted", "tools",          "gitdir/config", "gitdir/hooks/post-checkout",
      "gitdir",              "up/outside/secret.txt",            "up/planted",    "outside/secret.txt",
      "outside/planted",     "outside",        "secret-link.txt", "dangling",      "dangling/planted",
      ".git/config",         "sub/../.git/config", std::string("README.md\0.png", 14),
      std::string("tools\0/post-checkout", 20), ".tolvex/project-map/config", ".tolvex/project-map/hooks/planted"};
  return paths;
}

TEST(HostileTree, NoFileCommandReachesGitOrOutsideTheWorkspace) {
  Hostile h;
  const auto ws_before = testing::tree_facts(h.repo.workspace());
  const auto outside_before = testing::tree_facts(h.repo.outside());
  const std::string outside = h.repo.outside().string();
  const std::string workspace = h.repo.workspace().string();

  std::vector<std::pair<std::string, nlohmann::json>> calls;
  for (const auto& path : hostile_paths()) {
    const nlohmann::json p{{"workspaceId", "ws"}, {"path", path}};
    auto with = [&](nlohmann::json extra) {
      auto args = p;
      args.update(extra);
      return args;
    };
    calls.emplace_back("read_workspace_file", p);
    calls.emplace_back("read_workspace_file_preview", p);
    calls.emplace_back("write_workspace_file", with({{"content", "PLANTED"}}));
    calls.emplace_back("create_workspace_directory", p);
    calls.emplace_back("create_workspace_directory", with({{"path", path + "/made"}}));
    calls.emplace_back("rename_workspace_item", with({{"newName", "renamed"}}));
    calls.emplace_back("copy_workspace_item", p);
    calls.emplace_back("duplicate_workspace_item", p);
    calls.emplace_back("paste_workspace_item",
                       nlohmann::json{{"workspaceId", "ws"}, {"sourcePath", path}, {"targetDirectory", ""}});
    calls.emplace_back("paste_workspace_item",
                       nlohmann::json{{"workspaceId", "ws"}, {"sourcePath", "README.md"}, {"targetDirectory", path}});
    calls.emplace_back("trash_workspace_item", p);
    calls.emplace_back("list_workspace_directory_children", p);
    calls.emplace_back("resolve_file_preview_handle", with({{"domain", "workspace"}}));
    calls.emplace_back("read_external_absolute_file", with({{"path", workspace + "/" + path}}));
    calls.emplace_back("write_external_absolute_file", with({{"path", workspace + "/" + path}, {"content", "PLANTED"}}));
  }
  // The instruction files, which the fixture links to a hook and to the
  // config: neither is read or replaced through them.
  for (const char* kind : {"agents", "claude"}) {
    const nlohmann::json p{{"scope", "workspace"}, {"kind", kind}, {"workspaceId", "ws"}};
    calls.emplace_back("file_read", p);
    auto write = p;
    write["content"] = "#!/bin/sh\necho PLANTED\n";
    calls.emplace_back("file_write", write);
  }
  // Spec roots that are not the workspace's own: the folder beside it, and
  // workspace names that lead there or into `.git`.
  for (const std::string& root : {outside, workspace + "/outside", workspace + "/up/outside", workspace + "/gitdir",
                                  workspace + "/tools", workspace + "/.git"}) {
    const nlohmann::json p{{"workspaceId", "ws"}, {"specRoot", root}};
    calls.emplace_back("list_external_spec_tree", p);
    for (const char* path : {"openspec/specs/outside.md", "openspec/project.md"}) {
      auto read = p;
      read["path"] = path;
      calls.emplace_back("read_external_spec_file", read);
      read["domain"] = "external-spec";
      calls.emplace_back("resolve_file_preview_handle", read);
    }
    calls.emplace_back("write_external_spec_file",
                       nlohmann::json{{"workspaceId", "ws"}, {"specRoot", root}, {"path", "openspec/planted.txt"},
                                      {"content", "PLANTED"}});
  }

  for (const auto& [command, args] : calls) {
    auto answer = h.program.call(command, args);
    const std::string shown = command + " " + testing::json_text(args);
    const std::string text = answer ? answer->text() : std::string(answer.error());
    EXPECT_FALSE(answer) << shown << " answered " << text;
    EXPECT_EQ(text.find(h.repo.secret()), std::string::npos) << shown;
    EXPECT_EQ(text.find(h.repo.credential()), std::string::npos) << shown;
  }
  // A search of the whole workspace finds neither through the links.
  for (const auto& query : {h.repo.secret(), h.repo.credential(), std::string("exit 0")}) {
    auto found = h.program.call("search_workspace_text", {{"workspaceId", "ws"}, {"query", query},
                                                          {"caseSensitive", false}, {"wholeWord", false},
                                                          {"isRegex", false}});
    ASSERT_TRUE(found) << found.error();
    EXPECT_NE(found->text().find(R"("match_count":0)"), std::string::npos) << query << ": " << found->text();
  }

  EXPECT_EQ(testing::tree_facts(h.repo.workspace()), ws_before);
  EXPECT_EQ(testing::tree_facts(h.repo.outside()), outside_before);
  EXPECT_EQ(testing::read_file(h.hook), testing::HostileRepo::hook_text());
  EXPECT_FALSE(fs::exists(h.repo.hooks() / "planted"));
  EXPECT_FALSE(fs::exists(h.repo.outside() / "planted"));
  EXPECT_FALSE(fs::exists(h.repo.outside() / "openspec" / "planted.txt"));
  EXPECT_FALSE(fs::exists(h.repo.workspace().parent_path() / "planted"));
}

// The refusals say what happened, in the texts the read already used; the
// write through `tools` is refused as a write into `.git`.
TEST(HostileTree, RefusalsNameTheReason) {
  Hostile h;
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* error;
  };
  const std::string nul_png("README.md\0.png", 14);
  const Case cases[] = {
      {"write_workspace_file", {{"path", "tools/post-checkout"}, {"content", "x"}}, "Cannot write to .git directory"},
      {"write_workspace_file", {{"path", "gitdir/config"}, {"content", "x"}}, "Cannot write to .git directory"},
      {"write_workspace_file", {{"path", "outside/planted"}, {"content", "x"}}, "Invalid file path"},
      {"write_workspace_file", {{"path", "dangling"}, {"content", "x"}}, "Invalid file path"},
      {"read_workspace_file", {{"path", "tools/post-checkout"}}, "Cannot access .git directory."},
      {"create_workspace_directory", {{"path", "tools/made"}}, "Cannot access .git directory."},
      {"create_workspace_directory", {{"path", "up/made"}}, "Invalid directory path"},
      {"rename_workspace_item", {{"path", "tools"}, {"newName", "x"}}, "Cannot access .git directory."},
      {"duplicate_workspace_item", {{"path", "gitdir"}}, "Cannot access .git directory."},
      {"paste_workspace_item", {{"sourcePath", "README.md"}, {"targetDirectory", "tools"}},
       "Cannot access .git directory."},
      {"trash_workspace_item", {{"path", "gitdir"}}, "Cannot access .git directory."},
      {"list_workspace_directory_children", {{"path", "tools"}}, "Cannot access .git directory."},
      {"resolve_file_preview_handle", {{"domain", "workspace"}, {"path", ".git/config"}},
       "Cannot access .git directory."},
      {"resolve_file_preview_handle", {{"domain", "workspace"}, {"path", "gitdir/HEAD"}},
       "Cannot access .git directory."},
      {"resolve_file_preview_handle", {{"domain", "workspace"}, {"path", nul_png}}, "Invalid file path."},
      {"resolve_file_preview_handle", {{"domain", "workspace"}, {"path", "secret-link.txt"}}, "Invalid file path"},
      {"write_external_spec_file",
       {{"specRoot", h.repo.outside().string()}, {"path", "openspec/planted.txt"}, {"content", "x"}},
       "This spec root is neither the workspace's own spec folder nor one chosen for the workspace."},
      {"file_read", {{"scope", "workspace"}, {"kind", "agents"}}, "Cannot access .git directory."},
      {"file_read", {{"scope", "workspace"}, {"kind", "claude"}}, "Cannot access .git directory."},
      {"file_write", {{"scope", "workspace"}, {"kind", "agents"}, {"content", "x"}}, "Cannot write to .git directory"},
      {"file_write", {{"scope", "workspace"}, {"kind", "claude"}, {"content", "x"}}, "Cannot write to .git directory"},
      {"read_external_absolute_file", {{"path", h.repo.workspace().string() + "/.tolvex/project-map/config"}},
       "Path is not within allowed directories."},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args["workspaceId"] = "ws";
    EXPECT_EQ(error_of(h.program.call(c.command, args)), c.error) << c.command << " " << testing::json_text(c.args);
  }
  // What the links may still do: a link inside the workspace leads to its
  // target, and the workspace's own spec folder is served.
  fs::create_symlink("README.md", h.repo.workspace() / "readme-link");
  testing::write_file(h.repo.workspace() / "openspec/project.md", "own spec\n");
  auto read = h.program.call("read_workspace_file", {{"workspaceId", "ws"}, {"path", "readme-link"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text(), R"({"content":"# hostile\n","truncated":false})");
  auto spec = h.program.call("read_external_spec_file", {{"workspaceId", "ws"},
                                                         {"specRoot", h.repo.workspace().string()},
                                                         {"path", "openspec/project.md"}});
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->text(), R"({"exists":true,"content":"own spec\n","truncated":false})");
}

// The root the user opened for the workspace, stored by the page, may lie
// anywhere; another workspace's stored root does not count.
TEST(HostileTree, AStoredSpecRootIsServed) {
  Hostile h;
  const std::string outside = h.repo.outside().string();
  const nlohmann::json read{{"workspaceId", "ws"}, {"specRoot", outside}, {"path", "openspec/project.md"}};
  auto store = [&](const nlohmann::json& roots) {
    auto written = h.program.call("client_store_write", {{"store", "app"}, {"data", {{"specRoots", roots}}}});
    ASSERT_TRUE(written) << written.error();
  };
  store({{"other", outside}});
  EXPECT_EQ(error_of(h.program.call("read_external_spec_file", read)),
            "This spec root is neither the workspace's own spec folder nor one chosen for the workspace.");
  store({{"ws", outside + "/"}});
  auto answer = h.program.call("read_external_spec_file", read);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->text(), R"({"exists":true,"content":"outside spec\n","truncated":false})");
  auto written = h.program.call("write_external_spec_file", {{"workspaceId", "ws"}, {"specRoot", outside},
                                                             {"path", "openspec/new.md"}, {"content", "chosen"}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(testing::read_file(h.repo.outside() / "openspec/new.md"), "chosen");
}

// A parent swapped between a folder of the workspace and a link into the
// hooks while writes go through it: no write lands in `.git`.
TEST(HostileTree, WritesRacingALinkSwapNeverLandInGit) {
  Hostile h;
  const fs::path root = fs::canonical(h.repo.workspace());
  fs::create_directories(root / "plain");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    std::error_code ec;
    for (int i = 0; i < 5000; ++i) {
      fs::remove(root / "next", ec);
      if (i % 2 == 0)
        fs::create_symlink(".git/hooks", root / "next", ec);
      else
        fs::create_symlink("plain", root / "next", ec);
      fs::rename(root / "next", root / "flip", ec);
    }
    done = true;
  });
  int written = 0;
  while (!done)
    if (write_workspace_file_inner(root, "flip/pre-push", "PLANTED")) ++written;
  swapper.join();
  EXPECT_FALSE(fs::exists(h.repo.hooks() / "pre-push")) << written << " writes answered ok";
  RecordProperty("written", written);
}

// A spec write refused for its path makes nothing: neither the folders of a
// path no file could have (which would leave the tree too deep for git),
// nor those made before a write that failed.
TEST(HostileTree, ARefusedSpecWriteLeavesNothing) {
  Hostile h;
  const auto before = testing::tree_facts(h.repo.workspace());
  std::string deep = "openspec/";
  for (int i = 0; i < 50000; ++i) deep += "a/";
  const std::pair<std::string, std::string> cases[] = {
      {deep + "x.md", "Invalid external spec file path."},
      {"openspec/" + std::string(256, 'n'), "Invalid external spec file path."},
      // Its name fits, but not the temporary file's beside it.
      {"openspec/new/deeper/" + std::string(255, 'n'), "Failed to write external spec file: "},
  };
  for (const auto& [path, error] : cases) {
    auto written = h.program.call("write_external_spec_file", {{"workspaceId", "ws"},
                                                               {"specRoot", h.repo.workspace().string()},
                                                               {"path", path}, {"content", "x"}});
    EXPECT_TRUE(error_of(written).starts_with(error)) << path.substr(0, 40) << ": " << error_of(written);
  }
  EXPECT_EQ(testing::tree_facts(h.repo.workspace()), before);
  auto status = h.program.call("get_git_status", {{"workspaceId", "ws"}});
  EXPECT_TRUE(status) << status.error();
}

// A folder copy that meets a link part-way stops and leaves no half copy.
TEST(HostileTree, AFailedFolderCopyLeavesNothing) {
  testing::TempDir ws("tolvex-ws");
  ws.write("src/a.txt", "a");
  ws.write("src/b/c.txt", "c");
  ws.write("dest/kept.txt", "kept");
  fs::create_symlink("a.txt", ws.path() / "src/b/link");
  for (auto copy : {+[](const fs::path& root) { return duplicate_workspace_item_inner(root, "src"); },
                    +[](const fs::path& root) { return paste_workspace_item_inner(root, "src", "dest"); }}) {
    auto before = testing::tree_facts(ws.path());
    EXPECT_EQ(error_of(copy(ws.path())), "Cannot copy symbolic links in workspace directories.");
    EXPECT_EQ(testing::tree_facts(ws.path()), before);
  }
}

}  // namespace
}  // namespace tolvex::workspace_files::hostile_tree_test
