#pragma once
// Why the window cannot start or cannot go on, shown to the person as well as
// written on standard error: a program started from a menu has no terminal,
// and without a word it would just not appear, or vanish. A native dialog in
// the person's language (the page's stored language when it can be read,
// else the system's locale) says what happened and the way out.

#include <filesystem>
#include <optional>
#include <string>

#include "core/process_supervisor.h"

namespace tolvex::desktop_app {

enum class StartFailure {
  SupervisorCannotStart,
  SupervisorGone,
  FolderHeldByDaemon,   // a daemon started by hand holds the data folder
  WindowDoesNotAnswer,  // the running window did not take the hand-over
  Other,                // any other reason the program cannot start
};

struct StartFailureFacts {
  std::string folder;  // the data folder, when it matters
  std::string pid;     // the other program's process
  std::string listen;  // the daemon's address
  std::string detail;  // the system's reason
};

enum class PersonLanguage { English, Chinese };

// The page's stored language (the "app" client store), else the locale's
// (LC_ALL, LC_MESSAGES, LANG): Chinese for zh*, English otherwise.
PersonLanguage person_language();

struct StartFailureTexts {
  std::string title;
  std::string message;
  std::string close;
};
StartFailureTexts start_failure_texts(StartFailure failure, const StartFailureFacts& facts, PersonLanguage language);

// Shows the dialog (its accessible name is its title) and returns once it is
// closed; at once when there is no display. From any thread: it is shown on
// the main loop's thread.
void show_start_failure(StartFailure failure, const StartFailureFacts& facts);

// For process::supervise_program: the supervisor's failures in the dialog.
void show_supervision_lost(process::SupervisionFailure failure, const std::string& detail);

}  // namespace tolvex::desktop_app
