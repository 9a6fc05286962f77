#pragma once
// One authenticated connection to a running tolvex_daemon, as a remote client
// holds it: calls answered by id, the notifications that arrive meanwhile
// kept aside for wait_for.
//
//   auto c = DaemonClient::connect(*daemon);
//   json settings = c->result("get_app_settings", json::object());
//   auto notice = c->wait_for("storage-file-set-aside");

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/line_client.h"

namespace tolvex::testing {

class DaemonClient {
 public:
  struct Options {
    std::string_view channel = "control";
    std::string_view token = "test-token";  // DaemonProcess's default
  };
  // Nothing when the connection is refused or the daemon does not accept the
  // token for the channel.
  static std::unique_ptr<DaemonClient> connect(const DaemonProcess& daemon, Options options);
  static std::unique_ptr<DaemonClient> connect(const DaemonProcess& daemon) { return connect(daemon, Options{}); }

  // Sends a request without waiting for its answer; its id, for answer().
  std::uint64_t send(const std::string& method, const nlohmann::json& params);
  // The whole answer line of the request `id`, whenever it comes (answers to
  // other requests read meanwhile are kept); null when the connection ends first.
  nlohmann::json answer(std::uint64_t id);
  // send() and answer() in one.
  nlohmann::json call(const std::string& method, const nlohmann::json& params);
  // The result, or the error's text prefixed with "error: ".
  nlohmann::json result(const std::string& method, const nlohmann::json& params);
  // The params of the first notification of `method`, kept or still to come;
  // nothing when the connection ends first.
  std::optional<nlohmann::json> wait_for(std::string_view method);
  // The first notification, kept or still to come, that `match` takes, whole.
  std::optional<nlohmann::json> wait_for_note(const std::function<bool(const nlohmann::json&)>& match);
  // Every notification read so far, whole, oldest first.
  const std::vector<nlohmann::json>& notes() const { return notes_; }

 private:
  explicit DaemonClient(std::unique_ptr<LineClient> line) : line_(std::move(line)) {}
  // Reads one line and keeps it as an answer or a notification; false at the end.
  bool read_one();
  std::unique_ptr<LineClient> line_;
  std::vector<nlohmann::json> notes_;  // oldest first
  std::map<std::uint64_t, nlohmann::json> answers_;
  std::uint64_t next_id_ = 1;
};

// Waits for the "storage-file-set-aside" notice of the store file `file` and
// checks that the copy it names lies beside it and holds `broken`, the text
// the file had.
void expect_set_aside(DaemonClient& client, const std::filesystem::path& file, std::string_view broken);

}  // namespace tolvex::testing
