/*
 * Prepares the home, configuration, environment and command line of four agent programs, then runs
 * one and drives whole turns over its stdin and stdout. A set-up function fills an AgentSetup,
 * AgentProcess::start spawns it, and the turn functions loop on AgentProcess::next, answering
 * permission requests until the closing message arrives. A separate thread gathers stderr
 * meanwhile, so a failure can show both streams. codex_turn and acp_turn need the id from opening
 * a thread or session first; claude_turn needs none. The last functions prepare a daemon for the
 * interactive claude.
 */
#include "support/agents.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/build_paths.h"
#include "support/json_text.h"
#include "support/model_service.h"

namespace tolvex::testing {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Nothing listens on the discard port here: a registry there fails at once.
constexpr std::string_view kClosedRegistry = "http://127.0.0.1:9/";

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](auto p) { return name.starts_with(p); });
}

// The test process's environment with the temp home, minus anything that
// could send an agent elsewhere: real credentials, agent homes, proxies.
env::EnvMap base_env(const AgentHome& home) {
  env::EnvMap e = env::snapshot();
  // Names are compared in upper case, so npm_config_registry and https_proxy go as well as their
  // capital forms. The erase has to come before the assignments below: XDG_STATE_HOME and NO_PROXY
  // match the filter themselves and are set again afterwards. For the same reason the set-ups add
  // their own ANTHROPIC_, GEMINI_ or OPENCODE_ variables after calling this.
  std::erase_if(e, [](const auto& kv) {
    std::string upper = kv.first;
    // The unsigned char parameter matters: std::toupper is undefined for a negative char other
    // than EOF.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return starts_with_any(upper, {"ANTHROPIC_", "OPENAI_", "GEMINI_", "GOOGLE_", "CODEX_", "CLAUDE", "OPENCODE",
                                   "XDG_STATE_HOME", "NPM_CONFIG_"}) ||
           upper.ends_with("_PROXY");
  });
  // Explicit, not from the overlay: several homes may be in use at once.
  e["HOME"] = home.home.string();
  e["XDG_DATA_HOME"] = home.data.string();
  e["XDG_CONFIG_HOME"] = home.config.string();
  e["XDG_CACHE_HOME"] = (home.root / "cache").string();
  e["XDG_STATE_HOME"] = (home.root / "state").string();
  // Programs differ in which spelling they read, so both are set.
  e["NO_PROXY"] = e["no_proxy"] = "127.0.0.1,localhost";
  return e;
}

// Set-ups on one home that name no work folder share <root>/work. A folder given by the caller is
// created too, parents included, and an existing one keeps its contents.
fs::path work_folder(const AgentHome& home, const AgentOptions& options) {
  fs::path work = options.work.empty() ? home.root / "work" : options.work;
  fs::create_directories(work);
  return work;
}

}  // namespace

// The members are copied, so one set-up can start several processes. stdin has to be a pipe
// because send() writes to it and finish() closes it to announce the end of input.
process::SpawnOptions AgentSetup::spawn_options() const {
  return {.argv = argv, .env = env, .cwd = work.string(), .stdin_mode = process::Stdio::Pipe};
}

// config.toml is written at each call, so the last set-up in a home decides the model and the
// service address. model_provider must match the name of the provider table, and env_key must
// match the variable set below. With retries at zero, a failed model request surfaces at once
// instead of being repeated.
AgentSetup codex_setup(const AgentHome& home, const ModelService& model, const fs::path& program,
                       AgentOptions options) {
  AgentSetup s;
  s.work = work_folder(home, options);
  fs::path codex_home = home.home / ".codex";
  fs::path tmp = home.root / "tmp";
  fs::create_directories(tmp);
  std::string name = options.model.empty() ? "gpt-5.5" : options.model;
  write_file(codex_home / "config.toml",
             "model = \"" + name + "\"\n"
             "model_provider = \"fake\"\n"
             "approval_policy = \"on-request\"\n"
             "sandbox_mode = \"workspace-write\"\n"
             "\n"
             "[model_providers.fake]\n"
             "name = \"Fake\"\n"
             "base_url = \"" + model.base_url() + "/v1\"\n"
             "wire_api = \"responses\"\n"
             "env_key = \"FAKE_API_KEY\"\n"
             "request_max_retries = 0\n"
             "stream_max_retries = 0\n"
             "stream_idle_timeout_ms = 10000\n");
  s.logs = codex_home / "sessions";
  s.env = base_env(home);
  s.env["CODEX_HOME"] = codex_home.string();
  s.env["FAKE_API_KEY"] = "x";
  s.env["TMPDIR"] = tmp.string();
  s.argv = {program.string(), "app-server"};
  return s;
}

