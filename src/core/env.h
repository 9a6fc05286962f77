#pragma once
// The process environment as the program sees it.
//
// The real environment is read once and never changed (no setenv after start-up:
// other threads may be reading it). Changes the program makes (PATH from the
// login shell, CLAUDE_HOME, proxy variables) are overrides in a guarded overlay.
// Every lookup of such a variable and every child process reads a snapshot of
// base + overlay, taken under one lock, so a spawn never sees half an update.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tolvex::env {

using EnvMap = std::map<std::string, std::string>;

// The value of a variable: the override if one is set (or nothing if it was
// removed by an override), else the process environment's.
std::optional<std::string> get(std::string_view name);
std::string get_or(std::string_view name, std::string_view fallback);

void set_override(std::string name, std::string value);
void remove_override(std::string name);   // the variable reads as absent
void clear_override(std::string_view name);  // back to the process value

// Several overrides applied atomically (nullopt removes the variable).
void apply_overrides(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

// The whole environment, with overrides applied.
EnvMap snapshot();
// The snapshot as "NAME=value" strings for execve.
std::vector<std::string> to_envp(const EnvMap& env);

// The user's home folder: $HOME, else the password database.
std::string home_dir();

// Runs the user's login shell once and sets PATH from it, so programs that a
// desktop launcher started find what the user's terminal finds. Keeps the
// current PATH when the shell fails or takes longer than the time-out.
Status import_login_shell_path();

// Saves the overlay and restores it on destruction (tests).
class ScopedOverrides {
 public:
  ScopedOverrides();
  ~ScopedOverrides();
  ScopedOverrides(const ScopedOverrides&) = delete;
  ScopedOverrides& operator=(const ScopedOverrides&) = delete;

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> saved_;
};

}  // namespace tolvex::env
