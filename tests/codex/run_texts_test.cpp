// The texts around a new run and a commit: the JSON in a model's answer, the
// worktree name made from its proposal, and the commit prompt's language.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codex/commit_message.h"
#include "codex/run_metadata.h"
#include "support/json_text.h"

namespace tolvex::codex {
namespace {

// The object is taken out of the surrounding prose or code fence with its nested braces intact;
// stopping at the first closing brace would cut {"a":{"b":1}} short. Braces in the wrong order or
// text that is not JSON give no value.
TEST(RunMetadata, JsonInAModelsAnswer) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  } cases[] = {
      {R"(Sure! Here it is: {"title":"Fix login","worktreeName":"fix/login"} Hope that helps.)",
       R"({"title":"Fix login","worktreeName":"fix/login"})"},
      {"```json\n{\"a\":{\"b\":1}}\n```", R"({"a":{"b":1}})"},
      {"} backwards {", std::nullopt},
      {"no object here", std::nullopt},
      {"{not json}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = run_metadata::extract_json_value(c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (value) {
      EXPECT_EQ(testing::json_text(*value), *c.value) << c.text;
    }
  }
}

// A known kind at the front becomes the part before the slash, and "feat" is used when there is
// none. "feature" is not such a kind, so it stays as a folder below feat. When nothing usable is
// left after the kind, as with "ci-" or a name without ASCII letters, "task" fills in.
TEST(RunMetadata, WorktreeNames) {
  struct Case {
    std::string proposed, name;
  } cases[] = {
      {"Fix Login Page", "fix/login-page"},
      {"fix-login-page", "fix/login-page"},
      {"fix_login  page", "fix/login-page"},
      {"feature/Add OAuth!", "feat/feature/add-oauth"},
      {"feat/ui/--new--header--", "feat/ui/new-header"},
      {"修复登录页面", "feat/task"},
      {"docs", "docs/task"},
      {"ci-", "ci/task"},
      {"Refactor\\Parser", "refactor/parser"},
      {"", "feat/task"},
      {"  /Improve\u00a0caching/ ", "feat/improve-caching"},
      {"perf--faster-start", "perf/faster-start"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_metadata::sanitize_run_worktree_name(c.proposed), c.name) << c.proposed;
}

// The language is trimmed and compared without case. It must be "en", "english" or "en" followed
// by a region, so "eng" does not match; everything else, including none, gets the Chinese prompt.
TEST(CommitMessage, PromptLanguage) {
  struct Case {
    std::optional<std::string> language;
    bool english;
  } cases[] = {
      {" EN ", true}, {"en-US", true}, {"en_GB", true}, {"English", true},
      {"fr", false},  {"", false},     {std::nullopt, false}, {"eng", false},
  };
  for (const auto& c : cases) {
    auto prompt = commit_message::build_commit_message_prompt("diff --git a b\n", c.language);
    EXPECT_EQ(prompt.starts_with("Please generate a commit message."), c.english) << c.language.value_or("(none)");
    // The diff comes last and unaltered, with its final newline.
    EXPECT_TRUE(prompt.ends_with("\n\nChanges:\ndiff --git a b\n"));
  }
  EXPECT_TRUE(commit_message::build_commit_message_prompt("", std::nullopt).starts_with("请生成一次提交（commit）信息"));
}

}  // namespace
}  // namespace tolvex::codex
