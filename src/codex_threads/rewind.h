#pragma once
// Forking or rewinding a Codex thread at one of its user messages: the page
// names the message several ways (id, position, text and occurrence, how
// many it knows); this turns them into one user message of the live thread.
// A rewind forks the thread, cuts the local history at that message, and
// archives the old thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "codex_threads/session_runtime.h"
#include "core/result.h"

namespace tolvex::codex_threads {

struct UserMessageCandidate {
  std::string id;
  std::string text;
  std::string turn_id;  // the turn it opens, when the answer names it
};

struct RewindTarget {
  std::optional<std::string> message_id;
  std::optional<std::uint32_t> user_turn_index;
  std::optional<std::string> message_text;
  std::optional<std::uint32_t> message_occurrence;
  std::optional<std::uint32_t> local_user_message_count;
};

std::optional<std::string> rewind_extract_thread_id(const nlohmann::json& answer);
std::vector<UserMessageCandidate> collect_user_messages_from_thread(const nlohmann::json& resume_answer);
// Runs of white space as one space, ends trimmed; case kept.
std::string normalize_comparable_message_text(std::string_view text);
Result<std::string> resolve_target_message_id(const std::vector<UserMessageCandidate>& candidates,
                                              const RewindTarget& target, std::uint32_t index,
                                              std::string_view thread_id);

// None: fork the whole thread (no hint given, or a thread without user
// messages). A message id or position the thread does not hold is
// "[FORK_TARGET_NOT_FOUND]".
Result<std::optional<std::string>> resolve_fork_message_id(SessionMap& sessions, const std::string& workspace_id,
                                                           const std::string& thread_id,
                                                           const std::optional<std::string>& profile_id,
                                                           const RewindTarget& target);

// The file half of a rewind (the history cut), given the source and child ids.
using RewindCommit = std::function<Result<std::uint64_t>(const std::string& source_thread_id,
                                                         const std::string& child_thread_id,
                                                         std::uint32_t user_turn_index,
                                                         const std::string& resolved_message_id,
                                                         std::optional<std::uint32_t> local_user_message_count)>;

Result<nlohmann::json> rewind_thread_from_message(SessionMap& sessions, const std::string& workspace_id,
                                                  const std::string& thread_id,
                                                  const std::optional<std::string>& profile_id,
                                                  const RewindTarget& target, const RewindCommit& commit);

// The rewind answer; a failed archive of the source after the cut is a
// warning in it ("archivedBeforeDelete" false, "archiveWarning"), since the
// history is already cut.
nlohmann::json finalize_rewind_success(const std::string& child_thread_id, const std::string& resolved_message_id,
                                       std::uint64_t deleted_count, const Result<nlohmann::json>& source_archive);

}  // namespace tolvex::codex_threads
