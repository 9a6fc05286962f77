#pragma once
// The requests every Codex thread operation sends to a workspace's running
// `codex app-server` session, and the readers of their answers. None of them
// starts or replaces a session: callers acquire one first.
//
// An answer is the child's whole response message; one carrying "error" is
// still an answer, and each caller reads the error out of it itself.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "runtime/session_lifecycle.h"

namespace tolvex::codex_threads {

using SessionPtr = std::shared_ptr<backend::app_server::WorkspaceSession>;
using SessionMap = runtime::session_lifecycle::SessionMap;

inline constexpr std::string_view kDiskProfile = "__disk__";
inline constexpr std::string_view kThreadCreatePending = "__thread-create-pending__";
inline constexpr core::NamedTimeout kThreadStartTimeout{"codex_threads.thread_start", std::chrono::seconds(300)};

// The workspace id for the default profile (absent, blank or "__disk__"),
// else "codex::<workspace>::<trimmed profile>".
std::string session_key_for_provider(std::string_view workspace_id, const std::optional<std::string>& profile_id);
// The session stored under the key, or "workspace not connected".
Result<SessionPtr> get_session_clone(SessionMap& sessions, const std::string& key);

Result<nlohmann::json> start_thread_core(SessionMap& sessions, std::string_view workspace_id,
                                         const std::optional<std::string>& profile_id,
                                         const std::optional<std::string>& model);
Result<nlohmann::json> resume_thread_core(SessionMap& sessions, std::string_view workspace_id,
                                          const std::string& thread_id, const std::optional<std::string>& profile_id);
// With a turn id the fork holds only the turns before it.
Result<nlohmann::json> fork_thread_core(SessionMap& sessions, std::string_view workspace_id,
                                        const std::string& thread_id, const std::optional<std::string>& profile_id,
                                        const std::optional<std::string>& message_id,
                                        const std::optional<std::string>& before_turn_id = std::nullopt);
Result<nlohmann::json> archive_thread_core(SessionMap& sessions, std::string_view workspace_id,
                                           const std::string& thread_id, const std::optional<std::string>& profile_id);
Result<nlohmann::json> archive_thread_best_effort_core(SessionMap& sessions, std::string_view workspace_id,
                                                       const std::string& thread_id,
                                                       const std::optional<std::string>& profile_id,
                                                       core::Duration timeout);
// "thread/unarchive" on the given session, waited for within `timeout`: the
// thread's rollout goes back among Codex's sessions, so it can be resumed.
// An answer carrying "error" fails with its message.
Result<nlohmann::json> unarchive_thread_on(const SessionPtr& session, const std::string& thread_id,
                                           core::Duration timeout);
// "model/list" on the workspace's default-profile session.
Result<nlohmann::json> model_list_core(SessionMap& sessions, std::string_view workspace_id);
// "skills/list" on the workspace's default-profile session, for its folder;
// the custom roots as given.
Result<nlohmann::json> skills_list_core(SessionMap& sessions, std::string_view workspace_id,
                                        const std::vector<std::string>& custom_roots);
// The same, answering the response's "result"; an answer carrying "error"
// fails with its message.
Result<nlohmann::json> skills_list_result(SessionMap& sessions, std::string_view workspace_id,
                                          const std::vector<std::string>& custom_roots);
// "thread/list"; with a time-out, the request's own bound.
Result<nlohmann::json> list_threads_core(SessionMap& sessions, std::string_view workspace_id,
                                         const std::optional<std::string>& profile_id,
                                         const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit,
                                         std::optional<core::Duration> timeout = std::nullopt);
// "review/start" with the target as given; "delivery" only when given.
Result<nlohmann::json> start_review_request(const SessionPtr& session, const std::string& thread_id,
                                            const nlohmann::json& target, const std::optional<std::string>& delivery);

// The provider profile the session catalog binds to the thread, else the
// default ("__disk__"), and recording a binding. The catalog keeps no
// bindings yet: every thread runs on the default profile and a recorded
// binding is kept nowhere.
std::string resolve_thread_provider_profile_id(std::string_view workspace_id, std::string_view thread_id);
Status record_codex_provider_binding(std::string_view workspace_id, std::string_view thread_id,
                                     std::string_view provider_profile_id);

// The answer when it names a thread and carries no error, else "thread/start
// failed: <error>" or the "invalid_thread_start_response" text with its keys.
Result<nlohmann::json> validate_thread_start_response(nlohmann::json answer);
std::optional<std::string> extract_thread_id_from_response(const nlohmann::json& answer);
std::optional<std::string> extract_parent_thread_id_from_response(const nlohmann::json& answer);
std::optional<std::string> extract_error_message_from_response(const nlohmann::json& answer);
bool is_thread_not_found_error_message(std::string_view text);

}  // namespace tolvex::codex_threads
