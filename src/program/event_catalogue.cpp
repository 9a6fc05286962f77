#include "program/event_catalogue.h"

#include <algorithm>

#include "browser_agent/session_patch.h"
#include "browser_agent/toolbar.h"
#include "dictation/catalogue.h"
#include "dictation/session.h"
#include "event_sink/event_sink.h"
#include "menu_items/menu_items.h"
#include "runtime_log/run_console.h"
#include "storage/set_aside_notice.h"
#include "types/app_settings.h"
#include "types/json_codec.h"
#include "types/window_events.h"
#include "types/workspace.h"
#include "vantiro_chat/stream.h"
#include "vendors/installer.h"
#include "workspace_files/external_changes.h"

namespace tolvex::program {
namespace {

template <class T>
EventEntry typed(std::string_view name) {
  return {name, EventPayload::Typed, &types::codec_of<T>};
}

}  // namespace

std::vector<EventEntry> event_catalogue() {
  using event_sink::AppServerEvent;
  std::vector<EventEntry> events = {
      typed<AppServerEvent>(event_sink::kAppServerEventName),
      typed<std::vector<AppServerEvent>>(event_sink::kAppServerEventBatchName),
      typed<event_sink::TerminalOutput>(event_sink::kTerminalOutputEventName),
      typed<event_sink::TerminalExit>(event_sink::kTerminalExitEventName),
      // The run console's output, as terminal output of its own terminal id.
      typed<event_sink::TerminalOutput>(event_sink::kRuntimeLogLineAppendedEventName),
      typed<runtime_log::RuntimeSessionRecord>(runtime_log::kStatusChangedEvent),
      typed<runtime_log::RuntimeSessionRecord>(runtime_log::kSessionExitedEvent),
      typed<vendors::installer::CliInstallProgressEvent>("cli-installer-event"),
      typed<dictation::DictationEvent>("dictation-event"),
      typed<dictation::DictationModelStatus>("dictation-download"),
      typed<std::vector<workspace_files::DetachedExternalFileChangeEvent>>(workspace_files::kChangeBatchEvent),
      typed<vantiro_chat::ChatStreamEvent>("vantiro-chat-stream"),
      typed<storage::FileSetAside>(storage::kFileSetAsideEvent),
      typed<storage::SettingsFileNotice>(storage::kSettingsFileNoticeEvent),
      typed<browser_agent::BrowserWebviewEvent>(browser_agent::kWebviewEvent),
      typed<browser_agent::AttachContextEvent>(browser_agent::kAttachEvent),
      typed<types::DragDropPayload>(types::kDragDropEvent),
      typed<std::vector<std::string>>(types::kOpenPathsEvent),
      {menu_items::kUpdaterCheckEvent, EventPayload::Null},
      {types::kAppSettingsChangedEvent, EventPayload::Null},
      {types::kWorkspacesChangedEvent, EventPayload::Null},
  };
  for (const auto& [id, name] : menu_items::forwarded_menu_events()) events.push_back({name, EventPayload::Null});
  std::ranges::sort(events, {}, &EventEntry::name);
  return events;
}

}  // namespace tolvex::program
