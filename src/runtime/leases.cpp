// The active work that keeps a runtime from eviction: the turn and stream
// leases a Codex session's events take and release, the foreground work of a
// turn start or a resume before any lease, and the Claude forwarder's leases.

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "core/unicode.h"
#include "runtime/event_sources.h"
#include "runtime/runtime_manager.h"
#include "runtime/runtime_manager_entries.h"
#include "types/workspace.h"

namespace tolvex::runtime {
using identity::runtime_key;
using pool_ids::trimmed_id;

namespace {

// The settle rule of foreground work: a given, non-blank thread id must be
// the recorded one, and so must a turn id when both sides have one.
bool foreground_matches(const RuntimeEntry& e, std::optional<std::string_view> thread_id,
                        std::optional<std::string_view> turn_id) {
  if (!e.foreground_work.thread_id) return false;
  if (auto t = trimmed_id(thread_id); t && *t != *e.foreground_work.thread_id) return false;
  if (auto u = trimmed_id(turn_id); u && e.foreground_work.turn_id && *u != *e.foreground_work.turn_id) return false;
  return true;
}

}  // namespace

void RuntimeManager::take_codex_lease(const types::WorkspaceEntry& workspace, const std::string& lease, bool stream) {
  upsert(workspace, "codex", [&](RuntimeEntry& e, std::uint64_t now_ms) {
    (stream ? e.stream_leases : e.turn_leases).insert(lease);
    e.starting = false;
    e.evict_candidate = false;
    e.eviction_reason.reset();
    e.refresh_active_work_protection(now_ms);
    e.clear_foreground_work();
  });
  persist_ledger();
}

void RuntimeManager::release_codex_lease(std::string_view workspace_id, const std::string& lease, bool stream) {
  existing("codex", workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    (stream ? e.stream_leases : e.turn_leases).erase(lease);
    e.last_used_at_ms = now_ms;
    e.refresh_active_work_protection(now_ms);
  });
  persist_ledger();
}

void RuntimeManager::release_stream_lease(std::string_view engine, std::string_view workspace_id,
                                          std::string_view lease) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.stream_leases.erase(std::string(lease));
    e.last_used_at_ms = now_ms;
    e.refresh_active_work_protection(now_ms);
  });
  persist_ledger();
}

void RuntimeManager::handle_codex_runtime_event(const backend::app_server::WorkspaceSession& session,
                                                const nlohmann::json& message) {
  if (!message.is_object()) return;
  auto method_it = message.find("method");
  if (method_it == message.end() || !method_it->is_string()) return;
  const auto& method = method_it->get_ref<const std::string&>();
  const auto workspace = session.pool_entry();
  auto thread_id = event_sources::event_thread_id(message);
  auto turn_id = event_sources::event_turn_id(message);

  if (thread_id && method != "codex/raw" && method != "codex/stderr" && method != "codex/parseError")
    clear_foreground_work(workspace.id, "codex", thread_id, turn_id);

  bool turn_end = method == "turn/completed" || method == "turn/error";
  if (auto turn_lease = event_sources::event_turn_source(message)) {
    if (method == "turn/started")
      take_codex_lease(workspace, *turn_lease, false);
    else
      release_codex_lease(workspace.id, *turn_lease, false);
    if (turn_end) {
      std::string stream_lease = *turn_lease;
      stream_lease.replace(0, 5, "stream:");
      release_codex_lease(workspace.id, stream_lease, true);
    }
  }
  if (auto stream_lease = event_sources::event_stream_source(message)) {
    take_codex_lease(workspace, *stream_lease, true);
    if (method == "item/completed") release_codex_lease(workspace.id, *stream_lease, true);
  }
}

