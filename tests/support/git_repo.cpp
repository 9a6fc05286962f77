/*
 * Runs the installed git program in a temporary repository whose local settings supply the author
 * and turn signing off, so commits do not depend on the user's own. git returns a failure to its
 * caller, while must_git records it as a test failure.
 */
#include "support/git_repo.h"

#include <gtest/gtest.h>

#include "core/process.h"
#include "support/waits.h"

namespace tolvex::testing {

GitRepo::GitRepo() : dir_("tolvex-git") {
  must_git({"init", "-q", "-b", "main"});
  must_git({"config", "user.name", "Test Author"});
  must_git({"config", "user.email", "author@example.test"});
  must_git({"config", "commit.gpgsign", "false"});
}

Result<std::string> GitRepo::git(std::vector<std::string> args) const {
  args.insert(args.begin(), "git");
  auto env = env::snapshot();
  // Leaves out the system-wide configuration, and makes git fail instead of waiting for someone to
  // type credentials.
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  env["GIT_TERMINAL_PROMPT"] = "0";
  auto out = TRY(process::run({.argv = std::move(args), .env = std::move(env), .cwd = path().string()},
                              hang_deadline()));
  if (!out.status.success()) return Errf("git failed ({}): {}", out.status.describe(), out.stderr_text);
  return out.stdout_text;
}

std::string GitRepo::must_git(std::vector<std::string> args) const {
  auto out = git(args);
  if (!out) {
    // Does not stop the test: the caller goes on with an empty string.
    ADD_FAILURE() << out.error();
    return {};
  }
  std::string text = *out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string GitRepo::commit_all(std::string_view message) const {
  must_git({"add", "-A"});
  // Without --allow-empty, git refuses to commit when nothing has changed.
  must_git({"commit", "-q", "--allow-empty", "-m", std::string(message)});
  return must_git({"rev-parse", "HEAD"});
}

}  // namespace tolvex::testing
