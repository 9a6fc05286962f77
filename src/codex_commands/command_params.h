#pragma once
// The records of the Codex commands: each command's parameters, read by both
// front ends, and the answers this side writes (the rest pass on what the
// app-server answered). Only commands.cpp includes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

namespace tolvex::codex_commands {

struct SendMessageParams {
  std::string workspace_id, thread_id, text;
  std::optional<std::string> model, effort, access_mode;
  std::optional<std::vector<std::string>> images;
  nlohmann::json collaboration_mode;
  std::optional<std::string> preferred_language, custom_spec_root, resume_source, resume_turn_id;
};
struct StartThreadParams {
  std::string workspace_id;
  nlohmann::json auto_session;
  std::optional<std::string> provider_profile_id;
};
struct ThreadParams {
  std::string workspace_id, thread_id;
};
struct TurnInterruptParams {
  std::string workspace_id, thread_id, turn_id;
};
struct ForkParams {
  std::string workspace_id, thread_id;
  std::optional<std::string> message_id, provider_profile_id;
  std::optional<std::uint32_t> target_user_turn_index;
  std::optional<std::string> target_user_message_text;
  std::optional<std::uint32_t> target_user_message_occurrence, local_user_message_count;
};
struct WorkspaceOnlyParams {
  std::string workspace_id;
};
struct SetTitleParams {
  std::string workspace_id, thread_id, title;
};
struct RenameTitleParams {
  std::string workspace_id, old_thread_id, new_thread_id;
};
struct DeleteSessionParams {
  std::string workspace_id, session_id;
};
struct DeleteSessionsParams {
  std::string workspace_id;
  std::vector<std::string> session_ids;
};

// The deletes' answers, keys in byte order (the order they have always had).
struct SessionDeleted {
  bool archived_before_delete = false;
  bool deleted = false;
  std::uint64_t deleted_count = 0;
  std::string method = "filesystem";
};
struct SessionDeleteResult {
  bool archived_before_delete = false;
  bool deleted = false;
  std::uint64_t deleted_count = 0;
  std::optional<std::string> error;
  std::string method = "filesystem";
  std::string session_id;
};
struct SessionsDeleted {
  std::vector<SessionDeleteResult> results;
};
struct LoginCanceled {
  bool canceled = false;
};
// The id of a request the app-server sent: a number or a string, kept with
// its JSON type so that the response names the same request.
struct RequestId {
  nlohmann::json value;
};
struct RespondParams {
  std::string workspace_id;
  RequestId request_id;
  nlohmann::json result;
  std::optional<std::string> thread_id, turn_id;
};
struct McpStatusParams {
  std::string workspace_id;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
};

}  // namespace tolvex::codex_commands

template <>
struct tolvex::types::CodecFor<tolvex::codex_commands::RequestId> {
  static const Codec& get();
};

TOLVEX_DECLARE_RECORD(tolvex::codex_commands::SendMessageParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::StartThreadParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::ThreadParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::TurnInterruptParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::ForkParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::WorkspaceOnlyParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::McpStatusParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::SetTitleParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::RespondParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::RenameTitleParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::DeleteSessionParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::DeleteSessionsParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::SessionDeleted);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::SessionDeleteResult);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::SessionsDeleted);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::LoginCanceled);
