// The hostile repository served by the real tolvex_daemon: its file methods
// and its web service's preview route answer nothing of `.git` or of the
// folder beside the workspace, and make nothing there.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "daemon/web_test_support.h"
#include "program/steps.h"
#include "support/daemon_client.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/web_client.h"

namespace tolvex::daemon::hostile_tree_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kWebToken = "hostile-web-token-0123456789";

// The daemon on the data folder `data_dir`, under a memory bound: a read that
// takes a device's endless bytes ends it instead of the machine.
std::unique_ptr<testing::DaemonProcess> bounded_daemon(const fs::path& data_dir, int rss_limit_mb) {
  const std::string asan = env::get("ASAN_OPTIONS").value_or("");
  return testing::DaemonProcess::start(
      {.data_dir = data_dir,
       .extra_env = {"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "hard_rss_limit_mb=" +
                     std::to_string(rss_limit_mb)}});
}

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
  // The instruction files the fixture links to a hook and to the config.
  for (const char* kind : {"agents", "claude"}) {
    const json p{{"scope", "workspace"}, {"kind", kind}, {"workspaceId", "w"}};
    auto write = p;
    write["content"] = "#!/bin/sh\necho PLANTED\n";
    for (const auto& [method, params] : {std::pair<const char*, json>{"file_read", p}, {"file_write", write}}) {
      auto answer = daemon->outcome(method, testing::json_text(params));
      EXPECT_TRUE(answer.starts_with("error: ")) << method << " " << kind << " -> " << answer;
      EXPECT_EQ(answer.find(repo.credential()), std::string::npos) << method;
      EXPECT_EQ(answer.find("exit 0"), std::string::npos) << method;
    }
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

// The daemon's git reads against a repository whose own config and
// attributes name programs: none runs, and staging still runs git's filter.
TEST(DaemonHostileFiles, GitReadsRunNoProgramTheRepositoryNames) {
  testing::TempHome home;
  testing::HostileRepo repo;
  repo.name_git_programs();
  home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
  home.write("daemon-data/workspaces.json",
             testing::json_text(json::array({{{"id", "w"}, {"name", "w"}, {"path", repo.workspace().string()}}})));
  auto daemon = web_tests::WebDaemon::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  for (const auto& [method, params] : repo.git_reads()) {
    auto args = testing::json_of(params);
    args["workspaceId"] = "w";
    auto answer = daemon->outcome(method, testing::json_text(args));
    EXPECT_FALSE(answer.starts_with("error: ")) << method << " " << testing::json_text(args) << " -> " << answer;
    EXPECT_EQ(repo.programs_ran(), std::vector<std::string>{}) << method << " " << testing::json_text(args);
  }
  EXPECT_NE(daemon->outcome("get_git_file_full_diff", R"({"workspaceId":"w","path":"README.md"})").find("+changed"),
            std::string::npos);
  EXPECT_EQ(daemon->outcome("stage_git_file", R"({"workspaceId":"w","path":"README.md"})"), R"({"ok":true})");
  auto ran = repo.programs_ran();
  EXPECT_NE(std::find(ran.begin(), ran.end(), "clean"), ran.end()) << testing::json_text(json(ran));
}

// Ignore, attribute and mailmap files that are no regular files: a link
// `.gitignore -> /dev/zero` (a clone carries one, and it is read through), pipes as `.gitignore`,
// `.git/info/exclude`, `sub/.gitignore` and `.gitattributes` and as the
// files core.excludesFile and core.attributesFile name, a linked `.mailmap`.
// The file listing and the search read none of them and answer; the git
// reads that would read one say so in words instead of waiting on a pipe for
// good or reading a device without end (the daemon runs under a memory bound
// that a read without end reaches at once).
TEST(DaemonHostileFiles, RuleFilesThatAreNoRegularFilesHoldNoReadAndTheGitReadsSayWhy) {
  struct Case {
    const char* kind;
    const char* problem;     // what the refusal says of the file; null: no refusal
    bool attribute_file;     // a commit's diff looks it up too
  };
  const Case cases[] = {
      {"gitignore-zero", "is not a regular file", false},
      {"gitignore-fifo", "is not a regular file", false},
      {"exclude-fifo", "is not a regular file", false},
      {"sub-gitignore-fifo", "is not a regular file", false},
      {"gitattributes-fifo", "is not a regular file", true},
      {"excludes-file-fifo", "is not a regular file", false},
      {"attributes-file-fifo", "is not a regular file", true},
      {"mailmap-link", nullptr, false},
  };
  testing::TempHome home;
  std::vector<std::unique_ptr<testing::HostileRepo>> repos;
  std::vector<std::string> shown;
  json workspaces = json::array();
  for (const auto& c : cases) {
    repos.push_back(std::make_unique<testing::HostileRepo>());
    shown.push_back(repos.back()->plant_rule_file(c.kind));
    workspaces.push_back({{"id", c.kind}, {"name", c.kind}, {"path", repos.back()->workspace().string()}});
  }
  home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
  home.write("daemon-data/workspaces.json", testing::json_text(workspaces));
  auto daemon = bounded_daemon(home.root() / "daemon-data", 3072);
  ASSERT_TRUE(daemon);
  auto c = testing::DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.kind);
    const json ws{{"workspaceId", k.kind}};
    auto with = [&](json extra) {
      json args = ws;
      args.update(extra);
      return args;
    };
    const json listed = c->result("list_workspace_files", ws);
    ASSERT_TRUE(listed.is_object()) << listed;
    const auto& files = listed["files"];
    EXPECT_NE(std::find(files.begin(), files.end(), "README.md"), files.end()) << listed;
    const json found = c->result("search_workspace_text", with({{"query", "hostile"},
                                                                {"caseSensitive", false},
                                                                {"wholeWord", false},
                                                                {"isRegex", false},
                                                                {"includePattern", nullptr},
                                                                {"excludePattern", nullptr}}));
    ASSERT_TRUE(found.is_object()) << found;
    EXPECT_GE(found["file_count"].get<int>(), 1) << found;

    const json history = c->result("get_git_commit_history", ws);
    ASSERT_TRUE(history.is_object()) << history;
    ASSERT_FALSE(history["commits"].empty()) << history;
    const json& head = history["commits"][0];
    // The history reads no mailmap, linked or not: the author as recorded.
    EXPECT_EQ(head["author"], "Hostile") << head;
    const json commit_diff = c->result("get_git_commit_diff", with({{"sha", head["sha"]}}));

    const std::string refusal =
        k.problem ? "error: This repository is not read while " + shown[i] + " " + k.problem + ": " : "";
    auto expect_refused = [&](const char* method, const json& answer) {
      ASSERT_TRUE(answer.is_string()) << method << " -> " << answer;
      EXPECT_TRUE(answer.get<std::string>().starts_with(refusal)) << method << " -> " << answer;
    };
    const json status = c->result("get_git_status", ws);
    const json diffs = c->result("get_git_diffs", ws);
    const json full = c->result("get_git_file_full_diff", with({{"path", "README.md"}}));
    if (!k.problem) {
      ASSERT_TRUE(status.is_object()) << status;
      const auto& changed = status["files"];
      EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [](const json& f) { return f["path"] == "README.md"; }))
          << status;
      EXPECT_TRUE(diffs.is_array()) << diffs;
      EXPECT_NE(full.get<std::string>().find("+changed"), std::string::npos) << full;
      EXPECT_TRUE(commit_diff.is_array()) << commit_diff;
      continue;
    }
    expect_refused("get_git_status", status);
    expect_refused("get_git_diffs", diffs);
    expect_refused("get_git_file_full_diff", full);
    if (k.attribute_file) {
      expect_refused("get_git_commit_diff", commit_diff);
    } else {
      EXPECT_TRUE(commit_diff.is_array()) << commit_diff;
    }
  }
  // The daemon is there still and answers on.
  EXPECT_TRUE(c->result("get_app_settings", json::object()).is_object());
}

