#pragma once
// The pull-request workflow: precheck (gh ready, range gate), push to the
// fork, create or reuse the pull request, optional comment; and the stage
// records, range gate, failure classes and result builders it is made of.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "git/mod.h"
#include "types/git.h"

namespace tolvex::git {

using Stages = std::vector<types::GitPrWorkflowStage>;

Stages build_workflow_stages();
void update_workflow_stage(Stages& stages, std::string_view key, std::string_view status, std::string_view detail,
                           std::optional<std::string> command = std::nullopt,
                           std::optional<std::string> stdout_text = std::nullopt,
                           std::optional<std::string> stderr_text = std::nullopt);

struct RangeGateBlock {
  std::string category;
  std::string message;
};
// The number of changed files, or why the range looks wrong.
std::variant<std::size_t, RangeGateBlock> evaluate_pr_range_gate(const std::vector<std::string>& paths);

bool is_auth_related_error(std::string_view text);
bool is_http2_transport_error(std::string_view text);
bool is_network_related_error(std::string_view text);
std::string summarize_command_failure(const TokenIsolatedCommandOutput& output);
std::string truncate_debug_text(std::string_view text, std::size_t max_chars);
std::optional<std::string> extract_pr_url(std::string_view text);
std::optional<std::uint64_t> extract_pr_number_from_url(std::string_view url);

types::GitPrWorkflowResult build_failed_pr_workflow_result(Stages stages, std::string_view key, std::string message,
                                                           std::optional<std::string> retry_command);
types::GitPrWorkflowResult build_success_pr_workflow_result(Stages stages, std::string url,
                                                            std::optional<std::uint64_t> number, std::string message);
types::GitPrWorkflowResult build_existing_pr_workflow_result(Stages stages, types::GitPrExistingPullRequest existing);

struct PrWorkflowRequest {
  std::string upstream_repo;
  std::string base_branch;
  std::string head_owner;
  std::string head_branch;
  std::string title;
  std::optional<std::string> body;
  std::optional<bool> comment_after_create;
  std::optional<std::string> comment_body;
};

// The whole workflow in the repository root; an error only when the
// repository cannot be opened.
Result<types::GitPrWorkflowResult> run_pr_workflow(const std::string& root, const PrWorkflowRequest& request);

// The program the workflow runs as gh; tests name one that does not exist.
std::string& pr_workflow_gh_program();

}  // namespace tolvex::git
