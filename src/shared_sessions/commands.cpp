/*
 * Exposes the shared session, conversation sync and workspace rehoming functions as named
 * commands. Each command with arguments has a parameter struct and a schema that maps its members
 * to camelCase keys; the binder ties both to a handler. A handler first checks that the state it
 * needs is there, then passes the arguments on, for store and file work through the blocking pool.
 * Handlers own what they use by shared pointer or by copy, because they run after the registration
 * has returned.
 */
#include "shared_sessions/commands.h"

#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "shared_sessions/conversation_sync.h"
#include "shared_sessions/rehome.h"
#include "shared_sessions/send.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::shared_sessions::params {

// For commands that need only the workspace: list_shared_sessions and
// conversation_workspace_path_missing.
struct Workspace {
  std::string workspace_id;
};
struct Start {
  std::string workspace_id;
  // Left empty when the caller names no engine; start_shared_session receives it as it is.
  std::optional<EngineType> selected_engine;
};
// Shared by the load and delete commands, so a field added for one of them appears in the other's
// arguments too.
struct Thread {
  std::string workspace_id;
  std::string thread_id;
};
struct SelectEngine {
  std::string workspace_id;
  std::string thread_id;
  // Only gives the member a defined value before it is filled in. The schema marks the key as
  // required, so this is no default that callers can count on; the same goes for the other engine
  // members with this initialiser.
  EngineType selected_engine = EngineType::Claude;
};
struct NativeBinding {
  std::string workspace_id;
  std::string thread_id;
  EngineType engine = EngineType::Claude;
  // The one optional member here: a binding can be reported without an earlier native thread to
  // replace.
  std::optional<std::string> old_native_thread_id;
  std::string new_native_thread_id;
};
struct Snapshot {
  std::string workspace_id;
  std::string thread_id;
  // Kept as raw JSON, so this layer sets no shape for the items and hands them on as received.
  std::vector<nlohmann::json> items;
  EngineType selected_engine = EngineType::Claude;
};
// Only the ids, the engine and the text are required. The optional members are passed on unset, so
// send_shared_session_message can tell an absent value from an empty one; disable_thinking is the
// exception.
struct Send {
  std::string workspace_id;
  std::string thread_id;
  EngineType engine = EngineType::Claude;
  std::string text;
  std::optional<std::string> model, effort;
  // Absent and false come to the same: the handler fills in false.
  std::optional<bool> disable_thinking;
  std::optional<std::string> access_mode;
  std::optional<std::vector<std::string>> images;
  std::optional<nlohmann::json> collaboration_mode;
  std::optional<std::string> preferred_language, custom_spec_root;
};
struct SyncConfigure {
  bool enabled = false;
  // Both may be missing, for example when sync is only being switched off; configure gets them as
  // they came.
  std::optional<std::string> base_url, token;
};
struct Rehome {
  std::string workspace_id;
  std::string new_path;
};

}  // namespace tolvex::shared_sessions::params

// Declares the record traits whose schema() functions are defined below, so these lines must come
// before those definitions. A new parameter struct needs three things: the struct, a line here and
// a schema.
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::Workspace);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::Start);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::Thread);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::SelectEngine);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::NativeBinding);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::Snapshot);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::Send);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::SyncConfigure);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::params::Rehome);

