#pragma once
// A stand-in app-server for what the real one cannot be made to answer: a
// small script that keeps every line it is sent and answers each request from
// a script of answers per method (the last one repeats; "hang" answers
// nothing; an answer's "then" lists notifications sent right after it).
// Its session is stored in a sessions map under the workspace id.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/app_server/lifecycle.h"
#include "backend/app_server/session.h"
#include "backend/app_server_fixtures.h"
#include "codex_threads/thread_ops.h"
#include "core/process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

inline constexpr const char* kScriptedServer = R"py(
import json, sys
answers = json.load(open(sys.argv[1]))
log = open(sys.argv[2], "a")
for line in sys.stdin:
    log.write(line)
    log.flush()
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if "id" not in message or "method" not in message:
        continue
    queue = answers.get(message["method"], [{"result": {}}])
    answer = queue.pop(0) if len(queue) > 1 else queue[0]
    if answer == "hang":
        continue
    out = {"id": message["id"]}
    out.update(answer)
    # "then": notifications written right after the answer.
    then = out.pop("then", [])
    sys.stdout.write(json.dumps(out) + "\n")
    for notification in then:
        sys.stdout.write(json.dumps(notification) + "\n")
    sys.stdout.flush()
)py";

using ScriptedAnswers = std::map<std::string, std::vector<nlohmann::json>>;

// A running session of the script in `folder` (its answers and the log of
// what it received are kept there), its messages going to `sink`.
inline std::shared_ptr<backend::app_server::WorkspaceSession> scripted_session(
    const ScriptedAnswers& answers, const std::filesystem::path& folder, types::WorkspaceEntry entry,
    std::shared_ptr<event_sink::EventSink> sink) {
  std::filesystem::create_directories(folder);
  auto script = folder / "server.py";
  auto answer_file = folder / "answers.json";
  write_file(script, kScriptedServer);
  write_file(answer_file, ::tolvex::testing::json_text(nlohmann::json(answers)));
  auto child =
      process::Child::spawn({.argv = {"python3", script.string(), answer_file.string(), (folder / "received.jsonl").string()},
                             .stdin_mode = process::Stdio::Pipe,
                             .stdout_mode = process::Stdio::Pipe,
                             .stderr_mode = process::Stdio::Pipe});
  EXPECT_TRUE(child.has_value()) << child.error();
  auto id = entry.id;
  auto session = std::make_shared<backend::app_server::WorkspaceSession>(std::move(entry), std::move(*child), "direct",
                                                                         "python3", backend::app_server::now_millis());
  auto [out, err] = session->with_child([](std::unique_ptr<process::Child>& c) {
    return std::pair(c->take_stdout(), c->take_stderr());
  });
  backend::app_server::spawn_workspace_session_runtime_tasks(session, std::move(out), std::move(err), id,
                                                             std::move(sink));
  return session;
}

// The requests a scripted session in `folder` received with the method, in order.
inline std::vector<nlohmann::json> scripted_received(const std::filesystem::path& folder, std::string_view method) {
  std::vector<nlohmann::json> out;
  auto log = folder / "received.jsonl";
  if (!std::filesystem::exists(log)) return out;
  std::istringstream in(::tolvex::testing::read_file(log));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto message = ::tolvex::testing::json_of(line);
    if (message.value("method", "") == method) out.push_back(message);
  }
  return out;
}

struct ScriptedAppServer {
  using Answers = ScriptedAnswers;

  explicit ScriptedAppServer(const Answers& answers, std::string workspace_path = "/ws")
      : session(scripted_session(answers, dir.path(), ::tolvex::testing::workspace_entry("ws", std::move(workspace_path)),
                                 sink)) {
    sessions.with([&](auto& map) { map["ws"] = session; });
  }
  ~ScriptedAppServer() {
    sessions.with([](auto& map) { map.clear(); });
    ::tolvex::testing::stop_session(session);
  }

  // The requests received so far with the given method, in order.
  std::vector<nlohmann::json> received(std::string_view method) const { return scripted_received(dir.path(), method); }

  ::tolvex::testing::TempDir dir;
  std::shared_ptr<::tolvex::testing::CollectingSink> sink = std::make_shared<::tolvex::testing::CollectingSink>();
  std::shared_ptr<backend::app_server::WorkspaceSession> session;
  codex_threads::SessionMap sessions;
};

}  // namespace tolvex::testing
