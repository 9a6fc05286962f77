#pragma once
// The Codex login: `codex login` run for one workspace with that workspace's
// executable, arguments and Codex home, and its cancellation from the page.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "codex_threads/session_runtime.h"
#include "core/result.h"

namespace tolvex::codex_commands {

// The running logins by workspace id as the page sent it; one per workspace.
class LoginCancels {
 public:
  struct Login;
  // Registers a login, cancelling one of the same workspace still running.
  void start(const std::string& workspace_id, const std::shared_ptr<Login>& login);
  // Removes the login if it is still the registered one.
  void finish(const std::string& workspace_id, const std::shared_ptr<Login>& login);
  // Cancels the workspace's running login; whether there was one.
  bool cancel(const std::string& workspace_id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Login>> logins_;
};

// Runs the login to its end (at most two minutes): {"output": text}.
Result<nlohmann::json> codex_login_core(const codex_threads::CodexSessionService& service, LoginCancels& cancels,
                                        const std::string& workspace_id);

// The answer text of a finished login from its two streams: the combined
// output, or the failure with its detail when the status is not success.
Result<nlohmann::json> login_answer(bool success, std::string_view stdout_bytes, std::string_view stderr_bytes);

}  // namespace tolvex::codex_commands
