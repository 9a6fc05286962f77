// The pull-request workflow on a clone of a fork with a bare "origin" and a
// bare "upstream", a stand-in `gh` that records what it was asked, and the
// pure rules it is made of.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/deadline.h"
#include "core/env.h"
#include "git/commands_pr_workflow.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git {
namespace {

using nlohmann::json;
using testing::json_of;
using testing::json_text;

struct WorkflowFixture {
  testing::TempHome home;
  testing::GitRepo repo;
  testing::TempDir origin{"tolvex-fork"};
  testing::TempDir upstream{"tolvex-upstream"};
  testing::TempDir scratch{"tolvex-wf"};
  testing::FakeBin bin;
  std::unique_ptr<testing::ProgramDispatcher> program;

  WorkflowFixture() {
    repo.write("a.txt", "a\n");
    repo.commit_all("base");
    // Both remotes start with `main` alone. The pushes go by path, before the remotes have names,
    // so they leave no remote-tracking refs behind in the clone.
    for (const auto* bare : {&origin, &upstream}) {
      repo.must_git({"init", "-q", "--bare", "-b", "main", bare->path().string()});
      repo.must_git({"push", "-q", bare->path().string(), "main"});
    }
    repo.must_git({"remote", "add", "origin", origin.path().string()});
    repo.must_git({"remote", "add", "upstream", upstream.path().string()});
    // `feat` is one commit and one file, `b.txt`, ahead of `main`; the first test's "changed
    // files: 1" comes from this.
    repo.must_git({"checkout", "-q", "-b", "feat"});
    repo.write("b.txt", "b\n");
    repo.commit_all("Add b");
    const std::string d = scratch.path().string();
    // Each call appends its arguments, every one followed by `|`, and then both token variables to
    // `gh.log`. `--version` has no second argument, so its pattern ends in a space. A `pr list`
    // whose arguments end in `--limit 1` is the number lookup and answers from `lookup.json`;
    // other lists answer from `list.json`, and a missing file gives `[]`. The closing `true` lets
    // `pr create` succeed when its output files are absent.
    bin.add("gh", "printf '%s|' \"$@\" >> '" + d + "/gh.log'\necho \"token=${GH_TOKEN:-}${GITHUB_TOKEN:-}\" >> '" + d +
                      "/gh.log'\n"
                      "case \"$1 $2\" in\n"
                      "  '--version ') echo 'gh version 2.23.0' ;;\n"
                      "  'auth status') if [ -e '" + d + "/logged-out' ]; then echo 'You are not logged into any GitHub hosts.' >&2; exit 1; fi ;;\n"
                      "  'pr list') case \"$*\" in *'--limit 1') cat '" + d + "/lookup.json' 2>/dev/null || echo '[]' ;;\n"
                      "             *) cat '" + d + "/list.json' 2>/dev/null || echo '[]' ;; esac ;;\n"
                      "  'pr create') cat '" + d + "/create.out' 2>/dev/null; cat '" + d + "/create.err' >&2 2>/dev/null; true ;;\n"
                      "  'pr comment') if [ -e '" + d + "/comment-fails' ]; then echo 'comment refused' >&2; exit 1; fi ;;\n"
                      "esac");
    program = std::make_unique<testing::ProgramDispatcher>(home);
    types::WorkspaceEntry entry;
    entry.id = "w1";
    entry.name = "w1";
    entry.path = repo.path().string();
    program->state->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  }
  void put(const std::string& name, const std::string& text) const { scratch.write(name, text); }
  // An empty string means `gh` was not called at all. The log grows over all runs of one fixture.
  std::string gh_log() const {
    auto p = scratch.path() / "gh.log";
    return std::filesystem::exists(p) ? testing::read_file(p) : std::string();
  }
  // `args` replaces defaults of the same key and adds the others. A workflow that fails still
  // answers with a result that names the failed stage, so an error from the call itself counts as
  // a test failure here.
  json run(json args = json::object()) {
    json full = {{"workspaceId", "w1"}, {"upstreamRepo", "org/r"}, {"baseBranch", "main"}, {"headOwner", "me"},
                 {"headBranch", "feat"}, {"title", "Add b"}};
    full.update(args);
    auto answer = program->call("create_git_pr_workflow", full);
    EXPECT_TRUE(answer) << answer.error();
    return json_of(answer ? answer->text() : "{}");
  }
  // Joins the statuses in stage order: precheck, push, create, comment. A run stopped by its first
  // stage reads `failed,pending,pending,pending`.
  static std::string statuses(const json& result) {
    std::string out;
    for (const auto& s : result["stages"]) out += (out.empty() ? "" : ",") + s["status"].get<std::string>();
    return out;
  }
};

TEST(PrWorkflow, CreatesThePullRequestAndCommentsWithoutTheTokens) {
  WorkflowFixture wf;
  env::ScopedOverrides overrides;
  env::set_override("GH_TOKEN", "secret");
  env::set_override("GITHUB_TOKEN", "secret2");
  // The URL is on stderr and stdout stays empty, so the URL and the number 7 can be found only if
  // stderr is searched too.
  wf.put("create.err", "Creating pull request for me:feat into main in org/r\n\nhttps://github.com/org/r/pull/7\n");
  auto result = wf.run({{"title", "  Add b  "}, {"body", "  keep -x"}, {"commentAfterCreate", true}, {"commentBody", " LGTM "}});
  EXPECT_EQ(result["status"], "success");
  EXPECT_EQ(result["message"], "PR workflow completed.");
  EXPECT_EQ(result["prUrl"], "https://github.com/org/r/pull/7");
  EXPECT_EQ(result["prNumber"], 7);
  EXPECT_EQ(WorkflowFixture::statuses(result), "success,success,success,success");
  EXPECT_EQ(result["stages"][0]["detail"], "Precheck passed. Range gate changed files: 1.");
  EXPECT_EQ(result["stages"][1]["command"], "env -u GH_TOKEN -u GITHUB_TOKEN git push -u origin HEAD:feat");
  EXPECT_EQ(result["stages"][3]["detail"], "Comment posted on PR #7.");
  // Equal commit ids prove that the push really reached the fork, beyond what the stage reports.
  EXPECT_EQ(wf.repo.must_git({"--git-dir", wf.origin.path().string(), "rev-parse", "feat"}),
            wf.repo.must_git({"rev-parse", "HEAD"}));
  auto log = wf.gh_log();
  EXPECT_EQ(log.find("token=secret"), std::string::npos) << log;
  EXPECT_NE(log.find("auth|status|-h|github.com|"), std::string::npos);
  EXPECT_NE(log.find("pr|create|--repo|org/r|--base|main|--head|me:feat|--title|Add b|--body|  keep -x|"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("pr|comment|7|--repo|org/r|--body|LGTM|"), std::string::npos) << log;

  // Run again: the open pull request of this owner is reused; another owner's is not.
  wf.put("list.json",
         R"([{"number":3,"title":"Theirs","url":"u3","state":"OPEN","headRefName":"feat","baseRefName":"main",)"
         R"("headRepositoryOwner":{"login":"other"}},)"
         R"({"number":7,"title":"Add b","url":"https://github.com/org/r/pull/7","state":"OPEN","headRefName":"feat",)"
         R"("baseRefName":"main","headRepositoryOwner":{"login":"ME"}}])");
  // Number 3 has the same branches but another owner and is passed over. Number 7 matches although
  // its login is `ME` and the request says `me`, so owners are compared without regard to case.
  auto again = wf.run();
  EXPECT_EQ(again["status"], "existing");
  EXPECT_EQ(again["message"], "Existing PR detected: #7 Add b");
  EXPECT_EQ(again["existingPr"]["number"], 7);
  EXPECT_EQ(again["stages"][3]["detail"], "Skipped because workflow reused existing PR.");
}

// The cases share one fixture, so each undoes its own obstacle before the next; otherwise the
// earlier failure would answer first.
TEST(PrWorkflow, PrecheckFailuresNameTheirCategory) {
  WorkflowFixture wf;
  // A title of spaces counts as missing. The empty log below shows that parameters are checked
  // before `gh` is run.
  auto missing = wf.run({{"title", "   "}});
  EXPECT_EQ(missing["message"], "Missing required PR parameters (upstream/base/head/title).");
  EXPECT_EQ(WorkflowFixture::statuses(missing), "failed,pending,pending,pending");
  EXPECT_EQ(wf.gh_log(), "");
  // Git would read a name with a leading dash as an option, so it is refused as a branch name.
  EXPECT_EQ(wf.run({{"baseBranch", "--upload-pack=x"}})["message"], "Invalid branch name: --upload-pack=x");

  {
    // The program name is state shared beyond this call, so it is saved and put back; otherwise
    // the runs below would look for the missing program as well.
    auto saved = pr_workflow_gh_program();
    pr_workflow_gh_program() = "tolvex-no-such-gh";
    auto no_gh = wf.run();
    pr_workflow_gh_program() = saved;
    EXPECT_EQ(no_gh["errorCategory"], "gh-not-installed");
    EXPECT_EQ(no_gh["message"], "Failed to run gh command: gh not found on PATH. Ensure GitHub CLI (gh) is installed.");
    EXPECT_EQ(no_gh["stages"][0]["command"], nullptr);
  }

  // While this file exists `gh auth status` exits with 1, and its stderr must show up in the
  // precheck stage.
  wf.put("logged-out", "");
  auto logged_out = wf.run();
  EXPECT_EQ(logged_out["errorCategory"], "gh-auth-missing");
  EXPECT_EQ(logged_out["stages"][0]["stderr"], "You are not logged into any GitHub hosts.");
  std::filesystem::remove(wf.scratch.path() / "logged-out");

  wf.repo.must_git({"remote", "remove", "upstream"});
  auto no_upstream = wf.run();
  EXPECT_EQ(no_upstream["message"], "Range gate requires remote `upstream`. Add it first, then retry PR workflow.");
  EXPECT_EQ(no_upstream["errorCategory"], "range-abnormal");
  wf.repo.must_git({"remote", "add", "upstream", wf.upstream.path().string()});

  // The new branch has no commit beyond `main`, so its range against upstream holds no files.
  wf.repo.must_git({"checkout", "-q", "-b", "empty", "main"});
  auto empty = wf.run({{"headBranch", "empty"}});
  EXPECT_EQ(empty["errorCategory"], "range-empty");
  EXPECT_EQ(empty["nextActionHint"], "Fix branch base/range first, then retry workflow to avoid oversized PR.");
  EXPECT_EQ(WorkflowFixture::statuses(empty), "failed,pending,pending,pending");
  // The range gate comes before the push: the fork must not have received the branch.
  EXPECT_FALSE(wf.repo.git({"--git-dir", wf.origin.path().string(), "rev-parse", "--verify", "-q", "empty"}));
}

TEST(PrWorkflow, PushRetriesOverHttp1AndNumberLookupAndCommentSkips) {
  WorkflowFixture wf;
  const std::string marker = (wf.scratch.path() / "failed-once").string();
  wf.bin.add("git", "if [ \"$1\" = push ] && [ ! -e '" + marker + "' ]; then touch '" + marker +
                        "'; echo 'error: RPC failed; curl 16 Error in the HTTP2 framing layer' >&2; exit 1; fi\n"
                        "exec /usr/bin/git \"$@\"");
  // No URL anywhere: the lookup finds the number.
  wf.put("create.out", "created\n");
  wf.put("lookup.json", R"([{"number":9,"url":"https://github.com/org/r/pull/9"}])");
  auto result = wf.run({{"commentAfterCreate", true}, {"commentBody", "  "}});
  EXPECT_EQ(result["stages"][1]["detail"], "Push succeeded after HTTP/1.1 fallback retry.");
  EXPECT_EQ(result["stages"][1]["command"],
            "env -u GH_TOKEN -u GITHUB_TOKEN git -c http.version=HTTP/1.1 push -u origin HEAD:feat");
  EXPECT_EQ(result["prNumber"], 9);
  EXPECT_EQ(result["prUrl"], "https://github.com/org/r/pull/9");
  EXPECT_EQ(result["message"], "PR created (comment skipped).");
  EXPECT_EQ(result["stages"][3]["detail"], "Comment step skipped because body is empty.");

  // Without the file the lookup answers `[]`. The run goes on with a null number and an empty URL,
  // and the comment is skipped for want of a number to post it on.
  std::filesystem::remove(wf.scratch.path() / "lookup.json");
  auto unnumbered = wf.run({{"commentAfterCreate", true}, {"commentBody", "ok"}});
  EXPECT_EQ(unnumbered["prNumber"], nullptr);
  EXPECT_EQ(unnumbered["prUrl"], "");
  EXPECT_EQ(unnumbered["stages"][3]["detail"], "Comment step skipped because PR number is unavailable.");

  // Here the URL comes on stdout, the other stream the workflow must search.
  wf.put("create.out", "https://github.com/org/r/pull/11\n");
  wf.put("comment-fails", "");
  auto comment_failed = wf.run({{"commentAfterCreate", true}, {"commentBody", "ok"}});
  // A refused comment does not undo the pull request, so the result stays ok and the refusal shows
  // in the message and the stage.
  EXPECT_TRUE(comment_failed["ok"].get<bool>());
  EXPECT_EQ(comment_failed["message"], "PR created, but comment step failed.");
  EXPECT_EQ(comment_failed["stages"][3]["detail"], "comment refused");

  // `comment-fails` is still in place, but without `commentAfterCreate` no comment is tried and
  // the run completes.
  auto disabled = wf.run();
  EXPECT_EQ(disabled["stages"][3]["detail"], "Comment step disabled.");
  EXPECT_EQ(disabled["message"], "PR workflow completed.");
}

TEST(PrWorkflow, RemoteModeSendsRawArgumentsAndKeepsTheDaemonsStages) {
  testing::TempHome home;
  // The wiring's lambda holds references to `sent` and `method`, so both are declared before
  // `program` and outlive it.
  json sent;
  std::string method;
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view m, const json& params) -> Result<json> {
      method = m;
      sent = params;
      return json{{"ok", true}, {"status", "ok"}, {"message", "done"}, {"stages",
                   json::array({json{{"key", "create-pr"}, {"status", "ok"}, {"detail", "d"}}})}};
    };
  });
  // No workspace `ghost` is registered here, and the padded values would be trimmed in a local
  // run. The call must answer all the same, since the remote side is active.
  auto answer = program.call("create_git_pr_workflow",
                             json{{"workspaceId", "ghost"}, {"upstreamRepo", " org/r "}, {"baseBranch", "main"},
                                  {"headOwner", "me"}, {"headBranch", " feat "}, {"title", " t "},
                                  {"commentAfterCreate", true}, {"removeOccupiedWorktree", true}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(method, "create_git_pr_workflow");
  // The spaces go out untouched, the absent body and comment body are sent as null, and
  // `removeOccupiedWorktree` is left out.
  EXPECT_EQ(json_text(sent),
            R"({"baseBranch":"main","body":null,"commentAfterCreate":true,"commentBody":null,"headBranch":" feat ",)"
            R"("headOwner":"me","title":" t ","upstreamRepo":" org/r ","workspaceId":"ghost"})");
  auto result = json_of(answer->text());
  EXPECT_EQ(result["status"], "ok");
  // `create-pr` and `ok` are not what a local run uses (`create`, `success`), yet they are kept as
  // received. Fields the daemon left out are filled with null.
  EXPECT_EQ(json_text(result["stages"][0]),
            R"({"command":null,"detail":"d","key":"create-pr","status":"ok","stderr":null,"stdout":null})");
}

TEST(PrWorkflow, TokenIsolatedRunsAnswerTheExitAndTimeOut) {
  testing::TempDir dir;
  // git runs in a folder's own repository only.
  std::filesystem::create_directory(dir.path() / ".git");
  testing::FakeBin bin;
  env::ScopedOverrides overrides;
  env::set_override("GH_TOKEN", "t1");
  env::set_override("KEPT", "yes");
  // The output shows the environment the command gets: the token is gone (`none`), an unrelated
  // variable is kept, and both prompt settings tell git and its credential manager not to ask, as
  // nobody could answer.
  bin.add("git", "printf '\\n\\n  out %s %s %s %s\\n\\n' \"${GH_TOKEN:-none}\" \"$KEPT\" \"$GIT_TERMINAL_PROMPT\" \"$GCM_INTERACTIVE\"\n"
                 "echo ' refused ' >&2; exit 1");
  auto out = run_token_isolated_command(dir.path().string(), "git", {"push", "my remote"});
  // Exit code 1 is still an answer, with `success` false and both streams trimmed at their ends. A
  // timeout, below, is an error instead.
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(out->success);
  EXPECT_EQ(out->stdout_text, "out none yes 0 never");
  EXPECT_EQ(out->stderr_text, "refused");
  EXPECT_EQ(out->command, "env -u GH_TOKEN -u GITHUB_TOKEN git push 'my remote'");

  // `exec` makes the sleep the started process itself, not a child of the script's shell that
  // could outlive it.
  bin.add("git", "exec sleep 60");
  // The message counts whole seconds, so a limit of 300 ms is shown as `0s`.
  core::ScopedTimeoutOverride quick("git.command", std::chrono::milliseconds(300));
  auto timed_out = run_token_isolated_command(dir.path().string(), "git", {"push", "my remote"});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Command timed out after 0s: env -u GH_TOKEN -u GITHUB_TOKEN git push 'my remote'");
}

TEST(PrWorkflow, RangeGateClassificationAndOutputRules) {
  // `extra` counts towards `n`: `paths(32, {"LICENSE", "x", "README.zh-CN.md"})` holds those three
  // and 29 generated names.
  auto paths = [](std::size_t n, std::vector<std::string> extra = {}) {
    std::vector<std::string> out = std::move(extra);
    while (out.size() < n) out.push_back("src/f" + std::to_string(out.size()) + ".c");
    return out;
  };
  // Turns either outcome into one line of text: the block's category and message, or `pass` and
  // the number of files.
  auto blocked = [](const std::vector<std::string>& p) {
    auto gate = evaluate_pr_range_gate(p);
    auto* block = std::get_if<RangeGateBlock>(&gate);
    return block ? block->category + ": " + block->message : "pass " + std::to_string(std::get<std::size_t>(gate));
  };
  EXPECT_EQ(blocked({}), "range-empty: Range gate blocked: `upstream/<base>...HEAD` has no changed files.");
  EXPECT_EQ(blocked(paths(240)), "pass 240");
  EXPECT_EQ(blocked(paths(241)), "range-too-large: Range gate blocked: 241 changed files exceed threshold 240.");
  // A root README among 31 files passes. With 32 files, `docs/README.md` still passes because it
  // is not in the root, while LICENSE and the translated README block; `x` is in the root too but
  // is not named as suspicious.
  EXPECT_EQ(blocked(paths(31, {"README.md"})), "pass 31");
  EXPECT_EQ(blocked(paths(32, {"docs/README.md"})), "pass 32");
  EXPECT_EQ(blocked(paths(32, {"LICENSE", "x", "README.zh-CN.md"})),
            "range-suspicious: Range gate blocked: suspicious root files detected (LICENSE, README.zh-CN.md). "
            "Re-check branch base before creating PR.");

  struct Class {
    std::string key;
    std::string message;
    std::string category;
  };
  // The stage decides which rules apply: the HTTP/2 text is `push-http2` for a push but `unknown`
  // for a create, and a timeout is `unknown` in the precheck. For a push, HTTP/2 wins over a 403
  // in the same message. Letter case does not matter.
  for (const auto& c : std::vector<Class>{
           {"push", "403 and Error in the HTTP2 Framing Layer", "push-http2"},
           {"push", "remote: Permission denied", "push-auth"},
           {"push", "operation timed out", "push-network"},
           {"create", "error in the http2 framing layer", "unknown"},
           {"create", "HTTP 403 via http2 framing layer", "create-pr-auth"},
           {"precheck", "GH: command NOT FOUND", "gh-not-installed"},
           {"precheck", "operation timed out", "unknown"},
           {"precheck", "Range gate requires remote `upstream`.", "range-abnormal"},
       }) {
    EXPECT_EQ(build_failed_pr_workflow_result({}, c.key, c.message, std::nullopt).error_category, c.category)
        << c.key << ": " << c.message;
  }

  // A closing full stop or quote is not part of the URL. In the last row the https URL has a quote
  // glued to its front and the other is plain http, so neither is taken.
  for (const auto& [text, url] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"Created https://github.com/o/r/pull/42.", "https://github.com/o/r/pull/42"},
           {"see https://github.com/o/r/pull/42' now", "https://github.com/o/r/pull/42"},
           {"'https://github.com/o/r/pull/1 http://github.com/o/r/pull/2", std::nullopt},
       }) {
    EXPECT_EQ(extract_pr_url(text), url) << text;
  }
  // The number is the digits after `/pull/`, ending at a slash or a question mark. Nothing there,
  // or letters, gives no number.
  for (const auto& [url, number] : std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
           {"https://github.com/o/r/pull/42", 42}, {"https://github.com/o/r/pull/42/files", 42},
           {"https://github.com/o/r/pull/42?x#y", 42}, {"https://github.com/o/r/pull/", std::nullopt},
           {"https://github.com/o/r/pull/abc", std::nullopt}, {"https://github.com/o/r", std::nullopt}}) {
    EXPECT_EQ(extract_pr_number_from_url(url), number) << url;
  }

  // 1200 characters are kept and the 15 of ` ...[truncated]` added, which makes 1215. Text exactly
  // at the limit stays whole. The limit counts characters, not bytes: each of the Japanese ones
  // below takes three bytes in UTF-8, and two are kept.
  EXPECT_EQ(truncate_debug_text(std::string(1500, 'x'), 1200).size(), 1215u);
  EXPECT_EQ(truncate_debug_text(std::string(1200, 'x'), 1200), std::string(1200, 'x'));
  EXPECT_EQ(truncate_debug_text("日本語", 2), "日本 ...[truncated]");
  // Streams that hold nothing but white space count as empty, so the fixed sentence stands in for
  // them.
  EXPECT_EQ(summarize_command_failure({.stdout_text = " ", .stderr_text = "\n"}),
            "Command failed without stderr/stdout output.");
  // Arguments are quoted for a shell where needed: an empty one becomes `''`, and a single quote
  // closes the string, is escaped and opens it again. Colon and slash need no quotes, but a
  // non-ASCII letter gets them.
  EXPECT_EQ(build_token_isolated_command_display("gh", {"HEAD:feat/x", "", "a b", "it's", "é"}),
            "env -u GH_TOKEN -u GITHUB_TOKEN gh HEAD:feat/x '' 'a b' 'it'\\''s' 'é'");

  // An update replaces the whole stage: the second one gives no command or output, so `cmd`, `out`
  // and `err` become null instead of lingering from the failed try. A key that names no stage
  // changes nothing.
  auto stages = build_workflow_stages();
  update_workflow_stage(stages, "push", "failed", "x", "cmd", "out", "err");
  update_workflow_stage(stages, "push", "running", "again");
  update_workflow_stage(stages, "nowhere", "running", "ignored");
  EXPECT_EQ(json_text(types::to_parsed_value(stages)),
            R"([{"command":null,"detail":"Waiting for precheck.","key":"precheck","status":"pending","stderr":null,"stdout":null},)"
            R"({"command":null,"detail":"again","key":"push","status":"running","stderr":null,"stdout":null},)"
            R"({"command":null,"detail":"Waiting for PR creation.","key":"create","status":"pending","stderr":null,"stdout":null},)"
            R"({"command":null,"detail":"Waiting for optional comment.","key":"comment","status":"pending","stderr":null,"stdout":null}])");
}

}  // namespace
}  // namespace tolvex::git
