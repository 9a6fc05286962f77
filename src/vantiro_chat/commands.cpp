/*
 * Binds the chat page's native commands: streaming a chat, cancelling it, reading and writing text
 * files, and the calls to the chat server. Parameters arrive as records whose schemas name the
 * JSON keys. Network work runs on threads of its own and answers through a Later, while file work
 * goes through run_blocking and answers on return. The stream, cancel and file handlers share one
 * VantiroChatState, which is how a cancel reaches the stream's state and how both file commands
 * see the same grants.
 */
#include "vantiro_chat/commands.h"

#include "command_registry/binder.h"
#include "core/executor.h"
#include "event_sink/event_sink.h"
#include "vantiro_chat/owui_client.h"
#include "vantiro_chat/stream.h"
#include "vantiro_chat/text_files.h"

namespace tolvex::vantiro_chat {
namespace {
// Carries the path alone; the grants that go with it come from the shared state, not from the
// page.
struct ReadParams {
  std::string path;
};
struct WriteParams {
  std::string path;
  std::string content;
};
// The id is the one the page sent with its stream request, and stream events carry it as well.
struct CancelParams {
  std::string request_id;
};
// Token and base come with each call; the handlers here copy them into the request and keep
// nothing between commands.
struct OwuiParams {
  std::string token;
  std::string base;
};
struct OwuiIdParams {
  std::string token;
  std::string base;
  std::string id;
};
// `chat` is required but may be null: a null conversation is sent as such.
struct OwuiChatParams {
  std::string token;
  std::string base;
  nlohmann::json chat;
};
struct OwuiUpdateParams {
  std::string token;
  std::string base;
  std::string id;
  nlohmann::json chat;
};
// The chats are held as raw JSON and passed on as the payload; their shape is not examined here.
struct OwuiImportParams {
  std::string token;
  std::string base;
  nlohmann::json chats;
};
struct OwuiUploadParams {
  std::string token;
  std::string base;
  std::string path;
};
}  // namespace
}  // namespace tolvex::vantiro_chat

// Specialisations of a template from tolvex::types cannot be declared inside tolvex::vantiro_chat,
// so that namespace closes above and opens again below. The unnamed namespace's types remain
// reachable by qualified name within this file.
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::ReadParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::WriteParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::CancelParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::OwuiParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::OwuiIdParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::OwuiChatParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::OwuiUpdateParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::OwuiImportParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::OwuiUploadParams);

