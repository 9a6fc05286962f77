/*
 * Exchanges one JSON object per line with the daemon over a LineClient. Requests get rising ids,
 * and read_one sorts what comes in: answers by id, notifications by arrival. answer and
 * wait_for_note search these stores first and read further lines only when nothing fits, so calls
 * and waits can be mixed in any order.
 */
#include "support/daemon_client.h"

#include <gtest/gtest.h>

#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

using nlohmann::json;

std::unique_ptr<DaemonClient> DaemonClient::connect(const DaemonProcess& daemon, Options options) {
  auto line = LineClient::connect(daemon.port());
  if (!line) return nullptr;
  std::unique_ptr<DaemonClient> c(new DaemonClient(std::move(line)));
  auto auth = c->call("auth", json{{"token", options.token}, {"channel", options.channel}});
  // The daemon must echo the requested channel: a result that names another one, or none, also
  // fails the connection.
  if (!auth.contains("result") || auth["result"].value("channel", "") != options.channel) return nullptr;
  return c;
}

std::uint64_t DaemonClient::send(const std::string& method, const json& params) {
  const auto id = next_id_++;
  line_->send_line(json_text(json{{"id", id}, {"method", method}, {"params", params}}));
  return id;
}

// A line whose id is not an unsigned number is dropped but still gives true, because false means
// that no line could be read.
bool DaemonClient::read_one() {
  auto text = line_->read_line();
  if (!text) return false;
  auto value = json_of(*text);
  if (!value.contains("id")) {
    notes_.push_back(std::move(value));
  } else if (value["id"].is_number_unsigned()) {
    const auto id = value["id"].get<std::uint64_t>();
    answers_[id] = std::move(value);
  }
  return true;
}

// An answer is removed as it is handed out, so each id can be asked for once. With requests 1 and
// 2 sent, answer(2) may read and store the answer to 1, which answer(1) then returns without
// reading.
json DaemonClient::answer(std::uint64_t id) {
  for (;;) {
    if (auto it = answers_.find(id); it != answers_.end()) {
      auto value = std::move(it->second);
      answers_.erase(it);
      return value;
    }
    if (!read_one()) return {};
  }
}

json DaemonClient::call(const std::string& method, const json& params) { return answer(send(method, params)); }

json DaemonClient::result(const std::string& method, const json& params) {
  auto answer = call(method, params);
  if (answer.contains("result")) return answer["result"];
  // A null answer, left by a connection that ended, has neither key and is reported as its JSON
  // text.
  return "error: " + (answer.contains("error") ? answer["error"]["message"].get<std::string>() : json_text(answer));
}

std::optional<json> DaemonClient::wait_for(std::string_view method) {
  auto note = wait_for_note([&](const json& n) { return n.contains("method") && n["method"] == method; });
  if (!note) return std::nullopt;
  return (*note)["params"];
}

std::optional<json> DaemonClient::wait_for_note(const std::function<bool(const json&)>& match) {
  // `seen` makes each call test a notification once. Matches stay in notes_, so a second wait for
  // the same method returns the same first one.
  for (std::size_t seen = 0;;) {
    for (; seen < notes_.size(); ++seen)
      if (match(notes_[seen])) return notes_[seen];
    if (!read_one()) return std::nullopt;
  }
}

void expect_set_aside(DaemonClient& client, const std::filesystem::path& file, std::string_view broken) {
  auto notice = client.wait_for("storage-file-set-aside");
  if (!notice) {
    ADD_FAILURE() << "no set-aside notice for " << file;
    return;
  }
  EXPECT_EQ((*notice)["file"], file.string());
  // A missing keptAs becomes an empty string, which fails the prefix check and skips reading the
  // copy.
  const std::string kept = notice->value("keptAs", "");
  EXPECT_TRUE(kept.starts_with(file.string() + ".corrupt-")) << kept;
  if (!kept.empty()) {
    EXPECT_EQ(read_file(kept), broken);
  }
}

}  // namespace tolvex::testing
