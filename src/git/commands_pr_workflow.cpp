/*
 * Runs a pull request workflow in four stages, precheck, push, create and comment, by starting git
 * and gh commands in a repository root. run_pr_workflow trims and checks the request into a
 * PrPlan, then hands that plan and one Flow to the stage functions in order. The Flow carries the
 * stage records, so the result shows how far the run came, with unreached stages still pending. A
 * stage either ends the run with a finished result or lets the next one start. Failure text from a
 * command is matched against known phrases to choose the error category and the hint.
 */
#include "git/commands_pr_workflow.h"

#include <git2.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "git/github.h"
#include "git_utils/remotes.h"
#include "types/github.h"
#include "types/json_io.h"

namespace tolvex::git {

namespace {

// The largest count that still passes: 240 changed files are accepted, 241 are blocked.
constexpr std::size_t kRangeTooLarge = 240;
// Below this count the root file names are not held against the range: README.md among 31 files
// passes, among 32 it blocks.
constexpr std::size_t kSuspiciousFrom = 32;
constexpr std::string_view kRangeHint = "Fix branch base/range first, then retry workflow to avoid oversized PR.";
constexpr std::string_view kMissingUpstream = "Range gate requires remote `upstream`. Add it first, then retry PR workflow.";

// Only the text is lowercased, so each phrase must be written in lower case or it can never match.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  auto lower = unicode::to_lower(text);
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

// Accepts surrounding whitespace and a single leading plus, then needs digits to the very end: "
// +42 " gives 42, while "", "+", "-1", "12a" and a value beyond 64 bits give none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  text = unicode::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both checks are needed: the error code catches overflow and a missing digit, the end pointer
  // catches trailing text such as the "a" in "12a", which from_chars would otherwise leave unread
  // without an error.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Folds only A to Z, so other bytes must match exactly. The sizes are compared first because the
// three-iterator std::equal would read past the end of a shorter `b`.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// One workflow run: the stages and the way a stage ends on a bad run.
struct Flow {
  std::string root;
  Stages stages = build_workflow_stages();

