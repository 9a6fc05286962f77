#pragma once
// Whether an agent program that failed did so because the Node.js it ran on
// is older than the agent asks for, and the message that says so.
//
// An agent written for a newer Node.js dies on an older one with a stack
// trace ("ReferenceError: File is not defined", then "Node.js v18.20.4"),
// which says nothing of the cause. The message names the agent, the Node.js
// version found and where, and what the agent needs: its package's
// `engines.node`, read from the package.json of the installed agent, else
// what its own output says it requires.
//
//   if (auto said = node_too_old_message("gemini", bin, output, path_env)) error = *said;

#include <optional>
#include <string>
#include <string_view>

namespace tolvex::agent_cli {

// The code the message starts with; the page reads the rest by it.
inline constexpr std::string_view kAgentNodeTooOld = "AGENT_NODE_TOO_OLD";

// Whether `version` ("v18.20.4", "18.20.4") meets an npm range such as ">=20",
// "^20.19.0 || >=22.12.0", ">=18 <23", "20.x" or "~20.1"; nothing when the
// range or the version is of a form this does not read.
std::optional<bool> node_version_meets(std::string_view version, std::string_view range);

// The Node.js `program` runs on: the interpreter its "#!" line names (directly
// or through `env`), looked up on `path_env` (nothing: the inherited PATH).
// `program` is a path, or a name looked up the same way. Nothing for a program
// that is not a Node.js script.
std::optional<std::string> node_interpreter_of(const std::string& program, const std::optional<std::string>& path_env);

// The `engines.node` of the package `program` belongs to: the nearest
// package.json above the program's real file, within its package.
std::optional<std::string> agent_package_node_range(const std::string& program,
                                                    const std::optional<std::string>& path_env);

// The message for a failed run of `agent` (its name, as the other texts say
// it), when its output shows the failure came from a Node.js too old for it:
//
//   AGENT_NODE_TOO_OLD: gemini needs Node.js >=20 and ran on Node.js v18.20.4
//   at /usr/bin/node. Put a Node.js that meets >=20 first on PATH in the
//   login shell's profile, then start the program again. What gemini said:
//   ReferenceError: File is not defined
//
// Nothing when the output shows no Node.js failure, when the Node.js found
// meets what the agent needs, or when what it needs cannot be read.
std::optional<std::string> node_too_old_message(std::string_view agent, const std::string& program,
                                                std::string_view output, const std::optional<std::string>& path_env);

}  // namespace tolvex::agent_cli
