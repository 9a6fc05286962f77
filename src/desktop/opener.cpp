/*
 * Hands a target to xdg-open as a single argument and lets the child run on its own; success means
 * only that it started, since its exit status is not read.
 */
#include "desktop/opener.h"

#include "core/log.h"
#include "core/process.h"

namespace tolvex::desktop {

Status open_with_system(const std::string& target) {
  // The empty check must come first, before target[0] is read.
  if (target.empty() || target[0] == '-') return Errf("refusing to open `{}`", target);
  process::SpawnOptions options;
  options.argv = {"xdg-open", target};
  options.stdout_mode = process::Stdio::Null;
  options.stderr_mode = process::Stdio::Null;
  options.outlives_program = true;  // what it opens is the user's
  auto child = process::Child::spawn(std::move(options));
  if (!child) return Errf("failed to run xdg-open: {}", child.error());
  (*child)->detach();
  log::debug("[opener] opened {}", target);
  return {};
}

}  // namespace tolvex::desktop
