#pragma once
// Homes and work folders for the real agent programs, set up to run whole
// turns offline against a ModelService, and a driver for their JSON-lines
// protocols on stdin/stdout.
//
//   TempHome home;
//   ModelService model;
//   auto setup = claude_setup(home, model, claude_program);
//   auto agent = AgentProcess::start(setup).value();
//   agent->send(R"({"type":"user", ...})");
//   auto result = agent->next([](const nlohmann::json& m) { return m["type"] == "result"; }, deadline);
//
// Each set-up writes the agent's configuration into the home, and answers the
// environment (a snapshot with the home's overrides, the agent's variables,
// no proxies and no real credentials) and the arguments of its
// machine-readable mode:
//   codex     app-server                         (JSON-RPC without "jsonrpc")
//   claude    -p with stream-json in and out, permission requests on stdio
//   gemini    --acp                              (JSON-RPC 2.0)
//   opencode  acp                                (JSON-RPC 2.0)
// Change argv for another mode; the environment stays right.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <atomic>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/env.h"
#include "core/process.h"
#include "core/result.h"
#include "core/sync.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {

class ModelService;

// How long a test waits for an agent's whole turn (start-up included): the
// agent has no time-out of ours, so only a hang ends the wait.
inline constexpr core::NamedTimeout kAgentTurnTimeout{"testbed.agent_turn", kHangLimit};

// The folders an agent's home is made of: a TempHome's, or folders kept
// elsewhere (the generated log trees).
struct AgentHome {
  AgentHome(const TempHome& home)  // NOLINT: a TempHome is the usual home
      : root(home.root()), home(home.home()), data(home.data()), config(home.config()) {}
  explicit AgentHome(const std::filesystem::path& root_folder)
      : root(root_folder), home(root_folder / "home"), data(root_folder / "data"), config(root_folder / "config") {}
  std::filesystem::path root, home, data, config;
};

struct AgentOptions {
  std::filesystem::path work;  // default: <home root>/work
  std::string model;           // default: one the agent accepts without warnings
};

struct AgentSetup {
  std::filesystem::path work;      // the folder the agent works in (created)
  std::filesystem::path logs;      // where it writes its sessions (may not exist yet)
  std::vector<std::string> argv;   // the program first
  env::EnvMap env;

  // argv, env and work folder, with stdin and stdout piped.
  process::SpawnOptions spawn_options() const;
};

// CODEX_HOME=<home>/.codex with config.toml naming the fake provider (approval
// on request, workspace-write sandbox); TMPDIR is a folder apart from
// CODEX_HOME, or codex refuses to place its sandbox helper. Logs: sessions/.
AgentSetup codex_setup(const AgentHome& home, const ModelService& model, const std::filesystem::path& program,
                       AgentOptions options = {});
// ANTHROPIC_BASE_URL at the service, no non-essential traffic. Logs:
// <home>/.claude/projects/.
AgentSetup claude_setup(const AgentHome& home, const ModelService& model, const std::filesystem::path& program,
                        AgentOptions options = {});
// <home>/.gemini/settings.json choosing the API-key auth, GOOGLE_GEMINI_BASE_URL
// at the service, a fixed model (no router call). Logs: <home>/.gemini/tmp/.
AgentSetup gemini_setup(const AgentHome& home, const ModelService& model, const std::filesystem::path& program,
                        AgentOptions options = {});
// <work>/opencode.json with the fake provider and bash on "ask"; the npm
// registry it queries in the background points at a closed loopback port.
// Logs: $XDG_DATA_HOME/opencode/ (opencode.db).
AgentSetup opencode_setup(const AgentHome& home, const ModelService& model, const std::filesystem::path& program,
                          AgentOptions options = {});

// An agent program speaking JSON lines on stdio. stderr is collected for
// failure messages; the destructor closes stdin, waits a little, then
// terminates the process group.
class AgentProcess {
 public:
  using Match = std::function<bool(const nlohmann::json&)>;

