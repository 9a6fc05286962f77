#include "vantiro_chat/commands.h"

#include "command_registry/binder.h"
#include "core/executor.h"
#include "event_sink/event_sink.h"
#include "vantiro_chat/stream.h"
#include "vantiro_chat/text_files.h"

namespace tolvex::vantiro_chat {
namespace {
struct ReadParams {
  std::string path;
};
struct WriteParams {
  std::string path;
  std::string content;
};
struct CancelParams {
  std::string request_id;
};
}  // namespace
}  // namespace tolvex::vantiro_chat

TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::ReadParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::WriteParams);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::CancelParams);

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

Status register_vantiro_chat(command_registry::Binder& binder, VantiroChatDeps deps) {
  auto state = deps.state ? deps.state : std::make_shared<VantiroChatState>();
  auto emitter = deps.emitter;
  TRY((binder.bind_later<ChatStreamParams, void>(
      "vantiro_chat_stream", [state, emitter](const ChatStreamParams& p, command_registry::Later<void> later) {
        auto threads = state->threads();
        bool started = threads->spawn([state, emitter, threads, p, later] {
          run_stream(
              p, *state,
              [&](const ChatStreamEvent& event) {
                if (emitter) (void)event_sink::emit_record(*emitter, "vantiro-chat-stream", event);
              },
              [&] { return threads->stopping(); });
          later(Status{});
        });
        // The program is closing: the stream never starts, and says so.
        if (!started) {
          if (emitter)
            (void)event_sink::emit_record(*emitter, "vantiro-chat-stream",
                                          ChatStreamEvent{p.request_id, "done", std::nullopt});
          later(Status{});
        }
      })));
  TRY((binder.bind<CancelParams, void>("vantiro_chat_cancel", [state](const CancelParams& p) -> Status {
    state->cancel(p.request_id);
    return {};
  })));
  TRY((binder.bind<ReadParams, std::string>("vantiro_read_text_file", [](const ReadParams& p) {
    return core::run_blocking([&] { return read_text_file(p.path); });
  })));
  TRY((binder.bind<WriteParams, void>("vantiro_write_text_file", [](const WriteParams& p) -> Status {
    return core::run_blocking([&] { return write_text_file(p.path, p.content); });
  })));
  return {};
}

}  // namespace tolvex::vantiro_chat
