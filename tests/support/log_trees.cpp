/*
 * Runs four agent programs through scripted sessions and returns the log folders they wrote,
 * together with the token totals a reader should find there. agent_log_trees builds a key from the
 * pinned versions, takes a file lock, and either loads manifest.json through from_json or rebuilds
 * the folder. A rebuild creates the workspaces first, runs generate_agent for the agents in
 * parallel, and writes the manifest through to_json once all have succeeded.
 */
#include "support/log_trees.h"

#include <fcntl.h>
#include <sys/file.h>

#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "core/env.h"
#include "core/fd.h"
#include "core/process.h"
#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"

namespace tolvex::testing {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// `agent` names the home folder, the program to look up and the setup to use; `package` locates
// package.json below node_modules.
struct Pin {
  const char* agent;
  const char* package;
};
// The order here is also the order of the names in the key and of AgentLogTrees::agents.
constexpr Pin kPins[] = {{"codex", "@openai/codex"},
                         {"claude", "@anthropic-ai/claude-code"},
                         {"gemini", "@google/gemini-cli"},
                         {"opencode", "opencode-ai"}};
constexpr const char* kWorkspaces[] = {"alpha", "beta"};
// Part of the key: raise it when the script of the sessions changes.
constexpr const char* kScriptVersion = "s2";

// Parsing with exceptions off yields a discarded value for malformed text, which is_object
// rejects, so bad JSON becomes an Err.
Result<std::string> pinned_version(const fs::path& peers, const char* package) {
  auto file = peers / "node_modules" / package / "package.json";
  auto parsed = json::parse(read_file(file), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("version")) return Err("no version in " + file.string());
  return parsed["version"].get<std::string>();
}

// Holds an exclusive lock on a file until destroyed.
class FileLock {
 public:
  // flock belongs to the open file description, so closing fd_ releases the lock. O_CLOEXEC keeps
  // programs started meanwhile from inheriting the descriptor, which could hold the lock for as
  // long as they ran. Trying every 200 ms without blocking lets the deadline end the wait.
  static Result<FileLock> take(const fs::path& path, core::Deadline deadline) {
    core::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return Err("cannot open " + path.string());
    // Another test process may be making the trees; wait for it, bounded.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (deadline.expired()) return Err("timed out waiting for " + path.string());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return FileLock(std::move(fd));
  }

