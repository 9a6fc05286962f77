// Compacting a conversation's context on the user's request: a Codex thread
// by its app-server, a Claude thread ("claude:<session>") by a "/compact"
// turn of the workspace's Claude session. Either may take minutes, so the
// work runs on a thread of its own and answers later.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "codex_commands/commands.h"
#include "codex_threads/thread_ops.h"
#include "core/channel.h"
#include "core/crypto.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "engine/claude/session.h"
#include "event_sink/event_sink.h"
#include "types/json_codec.h"

namespace tolvex::codex_commands {

struct CompactParams {
  std::string workspace_id, thread_id;
};

}  // namespace tolvex::codex_commands

TOLVEX_DECLARE_RECORD(tolvex::codex_commands::CompactParams);

namespace tolvex::types {

const RecordSchema& RecordTraits<codex_commands::CompactParams>::schema() {
  using P = codex_commands::CompactParams;
  static const RecordSchema schema = make_record_schema<P>(
      "CompactParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::codex_commands {

using nlohmann::json;
using command_registry::Later;
namespace ct = codex_threads;

namespace {

constexpr core::NamedTimeout kClaudeCompactTimeout{"codex_commands.claude_compact", std::chrono::seconds(120)};

// Where a compaction is told: the workspace's app-server events, at once
// (never batched), each id under both spellings.
struct CompactionNotices {
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  std::string workspace_id, thread_id;

  void emit(std::string_view method, const std::optional<std::string>& turn_id = std::nullopt,
            const std::optional<std::string>& reason = std::nullopt) const {
    if (!emitter) return;
    json params = {{"auto", false}, {"manual", true}, {"threadId", thread_id}, {"thread_id", thread_id}};
    if (turn_id) {
      params["turnId"] = *turn_id;
      params["turn_id"] = *turn_id;
    }
    if (reason) params["reason"] = *reason;
    (void)event_sink::emit_record(
        *emitter, event_sink::kAppServerEventName,
        event_sink::AppServerEvent{workspace_id, json{{"method", std::string(method)}, {"params", std::move(params)}},
                                   std::nullopt});
  }
};

// The app-server's compaction requests, newest name first, until one is taken.
Result<json> thread_compact_core(ct::SessionMap& sessions, const std::string& workspace_id, const std::string& thread,
                                 const std::string& profile) {
  auto session = TRY(ct::get_session_clone(sessions, ct::session_key_for_provider(workspace_id, profile)));
  std::vector<std::string> failures;
  for (std::string_view method : {"thread/compact/start", "thread/compactStart", "thread/compact"}) {
    auto answer = session->send_request(std::string(method), json{{"threadId", thread}});
    if (!answer) {
      failures.push_back(std::string(method) + ": " + answer.error());
      continue;
    }
    if (auto error = ct::extract_error_message_from_response(*answer)) {
      failures.push_back(std::string(method) + ": " + *error);
      continue;
    }
    return json{{"method", std::string(method)}, {"ok", true}};
  }
  std::string joined;
  for (const auto& f : failures) joined += (joined.empty() ? "" : " | ") + f;
  return Errf("all compaction methods failed for thread {}: {}", thread, joined);
}

// The Codex path: the thread's provider session (started when none runs),
// then the compaction requests.
// On a running session only, the thread's default one, and without notices:
// the app-server reports the compaction itself.
void compact_codex_thread(std::shared_ptr<ct::CodexSessionService> service, CompactionNotices notices,
                          bool running_session_only, Later<json> later) {
  core::spawn_detached("codex-compact", [service = std::move(service), notices = std::move(notices),
                                         running_session_only, later = std::move(later)] {
    later(guard([&]() -> Result<json> {
      if (running_session_only)
        return thread_compact_core(service->sessions(), notices.workspace_id, notices.thread_id,
                                   std::string(ct::kDiskProfile));
      auto profile = service->thread_provider_profile_id(notices.workspace_id, notices.thread_id);
      TRY(service->ensure_codex_session_for_provider(notices.workspace_id, profile));
      notices.emit("thread/compacting");
      auto compacted = thread_compact_core(service->sessions(), notices.workspace_id, notices.thread_id, profile);
      if (!compacted) notices.emit("thread/compactionFailed", std::nullopt, compacted.error());
      return compacted;
    }, "thread_compact"));
  });
}

// The Claude path: a "/compact" turn, answered when it ends or when the
// time-out passes first. The turn runs on one thread and its wait on another,
// so that a turn that never ends still gets its answer.
void compact_claude_thread(std::shared_ptr<engine::claude::ClaudeSession> claude, std::string session_id,
                           CompactionNotices notices, Later<json> later) {
  notices.emit("thread/compacting");
  auto turn_id = "claude-compact-" + crypto::uuid_v4();
  engine::SendMessageParams params;
  params.text = "/compact";
  params.session_id = std::move(session_id);
  params.continue_session = true;
  auto [sender, run] = core::OneShot<Result<std::string>>::make();
  core::spawn_detached("claude-compact", [claude, params, turn_id,
                                          sender = std::make_shared<decltype(sender)>(std::move(sender))] {
    sender->send(guard([&] { return claude->send_message(params, turn_id); }, "thread_compact"));
  });
  core::spawn_detached("claude-compact-wait", [claude, turn_id, notices = std::move(notices), later = std::move(later),
                                               run = std::make_shared<decltype(run)>(std::move(run))] {
    auto done = run->wait(core::Deadline::after(kClaudeCompactTimeout.get()));
    if (!done) {
      // The turn is stopped rather than left running unseen.
      auto text = fmt::format("Claude /compact timed out after {} seconds",
                              std::chrono::duration_cast<std::chrono::seconds>(kClaudeCompactTimeout.get()).count());
      (void)claude->interrupt_turn(turn_id);
      notices.emit("thread/compactionFailed", turn_id, text);
      return later(Err(text));
    }
    if (!*done) {
      notices.emit("thread/compactionFailed", turn_id, done->error());
      return later(std::unexpected(done->error()));
    }
    notices.emit("thread/compacted", turn_id);
    later(json{{"engine", "claude"},
               {"status", "completed"},
               {"text", **done},
               {"threadId", notices.thread_id},
               {"turnId", turn_id}});
  });
}

}  // namespace

Status register_compact_command(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  return binder.bind_later<CompactParams, json>(
      "thread_compact", [deps](const CompactParams& p, Later<json> later) -> Status {
        std::string thread(unicode::trim(p.thread_id));
        if (thread.empty()) return Err("thread_id is required");
        if (deps.remote.on()) {
          core::spawn_detached("thread-compact-forward", [remote = deps.remote, workspace_id = p.workspace_id, thread,
                                                          later = std::move(later)] {
            later(guard([&] { return remote.call("thread_compact", json{{"workspaceId", workspace_id}, {"threadId", thread}}); },
                        "thread_compact"));
          });
          return {};
        }
        CompactionNotices notices{deps.emitter, p.workspace_id, thread};
        if (thread.starts_with("claude:")) {
          // The daemon takes the id as received: " claude:x" is no Claude thread id.
          const std::string& given = deps.compaction_on_running_session ? p.thread_id : thread;
          std::string session_id;
          if (given.starts_with("claude:")) session_id = unicode::trim(std::string_view(given).substr(7));
          if (session_id.empty()) return Errf("Claude thread id is invalid: {}", given);
          notices.thread_id = given;
          if (!deps.claude_session_or_new) return Err("the Claude engine is not available");
          auto claude = TRY(deps.claude_session_or_new(p.workspace_id));
          compact_claude_thread(std::move(claude), std::move(session_id), std::move(notices), std::move(later));
          return {};
        }
        compact_codex_thread(TRY(command_registry::loaded(deps.sessions)), std::move(notices),
                             deps.compaction_on_running_session, std::move(later));
        return {};
      });
}

}  // namespace tolvex::codex_commands
