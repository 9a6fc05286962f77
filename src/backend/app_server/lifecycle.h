#pragma once
// The life of a Codex session after its spawn: the three tasks that read the
// child (stdout, stderr, exit), the processing of every message the child
// writes, the detection of its end, and the timing side channel.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "core/fd.h"
#include "event_sink/event_sink.h"

namespace tolvex::backend::app_server {

using SinkPtr = std::shared_ptr<event_sink::EventSink>;

// Starts the stdout reader, the stderr reader and the exit waiter in the
// session's task group; each keeps the session alive until it ends.
void spawn_workspace_session_runtime_tasks(const std::shared_ptr<WorkspaceSession>& session, core::UniqueFd stdout_fd,
                                           core::UniqueFd stderr_fd, std::string workspace_id, SinkPtr sink);

// The child's whole tree ended at once (no grace), then the child reaped. The
// npm launcher runs the native program as a second process of the group,
// which a kill of the launcher alone would leave running.
void kill_child_group_and_reap(WorkspaceSession& session);

// One parsed line of the child's stdout: the hook chain, the dispatch, the
// compaction step and the synthetic questions, in that order.
void process_workspace_stdout_value(WorkspaceSession& session, event_sink::EventSink& sink,
                                    const std::string& workspace_id, nlohmann::json message);
// `timing_json`: the message's turn timing (JSON text), not yet in the message.
void dispatch_workspace_stdout_value(WorkspaceSession& session, event_sink::EventSink& sink,
                                     const std::string& workspace_id, nlohmann::json message,
                                     std::optional<std::string> timing_json = std::nullopt);
// A thread with a background channel gets the message there; else the sink.
void emit_workspace_event(WorkspaceSession& session, event_sink::EventSink& sink, const std::string& workspace_id,
                          nlohmann::json message, std::optional<std::string> timing_json = std::nullopt);
void maybe_trigger_auto_compaction(WorkspaceSession& session, event_sink::EventSink& sink,
                                   const std::string& workspace_id, const std::optional<std::string>& method,
                                   const std::optional<std::string>& thread_id, std::optional<double> usage);

// End reasons.
RuntimeEndReason runtime_end_from_process_status(const WorkspaceSession& session, const process::ExitStatus& status);
RuntimeEndReason runtime_end_from_stdout_close_without_status(const WorkspaceSession& session);
std::optional<process::ExitStatus> wait_for_process_status_after_stdout_close(WorkspaceSession& session);
RuntimeEndReason runtime_end_from_stdout_close(WorkspaceSession& session);

// Timing side channel.
bool is_tool_event(const nlohmann::json& message);
bool is_assistant_item_event(const nlohmann::json& message);
bool has_agent_message_text_delta(const nlohmann::json& message);
// Puts a timing object (JSON text) under "params"."tolvexTiming": into an
// object already there key by key, else in place of whatever is there. A
// message without a "params" object gets nothing.
void merge_codex_timing_json(nlohmann::json& message, std::string_view timing_json);

}  // namespace tolvex::backend::app_server
