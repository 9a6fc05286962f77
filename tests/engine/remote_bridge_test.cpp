// Engine requests for the daemon, typed answers, and the error text of an
// answer's error member.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/remote_bridge.h"
#include "support/json_text.h"

namespace tolvex::engine::remote_bridge {
namespace {

using json = nlohmann::json;
using testing::json_of;

// Each builder returns the method's name and its parameters as a pair.
TEST(RemoteEngineBridge, RequestsCarryEveryKey) {
  auto [method, params] = remote_engine_interrupt_request("ws-1");
  EXPECT_EQ(method, "engine_interrupt");
  EXPECT_EQ(params, json_of(R"({"workspaceId":"ws-1"})"));

  // Fields left unset are still sent, as null or false, so the receiver finds the same 15 keys
  // whatever the caller filled in.
  auto bare = remote_engine_send_message_sync_request({.workspace_id = "ws", .text = ""});
  EXPECT_EQ(bare.first, "engine_send_message_sync");
  EXPECT_EQ(bare.second, json_of(R"({"workspaceId":"ws","text":"","engine":null,"model":null,"effort":null,
      "disableThinking":false,"accessMode":null,"images":null,"continueSession":false,"sessionId":null,
      "forkSessionId":null,"agent":null,"variant":null,"customSpecRoot":null,"autoSession":null})"));

  // The function given as second argument is applied to the image paths. Here it cuts the 13
  // characters of "//wsl$/Ubuntu", which leaves "/home/u/b.png", and returns "/a.png" unchanged.
  auto full = remote_engine_send_message_sync_request(
      {.workspace_id = "ws",
       .text = "hi",
       .engine = EngineType::OpenCode,
       .disable_thinking = true,
       .images = std::vector<std::string>{"/a.png", "//wsl$/Ubuntu/home/u/b.png"},
       .auto_session = json_of(R"({"source":"x"})")},
      [](const std::string& path) { return path.starts_with("//wsl$/Ubuntu") ? path.substr(13) : path; });
  EXPECT_EQ(full.second["engine"], "opencode");
  EXPECT_EQ(full.second["images"], json_of(R"(["/a.png","/home/u/b.png"])"));
  EXPECT_EQ(full.second["autoSession"], json_of(R"({"source":"x"})"));
  EXPECT_EQ(full.second.size(), 15u);
}

TEST(RemoteEngineBridge, TypedAnswersAndErrors) {
  json answer;
  // Holds answer by reference, so assigning to answer changes what the next call gets.
  RemoteCall call = [&](std::string_view, const json&) -> Result<json> { return answer; };
  answer = "claude";
  EXPECT_EQ(call_remote_typed<EngineType>(call, "get_active_engine", json::object()).value(), EngineType::Claude);
  // The answer is still the string "claude", which fits the engine type above but not a struct.
  // The mismatch comes back as an error value that names both sides; nothing is thrown.
  auto status = call_remote_typed<EngineStatus>(call, "get_engine_status", json::object());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "invalid type: string \"claude\", expected struct EngineStatus");
  RemoteCall failing = [](std::string_view, const json&) -> Result<json> { return Err("daemon says no"); };
  // An error of the link itself is passed on word for word.
  EXPECT_EQ(call_remote_typed<std::vector<ModelInfo>>(failing, "get_engine_models", json::object()).error(),
            "daemon says no");
  // With json as the target type the answer comes back as it is.
  EXPECT_EQ(call_remote_typed<json>(call, "detect_engines", json::object()).value(), "claude");

  using error_mapper::extract_error_message;
  // A string "message" wins over "error". A message that isn't a string is passed over, so the
  // number 3 leads to "outer". With no text to be found, as with a bare 5, the fallback is used.
  const std::vector<std::pair<std::optional<json>, std::string>> cases = {
      {std::nullopt, "fallback"},
      {json("plain"), "plain"},
      {json_of(R"({"error":{"message":"inner"}})"), "inner"},
      {json_of(R"({"message":3,"error":"outer"})"), "outer"},
      {json_of(R"({"message":"first","error":"second"})"), "first"},
      {json_of(R"({"code":1})"), "fallback"},
      {json(5), "fallback"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(extract_error_message(value, "fallback"), expected);
}

}  // namespace
}  // namespace tolvex::engine::remote_bridge