  // The last argument names the executable only for gh, read from pr_workflow_gh_program on each
  // run; git passes an empty string there. An error in the Result means there is no output to
  // show, which callers treat apart from a command that ran and was unsuccessful.
  Result<TokenIsolatedCommandOutput> run(const std::string& program, const std::vector<std::string>& args) {
    return run_token_isolated_command(root, program, args, program == "gh" ? pr_workflow_gh_program() : "");
  }
  // For a command that gave an error instead of output, so the stage gets only the error text. The
  // stage is updated before the result is built because the result takes its own copy of the
  // stages.
  types::GitPrWorkflowResult start_failure(std::string_view key, const std::string& error,
                                           std::optional<std::string> retry = std::nullopt) {
    update_workflow_stage(stages, key, "failed", error);
    return build_failed_pr_workflow_result(stages, key, error, std::move(retry));
  }
  // For a command that ran but did not succeed. The summary is kept in full as the message, while
  // the stage's stdout and stderr copies are cut to `out_max` and `err_max` characters.
  types::GitPrWorkflowResult exit_failure(std::string_view key, const TokenIsolatedCommandOutput& out,
                                          std::size_t out_max, std::size_t err_max,
                                          std::optional<std::string> retry = std::nullopt) {
    auto summary = summarize_command_failure(out);
    update_workflow_stage(stages, key, "failed", summary, out.command, truncate_debug_text(out.stdout_text, out_max),
                          truncate_debug_text(out.stderr_text, err_max));
    return build_failed_pr_workflow_result(stages, key, summary, std::move(retry));
  }
  // For precheck failures found without running a command, hence no command, output or retry
  // command in the result.
  types::GitPrWorkflowResult precheck_failed(const std::string& message) {
    update_workflow_stage(stages, "precheck", "failed", message);
    return build_failed_pr_workflow_result(stages, "precheck", message, std::nullopt);
  }
};

}  // namespace

// Returns a reference to the one static string, so an assignment through it changes the program
// used by every later gh run in the process.
std::string& pr_workflow_gh_program() {
  static std::string program = "gh";
  return program;
}

// The order here is the order in which the stages run and are reported. The keys must match those
// given to update_workflow_stage, which looks stages up by them.
Stages build_workflow_stages() {
  Stages stages;
  for (auto [key, detail] : {std::pair{"precheck", "Waiting for precheck."}, std::pair{"push", "Waiting for push."},
                             std::pair{"create", "Waiting for PR creation."},
                             std::pair{"comment", "Waiting for optional comment."}}) {
    stages.push_back(types::GitPrWorkflowStage{.key = key, .status = "pending", .detail = detail});
  }
  return stages;
}

// Replaces the whole record except its key: an update that passes no command or output clears what
// an earlier update stored. An unknown key changes nothing and reports nothing.
void update_workflow_stage(Stages& stages, std::string_view key, std::string_view status, std::string_view detail,
                           std::optional<std::string> command, std::optional<std::string> stdout_text,
                           std::optional<std::string> stderr_text) {
  auto it = std::find_if(stages.begin(), stages.end(), [&](const auto& s) { return s.key == key; });
  if (it == stages.end()) return;
  it->status = status;
  it->detail = detail;
  it->command = std::move(command);
  it->stdout_text = std::move(stdout_text);
  it->stderr_text = std::move(stderr_text);
}

// Gives the file count when the range may go on, otherwise the block with its category. The checks
// run in the order empty, too large, suspicious, so 300 files that include README.md are reported
// as too large.
std::variant<std::size_t, RangeGateBlock> evaluate_pr_range_gate(const std::vector<std::string>& paths) {
  const std::size_t n = paths.size();
  if (n == 0) {
    return RangeGateBlock{"range-empty", "Range gate blocked: `upstream/<base>...HEAD` has no changed files."};
  }
  if (n > kRangeTooLarge) {
    return RangeGateBlock{"range-too-large", "Range gate blocked: " + std::to_string(n) +
                                                 " changed files exceed threshold " + std::to_string(kRangeTooLarge) +
                                                 "."};
  }
  std::vector<std::string> suspicious;
  for (const auto& path : paths) {
    auto normal = path;
    std::replace(normal.begin(), normal.end(), '\\', '/');
    normal = unicode::to_lower(normal);
    // The whole path is compared, so only files in the root match: "README.md" does,
    // "docs/README.md" does not. The original spelling is kept for the message.
    if (normal == "license" || normal == "readme.md" || normal == "readme.zh-cn.md") suspicious.push_back(path);
  }
  // Both conditions must hold; a small change that edits the license or readme is let through.
  if (n >= kSuspiciousFrom && !suspicious.empty()) {
    std::string list;
    for (const auto& s : suspicious) list += (list.empty() ? "" : ", ") + s;
    return RangeGateBlock{"range-suspicious", "Range gate blocked: suspicious root files detected (" + list +
                                                  "). Re-check branch base before creating PR."};
  }
  return n;
}

// A match on wording anywhere in the text, case ignored. The phrases cover messages from both git
// and gh, since push and gh failures go through the same test.
bool is_auth_related_error(std::string_view text) {
  return contains_any(text, {"403", "authentication failed", "permission denied",
                             "resource not accessible by personal access token", "requires authentication",
                             "not logged into any github hosts"});
}

// Decides two things: whether run_push tries again over HTTP/1.1, and whether a failed push is put
// in the push-http2 category.
bool is_http2_transport_error(std::string_view text) {
  return contains_any(text, {"http2 framing layer", "http/2 stream", "stream 0 was not closed cleanly"});
}

bool is_network_related_error(std::string_view text) {
  return contains_any(text, {"failed to connect", "could not resolve host", "timed out", "connection reset",
                             "network is unreachable"});
}

// Prefers stderr, then stdout, each trimmed, then a fixed sentence, so the result is never empty.
// The failure categories are chosen from this text, so what it picks also decides the hint.
std::string summarize_command_failure(const TokenIsolatedCommandOutput& output) {
  auto err = unicode::trim(output.stderr_text);
  if (!err.empty()) return std::string(err);
  auto out = unicode::trim(output.stdout_text);
  if (!out.empty()) return std::string(out);
  return "Command failed without stderr/stdout output.";
}

// Counts Unicode scalars, not bytes, so a multi-byte character is not split. The marker is added
// after the cut, so a shortened text is longer than `max_chars` by the marker's length.
std::string truncate_debug_text(std::string_view text, std::size_t max_chars) {
  if (unicode::scalar_count(text) <= max_chars) return std::string(text);
  return std::string(unicode::truncate_scalars(text, max_chars)) + " ...[truncated]";
}

std::optional<std::string> extract_pr_url(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    auto start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    auto word = text.substr(start, at - start);
    // Trailing whitespace leaves an empty word here; `at` has then already reached the end, so the
    // loop stops.
    if (word.empty() || !word.starts_with("https://") || word.find("/pull/") == std::string_view::npos) continue;
    word = unicode::trim(word);
    while (!word.empty() && word.front() == '\'') word.remove_prefix(1);
    while (!word.empty() && word.back() == '\'') word.remove_suffix(1);
    while (!word.empty() && word.front() == '"') word.remove_prefix(1);
    while (!word.empty() && word.back() == '"') word.remove_suffix(1);
    while (!word.empty() && word.back() == '.') word.remove_suffix(1);
    return std::string(word);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> extract_pr_number_from_url(std::string_view url) {
  auto at = url.find("/pull/");
  if (at == std::string_view::npos) return std::nullopt;
  // 6 is the length of "/pull/". In the cuts below a failed find gives npos, for which substr
  // keeps the whole rest.
  auto rest = url.substr(at + 6);
  rest = rest.substr(0, rest.find("/pull/"));
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return parse_unsigned(rest);
}

// Classifies by stage key and message text alone. A key or message that no case matches keeps the
// "unknown" category and the general hint, as with a precheck that fails on missing parameters.
types::GitPrWorkflowResult build_failed_pr_workflow_result(Stages stages, std::string_view key, std::string message,
                                                           std::optional<std::string> retry_command) {
  const std::string host(git_utils::kGitHubHost);
  std::string category = "unknown";
  std::string hint = "Check stage stderr and retry.";
  auto lower = unicode::to_lower(message);
  if (key == "push") {
    // Tested first, so a message that mentions both broken HTTP/2 framing and a timeout gets the
    // HTTP/1.1 advice rather than the network one.
    if (is_http2_transport_error(message)) {
      category = "push-http2";
      hint = "Retry with HTTP/1.1 fallback: `git -c http.version=HTTP/1.1 push ...`.";
    } else if (is_auth_related_error(message)) {
      category = "push-auth";
      hint = "Verify fork push permission and run with token-isolated env (`env -u GH_TOKEN -u GITHUB_TOKEN`).";
    } else if (is_network_related_error(message)) {
      category = "push-network";
      hint = "Check network/proxy connectivity to " + host + ":443, then retry.";
    }
  } else if (key == "create") {
    if (is_auth_related_error(message)) {
      category = "create-pr-auth";
      hint = "Use `env -u GH_TOKEN -u GITHUB_TOKEN` and ensure `gh auth status` is healthy.";
    } else if (is_network_related_error(message)) {
      category = "create-pr-network";
      hint = "Network seems unstable. Retry once after validating GitHub connectivity.";
    }
  } else if (key == "precheck") {
    // A missing gh is tested before sign-in problems, because signing in is of no use until the
    // tool is installed.
    if (lower.find("gh") != std::string::npos && lower.find("not found") != std::string::npos) {
      category = "gh-not-installed";
      hint = "Install GitHub CLI and run `gh auth login` first.";
    } else if (is_auth_related_error(message)) {
      category = "gh-auth-missing";
      // The missing `upstream` remote lands in the branch below, since its message contains "Range
      // gate". Blocks from the gate itself do not come through here; run_precheck builds those
      // results with a category of their own.
      hint = "Run `env -u GH_TOKEN -u GITHUB_TOKEN gh auth status -h " + host + "` and finish login.";
    } else if (lower.find("range gate") != std::string::npos) {
      category = "range-abnormal";
      hint = "Review changed files against upstream base, then re-run after rebasing/fixing scope.";
    }
  }
  types::GitPrWorkflowResult result;
  result.ok = false;
  result.status = "failed";
  result.message = std::move(message);
  result.error_category = category;
  result.next_action_hint = hint;
  result.retry_command = std::move(retry_command);
  result.stages = std::move(stages);
  return result;
}

// Also used when the comment was skipped or failed, with the difference told by the message and
// the comment stage. The URL may be empty and the number none if neither could be found after
// creation.
types::GitPrWorkflowResult build_success_pr_workflow_result(Stages stages, std::string url,
                                                            std::optional<std::uint64_t> number, std::string message) {
  types::GitPrWorkflowResult result;
  result.ok = true;
  result.status = "success";
  result.message = std::move(message);
  result.pr_url = std::move(url);
  result.pr_number = number;
  result.stages = std::move(stages);
  return result;
}

// Counts as ok, with the status "existing" to set it apart from a newly created pull request.
// `existing` is moved into the result only after its number, title and URL have been read.
types::GitPrWorkflowResult build_existing_pr_workflow_result(Stages stages, types::GitPrExistingPullRequest existing) {
  types::GitPrWorkflowResult result;
  result.ok = true;
  result.status = "existing";
  result.message = "Existing PR detected: #" + std::to_string(existing.number) + " " + existing.title;
  result.next_action_hint = "Open the existing PR and continue updates on the same branch.";
  result.pr_url = existing.url;
  result.pr_number = existing.number;
  result.existing_pr = std::move(existing);
  result.stages = std::move(stages);
  return result;
}

namespace {

// What every stage works from: the request trimmed, and the refs and the
// retry hint made of it.
struct PrPlan {
  // All are trimmed but the body, which keeps its whitespace as Markdown may depend on it;
  // run_create trims it only to see whether it is blank.
  std::string repo, base, owner, head, title, body;
  bool comment_on = false;
  std::string comment;
  // For base "main", owner "octo" and head "fix", range is "upstream/main...HEAD", target is
  // "HEAD:fix" and head_ref is "octo:fix". retry is a command line for display only and is never
  // run here.
  std::string range, target, retry, head_ref;
};

// A stage that ends the workflow gives its answer; none lets it go on.
using StageEnd = std::optional<types::GitPrWorkflowResult>;

// The pull request a create stage made.
struct CreatedPr {
  std::string url;
  std::optional<std::uint64_t> number;
};

// The GitHub CLI ready and signed in, the upstream fetched, and the range's
// changed files through the gate.
Result<StageEnd> run_precheck(Flow& flow, const PrPlan& plan) {
  update_workflow_stage(flow.stages, "precheck", "running", "Checking GitHub CLI readiness and PR range gate.");
  // The version call shows that gh can be started at all before the sign-in is asked about, so a
  // missing tool is not reported as a missing login.
  for (const auto& args : {std::vector<std::string>{"--version"},
                           std::vector<std::string>{"auth", "status", "-h", std::string(git_utils::kGitHubHost)}}) {
    auto out = flow.run("gh", args);
    if (!out) return flow.start_failure("precheck", out.error());
    if (!out->success) return flow.exit_failure("precheck", *out, 1200, 1200);
  }
  auto repository = TRY(open_repository_at_root(flow.root));
  // Checked before the fetch so that a missing remote gets its own message instead of git's error
  // text.
  if (!git_utils::remote_url(repository.get(), "upstream")) return flow.precheck_failed(std::string(kMissingUpstream));
  // Must come before the diff, whose range names upstream/<base>: a stale reference would give the
  // gate the wrong files. --end-of-options keeps the names after it from being read as options.
  auto fetched = flow.run("git", {"fetch", "--end-of-options", "upstream", plan.base});
  if (!fetched) return flow.start_failure("precheck", fetched.error());
  if (!fetched->success) return flow.exit_failure("precheck", *fetched, 1500, 1500);
  // The three dots in the range compare HEAD with its merge base, so commits that reached upstream
  // after the branch was made do not count as changes.
  auto diff = flow.run("git", {"diff", "--name-only", "--end-of-options", plan.range});
  if (!diff) return flow.start_failure("precheck", diff.error());
  if (!diff->success) return flow.exit_failure("precheck", *diff, 1500, 1500);
  std::vector<std::string> changed;
  // "a\nb\n" gives "a", "b" and an empty last piece, which is dropped. `at` ends one past the
  // size, which is what stops the loop, also for empty output.
  for (std::size_t at = 0; at <= diff->stdout_text.size();) {
    auto end = diff->stdout_text.find('\n', at);
    if (end == std::string::npos) end = diff->stdout_text.size();
    auto line = unicode::trim(std::string_view(diff->stdout_text).substr(at, end - at));
    if (!line.empty()) changed.emplace_back(line);
    at = end + 1;
  }
  auto gate = evaluate_pr_range_gate(changed);
  auto diff_out = truncate_debug_text(diff->stdout_text, 1600);
  auto diff_err = truncate_debug_text(diff->stderr_text, 1200);
  // Built by hand to keep the gate's exact category, such as "range-empty";
  // build_failed_pr_workflow_result would turn the same message into the broader "range-abnormal".
  if (auto* block = std::get_if<RangeGateBlock>(&gate)) {
    update_workflow_stage(flow.stages, "precheck", "failed", block->message, diff->command, diff_out, diff_err);
    types::GitPrWorkflowResult result;
    result.ok = false;
    result.status = "failed";
    result.message = block->message;
    result.error_category = block->category;
    result.next_action_hint = std::string(kRangeHint);
    // The stages are moved out, so the flow must not be used for another stage after this return.
    result.stages = std::move(flow.stages);
    return result;
  }
  update_workflow_stage(flow.stages, "precheck", "success",
                        "Precheck passed. Range gate changed files: " + std::to_string(std::get<std::size_t>(gate)) + ".",
                        diff->command, diff_out, diff_err);
  return StageEnd{};
}

// Push, once more over HTTP/1.1 when HTTP/2 framing broke.
StageEnd run_push(Flow& flow, const PrPlan& plan) {
  update_workflow_stage(flow.stages, "push", "running", "Pushing branch to fork remote.");
  // The target "HEAD:<head>" pushes the checked-out commit to the named branch on origin, whatever
  // the local branch is called. -u makes that remote branch the upstream of the current one.
  auto pushed = flow.run("git", {"push", "-u", "origin", plan.target});
  if (!pushed) return flow.start_failure("push", pushed.error(), plan.retry);
  if (pushed->success) {
    update_workflow_stage(flow.stages, "push", "success", "Branch push completed.", pushed->command,
                          truncate_debug_text(pushed->stdout_text, 1600), truncate_debug_text(pushed->stderr_text, 1200));
  } else if (is_http2_transport_error(summarize_command_failure(*pushed))) {
    // One retry only, with the setting given by -c so it holds for this command and leaves the
    // repository's configuration alone. If this fails too, its output replaces the first attempt's
    // in the stage.
    auto again = flow.run("git", {"-c", "http.version=HTTP/1.1", "push", "-u", "origin", plan.target});
    if (!again) return flow.start_failure("push", again.error(), plan.retry);
    if (!again->success) return flow.exit_failure("push", *again, 1600, 1600, plan.retry);
    update_workflow_stage(flow.stages, "push", "success", "Push succeeded after HTTP/1.1 fallback retry.",
                          again->command, truncate_debug_text(again->stdout_text, 1600),
                          truncate_debug_text(again->stderr_text, 1200));
  } else {
    return flow.exit_failure("push", *pushed, 1600, 1600, plan.retry);
  }
  return std::nullopt;
}

// Create, unless the head owner already has an open pull request for the
// branch (which ends the workflow with it).
std::variant<types::GitPrWorkflowResult, CreatedPr> run_create(Flow& flow, const PrPlan& plan) {
  update_workflow_stage(flow.stages, "create", "running", "Detecting existing PR and creating a new PR when needed.");
  // --head filters by branch name alone, so pull requests from several forks can come back; the
  // owner is asked for in the JSON so the loop can tell them apart.
  auto listed = flow.run("gh", {"pr", "list", "--repo", plan.repo, "--state", "open", "--head", plan.head, "--json",
                                "number,title,url,state,headRefName,baseRefName,headRepositoryOwner", "--limit", "30"});
  if (!listed) return flow.start_failure("create", listed.error());
  if (!listed->success) return flow.exit_failure("create", *listed, 1600, 1600);
  auto entries = types::record_from_json_text<std::vector<types::GhExistingPrEntry>>(listed->stdout_text);
  // Output that cannot be read stops the run before creation, since it is then unknown whether a
  // pull request already exists.
  if (!entries) {
    auto message = "Failed to parse existing PR metadata: " + entries.error();
    update_workflow_stage(flow.stages, "create", "failed", message, listed->command,
                          truncate_debug_text(listed->stdout_text, 1600), truncate_debug_text(listed->stderr_text, 1200));
    return build_failed_pr_workflow_result(std::move(flow.stages), "create", message, std::nullopt);
  }
  for (const auto& entry : *entries) {
    // Logins are compared without regard to ASCII case, so "Octo" matches "octo". An entry without
    // an owner cannot be matched and is passed over.
    if (!entry.head_repository_owner || !ascii_iequal(entry.head_repository_owner->login, plan.owner)) continue;
    types::GitPrExistingPullRequest existing{.number = entry.number,
                                             .title = entry.title,
                                             .url = entry.url,
                                             .state = entry.state,
                                             .head_ref_name = entry.head_ref_name,
                                             .base_ref_name = entry.base_ref_name};
    update_workflow_stage(flow.stages, "create", "success",
                          "Existing PR found: #" + std::to_string(entry.number) + " " + entry.title, listed->command,
                          truncate_debug_text(listed->stdout_text, 1200), truncate_debug_text(listed->stderr_text, 600));
    // The run ends here, so the comment stage is closed as skipped; otherwise it would stay
    // pending in a finished result.
    update_workflow_stage(flow.stages, "comment", "skipped", "Skipped because workflow reused existing PR.");
    return build_existing_pr_workflow_result(std::move(flow.stages), std::move(existing));
  }
  const std::string description =
      unicode::trim(plan.body).empty() ? default_pr_description(plan.base, plan.head) : plan.body;
  // Unlike the list call, this takes the head as "owner:branch", which points gh at the branch in
  // the fork.
  auto created = flow.run("gh", {"pr", "create", "--repo", plan.repo, "--base", plan.base, "--head", plan.head_ref,
                                 "--title", plan.title, "--body", description});
  if (!created) return flow.start_failure("create", created.error());
  if (!created->success) return flow.exit_failure("create", *created, 1600, 1600);
  // Reads stdout unless it is blank, then stderr. The two lines after it try each stream by name,
  // so a stdout with text but no URL still leaves stderr to be searched.
  auto url = extract_pr_url(unicode::trim(created->stdout_text).empty() ? created->stderr_text : created->stdout_text);
  if (!url || url->empty()) url = extract_pr_url(created->stdout_text);
  if (!url || url->empty()) url = extract_pr_url(created->stderr_text);
  std::string pr_url = url.value_or("");
  auto number = extract_pr_number_from_url(pr_url);
  if (!number) {
    // Asked only when the URL gave no number. The pull request already exists, so a failed lookup
    // or an unexpected answer is passed over and just leaves the number unset.
    auto lookup = flow.run("gh", {"pr", "list", "--repo", plan.repo, "--state", "open", "--head", plan.head, "--json",
                                  "number,url", "--limit", "1"});
    if (lookup && lookup->success) {
      auto value = types::record_from_json_text<nlohmann::json>(lookup->stdout_text);
      if (value && value->is_array() && !value->empty()) {
        const auto& first = value->front();
        // A URL already read from the create output is kept; the lookup only fills an empty one.
        if (pr_url.empty() && first.contains("url") && first["url"].is_string()) pr_url = first["url"].get<std::string>();
        if (first.contains("number") && first["number"].is_number_unsigned()) number = first["number"].get<std::uint64_t>();
      }
    }
  }
  update_workflow_stage(flow.stages, "create", "success", pr_url.empty() ? "PR created successfully." : "PR created: " + pr_url,
                        created->command, truncate_debug_text(created->stdout_text, 1600),
                        truncate_debug_text(created->stderr_text, 1200));
  return CreatedPr{.url = std::move(pr_url), .number = number};
}

// The optional comment on the new pull request; its failure still answers
// success (the pull request exists).
types::GitPrWorkflowResult run_comment(Flow& flow, const PrPlan& plan, const CreatedPr& pr) {
  const auto& pr_url = pr.url;
  const auto& number = pr.number;
  if (!plan.comment_on) {
    update_workflow_stage(flow.stages, "comment", "skipped", "Comment step disabled.");
    return build_success_pr_workflow_result(std::move(flow.stages), pr_url, number, "PR workflow completed.");
  }
  if (plan.comment.empty()) {
    update_workflow_stage(flow.stages, "comment", "skipped", "Comment step skipped because body is empty.");
    return build_success_pr_workflow_result(std::move(flow.stages), pr_url, number, "PR created (comment skipped).");
  }
  // gh is given the number to find the pull request, so without one the comment is skipped even if
  // the URL is known.
  if (!number) {
    update_workflow_stage(flow.stages, "comment", "skipped", "Comment step skipped because PR number is unavailable.");
    return build_success_pr_workflow_result(std::move(flow.stages), pr_url, std::nullopt, "PR created (comment skipped).");
  }
  update_workflow_stage(flow.stages, "comment", "running", "Posting optional approval comment.");
  auto commented =
      flow.run("gh", {"pr", "comment", std::to_string(*number), "--repo", plan.repo, "--body", plan.comment});
  if (!commented) {
    update_workflow_stage(flow.stages, "comment", "failed", commented.error());
    return build_success_pr_workflow_result(std::move(flow.stages), pr_url, number, "PR created, but comment step failed.");
  }
  if (!commented->success) {
    update_workflow_stage(flow.stages, "comment", "failed", summarize_command_failure(*commented), commented->command,
                          truncate_debug_text(commented->stdout_text, 1200),
                          truncate_debug_text(commented->stderr_text, 1200));
    return build_success_pr_workflow_result(std::move(flow.stages), pr_url, number, "PR created, but comment step failed.");
  }
  update_workflow_stage(flow.stages, "comment", "success", "Comment posted on PR #" + std::to_string(*number) + ".",
                        commented->command, truncate_debug_text(commented->stdout_text, 1200),
                        truncate_debug_text(commented->stderr_text, 600));
  return build_success_pr_workflow_result(std::move(flow.stages), pr_url, number, "PR workflow completed.");
}

}  // namespace

// Validates the request before any command runs, so bad input leaves the repository and the remote
// untouched. Workflow failures come back as a result with ok false; the error side is left to a
// repository that cannot be opened.
Result<types::GitPrWorkflowResult> run_pr_workflow(const std::string& root, const PrWorkflowRequest& request) {
  Flow flow{.root = root};
  PrPlan plan{.repo = std::string(unicode::trim(request.upstream_repo)),
              .base = std::string(unicode::trim(request.base_branch)),
              .owner = std::string(unicode::trim(request.head_owner)),
              .head = std::string(unicode::trim(request.head_branch)),
              .title = std::string(unicode::trim(request.title)),
              .body = request.body.value_or(""),
              .comment_on = request.comment_after_create.value_or(false),
              .comment = std::string(unicode::trim(request.comment_body.value_or("")))};
  if (plan.repo.empty() || plan.base.empty() || plan.owner.empty() || plan.head.empty() || plan.title.empty()) {
    return flow.precheck_failed("Missing required PR parameters (upstream/base/head/title).");
  }
  // A branch that begins with "-" would reach git as an option.
  for (const auto& name : {plan.base, plan.head}) {
    // Covers base and head, the two names that go into git arguments.
    if (name.starts_with('-')) return flow.precheck_failed("Invalid branch name: " + name);
  }
  plan.range = "upstream/" + plan.base + "...HEAD";
  plan.target = "HEAD:" + plan.head;
  // The target contains the branch name, so it is escaped for a user who pastes the command into a
  // shell.
  plan.retry = "env -u GH_TOKEN -u GITHUB_TOKEN git -c http.version=HTTP/1.1 push -u origin " +
               shell_escape_for_display(plan.target);
  plan.head_ref = plan.owner + ":" + plan.head;

  // Two layers are unwrapped: TRY returns an error to the caller at once, then a filled StageEnd
  // ends the run with its result. The order matters, since the push must not happen before the
  // range gate has passed, and creation needs the pushed branch.
  if (auto end = TRY(run_precheck(flow, plan))) return std::move(*end);
  if (auto end = run_push(flow, plan)) return std::move(*end);
  auto created = run_create(flow, plan);
  if (auto* end = std::get_if<types::GitPrWorkflowResult>(&created)) return std::move(*end);
  return run_comment(flow, plan, std::get<CreatedPr>(created));
}

}  // namespace tolvex::git
