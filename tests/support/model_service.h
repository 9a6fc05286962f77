#pragma once
// A loopback model service that the real agent programs run whole turns
// against, with scripted replies.
//
//   ModelService model;
//   model.enqueue(ModelReply::command("echo ran > out.txt", {.needs_approval = true}));
//   model.enqueue(ModelReply::say({"Hel", "lo"}, {.input = 20, .output = 10}));
//   ... start an agent with model.base_url() ...
//   model.requests()[1].follow_up   // true: it carries the command's result
//
// It speaks each agent's streaming API on one port:
//   POST /v1/messages[?beta=true]                            Anthropic Messages (claude)
//   POST /v1/messages/count_tokens                           token count (answered apart)
//   POST /v1/responses                                       OpenAI Responses (codex)
//   POST /v1/chat/completions                                chat completions (opencode)
//   POST /v1beta/models/<model>:streamGenerateContent?alt=sse  Gemini (gemini)
//   POST /v1beta/models/<model>:generateContent              Gemini's router and checks:
//        a responseJsonSchema is filled with dummy values (answered apart)
// Anything else goes to the plain routes of http() (404 by default).
//
// A model request takes its reply from the responder if it gives one, else
// the next queued reply, else the fallback (a short text). Side requests
// (opencode's title, token counts, generateContent) never take from the queue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "support/loopback_http.h"

namespace tolvex::testing {

enum class ModelApi { Anthropic, Responses, ChatCompletions, Gemini, Other };

// Token counts of one reply. Each API gets them in its own terms: OpenAI's and
// Gemini's prompt counts include cache reads, Anthropic's do not; Gemini
// counts reasoning apart from the candidates, OpenAI inside the output.
struct ModelUsage {
  int input = 10;       // prompt tokens, cache reads excluded
  int output = 5;       // reasoning included
  int cache_read = 0;
  int cache_write = 0;  // Anthropic only
  int reasoning = 0;
};

// A shell command the model asks to run, given to each API as its agent's
// shell tool (Bash, exec_command, bash, run_shell_command).
struct ModelToolCall {
  std::string command;
  // Makes the agent ask before running it. Only codex needs more than its
  // default set-up for that: the call asks for escalated permissions.
  bool needs_approval = false;
  std::string description = "Run a shell command";
  // Another tool than the shell, with its input as JSON text (Anthropic's
  // Read, Write, Edit, AskUserQuestion; OpenCode's write; Gemini's
  // write_file; ...). `command` is then unused. For Codex, "apply_patch" is
  // its custom patch tool, and the input is the patch text itself.
  std::string name;
  std::string input_json;
  // Anthropic only: more tool calls in the same message, after this one.
  std::vector<ModelToolCall> more;
};

struct ModelReply {
  std::vector<std::string> text;         // deltas, in order
  std::vector<std::string> reasoning;    // chat completions only: reasoning deltas before the text
  std::vector<std::string> thoughts;     // Gemini only: thought parts before the text
  std::optional<ModelToolCall> tool;     // after the text
  ModelUsage usage;
  int status = 200;                      // otherwise an error reply with `error`
  std::string error = "scripted failure";
  core::Duration pace{0};                // time between stream events
  bool pace_first = false;               // and before the first one
  // Ends the connection inside event number cut_after (0-based) of the
  // stream, after half of its bytes.
  std::optional<std::size_t> cut_after;

  static ModelReply say(std::vector<std::string> deltas, ModelUsage usage = {});
  static ModelReply command(std::string command, ModelToolCall options = {}, ModelUsage usage = {});
  // A named tool call (Anthropic): name and its input as JSON text.
  static ModelReply tool_call(std::string name, std::string input_json, ModelUsage usage = {});
  static ModelReply http_error(int status, std::string message);
  ModelReply& slow(core::Duration between_events);
  // A stream that opens and sends nothing for an hour: a turn that runs
  // until it is stopped, its agent told nothing meanwhile.
  static ModelReply hold();
  ModelReply& cut(std::size_t inside_event);
};

struct ModelRequest {
  HttpRequest http;
  ModelApi api = ModelApi::Other;
  std::string model;         // from the body, or the Gemini path
  bool side = false;         // answered apart: title, token count, generateContent
  bool follow_up = false;    // carries a tool's result as its last message
  std::string tool_output;   // that result, as text
  std::string user_text;     // text of the last user message that is not a tool result
  bool stream = false;
};

class ModelService {
 public:
  using Responder = std::function<std::optional<ModelReply>(const ModelRequest&)>;

  ModelService();
  ~ModelService();
  ModelService(const ModelService&) = delete;
  ModelService& operator=(const ModelService&) = delete;

  std::uint16_t port() const { return http_.port(); }
  std::string base_url() const { return http_.url(); }  // no trailing slash

  void enqueue(ModelReply reply);
  void respond_with(Responder responder);
  void set_fallback(ModelReply reply);
  // The title opencode asks for before its first step.
  void set_title(std::string title);
  // Off: a chat completion without tools is a model request (a plain chat
  // client's), not opencode's title request.
  void set_title_requests(bool on);

  // Anthropic token counts answered this long after they were asked (the
  // server stays free meanwhile): an agent's step that counts tokens stays at
  // work while a test looks at it. Zero: at once.
  void delay_token_counts(core::Duration delay);
  // Anthropic token counts asked for so far.
  std::size_t token_counts() const;

  // Model requests, side requests included, in arrival order.
  std::vector<ModelRequest> requests() const;
  std::vector<ModelRequest> model_requests() const;  // without side requests
  std::size_t queued() const;
  // Waits until n model requests (side ones excluded) have been answered or
  // started; false when the deadline passed.
  [[nodiscard]] bool wait_for_model_requests(std::size_t n, core::Deadline deadline) const;

  // Plain routes and every raw request.
  LoopbackHttpServer& http() { return http_; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  LoopbackHttpServer http_;
};

}  // namespace tolvex::testing