// Through the real daemon, under a memory bound that a read without end
// reaches at once: a commit-graph that is a link to /dev/zero, a FIFO or a
// 3 GiB sparse file leaves the log and the history answering (libgit2's
// walk, told to go without it, included); a FIFO as the config, the packed
// refs or a branch's ref is said in words; and a monorepo's `.gitignore`
// linked to a shared file in the tree keeps its Git tab.
TEST(DaemonHostileFiles, RepositoryFilesThatCouldHoldOrGrowAReadAreJudgedFirst) {
  using Graph = testing::HostileRepo::CommitGraph;
  const std::pair<const char*, Graph> graphs[] = {
      {"graph-zero", Graph::LinkToZero}, {"graph-fifo", Graph::Fifo}, {"graph-sparse", Graph::HugeSparse}};
  const char* refused[] = {"config-fifo", "packed-refs-fifo", "branch-ref-fifo"};
  testing::TempHome home;
  std::vector<std::unique_ptr<testing::HostileRepo>> repos;
  json workspaces = json::array();
  auto add = [&](const std::string& id) {
    repos.push_back(std::make_unique<testing::HostileRepo>());
    workspaces.push_back({{"id", id}, {"name", id}, {"path", repos.back()->workspace().string()}});
    return repos.back().get();
  };
  for (const auto& [id, kind] : graphs) add(id)->write_commit_graph(kind);
  std::vector<std::string> shown;
  for (const char* kind : refused) shown.push_back(add(kind)->plant_repository_file(kind));
  add("monorepo")->plant_rule_file("gitignore-link-in-tree");
  home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
  home.write("daemon-data/workspaces.json", testing::json_text(workspaces));
  auto daemon = bounded_daemon(home.root() / "daemon-data", 2048);
  ASSERT_TRUE(daemon);
  auto c = testing::DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  for (const auto& [id, kind] : graphs) {
    SCOPED_TRACE(id);
    const json log = c->result("get_git_log", {{"workspaceId", id}});
    ASSERT_TRUE(log.is_object()) << log;
    EXPECT_EQ(log["total"], 4) << log;
    ASSERT_FALSE(log["entries"].empty()) << log;
    EXPECT_EQ(log["entries"][0]["summary"], "fourth") << log;
    const json history = c->result("get_git_commit_history", {{"workspaceId", id}});
    ASSERT_TRUE(history.is_object()) << history;
    EXPECT_EQ(history["commits"].size(), 4u) << history;
  }
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(refused[i]);
    const std::string refusal = "error: This repository is not read while " + shown[i] + " is not a regular file (";
    for (const char* method : {"get_git_status", "get_git_log", "list_git_branches", "get_git_commit_history"}) {
      const json answer = c->result(method, {{"workspaceId", refused[i]}});
      ASSERT_TRUE(answer.is_string()) << method << " -> " << answer;
      EXPECT_TRUE(answer.get<std::string>().starts_with(refusal)) << method << " -> " << answer;
    }
    const json full = c->result("get_git_file_full_diff", {{"workspaceId", refused[i]}, {"path", "README.md"}});
    ASSERT_TRUE(full.is_string()) << full;
    EXPECT_TRUE(full.get<std::string>().starts_with(refusal)) << full;
  }
  const json status = c->result("get_git_status", {{"workspaceId", "monorepo"}});
  ASSERT_TRUE(status.is_object()) << status;
  const auto& changed = status["files"];
  EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [](const json& f) { return f["path"] == "README.md"; }))
      << status;
  EXPECT_TRUE(c->result("get_app_settings", json::object()).is_object());
}

