// The account a workspace's Codex agent is signed in with, from the
// app-server's answer and the identity token of the agent's auth.json.
#include "codex_threads/account.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "core/crypto.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::codex_threads {
namespace {

using nlohmann::json;

// An auth.json whose identity token carries `claims` (its middle segment
// written as `encode` says).
std::string auth_file(const std::string& claims_text, bool padded = false, const char* key = "id_token") {
  // The token has three segments parted by dots, and only the middle one varies. `padded` selects
  // base64url with or without its trailing padding, and `key` allows the camel-case spelling of
  // the token's field.
  std::string token = "eyJhbGciOiJub25lIn0." + crypto::base64url_encode(claims_text, padded) + ".c2ln";
  return testing::json_text(json{{"tokens", {{key, token}, {"access_token", "secret"}}}});
}

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before it is read. The directory lasts until the account has been returned by value.
std::optional<AuthAccount> account_of(const std::string& file_text) {
  testing::TempDir home;
  std::ofstream(home / "auth.json") << file_text;
  return read_auth_account(home.path());
}

// Keeps two results apart: "none" is no account at all, while "-" marks one missing field of an
// account that was found.
std::string describe(const std::optional<AuthAccount>& a) {
  if (!a) return "none";
  return a->email.value_or("-") + " " + a->plan_type.value_or("-");
}

// E-mail and plan are each looked for at the top level and in a nested object. One of them is
// enough for an account: the blank e-mail still gives "- team". Claims with neither give none, as
// does a token that can't be split, decoded or read as a string.
TEST(CodexAccount, ReadingTheIdentityToken) {
  struct Case {
    std::string file, read;
  } cases[] = {
      {auth_file(R"({"email":" me@example.com "})"), "me@example.com -"},
      {auth_file(R"({"email":"me@example.com","https://id.example/auth":{"chatgpt_plan_type":"pro"}})", true),
       "me@example.com pro"},
      {auth_file(R"({"chatgpt_plan_type":"plus","https://id.example/profile":{"email":"p@example.com"}})"),
       "p@example.com plus"},
      // A blank top-level e-mail is absent, and the profile is not asked then.
      {auth_file(R"({"email":"  ","https://id.example/profile":{"email":"p@example.com"},"chatgpt_plan_type":"team"})"),
       "- team"},
      {auth_file(R"({"email":"me@example.com"})", false, "idToken"), "me@example.com -"},
      {auth_file(R"({"sub":"x"})"), "none"},
      {testing::json_text(json{{"tokens", {{"id_token", "no-dots"}}}}), "none"},
      {testing::json_text(json{{"tokens", {{"id_token", "a.!!!not base64!!!.c"}}}}), "none"},
      {testing::json_text(json{{"tokens", {{"id_token", 5}}}}), "none"},
      {"not json", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(account_of(c.file)), c.read) << c.file;
  // No home directory at all, and below it a home without an auth.json, are both read as no
  // account.
  EXPECT_FALSE(read_auth_account(std::nullopt));
  testing::TempDir empty;
  EXPECT_FALSE(read_auth_account(empty.path()));
}

// The token's account only fills gaps. An agent account of type "ChatGPT", matched without regard
// to case, keeps its own e-mail and gains just the missing plan; one of type "apiKey" or "" is
// left as it is. An account that is no object is replaced by the token's.
TEST(CodexAccount, TheAnswer) {
  AuthAccount email_only{"me@example.com", std::nullopt};
  AuthAccount both{"me@example.com", "pro"};
  // `answer` is the app-server's reply and may be missing altogether. A top-level "account" key
  // decides even when it is null, so the one under "result" is not used then. An object with no
  // account key but with an e-mail is itself taken as the account. The requires flag is kept only
  // as a boolean: the string "true" is dropped.
  struct Case {
    std::optional<std::string> answer;
    std::optional<AuthAccount> auth;
    std::string out;
  } cases[] = {
      {std::nullopt, email_only, R"({"account":{"email":"me@example.com","type":"chatgpt"}})"},
      {R"({"account":{"type":"apiKey"},"requiresOpenaiAuth":true})", both,
       R"({"account":{"type":"apiKey"},"requiresOpenaiAuth":true})"},
      {R"({"account":{"type":"ChatGPT","email":"app@example.com"}})", both,
       R"({"account":{"email":"app@example.com","planType":"pro","type":"ChatGPT"}})"},
      {R"({"account":{"type":""}})", both, R"({"account":{"type":""}})"},
      {R"({"account":null,"result":{"account":{"type":"chatgpt"}}})", std::nullopt, R"({"account":null})"},
      {R"({"result":{"account":{"type":"chatgpt"},"requires_openai_auth":false}})", std::nullopt,
       R"({"account":{"type":"chatgpt"},"requiresOpenaiAuth":false})"},
      {R"({"email":"flat@example.com","other":1})", std::nullopt,
       R"({"account":{"email":"flat@example.com","other":1}})"},
      {R"({"requiresOpenaiAuth":"true"})", std::nullopt, R"({"account":null})"},
      {R"({"account":"x"})", both, R"({"account":{"email":"me@example.com","planType":"pro","type":"chatgpt"}})"},
  };
  for (const auto& c : cases) {
    // Declared outside the `if` because build_account_response gets a pointer into it; a missing
    // answer is passed as a null pointer.
    std::optional<json> answer;
    if (c.answer) answer = testing::json_of(*c.answer);
    auto out = build_account_response(answer ? &*answer : nullptr, c.auth);
    EXPECT_EQ(testing::json_text(out), c.out) << c.answer.value_or("(no answer)");
  }
}

}  // namespace
}  // namespace tolvex::codex_threads
