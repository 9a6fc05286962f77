#pragma once
// A real tolvex_daemon with a control connection, for the web service tests.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/daemon_client.h"
#include "support/json_text.h"

namespace tolvex::daemon::web_tests {

struct WebDaemon {
  std::unique_ptr<tolvex::testing::DaemonProcess> process;
  std::unique_ptr<tolvex::testing::DaemonClient> client;

  static std::unique_ptr<WebDaemon> start(tolvex::testing::DaemonProcess::Options options = {}) {
    auto daemon = std::make_unique<WebDaemon>();
    auto token = options.token;
    daemon->process = tolvex::testing::DaemonProcess::start(std::move(options));
    if (!daemon->process) return nullptr;
    daemon->client = tolvex::testing::DaemonClient::connect(*daemon->process, {.token = token});
    if (!daemon->client) return nullptr;
    return daemon;
  }

  // The whole answer line of one call, notifications skipped.
  nlohmann::json call(const std::string& method, const std::string& params = "null") {
    return client->call(method, tolvex::testing::json_of(params));
  }
  // The result, or the error message prefixed with "error: ".
  std::string outcome(const std::string& method, const std::string& params = "null") {
    auto answer = call(method, params);
    if (answer.contains("error")) return "error: " + answer["error"]["message"].get<std::string>();
    return tolvex::testing::json_text(answer["result"]);
  }
  nlohmann::json status() { return call("get_web_server_status")["result"]; }
  // Starts the web service on a port the system picks (the daemon runs with
  // --web-any-port) and answers that port; 0 when the start fails.
  std::uint16_t start_web(const std::string& token) {
    auto answer = call("start_web_server", R"({"port":0,"token":)" + tolvex::testing::json_text(nlohmann::json(token)) + "}");
    if (!answer.contains("result") || !answer["result"]["webPort"].is_number_unsigned()) return 0;
    return answer["result"]["webPort"].get<std::uint16_t>();
  }
};

}  // namespace tolvex::daemon::web_tests