  static Result<std::unique_ptr<AgentProcess>> start(const AgentSetup& setup);
  ~AgentProcess();

  // Writes one message as a line.
  Status send(const nlohmann::json& message);
  // Reads stdout up to the next JSON line that matches; other lines are kept
  // in lines(). Fails on end of output or past the deadline, saying what was seen.
  Result<nlohmann::json> next(const Match& match, core::Deadline deadline);
  // JSON-RPC: sends a request with a fresh id and waits for its response
  // (result or error); notifications and requests in between are kept in lines().
  Result<nlohmann::json> call(const std::string& method, const nlohmann::json& params, core::Deadline deadline,
                              bool jsonrpc = true);

  // An id for a request of the caller's own.
  int fresh_id() { return next_id_++; }
  std::vector<std::string> lines() const;
  std::string stderr_text() const;
  // Closes stdin and waits for the exit; nullopt past the deadline (the
  // destructor then terminates the group).
  std::optional<process::ExitStatus> finish(core::Deadline deadline);
  process::Child& child() { return *child_; }

 private:
  AgentProcess() = default;
  std::string describe() const;

  std::unique_ptr<process::Child> child_;
  std::unique_ptr<process::LineReader> out_;
  core::Synchronized<std::vector<std::string>> lines_;
  core::Synchronized<std::string> stderr_;
  std::atomic<bool> stopping_{false};
  std::thread stderr_thread_;
  int next_id_ = 1000;
};

// Whole turns through each agent's protocol. Every permission request on the
// way is answered (allowed when `allow`, else refused) and counted in
// *approvals when given. Each answers the message that ends the turn.
//
// codex app-server: initialize, initialized, thread/start; answers the thread id.
Result<std::string> codex_open_thread(AgentProcess& agent, const std::filesystem::path& cwd,
                                      core::Deadline deadline);
// turn/start, then up to turn/completed (its params).
Result<nlohmann::json> codex_turn(AgentProcess& agent, const std::string& thread_id, const std::string& text,
                                  core::Deadline deadline, bool allow = true, int* approvals = nullptr);
// A user line, answering can_use_tool control requests, up to the "result" line.
Result<nlohmann::json> claude_turn(AgentProcess& agent, const std::string& text, core::Deadline deadline,
                                   bool allow = true, int* approvals = nullptr);
// ACP (gemini --acp, opencode acp): initialize and session/new; answers the session id.
Result<std::string> acp_open_session(AgentProcess& agent, const std::filesystem::path& cwd,
                                     core::Deadline deadline);
// session/prompt, answering session/request_permission, up to the prompt's result.
Result<nlohmann::json> acp_turn(AgentProcess& agent, const std::string& session_id, const std::string& text,
                                core::Deadline deadline, bool allow = true, int* approvals = nullptr);

// The regular files below root whose name ends with suffix, sorted.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& root, std::string_view suffix);

// The ".claude.json" with which the interactive `claude` starts at its prompt
// offline: onboarding done, the API key approved, the project trusted.
nlohmann::json interactive_claude_config(const std::string& api_key, const std::filesystem::path& project);

// The environment of a daemon whose interactive `claude` reads its own
// configuration in `home` (not the program's) and asks the model service at
// `model_url` with `api_key`.
std::vector<std::string> interactive_claude_daemon_env(const std::filesystem::path& home, const std::string& model_url,
                                                       const std::string& api_key);

// A daemon (token "tok") serving one workspace, id "w1" named `name` at
// `project`, whose interactive `claude` is the program at `claude` asking the
// model service at `model_url` with `api_key`; its home and data folders are
// "daemon-home" and "daemon-data" below `root`.
std::unique_ptr<DaemonProcess> start_interactive_claude_daemon(const std::filesystem::path& root,
                                                               const std::filesystem::path& claude,
                                                               const std::filesystem::path& project,
                                                               const std::string& name, const std::string& model_url,
                                                               const std::string& api_key);

}  // namespace tolvex::testing
