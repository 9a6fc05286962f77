#pragma once
// Paths handed to a daemon in remote mode.

#include <string>

namespace tolvex::remote_backend {

// A Windows share path of a WSL distribution ("\\wsl$\Ubuntu\home\me",
// "\\wsl.localhost\Ubuntu\home\me") as the POSIX path the daemon inside it
// understands ("/home/me"); every other text comes back unchanged.
std::string normalize_path_for_remote(std::string path);

}  // namespace tolvex::remote_backend