namespace tolvex::types {

namespace sp = tolvex::shared_sessions::params;

// The schema is a function-local static: built on the first call, with initialisation that is
// thread-safe in C++, and then returned by reference for the rest of the run. The other schema
// functions follow the same pattern.
const RecordSchema& RecordTraits<sp::Workspace>::schema() {
  using P = sp::Workspace;
  static const RecordSchema schema =
      make_record_schema<P>("SharedWorkspaceParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

// A field without a Presence argument goes with a std::optional member, and Presence::Required
// with a plain one. This pairing holds in all the schemas here; keep it when adding a field, so
// that a plain member is not left at its initial value unnoticed.
const RecordSchema& RecordTraits<sp::Start>::schema() {
  using P = sp::Start;
  static const RecordSchema schema = make_record_schema<P>(
      "StartSharedSessionParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::selected_engine>("selectedEngine")});
  return schema;
}

// The key strings are what callers send. Renaming a C++ member changes nothing for them, whereas
// changing a string breaks every caller that uses the old one.
const RecordSchema& RecordTraits<sp::Thread>::schema() {
  using P = sp::Thread;
  static const RecordSchema schema = make_record_schema<P>(
      "SharedThreadParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required)});
  return schema;
}

// selectedEngine is required here but optional when a session is started, since a selection
// without an engine would have nothing to set.
const RecordSchema& RecordTraits<sp::SelectEngine>::schema() {
  using P = sp::SelectEngine;
  static const RecordSchema schema = make_record_schema<P>(
      "SelectSharedEngineParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                                   field<&P::thread_id>("threadId", Presence::Required),
                                   field<&P::selected_engine>("selectedEngine", Presence::Required)});
  return schema;
}

// Requires the new native thread id while the old one may be left out, matching the members'
// types.
const RecordSchema& RecordTraits<sp::NativeBinding>::schema() {
  using P = sp::NativeBinding;
  static const RecordSchema schema = make_record_schema<P>(
      "SharedNativeBindingParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                                    field<&P::thread_id>("threadId", Presence::Required),
                                    field<&P::engine>("engine", Presence::Required),
                                    field<&P::old_native_thread_id>("oldNativeThreadId"),
                                    field<&P::new_native_thread_id>("newNativeThreadId", Presence::Required)});
  return schema;
}

// The items key must be present even when there is nothing to send; an empty array expresses that.
const RecordSchema& RecordTraits<sp::Snapshot>::schema() {
  using P = sp::Snapshot;
  static const RecordSchema schema = make_record_schema<P>(
      "SharedSnapshotParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                               field<&P::thread_id>("threadId", Presence::Required),
                               field<&P::items>("items", Presence::Required),
                               field<&P::selected_engine>("selectedEngine", Presence::Required)});
  return schema;
}

// The field order follows the struct for easy comparison; a member left out of this list would
// have no key through which a caller could set it.
const RecordSchema& RecordTraits<sp::Send>::schema() {
  using P = sp::Send;
  static const RecordSchema schema = make_record_schema<P>(
      "SharedSendParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::engine>("engine", Presence::Required), field<&P::text>("text", Presence::Required),
       field<&P::model>("model"), field<&P::effort>("effort"), field<&P::disable_thinking>("disableThinking"),
       field<&P::access_mode>("accessMode"), field<&P::images>("images"),
       field<&P::collaboration_mode>("collaborationMode"), field<&P::preferred_language>("preferredLanguage"),
       field<&P::custom_spec_root>("customSpecRoot")});
  return schema;
}

// `enabled` must be stated on each call, so configuring cannot switch sync on or off by omission.
const RecordSchema& RecordTraits<sp::SyncConfigure>::schema() {
  using P = sp::SyncConfigure;
  static const RecordSchema schema = make_record_schema<P>(
      "ConversationSyncConfigureParams",
      {field<&P::enabled>("enabled", Presence::Required), field<&P::base_url>("baseUrl"), field<&P::token>("token")});
  return schema;
}

// Both keys are required: the workspace to move and the path it is to have.
const RecordSchema& RecordTraits<sp::Rehome>::schema() {
  using P = sp::Rehome;
  static const RecordSchema schema = make_record_schema<P>(
      "ConversationRehomeParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::new_path>("newPath", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::shared_sessions {

using command_registry::NoParams;
using nlohmann::json;

namespace {

// Store and file work waits on lock files: it runs on the blocking pool.
template <class F>
auto on_pool(F&& fn) {
  // Callers pass lambdas that capture their parameters and locals by reference, so they rely on
  // the work being finished when this returns. Do not use it for work that is meant to outlive the
  // handler.
  return core::run_blocking(std::forward<F>(fn));
}

}  // namespace

// Binds the commands one after another; the first failed bind returns its error and the commands
// after it are not bound.
Status register_shared_sessions(command_registry::Binder& binder, SharedSessionDeps deps) {
  // Shared by the session handlers, each of which holds its own pointer, so the context lives as
  // long as any of them does.
  auto context = std::make_shared<SessionContext>(SessionContext{.workspaces = deps.workspaces, .clock = deps.clock});
  // Asked on each call, not at registration: without workspaces the commands are still bound, and
  // they answer with this error instead of dereferencing a null pointer.
  auto loaded = [context]() -> Status {
    if (!context->workspaces) return Err("the application state is not loaded");
    return {};
  };

  // The inner parentheses keep the commas of the template arguments from being read as separate
  // macro arguments. `[=]` copies `context` and `loaded` into the handler, as both are locals of
  // this function.
  TRY((binder.bind<params::Start, SharedStartAnswer>(
      "start_shared_session", [=](const params::Start& p) -> Result<SharedStartAnswer> {
    TRY(loaded());
    // Capturing by reference is enough here because `p` and the handler's copies stay alive until
    // on_pool returns.
    return on_pool([&] { return start_shared_session(*context, p.workspace_id, p.selected_engine); });
  })));
  TRY((binder.bind<params::Workspace, std::vector<SharedSessionSummary>>(
      "list_shared_sessions", [=](const params::Workspace& p) -> Result<std::vector<SharedSessionSummary>> {
        TRY(loaded());
        return on_pool([&] { return list_shared_sessions(*context, p.workspace_id); });
      })));
  TRY((binder.bind<params::Thread, SharedSessionLoaded>(
      "load_shared_session", [=](const params::Thread& p) -> Result<SharedSessionLoaded> {
    TRY(loaded());
    return on_pool([&] { return load_shared_session(*context, p.workspace_id, p.thread_id); });
  })));
  TRY((binder.bind<params::SelectEngine, SharedEngineSelected>(
      "set_shared_session_selected_engine", [=](const params::SelectEngine& p) -> Result<SharedEngineSelected> {
        TRY(loaded());
        return on_pool(
            [&] { return set_shared_session_selected_engine(*context, p.workspace_id, p.thread_id, p.selected_engine); });
      })));
  TRY((binder.bind<params::NativeBinding, SharedNativeBinding>(
      "update_shared_session_native_binding", [=](const params::NativeBinding& p) -> Result<SharedNativeBinding> {
        TRY(loaded());
        // Gathers the arguments by name, so the two native thread ids cannot be swapped by
        // position. It is a local of the handler and lives until the pool work is done.
        NativeBindingUpdate update{.workspace_id = p.workspace_id,
                                   .thread_id = p.thread_id,
                                   .engine = p.engine,
                                   .old_native_thread_id = p.old_native_thread_id,
                                   .new_native_thread_id = p.new_native_thread_id};
        return on_pool([&] { return update_shared_session_native_binding(*context, update); });
      })));
  TRY((binder.bind<params::Snapshot, SharedSnapshotSynced>(
      "sync_shared_session_snapshot", [=](const params::Snapshot& p) -> Result<SharedSnapshotSynced> {
        TRY(loaded());
        // The items go over as one list together with the engine selected at that moment, so a
        // single call carries the whole snapshot.
        return on_pool([&] {
          return sync_shared_session_snapshot(*context, p.workspace_id, p.thread_id, p.items, p.selected_engine);
        });
      })));
  TRY((binder.bind<params::Thread, SharedSessionDeleted>(
      "delete_shared_session", [=](const params::Thread& p) -> Result<SharedSessionDeleted> {
    TRY(loaded());
    return on_pool([&] { return delete_shared_session(*context, p.workspace_id, p.thread_id); });
  })));

  // Held by shared pointer like the context, so the handler copies a pointer instead of the send
  // dependencies themselves.
  auto send_deps = std::make_shared<SendDeps>(SendDeps{.claude_send = deps.claude_send, .codex = deps.codex});
  TRY((binder.bind<params::Send, SharedSendAnswer>(
      "send_shared_session_message", [=](const params::Send& p) -> Result<SharedSendAnswer> {
    TRY(loaded());
    // Built field by field from the parameters. Optional values stay optional, apart from
    // disable_thinking, where an absent value becomes false.
    SendMessageRequest request{.workspace_id = p.workspace_id,
                               .thread_id = p.thread_id,
                               .engine = p.engine,
                               .text = p.text,
                               .model = p.model,
                               .effort = p.effort,
                               .disable_thinking = p.disable_thinking.value_or(false),
                               .access_mode = p.access_mode,
                               .images = p.images,
                               .collaboration_mode = p.collaboration_mode,
                               .preferred_language = p.preferred_language,
                               .custom_spec_root = p.custom_spec_root};
    // The Codex turn waits for its thread and its turn/start answer, as the
    // Codex send does; the store's steps wait on lock files.
    return on_pool([&] { return send_shared_session_message(*context, *send_deps, request); });
  })));

  // Copied out so that the two sync handlers capture this pointer alone. They test it themselves
  // and do not call `loaded`, so they work without the workspaces.
  auto sync = deps.sync;
  // Used where the handler returns only a Status and there is no answer value to describe.
  TRY((binder.bind_ok<params::SyncConfigure>("conversation_sync_configure",
                                             [sync](const params::SyncConfigure& p) -> Status {
                                               if (!sync) return Err("the application state is not loaded");
                                               // Called directly, not through the pool, and without
                                               // a result to check: once `sync` exists, the command
                                               // reports success.
                                               sync->configure(p.enabled, p.base_url, p.token);
                                               return {};
                                             })));
  TRY((binder.bind_ok<NoParams>("conversation_sync_wake", [sync]() -> Status {
    if (!sync) return Err("the application state is not loaded");
    sync->wake();
    return {};
  })));

  // The rehoming commands depend on the registry alone, so they too make their own null check
  // instead of using `loaded`.
  auto registry = deps.registry;
  TRY((binder.bind<params::Workspace, bool>(
      "conversation_workspace_path_missing", [registry](const params::Workspace& p) -> Result<bool> {
        if (!registry) return Err("the application state is not loaded");
        // Runs on the pool because the question concerns a path on disk. The spelled-out return
        // type makes the lambda yield the Result that the handler returns.
        return on_pool([&]() -> Result<bool> { return conversation_workspace_path_missing(*registry, p.workspace_id); });
      })));
  TRY((binder.bind_ok<params::Rehome>("conversation_rehome_workspace", [registry](const params::Rehome& p) -> Status {
    if (!registry) return Err("the application state is not loaded");
    // The Status of the rehoming is the command's outcome, so a failure reaches the caller
    // unchanged.
    return on_pool([&] { return conversation_rehome_workspace(*registry, p.workspace_id, p.new_path); });
  })));
  // Reached only when every bind above has succeeded.
  return {};
}

}  // namespace tolvex::shared_sessions