// The user's own git config, which libgit2 opens on the way into every
// repository and git on every run, blocking and read whole: ~/.gitconfig or
// $XDG_CONFIG_HOME/git/config as a pipe or a link to /dev/zero. Every git
// read and action answers at once and names the file (the daemon runs under
// a memory bound that a read without end reaches at once); nothing is
// staged, and the file stays as it was.
TEST(DaemonHostileFiles, TheUsersGitConfigFilesAreJudgedAsTheRepositorysFilesAre) {
  const std::pair<const char*, bool> cases[] = {{"home", true}, {"home", false}, {"xdg", true}, {"xdg", false}};
  for (const auto& [where, pipe] : cases) {
    testing::TempHome home;
    testing::HostileRepo repo;
    const fs::path config =
        std::string_view(where) == "xdg" ? home.config() / "git" / "config" : home.home() / ".gitconfig";
    SCOPED_TRACE(config.string() + (pipe ? " as a pipe" : " as a link to /dev/zero"));
    fs::create_directories(config.parent_path());
    if (pipe) {
      ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", config);
    }
    const std::string index_before = testing::read_file(repo.workspace() / ".git" / "index");
    home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
    home.write("daemon-data/workspaces.json",
               testing::json_text(json::array({{{"id", "w"}, {"name", "w"}, {"path", repo.workspace().string()}}})));
    auto daemon = bounded_daemon(home.root() / "daemon-data", 2048);
    ASSERT_TRUE(daemon);
    auto c = testing::DaemonClient::connect(*daemon);
    ASSERT_TRUE(c);
    const std::string refusal =
        "error: This repository is not read while " + config.string() + " is not a regular file (";
    const std::pair<const char*, json> calls[] = {
        {"get_git_status", {{"workspaceId", "w"}}},
        {"get_git_diffs", {{"workspaceId", "w"}}},
        {"get_git_log", {{"workspaceId", "w"}}},
        {"list_git_branches", {{"workspaceId", "w"}}},
        {"get_git_commit_history", {{"workspaceId", "w"}}},
        {"get_git_file_full_diff", {{"workspaceId", "w"}, {"path", "README.md"}}},
        {"stage_git_all", {{"workspaceId", "w"}}},
    };
    for (const auto& [method, params] : calls) {
      const json answer = c->result(method, params);
      ASSERT_TRUE(answer.is_string()) << method << " -> " << answer;
      EXPECT_TRUE(answer.get<std::string>().starts_with(refusal)) << method << " -> " << answer;
    }
    EXPECT_TRUE(c->result("get_app_settings", json::object()).is_object());
    EXPECT_EQ(testing::read_file(repo.workspace() / ".git" / "index"), index_before) << "something was staged";
    struct stat st {};
    ASSERT_EQ(::lstat(config.c_str(), &st), 0);
    EXPECT_TRUE(pipe ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << "the config file was replaced";
  }
}

// A local process swaps a folder of the workspace with a link into `.git`
// and with one out of the workspace (renameat2's exchange, so the name is
// never missing) while the page previews a file in that folder: each answer
// is the folder's own file or a refusal, never what a link leads to.
TEST(DaemonHostileFiles, ThePreviewRouteServesNoFileAFolderSwapLeadsTo) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const fs::path ws = fs::canonical(repo.workspace());
  testing::write_file(ws / "real/config", "plain config\n");
  testing::write_file(repo.outside() / "config", repo.secret() + "\n");
  fs::create_symlink(".git", ws / "swap-git");
  fs::create_symlink(repo.outside(), ws / "swap-out");
  home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
  home.write("daemon-data/workspaces.json",
             testing::json_text(json::array({{{"id", "w"}, {"name", "w"}, {"path", ws.string()}}})));
  auto daemon = web_tests::WebDaemon::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  const auto port = daemon->start_web(kWebToken);
  ASSERT_NE(port, 0);
  auto preview = [&] {
    return testing::web_request(port, {.method = "POST",
                                       .target = "/api/file-preview",
                                       .headers = {{"Authorization", "Bearer " + kWebToken},
                                                   {"Content-Type", "application/json"}},
                                       .body = R"({"workspaceId":"w","domain":"workspace","path":"real/config"})"});
  };
  ASSERT_EQ(preview().body, "plain config\n");

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const std::string real = (ws / "real").string();
    const std::string links[] = {(ws / "swap-git").string(), (ws / "swap-out").string()};
    for (int i = 0; !stop; ++i) {
      // Two exchanges with one link put the folder back before the next.
      const std::string& link = links[(i / 2) % 2];
      if (::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int served = 0, refused = 0;
  for (int i = 0; i < 1200; ++i) {
    auto answer = preview();
    if (answer.status == 200) {
      ++served;
      EXPECT_EQ(answer.body, "plain config\n") << "request " << i;
    } else {
      ++refused;
    }
    EXPECT_EQ(answer.body.find(repo.credential()), std::string::npos) << "request " << i;
    EXPECT_EQ(answer.body.find(repo.secret()), std::string::npos) << "request " << i;
    EXPECT_EQ(answer.body.find("[core]"), std::string::npos) << "request " << i;
  }
  stop = true;
  swapper.join();
  RecordProperty("served", served);
  RecordProperty("refused", refused);
  RecordProperty("swaps", swaps.load());
  EXPECT_GT(swaps.load(), 0);
}

// A read of a partial clone makes libgit2 leave pcre2's match data behind
// (its config search over the repository's extensions); the programs' own
// leak rules take it, so a daemon that read one still ends cleanly when its
// leaks are checked on whole stacks, the only ones that hold that frame.
TEST(DaemonHostileFiles, ADaemonThatReadAPartialCloneEndsWithNoLeakReported) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const fs::path clone = repo.partial_clone(false);
  home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
  home.write("daemon-data/workspaces.json",
             testing::json_text(json::array({{{"id", "c"}, {"name", "c"}, {"path", clone.string()}}})));
  const std::string asan = env::get("ASAN_OPTIONS").value_or("");
  auto daemon = testing::DaemonProcess::start(
      {.data_dir = home.root() / "daemon-data",
       .extra_env = {"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "detect_leaks=1:fast_unwind_on_malloc=0",
                     "LSAN_OPTIONS=suppressions=" + std::string(TOLVEX_SOURCE_DIR) +
                         "/tests/desktop/program_lsan.supp:print_suppressions=0"}});
  ASSERT_TRUE(daemon);
  auto c = testing::DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  const json full = c->result("get_git_file_full_diff", {{"workspaceId", "c"}, {"path", "README.md"}});
  EXPECT_TRUE(full.is_string()) << full;
  // The status's line counts need the old text too: it says the clone lacks it.
  const json answered = c->call("get_git_status", {{"workspaceId", "c"}});
  EXPECT_NE(testing::json_text(answered).find("this partial clone has not downloaded"), std::string::npos) << answered;
  // Its stderr is read to the end while it exits: a leak report on whole
  // stacks would fill the pipe and stall it.
  const auto deadline = core::Deadline::after(program::kExitCleanupTimeout.get() * 5);
  ASSERT_EQ(::kill(daemon->pid(), SIGTERM), 0);
  std::string said;
  while (auto line = daemon->read_stderr_line(deadline)) said += *line + "\n";
  auto status = daemon->signal_and_wait(0, deadline);
  ASSERT_TRUE(status) << "the daemon did not end after SIGTERM\n" << said;
  EXPECT_TRUE(status->success()) << status->describe() << "\n" << said.substr(0, 4000);
  EXPECT_EQ(said.find("LeakSanitizer"), std::string::npos) << said.substr(0, 4000);
}

}  // namespace
}  // namespace tolvex::daemon::hostile_tree_test
