/*
 * Combines two views of the signed-in account: claims decoded from the token in auth.json and the
 * app-server's answer. The token is reduced to an email and a plan, and these only fill gaps in
 * the answer, never replace what it states. Unreadable input at any step of the token path gives
 * nothing instead of an error, so the response can still be built from the answer alone.
 */
#include "codex_threads/account.h"

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/json_util.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::codex_threads {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using json_util::member;

// The origin of a namespaced claim name: "scheme://host" of
// "scheme://host<path>", else nothing.
std::optional<std::string_view> claim_origin(std::string_view name, std::string_view path) {
  if (!name.ends_with(path)) return std::nullopt;
  auto origin = name.substr(0, name.size() - path.size());
  auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  auto host = origin.substr(scheme_end + 3);
  if (host.empty() || host.find('/') != std::string_view::npos) return std::nullopt;
  return origin;
}

// The identity provider puts its claims under "<origin>/auth" and
// "<origin>/profile"; the origin is the one the auth claim names.
struct NamespacedClaims {
  // Both point into the claims object that was searched, so they are valid only while it lives and
  // is unchanged.
  const json* auth = nullptr;
  const json* profile = nullptr;
};

NamespacedClaims namespaced_claims(const json& claims) {
  NamespacedClaims out;
  if (!claims.is_object()) return out;
  for (const auto& [name, value] : claims.items()) {
    auto origin = claim_origin(name, "/auth");
    if (!origin || !value.is_object()) continue;
    out.auth = &value;
    // Only the profile of the same origin is paired with the auth claim. It may be missing or not
    // an object, which the caller checks.
    out.profile = member(claims, std::string(*origin) + "/profile");
    return out;
  }
  // Without an auth claim a profile of any origin will do; if several match, the last one visited
  // is kept.
  for (const auto& [name, value] : claims.items())
    if (claim_origin(name, "/profile") && value.is_object()) out.profile = &value;
  return out;
}

}  // namespace

std::optional<std::string> normalize_string(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  auto text = unicode::trim(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<AuthAccount> read_auth_account(const std::optional<fs::path>& codex_home) {
  if (!codex_home) return std::nullopt;
  auto bytes = core::read_file_bytes(*codex_home / "auth.json");
  if (!bytes) return std::nullopt;
  auto file = types::parse_json_text(*bytes);
  if (!file) return std::nullopt;
  const json* tokens = member(*file, "tokens");
  if (!tokens) return std::nullopt;
  const json* token = member(*tokens, "idToken");
  if (!token) token = member(*tokens, "id_token");
  if (!token || !token->is_string()) return std::nullopt;
  // The token is a JWT, "header.payload.signature": from "aaa.bbb.ccc" the rest is "bbb.ccc" and
  // the payload "bbb". If there is no second dot, find gives npos and substr takes the whole rest.
  std::string_view text = token->get_ref<const std::string&>();
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto rest = text.substr(dot + 1);
  auto payload = crypto::base64url_decode(rest.substr(0, rest.find('.')));
  if (!payload) return std::nullopt;
  auto claims = types::parse_json_text(*payload);
  if (!claims || !claims->is_object()) return std::nullopt;

  auto [auth, profile] = namespaced_claims(*claims);
  // The namespaced plan wins over a top-level one; for the email it is the reverse, with the
  // profile as second choice.
  const json* plan = auth && auth->is_object() ? member(*auth, "chatgpt_plan_type") : nullptr;
  if (!plan) plan = member(*claims, "chatgpt_plan_type");
  const json* email = member(*claims, "email");
  if (!email && profile && profile->is_object()) email = member(*profile, "email");
  AuthAccount account{normalize_string(email), normalize_string(plan)};
  // An account that says neither counts as no account, so callers needn't test for an empty one.
  if (!account.email && !account.plan_type) return std::nullopt;
  return account;
}

json build_account_response(const json* answer, const std::optional<AuthAccount>& auth) {
  json account = json::object();
  if (answer) {
    const json* found = member(*answer, "account");
    // The account may sit at the top level, under "result", or be the answer object itself. The
    // last form is accepted only if one of its typical keys is present, so an unrelated object
    // isn't taken for an account.
    if (!found) {
      if (const json* result = member(*answer, "result")) found = member(*result, "account");
    }
    if (found && found->is_object()) {
      account = *found;
    } else if (answer->is_object() &&
               (answer->contains("email") || answer->contains("planType") || answer->contains("type"))) {
      account = *answer;
    }
  }
  if (auth) {
    // The token describes a ChatGPT login, so its data must not be mixed into an account of
    // another kind. A type "ChatGPT" is lowered and completed; "apiKey" is left as it came; a
    // missing type is completed.
    bool other_kind = false;
    if (!account.empty()) {
      if (const json* type = member(account, "type"); type && type->is_string()) {
        auto kind = core::ascii_lower(type->get_ref<const std::string&>());
        other_kind = kind != "chatgpt" && kind != "unknown";
      }
    }
    if (!other_kind) {
      // The test is for the key, not its value: a key that the answer already has keeps whatever
      // it holds.
      if (!account.contains("email") && auth->email) account["email"] = *auth->email;
      if (!account.contains("planType") && auth->plan_type) account["planType"] = *auth->plan_type;
      if (!account.contains("type")) account["type"] = "chatgpt";
    }
  }
  json out = json::object();
  out["account"] = account.empty() ? json(nullptr) : account;
  if (answer) {
    const json* result = member(*answer, "result");
    // The first spelling found decides, top level before "result". If its value is not a boolean,
    // the others are not tried and the key is left out.
    const json* flag = member(*answer, "requiresOpenaiAuth");
    if (!flag) flag = member(*answer, "requires_openai_auth");
    if (!flag && result) flag = member(*result, "requiresOpenaiAuth");
    if (!flag && result) flag = member(*result, "requires_openai_auth");
    if (flag && flag->is_boolean()) out["requiresOpenaiAuth"] = flag->get<bool>();
  }
  return out;
}

}  // namespace tolvex::codex_threads
