#pragma once
// Which account a workspace's Codex agent is signed in with: the app-server's
// "account/read" answer, completed from the identity token in the agent's own
// auth.json (only its claims are read; the signature is not checked and the
// token goes nowhere else).

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::codex_threads {

struct AuthAccount {
  std::optional<std::string> email;
  std::optional<std::string> plan_type;
};

// A string that is not blank, trimmed; nothing otherwise.
std::optional<std::string> normalize_string(const nlohmann::json* value);

// What the identity token of `codex_home`/auth.json says; nothing when the
// file, the token or its claims cannot be read, or say neither.
std::optional<AuthAccount> read_auth_account(const std::optional<std::filesystem::path>& codex_home);

// {"account": object or null, "requiresOpenaiAuth"?: bool}; `answer` is the
// app-server's, none when the request failed or was not sent.
nlohmann::json build_account_response(const nlohmann::json* answer, const std::optional<AuthAccount>& auth);

}  // namespace tolvex::codex_threads