// The two fields shared by the server records. The macro relies on a local alias R for the record
// type, so each schema using it must declare R first.
#define TOLVEX_OWUI_AUTH                                                       \
  field<&R::token>("owuiToken", Presence::Required), field<&R::base>("owuiBase", Presence::Required)

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::OwuiParams>::schema() {
  using R = tolvex::vantiro_chat::OwuiParams;
  static const RecordSchema schema = make_record_schema<R>("OwuiParams", {TOLVEX_OWUI_AUTH});
  return schema;
}
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::OwuiIdParams>::schema() {
  using R = tolvex::vantiro_chat::OwuiIdParams;
  static const RecordSchema schema =
      make_record_schema<R>("OwuiIdParams", {TOLVEX_OWUI_AUTH, field<&R::id>("id", Presence::Required)});
  return schema;
}
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::OwuiChatParams>::schema() {
  using R = tolvex::vantiro_chat::OwuiChatParams;
  static const RecordSchema schema =
      make_record_schema<R>("OwuiChatParams", {TOLVEX_OWUI_AUTH, field<&R::chat>("chat", Presence::Required)});
  return schema;
}
// Update needs both the id and the chat, where create takes the chat alone.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::OwuiUpdateParams>::schema() {
  using R = tolvex::vantiro_chat::OwuiUpdateParams;
  static const RecordSchema schema = make_record_schema<R>(
      "OwuiUpdateParams",
      {TOLVEX_OWUI_AUTH, field<&R::id>("id", Presence::Required), field<&R::chat>("chat", Presence::Required)});
  return schema;
}
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::OwuiImportParams>::schema() {
  using R = tolvex::vantiro_chat::OwuiImportParams;
  static const RecordSchema schema =
      make_record_schema<R>("OwuiImportParams", {TOLVEX_OWUI_AUTH, field<&R::chats>("chats", Presence::Required)});
  return schema;
}
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::OwuiUploadParams>::schema() {
  using R = tolvex::vantiro_chat::OwuiUploadParams;
  static const RecordSchema schema =
      make_record_schema<R>("OwuiUploadParams", {TOLVEX_OWUI_AUTH, field<&R::path>("path", Presence::Required)});
  return schema;
}
#undef TOLVEX_OWUI_AUTH

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::CancelParams>::schema() {
  using R = tolvex::vantiro_chat::CancelParams;
  static const RecordSchema schema =
      make_record_schema<R>("CancelParams", {field<&R::request_id>("requestId", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::ReadParams>::schema() {
  using R = tolvex::vantiro_chat::ReadParams;
  static const RecordSchema schema = make_record_schema<R>("ReadParams", {field<&R::path>("path", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::WriteParams>::schema() {
  using R = tolvex::vantiro_chat::WriteParams;
  static const RecordSchema schema = make_record_schema<R>(
      "WriteParams", {field<&R::path>("path", Presence::Required), field<&R::content>("content", Presence::Required)});
  return schema;
}

namespace tolvex::vantiro_chat {

namespace {

using command_registry::AnswerValue;
using command_registry::Later;

// The answer is the server's text as a JSON string, or null for a delete.
// Network waits run on a thread of their own, never a pool thread.
void answer_owui(OwuiCall call, OwuiArgs args, Later<AnswerValue> later) {
  // The thread outlives the handler that started it, so it owns its arguments and its Later
  // instead of referring to the caller's.
  core::spawn_detached("owui-request", [call, args = std::move(args), later = std::move(later)] {
    auto answer = owui_request(call, args);
    // Returning here keeps the Later from being answered a second time below.
    if (!answer) return later(std::unexpected(answer.error()));
    later(AnswerValue(*answer));
  });
}

// TRY leaves at the first binding that fails, so the commands after it stay unbound and the error
// reaches register_vantiro_chat. The doubled parentheses keep the commas in the template arguments
// from splitting the macro's argument.
Status bind_owui(command_registry::Binder& binder) {
  // Calls that need only the token and base share one handler. A new one of that kind needs just a
  // row here, besides its OwuiCall value.
  const std::pair<const char*, OwuiCall> lists[] = {{"vantiro_owui_models", OwuiCall::Models},
                                                    {"vantiro_owui_chats_list", OwuiCall::ChatsList},
                                                    {"vantiro_owui_chats_pinned", OwuiCall::ChatsPinned},
                                                    {"vantiro_owui_chats_archived", OwuiCall::ChatsArchived}};
  // The call is captured by value, because this local table is gone by the time a command runs.
  for (const auto& [name, call] : lists)
    TRY((binder.bind_later<OwuiParams, AnswerValue>(name, [call](const OwuiParams& p, Later<AnswerValue> later) {
      answer_owui(call, {.token = p.token, .base = p.base}, std::move(later));
    })));
  // These differ from the lists only in naming one chat, so the id is the sole extra argument.
  const std::pair<const char*, OwuiCall> by_id[] = {
      {"vantiro_owui_chat_get", OwuiCall::ChatGet},     {"vantiro_owui_chat_delete", OwuiCall::ChatDelete},
      {"vantiro_owui_chat_share", OwuiCall::ChatShare}, {"vantiro_owui_chat_pin", OwuiCall::ChatPin},
      {"vantiro_owui_chat_archive", OwuiCall::ChatArchive}, {"vantiro_owui_chat_clone", OwuiCall::ChatClone}};
  for (const auto& [name, call] : by_id)
    TRY((binder.bind_later<OwuiIdParams, AnswerValue>(name, [call](const OwuiIdParams& p, Later<AnswerValue> later) {
      answer_owui(call, {.token = p.token, .base = p.base, .id = p.id}, std::move(later));
    })));
  // Create sends no id; the chat, even a null one, travels as the payload.
  TRY((binder.bind_later<OwuiChatParams, AnswerValue>(
      "vantiro_owui_chat_create", [](const OwuiChatParams& p, Later<AnswerValue> later) {
        answer_owui(OwuiCall::ChatCreate, {.token = p.token, .base = p.base, .payload = p.chat}, std::move(later));
      })));
  TRY((binder.bind_later<OwuiUpdateParams, AnswerValue>(
      "vantiro_owui_chat_update", [](const OwuiUpdateParams& p, Later<AnswerValue> later) {
        answer_owui(OwuiCall::ChatUpdate, {.token = p.token, .base = p.base, .id = p.id, .payload = p.chat},
                    std::move(later));
      })));
  TRY((binder.bind_later<OwuiImportParams, AnswerValue>(
      "vantiro_owui_chats_import", [](const OwuiImportParams& p, Later<AnswerValue> later) {
        answer_owui(OwuiCall::ChatsImport, {.token = p.token, .base = p.base, .payload = p.chats}, std::move(later));
      })));
  // An upload does not fit answer_owui: it takes a file path, goes through owui_upload and answers
  // with a plain string.
  TRY((binder.bind_later<OwuiUploadParams, std::string>(
      "vantiro_owui_file_upload", [](const OwuiUploadParams& p, Later<std::string> later) {
        // Capturing p by value copies the whole record, which the detached thread needs once the
        // handler has returned.
        core::spawn_detached("owui-upload", [p, later = std::move(later)] { later(owui_upload(p.token, p.base, p.path)); });
      })));
  return {};
}

}  // namespace

// Call this once per binder while setting up. The handlers hold shared pointers, so the state and
// emitter live at least as long as the bound commands.
Status register_vantiro_chat(command_registry::Binder& binder, VantiroChatDeps deps) {
  // Without a given state a private one is made. Such a state is unknown to the caller, who then
  // cannot stop its threads through it.
  auto state = deps.state ? deps.state : std::make_shared<VantiroChatState>();
  auto emitter = deps.emitter;
  TRY((binder.bind_later<ChatStreamParams, void>(
      "vantiro_chat_stream", [state, emitter](const ChatStreamParams& p, command_registry::Later<void> later) {
        auto threads = state->threads();
        // The Later is copied, not moved, because the refusal branch below still needs it when
        // spawn returns false. The lambda also keeps its own pointer to the threads for the
        // stopping check.
        bool started = threads->spawn([state, emitter, threads, p, later] {
          run_stream(
              p, *state,
              [&](const ChatStreamEvent& event) {
                // A failed emit is ignored on purpose of the cast, so losing one event does not
                // end the stream.
                if (emitter) (void)event_sink::emit_record(*emitter, "vantiro-chat-stream", event);
              },
              [&] { return threads->stopping(); });
          // This answer comes only after run_stream has returned. It carries no outcome of the
          // stream; what the page learns on the way arrives as events.
          later(Status{});
        });
        // The program is closing: the stream never starts, and says so.
        if (!started) {
          // The page gets the closing "done" event for its request id before the command itself
          // answers, just as a page waiting on events expects an end.
          if (emitter)
            (void)event_sink::emit_record(*emitter, "vantiro-chat-stream",
                                          ChatStreamEvent{p.request_id, "done", std::nullopt});
          later(Status{});
        }
      })));
  // Answers success without reporting whether the id matched a stream.
  TRY((binder.bind<CancelParams, void>("vantiro_chat_cancel", [state](const CancelParams& p) -> Status {
    state->cancel(p.request_id);
    return {};
  })));
  TRY(bind_owui(binder));
  TRY((binder.bind<ReadParams, std::string>("vantiro_read_text_file", [state](const ReadParams& p) {
    return core::run_blocking([&] { return read_text_file(p.path, state->grants()); });
  })));
  TRY((binder.bind<WriteParams, void>("vantiro_write_text_file", [state](const WriteParams& p) -> Status {
    // Capturing by reference works because run_blocking hands back the result before this handler
    // returns, so p and state are still alive.
    return core::run_blocking([&] { return write_text_file(p.path, p.content, state->grants()); });
  })));
  return {};
}

}  // namespace tolvex::vantiro_chat
