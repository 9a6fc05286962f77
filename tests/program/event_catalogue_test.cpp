// The events the page may listen to, as the generated front-end types list them.
#include "program/event_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "types/json_codec.h"

namespace tolvex::program {
namespace {

// The payload's record name ("[X]" for a list of X), "null", or "unknown".
std::string payload_text(const EventEntry& e) {
  // These two kinds are named directly, before codec() is called for the entry.
  if (e.payload == EventPayload::Null) return "null";
  if (e.payload == EventPayload::Free) return "unknown";
  const types::Codec* c = &e.codec();
  bool list = c->shape == types::CodecShape::List;
  // Unwraps one level, so the name below is that of the element; the brackets are put back at the
  // end.
  if (list) c = c->element;
  // The shape has to be checked before the cast, which is unchecked. Other shapes use their
  // expecting text: a list of strings becomes "[a string]".
  std::string name = c->shape == types::CodecShape::Record
                         ? std::string(static_cast<const types::RecordSchema*>(c->ops)->name())
                         : c->expecting;
  return list ? "[" + name + "]" : name;
}

TEST(EventCatalogue, NamesEveryEventWithItsPayload) {
  const std::map<std::string, std::string> expected = {
      {"app-server-event", "AppServerEvent"},
      {"app-server-event-batch", "[AppServerEvent]"},
      {"terminal-output", "TerminalOutput"},
      {"terminal-exit", "TerminalExit"},
      {"runtime-log:line-appended", "TerminalOutput"},
      {"runtime-log:status-changed", "RuntimeSessionRecord"},
      {"runtime-log:session-exited", "RuntimeSessionRecord"},
      {"cli-installer-event", "CliInstallProgressEvent"},
      {"dictation-event", "DictationEvent"},
      {"dictation-download", "DictationModelStatus"},
      {"detached-external-file-change-batch", "[DetachedExternalFileChangeEvent]"},
      {"vantiro-chat-stream", "ChatStreamEvent"},
      {"settings-file-notice", "SettingsFileNotice"},
      {"storage-file-set-aside", "FileSetAside"},
      {"browser-agent://webview-event", "BrowserWebviewEvent"},
      {"browser-agent://attach-current-context", "AttachContextEvent"},
      {"main-window://drag-drop", "DragDropPayload"},
      {"open-paths", "[a string]"},
      {"updater-check", "null"},
      {"app-settings-changed", "null"},
      {"workspaces-changed", "null"},
  };
  auto events = event_catalogue();
  std::map<std::string, std::string> found;
  int menu = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) {
      // Strictly less, so a repeated name fails here. The map below would hide it, since emplace
      // keeps the first entry.
      EXPECT_LT(events[i - 1].name, events[i].name);  // sorted, each once
    }
    const auto& e = events[i];
    // Menu events are counted, not listed: adding or removing one means changing the number at the
    // end.
    if (e.name.starts_with("menu-")) {
      ++menu;
      EXPECT_EQ(e.payload, EventPayload::Null) << e.name;
    } else {
      found.emplace(e.name, payload_text(e));
    }
  }
  // Whole maps are compared, so a missing event, an extra one and a changed payload each fail.
  EXPECT_EQ(found, expected);
  EXPECT_EQ(menu, 21);
}

}  // namespace
}  // namespace tolvex::program