AgentSetup claude_setup(const AgentHome& home, const ModelService& model, const fs::path& program,
                        AgentOptions options) {
  AgentSetup s;
  s.work = work_folder(home, options);
  fs::create_directories(home.home / ".claude");
  s.logs = home.home / ".claude" / "projects";
  s.env = base_env(home);
  s.env["ANTHROPIC_BASE_URL"] = model.base_url();
  s.env["ANTHROPIC_API_KEY"] = "x";
  s.env["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
  s.env["DISABLE_AUTOUPDATER"] = "1";
  // In print mode claude accepts stream-json output only together with --verbose. The stdio prompt
  // tool makes permission questions arrive as control_request lines on stdout, which is what
  // claude_turn waits for and answers.
  s.argv = {program.string(), "-p", "--output-format", "stream-json", "--verbose", "--input-format", "stream-json",
            "--permission-prompt-tool", "stdio"};
  if (!options.model.empty()) s.argv.insert(s.argv.end(), {"--model", options.model});
  return s;
}

AgentSetup gemini_setup(const AgentHome& home, const ModelService& model, const fs::path& program,
                        AgentOptions options) {
  AgentSetup s;
  s.work = work_folder(home, options);
  // The file holds nothing about the model or the service, which go through argv and the
  // environment below, so a kept file still fits a second set-up with another model.
  fs::path settings = home.home / ".gemini" / "settings.json";
  // An earlier set-up in the same home keeps its file.
  if (!fs::exists(settings))
    write_file(settings, json{{"security", {{"auth", {{"selectedType", "gemini-api-key"}}}}},
                              {"privacy", {{"usageStatisticsEnabled", false}}},
                              {"telemetry", {{"enabled", false}}},
                              {"general", {{"enableAutoUpdate", false}, {"enableAutoUpdateNotification", false}}}}
                             .dump(2));
  s.logs = home.home / ".gemini" / "tmp";
  s.env = base_env(home);
  s.env["GEMINI_API_KEY"] = "x";
  s.env["GOOGLE_GEMINI_BASE_URL"] = model.base_url();
  s.env["GEMINI_CLI_NO_RELAUNCH"] = "true";
  s.argv = {program.string(), "--acp", "-m", options.model.empty() ? "gemini-2.5-flash" : options.model};
  return s;
}

AgentSetup opencode_setup(const AgentHome& home, const ModelService& model, const fs::path& program,
                          AgentOptions options) {
  AgentSetup s;
  s.work = work_folder(home, options);
  // The name appears as "fake/<name>" in both model settings and as the key under the provider's
  // models, and these have to agree: with no option given, "fake/fake-model" refers to the entry
  // "fake-model".
  std::string name = options.model.empty() ? "fake-model" : options.model;
  json config = {
      {"$schema", "https://opencode.ai/config.json"},
      {"model", "fake/" + name},
      {"small_model", "fake/" + name},
      {"autoupdate", false},
      {"share", "disabled"},
      {"permission", {{"bash", "ask"}}},
      {"provider",
       {{"fake",
         {{"npm", "@ai-sdk/openai-compatible"},
          {"name", "Fake"},
          {"options", {{"baseURL", model.base_url() + "/v1"}, {"apiKey", "x"}}},
          {"models",
           {{name, {{"name", "Fake Model"}, {"tool_call", true}, {"limit", {{"context", 100000}, {"output", 4096}}}}}}}}}}}};
  // This goes into the work folder, not the home, so two set-ups sharing a work folder overwrite
  // each other's model and service address.
  write_file(s.work / "opencode.json", config.dump(2));
  s.logs = home.data / "opencode";
  s.env = base_env(home);
  s.env["OPENCODE_DISABLE_MODELS_FETCH"] = "true";
  s.env["OPENCODE_DISABLE_AUTOUPDATE"] = "true";
  s.env["OPENCODE_DISABLE_DEFAULT_PLUGINS"] = "true";
  s.env["OPENCODE_DISABLE_LSP_DOWNLOAD"] = "true";
  // OpenCode reads its built-in catalogue of every provider's models at each
  // start, about half of what a start costs; the tests' models come from the
  // configuration, so an empty catalogue stands in for it.
  s.env["OPENCODE_MODELS_PATH"] = std::string(TOLVEX_SOURCE_DIR) + "/tests/support/opencode_models.json";
  s.env["npm_config_registry"] = std::string(kClosedRegistry);
  s.argv = {program.string(), "acp"};
  return s;
}

Result<std::unique_ptr<AgentProcess>> AgentProcess::start(const AgentSetup& setup) {
  auto options = setup.spawn_options();
  options.ended_at_exit = false;  // the test's, not a program's under test
  auto child = TRY(process::Child::spawn(std::move(options)));
  // make_unique cannot reach the private constructor, hence the plain new.
  std::unique_ptr<AgentProcess> p(new AgentProcess());
  p->out_ = std::make_unique<process::LineReader>(child->take_stdout(), true);
  auto err = std::make_shared<process::LineReader>(child->take_stderr(), true);
  p->child_ = std::move(child);
  // A tool's process may keep stderr open after the agent is gone, so the
  // reader looks at the stop flag between short waits instead of waiting for EOF.
  p->stderr_thread_ = std::thread([raw = p.get(), err] {
    // The raw pointer stays good after start() returns, since moving the unique_ptr does not move
    // the object, and the destructor joins this thread before any member is destroyed.
    while (!raw->stopping_) {
      auto line = err->next_line(core::Deadline::after(std::chrono::milliseconds(100)));
      if (line) {
        // The size is tested before the append, so the text can pass 1 << 20 = 1048576 bytes by
        // one line and then stops growing. Reading goes on regardless, because a full stderr pipe
        // would block the agent.
        raw->stderr_.with([&](std::string& s) {
          if (s.size() < (1 << 20)) s += *line + "\n";
        });
      } else if (line.error() != process::LineEnd::Timeout) {
        break;
      }
    }
  });
  return p;
}

AgentProcess::~AgentProcess() {
  // End of input lets an agent finish its files and leave by itself; a
  // signal only for one that does not.
  if (child_ && !finish(core::Deadline::after(std::chrono::seconds(3))))
    child_->terminate({.grace = std::chrono::milliseconds(2000)});
  // Set only after the child has been dealt with, so that what an agent prints while shutting down
  // is still collected. The join cannot be left out: destroying a joinable std::thread ends the
  // whole process.
  stopping_ = true;
  if (stderr_thread_.joinable()) stderr_thread_.join();
}

// dump() without an indent puts no line breaks between tokens and escapes those inside strings, so
// a message is exactly one line.
Status AgentProcess::send(const json& message) { return child_->write_stdin(message.dump() + "\n"); }

// Each stdout line is cut to its first 2000 bytes to keep failure messages readable; lines() still
// has it whole.
std::string AgentProcess::describe() const {
  std::string out = "\n--- stdout lines:\n";
  for (const auto& l : lines()) out += l.substr(0, 2000) + "\n";
  return out + "--- stderr:\n" + stderr_text();
}

// Reading consumes: a message passed over here is never offered to a later call, so a matcher must
// accept everything its caller has to answer. The same deadline covers all the lines read, so a
// chatty agent does not prolong the wait.
Result<json> AgentProcess::next(const Match& match, core::Deadline deadline) {
  while (true) {
    auto line = out_->next_line(deadline);
    if (!line) {
      return Err(std::string(line.error() == process::LineEnd::Timeout ? "timed out" : "output ended") +
                 " before the awaited message" + describe());
    }
    // Recorded before parsing, so plain text printed among the JSON also shows up in describe().
    lines_.with([&](auto& v) { v.push_back(*line); });
    // The false turns exceptions off; a line that is not JSON gives a discarded value and is
    // skipped.
    json message = json::parse(*line, nullptr, false);
    if (message.is_discarded()) continue;
    if (match(message)) return message;
  }
}

Result<json> AgentProcess::call(const std::string& method, const json& params, core::Deadline deadline,
                                bool jsonrpc) {
  // The counter is shared with fresh_id(), so ids do not collide: the first request gets 1000, the
  // next 1001, whichever way it was numbered.
  int id = next_id_++;
  json request = {{"id", id}, {"method", method}, {"params", params}};
  if (jsonrpc) request["jsonrpc"] = "2.0";
  TRY(send(request));
  // Asking for result or error as well as the id matters, because the agent numbers its own
  // requests and one of them may carry the same id.
  auto response = TRY(next(
      [&](const json& m) { return m.contains("id") && m["id"] == id && (m.contains("result") || m.contains("error")); },
      deadline));
  if (response.contains("error")) return Err(method + " failed: " + response["error"].dump() + describe());
  return response["result"];
}

std::vector<std::string> AgentProcess::lines() const { return lines_.get(); }

std::string AgentProcess::stderr_text() const { return stderr_.get(); }

// Closing stdin comes first, as the agents take end of input as the sign to leave; waiting with it
// open could last until the deadline.
std::optional<process::ExitStatus> AgentProcess::finish(core::Deadline deadline) {
  child_->close_stdin();
  return child_->wait(deadline);
}

namespace {

bool is_method(const json& m, std::string_view method) {
  return m.is_object() && m.contains("method") && m["method"] == method;
}

void count(int* approvals) {
  if (approvals) ++*approvals;
}

}  // namespace

Result<std::string> codex_open_thread(AgentProcess& agent, const fs::path& cwd, core::Deadline deadline) {
  TRY(agent.call("initialize", {{"clientInfo", {{"name", "tolvex_tests"}, {"title", "tolvex tests"}, {"version", "0.0.1"}}}},
                 deadline, false));
  // A notification has no id and gets no response, so this is a send; a call would wait until the
  // deadline.
  TRY(agent.send({{"method", "initialized"}}));
  auto started = TRY(agent.call("thread/start", {{"cwd", cwd.string()}}, deadline, false));
  return started["thread"]["id"].get<std::string>();
}

Result<json> codex_turn(AgentProcess& agent, const std::string& thread_id, const std::string& text,
                        core::Deadline deadline, bool allow, int* approvals) {
  TRY(agent.call("turn/start",
                 {{"threadId", thread_id}, {"input", json::array({{{"type", "text"}, {"text", text}}})}}, deadline,
                 false));
  while (true) {
    // The id test keeps out notifications, which could not be answered. Matching the end of the
    // method name covers each kind of approval request with one rule.
    auto m = TRY(agent.next(
        [](const json& m) {
          return is_method(m, "turn/completed") ||
                 (m.contains("id") && m.contains("method") && m["method"].get<std::string>().ends_with("requestApproval"));
        },
        deadline));
    if (is_method(m, "turn/completed")) return m["params"];
    count(approvals);
    // The response repeats the agent's own id, unchanged in type and value, so that the agent can
    // pair it with its request.
    TRY(agent.send({{"id", m["id"]}, {"result", {{"decision", allow ? "accept" : "decline"}}}}));
  }
}

Result<json> claude_turn(AgentProcess& agent, const std::string& text, core::Deadline deadline, bool allow,
                         int* approvals) {
  TRY(agent.send({{"type", "user"},
                  {"session_id", ""},
                  {"parent_tool_use_id", nullptr},
                  {"message", {{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}}));
  while (true) {
    // Control requests of other subtypes are passed over and get no answer.
    auto m = TRY(agent.next(
        [](const json& m) {
          return m.value("type", "") == "result" ||
                 (m.value("type", "") == "control_request" && m["request"].value("subtype", "") == "can_use_tool");
        },
        deadline));
    if (m["type"] == "result") return m;
    count(approvals);
    // Allowing hands the tool input back as updatedInput, here unchanged, so the tool runs with
    // what the model asked for.
    json answer = allow ? json{{"behavior", "allow"}, {"updatedInput", m["request"]["input"]}}
                        : json{{"behavior", "deny"}, {"message", "denied by the test"}};
    TRY(agent.send({{"type", "control_response"},
                    {"response", {{"subtype", "success"}, {"request_id", m["request_id"]}, {"response", answer}}}}));
  }
}

Result<std::string> acp_open_session(AgentProcess& agent, const fs::path& cwd, core::Deadline deadline) {
  TRY(agent.call("initialize",
                 {{"protocolVersion", 1},
                  {"clientCapabilities", {{"fs", {{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}}},
                 deadline));
  // An explicit json::array() is needed for the empty list, since empty braces would become null.
  auto session = TRY(agent.call("session/new", {{"cwd", cwd.string()}, {"mcpServers", json::array()}}, deadline));
  return session["sessionId"].get<std::string>();
}

Result<json> acp_turn(AgentProcess& agent, const std::string& session_id, const std::string& text,
                      core::Deadline deadline, bool allow, int* approvals) {
  // This takes an id and sends by hand instead of using call(): permission requests arrive before
  // the prompt's response, and call() would pass over them, leaving the agent waiting for an
  // answer.
  int id = agent.fresh_id();
  TRY(agent.send({{"jsonrpc", "2.0"},
                  {"id", id},
                  {"method", "session/prompt"},
                  {"params", {{"sessionId", session_id}, {"prompt", json::array({{{"type", "text"}, {"text", text}}})}}}}));
  while (true) {
    auto m = TRY(agent.next(
        [&](const json& m) {
          // A message with our id but also a method is a request of the agent's that happens to
          // use the same number, not the response.
          return (m.contains("id") && m["id"] == id && !m.contains("method")) ||
                 is_method(m, "session/request_permission");
        },
        deadline));
    if (!is_method(m, "session/request_permission")) {
      if (m.contains("error")) return Err("session/prompt failed: " + m["error"].dump());
      return m["result"];
    }
    count(approvals);
    std::string wanted = allow ? "allow_once" : "reject_once";
    // The agent chooses the option ids, so the answer is looked up by kind: with allow false, the
    // optionId of the "reject_once" entry is sent. If no entry has the wanted kind, option stays
    // empty and the outcome is "cancelled".
    std::string option;
    for (const auto& o : m["params"].value("options", json::array()))
      if (o.value("kind", "") == wanted) option = o.value("optionId", "");
    json outcome = option.empty() ? json{{"outcome", "cancelled"}} : json{{"outcome", "selected"}, {"optionId", option}};
    TRY(agent.send({{"jsonrpc", "2.0"}, {"id", m["id"]}, {"result", {{"outcome", outcome}}}}));
  }
}

std::vector<fs::path> files_below(const fs::path& root, std::string_view suffix) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With an error_code the iterator does not throw, so a root that does not exist yet gives an
  // empty list, and an error during the walk ends it with the files found so far.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().string().ends_with(suffix)) out.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the result the same from run to run.
  std::ranges::sort(out);
  return out;
}

nlohmann::json interactive_claude_config(const std::string& api_key, const std::filesystem::path& project) {
  // The program remembers an approved key by its last 20 characters.
  auto tail = api_key.size() > 20 ? api_key.substr(api_key.size() - 20) : api_key;
  return {{"hasCompletedOnboarding", true},
          {"customApiKeyResponses", {{"approved", nlohmann::json::array({tail})}, {"rejected", nlohmann::json::array()}}},
          {"projects", {{project.string(), {{"hasTrustDialogAccepted", true}}}}}};
}

// Each entry is one NAME=value string. `home` must be the folder that holds .claude.json, because
// CLAUDE_CONFIG_DIR points there.
std::vector<std::string> interactive_claude_daemon_env(const std::filesystem::path& home, const std::string& model_url,
                                                       const std::string& api_key) {
  return {"HOME=" + home.string(),
          "CLAUDE_CONFIG_DIR=" + home.string(),
          "ANTHROPIC_BASE_URL=" + model_url,
          "ANTHROPIC_API_KEY=" + api_key,
          "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
          "DISABLE_AUTOUPDATER=1"};
}

std::unique_ptr<DaemonProcess> start_interactive_claude_daemon(const std::filesystem::path& root,
                                                               const std::filesystem::path& claude,
                                                               const std::filesystem::path& project,
                                                               const std::string& name, const std::string& model_url,
                                                               const std::string& api_key) {
  const auto home = root / "daemon-home";
  const auto data = root / "daemon-data";
  // The files are written before the daemon starts on these folders. The project path is the same
  // string in the trust entry and in the workspace, and api_key is the same in the approval and
  // the environment; if either pair differed, claude would stop at a question instead of its
  // prompt.
  write_file(home / ".claude.json", json_text(interactive_claude_config(api_key, project)));
  write_file(data / "workspaces.json",
             json_text(nlohmann::json::array({{{"id", "w1"}, {"name", name}, {"path", project.string()}}})));
  write_file(data / "settings.json", json_text(nlohmann::json{{"claudeBin", claude.string()}}));
  return DaemonProcess::start(
      {.token = "tok", .data_dir = data, .extra_env = interactive_claude_daemon_env(home, model_url, api_key)});
}

}  // namespace tolvex::testing
