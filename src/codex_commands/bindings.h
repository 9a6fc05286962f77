#pragma once
// The provider profile a thread is bound to. The bindings live in the session
// catalog's metadata; until it keeps them, every thread runs on the default
// profile and recording a binding keeps nothing.

#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::codex_commands {

// "__disk__" when no binding names a profile.
std::string resolve_thread_provider_profile_id(std::string_view workspace_id, std::string_view thread_id);
Status record_codex_provider_binding(std::string_view workspace_id, std::string_view thread_id,
                                     std::string_view provider_profile_id);

}  // namespace tolvex::codex_commands