 private:
  explicit FileLock(core::UniqueFd fd) : fd_(std::move(fd)) {}
  core::UniqueFd fd_;
};

// Runs one agent's sessions in its home below root. One process per session.
Result<GeneratedAgentTree> generate_agent(const Pin& pin, const std::string& version, const fs::path& program,
                                          const fs::path& root, const std::vector<fs::path>& workspaces,
                                          core::Deadline deadline) {
  GeneratedAgentTree tree{.agent = pin.agent, .version = version};
  AgentHome home(root / pin.agent);
  tree.home = home.home;
  tree.data = home.data;
  for (const auto& dir : {home.home, home.data, home.config}) fs::create_directories(dir);
  ModelService model;
  int reply = 0;
  // The reply counter runs on across the agent's sessions, so a missed or doubly counted reply
  // changes the sum. In the first workspace, session one takes replies 1 to 3 (600 input, 60
  // output) and session two reply 4 (400 and 40); both workspaces together give 8 replies, 3600
  // input and 360 output.
  auto next_usage = [&](GeneratedSession& session) {
    ++reply;
    ModelUsage usage{.input = 100 * reply, .output = 10 * reply};
    ++session.replies;
    session.input += usage.input;
    session.output += usage.output;
    return usage;
  };

  for (const auto& workspace : workspaces) {
    for (int s = 0; s < 2; ++s) {
      GeneratedSession session{.workspace = workspace};
      std::vector<std::string> prompts;
      // The first prompt takes two replies, the command and the text after it, so this session has
      // 2 turns but 3 replies.
      if (s == 0) {
        std::string file = std::string(pin.agent) + "_" + workspace.filename().string() + ".txt";
        model.enqueue(ModelReply::command("echo " + std::string(pin.agent) + " was here > " + file,
                                          {.needs_approval = true}, next_usage(session)));
        model.enqueue(ModelReply::say({"Wrote ", file, "."}, next_usage(session)));
        model.enqueue(ModelReply::say({"It holds ", "one line."}, next_usage(session)));
        prompts = {"write a file", "what is in it?"};
      } else {
        model.enqueue(ModelReply::say({"Hello", " again."}, next_usage(session)));
        prompts = {"say hi"};
      }
      session.turns = static_cast<int>(prompts.size());

      AgentOptions options{.work = workspace};
      // A name other than the first three falls through to opencode_setup, so a new pin needs a
      // branch of its own here.
      AgentSetup setup = pin.agent == std::string_view("codex")    ? codex_setup(home, model, program, options)
                         : pin.agent == std::string_view("claude") ? claude_setup(home, model, program, options)
                         : pin.agent == std::string_view("gemini") ? gemini_setup(home, model, program, options)
                                                                   : opencode_setup(home, model, program, options);
      auto agent = TRY(AgentProcess::start(setup));
      std::string agent_name = pin.agent;
      if (agent_name == "codex") {
        session.id = TRY(codex_open_thread(*agent, workspace, deadline));
        for (const auto& p : prompts) TRY(codex_turn(*agent, session.id, p, deadline));
      } else if (agent_name == "claude") {
        for (const auto& p : prompts) session.id = TRY(claude_turn(*agent, p, deadline))["session_id"];
      } else {
        session.id = TRY(acp_open_session(*agent, workspace, deadline));
        for (const auto& p : prompts) TRY(acp_turn(*agent, session.id, p, deadline));
      }
      // Closing stdin lets each agent finish its files before it exits.
      agent->finish(deadline);
      // An unused reply was already counted in session.input, so the expected totals would not
      // match the logs.
      if (model.queued() != 0) return Errf("{} left {} scripted replies unused", pin.agent, model.queued());
      tree.input += session.input;
      tree.output += session.output;
      tree.sessions.push_back(std::move(session));
    }
  }
  return tree;
}

// from_json reads these same keys. When they change, kScriptVersion has to change too, or an
// existing manifest under the old key is still loaded.
json to_json(const AgentLogTrees& trees) {
  json agents = json::array();
  for (const auto& a : trees.agents) {
    json sessions = json::array();
    for (const auto& s : a.sessions)
      sessions.push_back({{"id", s.id}, {"workspace", s.workspace.string()}, {"turns", s.turns},
                          {"replies", s.replies}, {"input", s.input}, {"output", s.output}});
    agents.push_back({{"agent", a.agent}, {"version", a.version}, {"home", a.home.string()}, {"data", a.data.string()},
                      {"input", a.input}, {"output", a.output}, {"sessions", sessions}});
  }
  json workspaces = json::array();
  for (const auto& w : trees.workspaces) workspaces.push_back(w.string());
  return {{"root", trees.root.string()}, {"workspaces", workspaces}, {"agents", agents}};
}

// at() throws on a missing key, so a manifest of another shape does not load as zeros.
AgentLogTrees from_json(const json& j) {
  AgentLogTrees trees{.root = j.at("root").get<std::string>()};
  for (const auto& w : j.at("workspaces")) trees.workspaces.emplace_back(w.get<std::string>());
  for (const auto& a : j.at("agents")) {
    GeneratedAgentTree tree{.agent = a.at("agent"), .version = a.at("version"),
                            .home = a.at("home").get<std::string>(), .data = a.at("data").get<std::string>(),
                            .input = a.at("input"), .output = a.at("output")};
    for (const auto& s : a.at("sessions"))
      tree.sessions.push_back({.id = s.at("id"), .workspace = s.at("workspace").get<std::string>(),
                               .turns = s.at("turns"), .replies = s.at("replies"), .input = s.at("input"),
                               .output = s.at("output")});
    trees.agents.push_back(std::move(tree));
  }
  return trees;
}

}  // namespace

