// The tolvex desktop program.
#include <cstdio>
#include <cstring>

#include "core/env.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/process_supervisor.h"
#include "desktop_app/desktop_program.h"
#include "desktop_app/start_failure.h"
#include "tolvex/version.h"

int main(int argc, char** argv) {
  tolvex::process::supervise_program(argc, argv, &tolvex::desktop_app::show_supervision_lost);
  tolvex::core::limit_allocator_arenas();
  // Each argument is looked at, so the flag works in any position and returns before logging is
  // attached or the desktop program runs.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("%s %s\n", tolvex::kProductName, tolvex::kVersion);
      return 0;
    }
  }
  if (auto wanted = tolvex::env::get("TOLVEX_LOG")) tolvex::log::attach_stderr_sink(tolvex::log::level_named(*wanted));
  // What run returns is handed to end_process, whereas the version path returns from main
  // normally.
  tolvex::core::end_process(tolvex::desktop_app::run(argc, argv));
}
