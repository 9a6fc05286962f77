// A turn's collaboration policy: the mode it runs in and why, and the
// "collaborationMode" object that carries it to the app-server.
#include "codex/collaboration_policy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "support/json_text.h"

namespace tolvex::codex::collaboration_policy {
namespace {

using nlohmann::json;

// Each row pairs a request with the thread's stored mode. A mode is trimmed and lowercased, so "
// Plan " selects plan, and "default" is reported as selected but runs as code. If the request
// names no usable mode the thread's mode decides, and without one the result is code; the reason
// records which of the two happened, and whether the request's mode was missing or invalid.
TEST(CollaborationPolicy, ModeAndFallbackReason) {
  struct Case {
    // Empty means that the turn carries no request, passed on as a null pointer. That differs from
    // a request present but unusable, such as 42, though both end with the "missing" reasons.
    std::optional<std::string> request;  // JSON text
    std::optional<std::string> thread_mode;
    std::string effective;
    // An unknown mode such as "brainstorm" still shows up as selected, so the reason can be read
    // beside what was asked for. The id member stands in just when mode is absent: with mode 5 and
    // id "plan", nothing is selected.
    std::optional<std::string> selected, fallback;
  } cases[] = {
      {R"({"mode":"  Plan "})", std::nullopt, "plan", "plan", std::nullopt},
      {R"({"mode":"default"})", "plan", "code", "default", std::nullopt},
      {R"({"id":"plan"})", std::nullopt, "plan", "plan", std::nullopt},
      {R"({"mode":5,"id":"plan"})", std::nullopt, "code", std::nullopt, "missing_mode_in_request_default_code"},
      {R"("code")", "plan", "code", "code", std::nullopt},
      {std::nullopt, "plan", "plan", std::nullopt, "missing_mode_in_request_using_thread_state"},
      {R"({"mode":"  "})", std::nullopt, "code", std::nullopt, "missing_mode_in_request_default_code"},
      {R"({"mode":"Brainstorm"})", std::nullopt, "code", "brainstorm", "invalid_mode_in_request_default_code"},
      {R"({"mode":"Brainstorm"})", " PLAN", "plan", "brainstorm", "invalid_mode_in_request_using_thread_state"},
      {"42", "code", "code", std::nullopt, "missing_mode_in_request_using_thread_state"},
  };
  for (const auto& c : cases) {
    // Lives outside the if, so the pointer handed to resolve_policy stays valid during the call.
    std::optional<json> request;
    if (c.request) request = testing::json_of(*c.request);
    auto policy = resolve_policy(request ? &*request : nullptr, c.thread_mode);
    const std::string what = c.request.value_or("(none)") + " / " + c.thread_mode.value_or("(none)");
    EXPECT_EQ(policy.effective_mode, c.effective) << what;
    EXPECT_EQ(policy.selected_mode, c.selected) << what;
    EXPECT_EQ(policy.fallback_reason, c.fallback) << what;
    EXPECT_EQ(policy.policy_version, "tolvex-collaboration-policy/v1");
  }
}

TEST(CollaborationPolicy, ProfileDecidesTheCodeInstructionAndUserInput) {
  env::ScopedOverrides restore;
  const json code = "code";
  const json plan = "plan";
  // The profile name is trimmed and compared without regard to case.
  env::set_override("RAVIK_CODEX_COLLABORATION_PROFILE", " STRICT-LOCAL ");
  auto strict = resolve_policy(&code, std::nullopt);
  ASSERT_EQ(strict.instructions.size(), 1u);
  EXPECT_TRUE(strict.instructions[0].starts_with("Execution policy (default mode): keep execution autonomous."));
  EXPECT_TRUE(strict.block_user_input);
  // Strictness bears on code mode alone: plan mode has its three instructions and may still ask
  // the user.
  auto strict_plan = resolve_policy(&plan, std::nullopt);
  EXPECT_EQ(strict_plan.instructions.size(), 3u);
  EXPECT_FALSE(strict_plan.block_user_input);

  // With a space in place of the hyphen the name is unknown, and an unknown profile falls back to
  // OfficialCompatible, under which user input is not blocked.
  env::set_override("RAVIK_CODEX_COLLABORATION_PROFILE", "strict local");
  auto official = resolve_policy(&code, std::nullopt);
  EXPECT_EQ(official.profile, CollaborationProfile::OfficialCompatible);
  EXPECT_TRUE(official.instructions[0].ends_with("is allowed when critical information is missing."));
  EXPECT_FALSE(official.block_user_input);
}

TEST(CollaborationPolicy, TheCollaborationModeObject) {
  env::ScopedOverrides restore;
  // The short name "strict" selects the same profile, which the object below reports as
  // "strict-local".
  env::set_override("RAVIK_CODEX_COLLABORATION_PROFILE", "strict");
  auto request = testing::json_of(
      R"({"mode":"default","extra":1,"settings":{"model":"m","developer_instructions":"  Be brief.  "}})");
  // The object is built in two steps: the policy is resolved from the request first, then the same
  // request is passed on to be filled in with it.
  auto policy = resolve_policy(&request, std::nullopt);
  auto applied = apply_policy_to_collaboration_mode(request, policy);
  const std::string& text = policy.instructions[0];
  // The request's own mode, extra member and model pass through unchanged, while effectiveMode
  // says "code". The user's instructions are trimmed and come first, then a blank line and the
  // policy text. An absent fallback reason is written as null rather than left out.
  EXPECT_EQ(testing::json_text(applied),
            testing::json_text(json{
                {"mode", "default"},
                {"extra", 1},
                {"selectedMode", "default"},
                {"effectiveMode", "code"},
                {"policyVersion", "tolvex-collaboration-policy/v1"},
                {"fallbackReason", nullptr},
                {"settings",
                 {{"model", "m"},
                  {"developer_instructions", "Be brief.\n\n" + text},
                  {"_ravik_runtime",
                   {{"selected_mode", "default"},
                    {"effective_mode", "code"},
                    {"collaboration_profile", "strict-local"},
                    {"policy_version", "tolvex-collaboration-policy/v1"},
                    {"fallback_reason", nullptr},
                    {"request_user_input_policy", "block"}}}}}}));
  // Applied again: the policy text is there once.
  auto again = apply_policy_to_collaboration_mode(applied, policy);
  // The input already holds the policy text from the first pass, so appending without looking for
  // it would double it.
  EXPECT_EQ(again["settings"]["developer_instructions"], "Be brief.\n\n" + text);

  // Not an object: a new one; instructions that are no string are replaced.
  auto plan_policy = resolve_policy(nullptr, "plan");
  // The string "plan" has no members to keep, so the object is built from the policy alone. The
  // policy was resolved without a request, hence "missing" as the selected mode and plan taken
  // from the thread.
  auto fresh = apply_policy_to_collaboration_mode(json("plan"), plan_policy);
  EXPECT_EQ(fresh["mode"], "plan");
  EXPECT_EQ(fresh["selectedMode"], "missing");
  EXPECT_EQ(fresh["fallbackReason"], "missing_mode_in_request_using_thread_state");
  EXPECT_EQ(fresh["settings"]["_ravik_runtime"]["request_user_input_policy"], "allow");
  // The number 7 is dropped instead of being turned into text. The policy's three instructions are
  // joined by single newlines; the blank line appears just between a user's text and the policy's.
  auto odd = apply_policy_to_collaboration_mode(testing::json_of(R"({"settings":{"developer_instructions":7}})"),
                                                plan_policy);
  EXPECT_EQ(odd["settings"]["developer_instructions"],
            plan_policy.instructions[0] + "\n" + plan_policy.instructions[1] + "\n" + plan_policy.instructions[2]);
}

}  // namespace
}  // namespace tolvex::codex::collaboration_policy
