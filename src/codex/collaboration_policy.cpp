/*
 * Decides whether work runs in plan or code mode, which instructions go with it and whether
 * requests for user input are blocked, then writes the decision into the collaboration-mode JSON.
 * resolve_policy takes the profile from the environment and the mode from the request, else from
 * the thread, else code. Its result is passed to apply_policy_to_collaboration_mode, which merges
 * it into the request's object and keeps the members it does not set.
 */
#include "codex/collaboration_policy.h"

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/json_util.h"
#include "core/unicode.h"

namespace tolvex::codex::collaboration_policy {

// An absent, non-UTF-8 or unknown value falls back to OfficialCompatible. Case and outer spaces do
// not matter, so " Strict-Local " selects StrictLocal.
CollaborationProfile profile_from_text(std::optional<std::string_view> value) {
  if (!value || !unicode::is_valid_utf8(*value)) return CollaborationProfile::OfficialCompatible;
  auto text = unicode::to_lower(unicode::trim(*value));
  if (text == "strict" || text == "strictlocal" || text == "strict-local" || text == "strict_local")
    return CollaborationProfile::StrictLocal;
  return CollaborationProfile::OfficialCompatible;
}

CollaborationProfile resolve_collaboration_profile() {
  auto value = env::get(kProfileVariable);
  return value ? profile_from_text(std::string_view(*value)) : CollaborationProfile::OfficialCompatible;
}

bool strict_local_profile() { return resolve_collaboration_profile() == CollaborationProfile::StrictLocal; }

// Reduces a name to the two modes used internally, with "default" as another name for "code".
// Absent and unknown names both give nullopt, so a caller that must tell them apart has to look at
// its own input, as resolve_policy does.
std::optional<std::string> normalize_mode(std::optional<std::string_view> mode) {
  if (!mode) return std::nullopt;
  auto text = unicode::to_lower(unicode::trim(*mode));
  if (text == "plan" || text == "code") return text;
  if (text == "default") return std::string("code");
  return std::nullopt;
}

namespace {

constexpr std::string_view kStrictCodeInstruction =
    "Execution policy (default mode): keep execution autonomous. Do not ask the user follow-up questions and avoid "
    "requestUserInput / askuserquestion interactions. If details are missing, make minimal reasonable assumptions, "
    "proceed, and report assumptions briefly.";
constexpr std::string_view kOfficialCodeInstruction =
    "Execution policy (default mode): execute tasks autonomously by default, but requestUserInput / askuserquestion "
    "is allowed when critical information is missing.";
constexpr std::string_view kPlanInstructions[] = {
    "Execution policy (plan mode): work in planning-only style. You MAY inspect files and run read-only checks, but "
    "MUST NOT apply file edits or execute repository-mutating operations.",
    "Execution policy (plan mode): if a blocker appears (missing path/context, ambiguous scope, permission gap, or "
    "any prerequisite failure), you MUST immediately stop further work, call requestUserInput / askuserquestion "
    "with concrete options, and WAIT for user input before continuing. Do not silently continue with assumptions.",
    "Execution policy (plan mode): when you need extra user information (for example path, credentials, env value, "
    "target scope, preference, or any missing input), you MUST ask via requestUserInput / askuserquestion. "
    "Plain-text follow-up questions are NOT allowed.",
};

// The requested mode's text: a string, or an object's "mode" (its "id" only
// when "mode" is absent); a member that is no string gives none.
std::optional<std::string> requested_mode_text(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  const nlohmann::json* text = nullptr;
  if (value->is_string()) {
    text = value;
  } else if (value->is_object()) {
    auto mode = value->find("mode");
    text = mode != value->end() ? &*mode : nullptr;
    if (!text) {
      auto id = value->find("id");
      text = id != value->end() ? &*id : nullptr;
    }
  }
  if (!text || !text->is_string()) return std::nullopt;
  auto lowered = unicode::to_lower(unicode::trim(text->get_ref<const std::string&>()));
  // Blank text counts as no request, so the fallback reason says "missing" and not "invalid".
  if (lowered.empty()) return std::nullopt;
  return lowered;
}

std::string_view profile_text(CollaborationProfile profile) {
  return profile == CollaborationProfile::StrictLocal ? "strict-local" : "official-compatible";
}

}  // namespace

CodexCollaborationPolicy resolve_policy(const nlohmann::json* collaboration_mode,
                                        std::optional<std::string_view> thread_mode) {
  CodexCollaborationPolicy policy;
  policy.profile = resolve_collaboration_profile();
  // Trimmed and lowercased but not yet checked, so that an unknown name can still be reported in
  // the output.
  policy.selected_mode = requested_mode_text(collaboration_mode);
  auto selected = normalize_mode(policy.selected_mode);
  auto recorded = normalize_mode(thread_mode);
  if (selected) {
    policy.effective_mode = *selected;
  } else {
    // A request for "foo" on a thread recorded as "plan" runs as plan, with the reason
    // "invalid_mode_in_request_using_thread_state". With neither given, the mode is code and the
    // reason "missing_mode_in_request_default_code".
    policy.effective_mode = recorded.value_or("code");
    policy.fallback_reason = std::string(policy.selected_mode ? "invalid" : "missing") + "_mode_in_request_" +
                             (recorded ? "using_thread_state" : "default_code");
  }
  bool strict = policy.profile == CollaborationProfile::StrictLocal;
  if (policy.effective_mode == "plan") {
    for (auto text : kPlanInstructions) policy.instructions.emplace_back(text);
  } else {
    policy.instructions.emplace_back(strict ? kStrictCodeInstruction : kOfficialCodeInstruction);
  }
  // Plan mode never blocks, whatever the profile, because its instructions tell the model to ask
  // the user.
  policy.block_user_input = strict && policy.effective_mode == "code";
  return policy;
}

nlohmann::json apply_policy_to_collaboration_mode(nlohmann::json collaboration_mode,
                                                  const CodexCollaborationPolicy& policy) {
  // A value that is no object, such as a plain string, is replaced by a new object; its mode lives
  // on through the policy's selected_mode.
  nlohmann::json out = collaboration_mode.is_object() ? std::move(collaboration_mode) : nlohmann::json::object();
  nlohmann::json settings = nlohmann::json::object();
  // The move leaves "settings" in the object hollow until the merged settings are put back at the
  // end. Settings that are no object are discarded.
  if (auto it = out.find("settings"); it != out.end() && it->is_object()) settings = std::move(*it);
  std::string policy_text;
  for (const auto& line : policy.instructions) {
    if (!policy_text.empty()) policy_text += '\n';
    policy_text += line;
  }
  std::string existing;
  if (auto it = settings.find("developer_instructions"); it != settings.end() && it->is_string())
    existing = std::string(unicode::trim(it->get_ref<const std::string&>()));
  // Looking for the whole policy text first keeps a repeated application from adding it again: "A"
  // with policy "P" becomes "A", a blank line, "P", and a second pass finds "P" and adds nothing.
  // The text already there stays in front, trimmed.
  if (existing.empty())
    settings["developer_instructions"] = policy_text;
  else if (existing.find(policy_text) != std::string::npos)
    settings["developer_instructions"] = existing;
  else
    settings["developer_instructions"] = existing + "\n\n" + policy_text;
  const std::string selected = policy.selected_mode.value_or("missing");
  // A record of how the mode was chosen, overwritten at each application, so an earlier decision
  // carried in the request does not linger.
  settings["_ravik_runtime"] = {
      {"selected_mode", selected},
      {"effective_mode", policy.effective_mode},
      {"collaboration_profile", profile_text(policy.profile)},
      {"policy_version", policy.policy_version},
      {"fallback_reason", json_util::text_or_null(policy.fallback_reason)},
      {"request_user_input_policy", policy.block_user_input ? "block" : "allow"},
  };
  // Here code mode goes by the name "default", which normalize_mode turns back into "code" if this
  // object comes in again; "effectiveMode" keeps the internal name.
  out["mode"] = policy.effective_mode == "plan" ? "plan" : "default";
  out["selectedMode"] = selected;
  out["effectiveMode"] = policy.effective_mode;
  out["policyVersion"] = policy.policy_version;
  out["fallbackReason"] = json_util::text_or_null(policy.fallback_reason);
  out["settings"] = std::move(settings);
  return out;
}

}  // namespace tolvex::codex::collaboration_policy