void RuntimeManager::note_foreground_turn_start_pending(const types::WorkspaceEntry& workspace,
                                                        std::string_view engine, std::string_view thread_id,
                                                        std::uint64_t timeout_ms) {
  if (unicode::trim(thread_id).empty()) return;
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.set_foreground_work_continuity(RuntimeForegroundWorkState::StartupPending, "turn-start", thread_id,
                                     std::nullopt, timeout_ms, now_ms);
  });
  persist_ledger();
}

void RuntimeManager::note_foreground_resume_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                                    std::string_view thread_id, std::optional<std::string> turn_id,
                                                    std::string_view source, std::uint64_t timeout_ms) {
  if (unicode::trim(thread_id).empty()) return;
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.set_foreground_work_continuity(RuntimeForegroundWorkState::ResumePending, source, thread_id,
                                     turn_id ? std::optional<std::string_view>(*turn_id) : std::nullopt, timeout_ms,
                                     now_ms);
  });
  persist_ledger();
}

void RuntimeManager::note_foreground_thread_create_pending(const types::WorkspaceEntry& workspace,
                                                           std::string_view engine, std::uint64_t timeout_ms) {
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.set_foreground_work_continuity(RuntimeForegroundWorkState::StartupPending, "thread-create",
                                     "__thread-create-pending__", std::nullopt, timeout_ms, now_ms);
  });
  persist_ledger();
}

void RuntimeManager::settle_foreground_work_timeout(std::string_view workspace_id, std::string_view engine,
                                                    std::string_view thread_id, std::optional<std::string> turn_id,
                                                    std::string_view source, std::string_view reason) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    if (!foreground_matches(e, thread_id, turn_id)) return;
    e.clear_foreground_work();
    e.refresh_active_work_protection(now_ms);
    e.last_used_at_ms = now_ms;
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.last_guard_state = std::string(reason);
  });
  persist_ledger();
}

void RuntimeManager::clear_foreground_work(std::string_view workspace_id, std::string_view engine,
                                           std::optional<std::string> thread_id, std::optional<std::string> turn_id) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    if (!foreground_matches(e, thread_id, turn_id)) return;
    e.clear_foreground_work();
    e.last_used_at_ms = now_ms;
  });
  persist_ledger();
}

void RuntimeManager::touch_claude_activity(const types::WorkspaceEntry& workspace, std::string_view lease,
                                           bool stream) {
  upsert(workspace, "claude", [&](RuntimeEntry& e, std::uint64_t now_ms) {
    if (!e.wrapper_kind) e.wrapper_kind = "claude-cli";
    e.active = true;
    e.starting = e.stopping = false;
    e.error.reset();
    e.evict_candidate = false;
    e.eviction_reason.reset();
    (stream ? e.stream_leases : e.turn_leases).insert(std::string(lease));
    e.refresh_active_work_protection(now_ms);
    e.clear_foreground_work();
    e.recovery.startup_state = RuntimeStartupState::Ready;
    e.recovery.last_recovery_source = std::string(lease);
    e.recovery.last_guard_state = "stream-active";
  });
}

void RuntimeManager::touch_claude_turn_activity(const types::WorkspaceEntry& workspace, std::string_view lease) {
  touch_claude_activity(workspace, lease, false);
}

void RuntimeManager::touch_claude_stream_activity(const types::WorkspaceEntry& workspace, std::string_view lease) {
  touch_claude_activity(workspace, lease, true);
}

void RuntimeManager::release_claude_terminal_activity(std::string_view workspace_id, std::string_view turn_lease,
                                                      std::string_view stream_lease) {
  auto key = runtime_key("claude", workspace_id);
  auto now_ms = now();
  bool found = entries_.with([&](Entries& entries) {
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    auto& e = it->second;
    e.turn_leases.erase(std::string(turn_lease));
    e.stream_leases.erase(std::string(stream_lease));
    e.last_used_at_ms = now_ms;
    if (e.has_leases())
      e.refresh_active_work_protection(now_ms);
    else
      entries.erase(it);
    return true;
  });
  if (found) persist_ledger();
}

}  // namespace tolvex::runtime