// The reference points into `agents` and holds only while that vector lives unchanged. An unknown
// name throws.
const GeneratedAgentTree& AgentLogTrees::agent(std::string_view name) const {
  for (const auto& a : agents)
    if (a.agent == name) return a;
  throw std::out_of_range("no log tree of " + std::string(name));
}

Result<AgentLogTrees> agent_log_trees(core::Deadline deadline) {
  auto peers = env::get("TOLVEX_PEERS_DIR");
  if (!peers || peers->empty()) return Err("TOLVEX_PEERS_DIR is unset (scripts/peers.sh)");
  std::string key = kScriptVersion;
  std::vector<std::pair<Pin, std::string>> versions;
  for (const auto& pin : kPins) {
    auto version = TRY(pinned_version(*peers, pin.package));
    key += "_" + std::string(pin.agent) + "-" + version;
    versions.emplace_back(pin, version);
  }
  fs::path base = fs::path(TOLVEX_BINARY_DIR) / "agent-log-trees";
  fs::create_directories(base);
  // Held until this function returns, so it covers reading the manifest as well as making the
  // trees. The lock file lies beside root because remove_all(root) would otherwise delete it while
  // held.
  auto lock = TRY(FileLock::take(base / (key + ".lock"), deadline));
  fs::path root = base / key;
  fs::path manifest = root / "manifest.json";
  // The manifest is written last: without it, a tree is half made. The
  // usage tests look at the last weeks' days: trees older than a month are
  // made again rather than read as if their sessions were recent.
  std::error_code age_error;
  // A missing manifest sets age_error, which makes `fresh` false.
  auto made_at = fs::last_write_time(manifest, age_error);
  bool fresh = !age_error && fs::file_time_type::clock::now() - made_at < std::chrono::days(30);
  if (fresh) {
    return guard([&] { return Result<AgentLogTrees>(from_json(json::parse(read_file(manifest)))); },
                 "reading " + manifest.string());
  }
  // Sessions from an earlier or interrupted run must go, or the logs would hold more tokens than
  // the new manifest says.
  fs::remove_all(root);
  AgentLogTrees trees{.root = root};
  // Each workspace is a repository of its own, as projects usually are;
  // otherwise the agents would take the enclosing source tree for the project.
  for (const char* w : kWorkspaces) {
    trees.workspaces.push_back(root / "workspaces" / w);
    fs::create_directories(trees.workspaces.back());
    auto init = TRY(process::run({.argv = {"git", "init", "-q", trees.workspaces.back().string()}}, deadline));
    if (!init.status.success()) return Err("git init failed: " + init.stderr_text);
  }
  // The four agents run side by side, each against its own model service.
  std::vector<std::future<Result<GeneratedAgentTree>>> runs;
  // The tasks use root, trees.workspaces and deadline by reference. On the early return below, the
  // futures in `runs` wait for their tasks when destroyed, and `runs` is declared after those
  // objects, so they outlive the tasks. The path is copied because `program` ends with each pass.
  for (const auto& [pin, version] : versions) {
    auto program = find_peer(pin.agent);
    if (!program.path) return Err(program.why);
    runs.push_back(std::async(std::launch::async, [&, pin, version, path = *program.path] {
      return guard([&] { return generate_agent(pin, version, path, root, trees.workspaces, deadline); },
                   std::string("generating the log tree of ") + pin.agent);
    }));
  }
  // Every run is collected before an error is returned, so the message covers all agents that
  // failed, and no manifest is written then.
  std::string errors;
  for (auto& run : runs) {
    auto tree = run.get();
    if (tree) trees.agents.push_back(std::move(*tree));
    else errors += tree.error() + "\n";
  }
  if (!errors.empty()) return Err(errors);
  write_file(manifest, to_json(trees).dump(2));
  return trees;
}

// A static local is initialised once even when several threads call at the same time; the others
// wait for it.
const AgentLogTrees& shared_agent_log_trees() {
  static auto made = agent_log_trees(core::Deadline::after(kLogTreesTimeout.get()));
  if (!made) {
    ADD_FAILURE() << made.error();
    std::abort();
  }
  return *made;
}

}  // namespace tolvex::testing
