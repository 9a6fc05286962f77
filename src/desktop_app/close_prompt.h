#pragma once
// Closing the main window. This desktop has no dock icon that could bring a
// hidden window back, so a close with nothing running ends the program as
// Quit does; with an agent turn, a terminal or a run going, a native dialog
// asks whether to keep them running in the background (the window hides; a
// later start brings it back) or to quit.
//
// The dialog's texts follow the page's language: the page sends them with
// the menu's labels (menu_update_labels), under the ids of kClosePromptTextIds.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/sync.h"

namespace tolvex::desktop {
class Shell;
}
namespace tolvex::menu_items {
class MenuItemRegistry;
}
namespace tolvex::state {
class AppState;
}

namespace tolvex::desktop_app {

struct ClosePromptTexts {
  std::string title = "Quit Vantiro Code?";
  std::string message = "An agent turn, a terminal or a run is still going. Keep it running in the background, or quit and end it?";
  std::string background = "Keep Running in Background";
  std::string quit = "Quit";
  std::string cancel = "Cancel";
};

inline constexpr std::array<std::string_view, 5> kClosePromptTextIds = {
    "close_prompt_title", "close_prompt_message", "close_prompt_background", "close_prompt_quit",
    "close_prompt_cancel"};

// The texts, registered in the menu registry so that the page's labels reach them.
std::shared_ptr<core::Synchronized<ClosePromptTexts>> register_close_prompt_texts(menu_items::MenuItemRegistry& registry);

// What keeps the program from simply ending at a close, described for the
// log; empty when nothing runs.
std::string running_work(const state::AppState& state);

enum class CloseChoice { Background, Quit, Cancel };

// Shows the question (at most one at a time) and calls `chosen` on the main
// loop with the answer. The dialog's accessible name is its title.
void ask_before_closing(const ClosePromptTexts& texts, std::function<void(CloseChoice)> chosen);

}  // namespace tolvex::desktop_app
