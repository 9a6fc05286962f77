// A Claude session's conversion of stdout values into engine events, and the
// per-turn caches it keeps while doing so: the text already emitted, tool
// names and partial inputs, block indices, pending tools, permission refusals
// and questions.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude/session.h"
#include "types/json_io.h"

namespace tolvex::engine::claude {

using nlohmann::json;
namespace ev = engine::events;

// ---- emitted text ----

void ClaudeSession::reset_emitted_text(const std::string& turn_id) {
  // Erasing is enough, because compute_text_delta and track_emitted_text_delta both treat a
  // missing entry as empty text.
  emitted_text_by_turn_.with([&](auto& m) { m.erase(turn_id); });
}

void ClaudeSession::track_emitted_text_delta(const std::string& turn_id, std::string_view delta) {
  if (delta.empty()) return;
  // Deltas are appended as they arrive: a chunk that repeats earlier text is
  // still new text.
  emitted_text_by_turn_.with([&](auto& m) { m[turn_id] += delta; });
}

std::string ClaudeSession::compute_text_delta(const std::string& turn_id, const std::string& full) {
  // Returns the part of a complete text that has not gone out yet. With "Hel" tracked, "Hello"
  // yields "lo" and is tracked in full. An empty entry is a prefix of everything, so untracked
  // text comes back whole.
  return emitted_text_by_turn_.with([&](auto& m) -> std::string {
    auto& entry = m[turn_id];
    if (full.starts_with(entry)) {
      std::string rest = full.substr(entry.size());
      entry = full;
      return rest;
    }
    // The complete text is shorter than what was streamed, so there is nothing new. The longer
    // tracked text is kept for the next comparison.
    if (entry.starts_with(full)) return "";
    // A complete message is compared with its own block: the tracked text is
    // the text since the block started, so a later block starts afresh.
    entry = full;
    return full;
  });
}

// ---- tool caches ----

void ClaudeSession::cache_tool_name(const std::string& tool_id, const std::string& name) {
  if (tool_id.empty() || name.empty()) return;
  tool_names_.with([&](auto& m) { m[tool_id] = name; });
}

std::optional<std::string> ClaudeSession::peek_tool_name(const std::string& tool_id) {
  if (tool_id.empty()) return std::nullopt;
  // Leaves the entry in place, as several steps need the name; build_tool_completed is what takes
  // it out.
  return tool_names_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<json> ClaudeSession::append_tool_input(const std::string& tool_id, std::string_view chunk) {
  if (tool_id.empty() || chunk.empty()) return std::nullopt;
  // Fragments are joined until the buffer parses as a whole. After {"path": nothing is returned;
  // once "a.txt"} is added, the complete object is. An unparsable buffer is therefore the normal
  // state midway, not an error.
  auto text = tool_inputs_.with([&](auto& m) {
    auto& buf = m[tool_id];
    buf.append(chunk);
    return buf;
  });
  auto parsed = types::parse_json_text(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

void ClaudeSession::clear_tool_input(const std::string& tool_id) {
  if (tool_id.empty()) return;
  // The raw fragments and the parsed value go together; a leftover fragment would be put in front
  // of the next input streamed under the same id.
  tool_inputs_.with([&](auto& m) { m.erase(tool_id); });
  tool_input_values_.with([&](auto& m) { m.erase(tool_id); });
}

std::optional<json> ClaudeSession::peek_tool_input_value(const std::string& tool_id) {
  if (tool_id.empty()) return std::nullopt;
  return tool_input_values_.with([&](auto& m) -> std::optional<json> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

void ClaudeSession::cache_tool_block_index(const std::string& turn_id, std::int64_t index, const std::string& tool_id) {
  if (tool_id.empty()) return;
  // The turn is part of the key because block indices repeat from turn to turn. Within a turn, a
  // later block with the same index replaces the earlier mapping.
  tool_block_ids_.with([&](auto& m) { m[{turn_id, index}] = tool_id; });
}

std::optional<std::string> ClaudeSession::tool_id_for_block_index(const std::string& turn_id,
                                                                  std::optional<std::int64_t> index) {
  if (!index) return std::nullopt;
  return tool_block_ids_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find({turn_id, *index});
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

void ClaudeSession::clear_tool_block_tracking(const std::string& turn_id, const std::string& tool_id,
                                              std::optional<std::int64_t> index) {
  // One call can be mapped under several indices, for example one from the stream and one from the
  // whole message, so entries are removed by index and also by tool id. Other turns keep theirs.
  tool_block_ids_.with([&](auto& m) {
    if (index) m.erase({turn_id, *index});
    if (!tool_id.empty())
      std::erase_if(m, [&](const auto& kv) { return kv.first.first == turn_id && kv.second == tool_id; });
  });
}

void ClaudeSession::register_pending_tool(const std::string& turn_id, const std::string& tool_id,
                                          const std::string& name, const std::optional<json>& input) {
  if (tool_id.empty() || name.empty()) return;
  std::optional<std::string> signature;
  // A call registered without input has no signature, so a result that does carry input will not
  // be matched to it by name.
  if (input) signature = tool_input_signature(*input);
  pending_tools_.with([&](auto& v) {
    // Registering again replaces the old entry and moves it to the back. Each tool id thus appears
    // once, and searches from the back meet the most recently registered call first.
    std::erase_if(v, [&](const PendingTool& p) { return p.tool_id == tool_id; });
    v.push_back({turn_id, tool_id, name, signature});
  });
}

void ClaudeSession::clear_pending_tool(const std::string& tool_id) {
  if (tool_id.empty()) return;
  pending_tools_.with([&](auto& v) { std::erase_if(v, [&](const PendingTool& p) { return p.tool_id == tool_id; }); });
}

std::optional<std::string> ClaudeSession::resolve_tool_result_id(const std::string& turn_id, const json& block,
                                                                 std::optional<std::int64_t> index) {
  // Goes from the surest evidence to the weakest: a field that names the call, the block's index,
  // the more general id fields, a pending call of the same name, and finally the newest pending
  // call. Moving the general "id" ahead of the index would let a block's own id win over the known
  // mapping.
  if (auto id = extract_string_field(block, {"tool_use_id", "toolUseId", "tool_useId", "toolUseID"})) return id;
  if (auto id = tool_id_for_block_index(turn_id, index)) return id;
  if (auto id = extract_string_field(block, {"tool_id", "toolId", "id"})) return id;
  auto pending = pending_tools_.get();
  if (auto name = extract_claude_tool_name(block)) {
    std::optional<std::string> signature;
    if (auto input = extract_claude_tool_input(block)) signature = tool_input_signature(*input);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (it->turn_id != turn_id || it->tool_name != *name) continue;
      // Input, when the result repeats it, tells apart pending calls of the same tool: of two
      // edits with different inputs, the one with the equal signature is chosen, even if it is
      // older.
      if (signature && it->signature != signature) continue;
      return it->tool_id;
    }
  }
  // Last resort, also reached when a name was given but matched nothing: the newest pending call
  // of this turn, whatever its tool.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    if (it->turn_id == turn_id) return it->tool_id;
  return std::nullopt;
}

std::optional<EngineEvent> ClaudeSession::build_tool_completed(const std::string& tool_id,
                                                               std::optional<std::string> output,
                                                               std::optional<std::string> error) {
  if (tool_id.empty()) return std::nullopt;
  // Name and input are moved out of the caches, so whoever still needs them must peek before this
  // runs. A second completion for the same id still builds an event, but without name and input.
  auto name = tool_names_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  auto input = tool_input_values_.with([&](auto& m) -> std::optional<json> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  clear_pending_tool(tool_id);
  clear_tool_input(tool_id);
  std::optional<json> out;
  if (output) {
    // A known input travels with the output as {"_input": ..., "_output": ...}; otherwise the
    // output is a plain string. Without output, as for a failed call, the input is not passed on.
    if (input) {
      json o = json::object();
      o["_input"] = *input;
      o["_output"] = *output;
      out = std::move(o);
    } else {
      out = json(*output);
    }
  }
  return EngineEvent(ev::ToolCompleted{workspace_id_, tool_id, std::move(name), std::move(out), std::move(error)});
}

void ClaudeSession::emit_tool_completion(const std::string& turn_id, const std::string& tool_id,
                                         std::optional<std::string> output, std::optional<std::string> error) {
  // Sends the completion at once, for callers outside the conversion that have no event to return;
  // an empty tool id sends nothing.
  auto e = build_tool_completed(tool_id, std::move(output), std::move(error));
  if (!e) return;
  emit(turn_id, std::move(*e));
}

// ---- conversion ----

void ClaudeSession::usage_step(const std::string& turn_id, const json& value) {
  // Sources are tried in order of quality: the context window object, marked "live", then the
  // message's usage and the top-level usage, both marked "estimated". A value with none of them
  // produces no event.
  UsageTotals totals;
  std::optional<std::int64_t> used, window;
  std::optional<double> used_pct, remaining_pct;
  std::optional<std::string> source, freshness;
  auto number_of = [](const json* v) -> std::optional<double> {
    if (!v) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      // The whole string has to be a number: "42.5" is taken, "42%" is not because parsing stops
      // before its end. The finite check drops "inf" and "nan", which strtod accepts.
      if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d)) return d;
    }
    return std::nullopt;
  };
  auto nonneg_int = [](const json* v) -> std::optional<std::int64_t> {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
      auto u = v->get<std::uint64_t>();
      // A count above the signed 64-bit maximum would turn negative in the cast, so it is treated
      // as absent.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) {
      auto i = v->get<std::int64_t>();
      return i >= 0 ? std::optional(i) : std::nullopt;
    }
    if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      // Digits only, which rules out signs, spaces and fractions that strtoll would partly accept:
      // "-5", " 7" and "1.5" all count as absent.
      if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
      char* end = nullptr;
      // strtoll sets errno on overflow but does not clear it on success, so an old value would
      // make a good number look bad. "9223372036854775808", one above the maximum, is refused this
      // way.
      errno = 0;
      auto n = std::strtoll(s.c_str(), &end, 10);
      if (errno) return std::nullopt;
      return n;
    }
    return std::nullopt;
  };
  auto input_plus_cached = [](const UsageTotals& t) -> std::optional<std::int64_t> {
    // Input 1200 and cached 800 make 2000 tokens used; if just one is known, it stands alone. A
    // sum that overflows gives no value instead of a wrapped one.
    if (t.input && t.cached) {
      std::int64_t s = 0;
      if (__builtin_add_overflow(*t.input, *t.cached, &s)) return std::nullopt;
      return s;
    }
    if (t.input) return t.input;
    return t.cached;
  };
  bool known = false;
  if (const json* cw = find_context_window(value)) {
    auto* size = member(*cw, "context_window_size");
    if (!size) size = member(*cw, "contextWindowSize");
    // A window of zero is ignored, as if no size had been given.
    if (auto w = nonneg_int(size); w && *w > 0) window = w;
    auto* up = member(*cw, "used_percentage");
    if (!up) up = member(*cw, "usedPercentage");
    used_pct = number_of(up);
    auto* rp = member(*cw, "remaining_percentage");
    if (!rp) rp = member(*cw, "remainingPercentage");
    remaining_pct = number_of(rp);
    const json* current = member(*cw, "current_usage");
    if (!current) current = member(*cw, "currentUsage");
    if (current) {
      // Current usage comes in two shapes. An object supplies both the token totals and, by input
      // plus cached, the used count. A plain number such as 5000 is only the used count, so the
      // totals are looked up in the message's or the top-level usage.
      if (current->is_object()) totals = read_usage_totals(*current);
      else if (auto* mu = message_usage(value)) totals = read_usage_totals(*mu);
      else if (auto* fu = find_usage(value)) totals = read_usage_totals(*fu);
      if (current->is_object()) used = input_plus_cached(read_usage_totals(*current));
      else used = nonneg_int(current);
      known = true;
    } else if (window || used_pct || remaining_pct) {
      // Window size or percentages without current usage: the totals are still reported, but the
      // used count stays empty instead of being estimated from them.
      if (auto* mu = message_usage(value)) totals = read_usage_totals(*mu);
      else if (auto* fu = find_usage(value)) totals = read_usage_totals(*fu);
      known = true;
    }
    // A context window object with nothing usable in it leaves this unset, and the estimates below
    // get their turn.
    if (known) source = "context_window", freshness = "live";
  }
  if (!known) {
    if (const json* mu = message_usage(value)) {
      totals = read_usage_totals(*mu);
      used = input_plus_cached(totals);
      source = "message_usage", freshness = "estimated";
    } else if (const json* fu = find_usage(value)) {
      totals = read_usage_totals(*fu);
      used = input_plus_cached(totals);
      source = "top_level_usage", freshness = "estimated";
    } else {
      return;
    }
  }
  if (used) record_context_used_tokens(*used);
  // A usage object may be present and yet hold no readable number; an event without figures is not
  // sent.
  if (!used && !window && !totals.input && !totals.output && !totals.cached && !used_pct && !remaining_pct) return;
  ev::UsageUpdate u;
  u.workspace_id = workspace_id_;
  u.input_tokens = totals.input;
  u.output_tokens = totals.output;
  u.cached_input_tokens = totals.cached;
  u.model_context_window = window;
  u.context_used_tokens = used;
  u.context_used_percent = used_pct;
  u.context_remaining_percent = remaining_pct;
  u.context_usage_source = source;
  u.context_usage_freshness = freshness;
  emit(turn_id, EngineEvent(std::move(u)));
}

std::optional<EngineEvent> ClaudeSession::convert_event(const std::string& turn_id, const json& value) {
  // The level is tested first so that the value is not serialized for a message nobody will see.
  if (log::enabled(log::Level::Debug))
    log::debug("[claude] Received event: {}", types::write_json(value, types::JsonForm::File));
  // Runs ahead of the type check, so usage is reported even from lines that convert to no event or
  // have no type. The method returns at most one event; further ones are sent through emit on the
  // way.
  usage_step(turn_id, value);
  auto* type_member = member(value, "type");
  if (!type_member || !type_member->is_string()) return std::nullopt;
  const std::string& type = type_member->get_ref<const std::string&>();
  auto raw = [&] { return EngineEvent(ev::Raw{workspace_id_, value, EngineType::Claude}); };

  if (type == "user") {
    auto* message = member(value, "message");
    auto* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array() || content->empty()) return raw();
    // Every tool result of the line completes its own call; the first
    // outcome is the result, the others are emitted at once.
    std::optional<EngineEvent> first;
    // Kept apart from the event because a handled result may have no outcome: a refused file
    // change waiting for approval gives none. Testing the event alone would pass such a line on as
    // raw.
    bool any = false;
    for (const auto& element : *content) {
      if (string_of(member(element, "type")) != "tool_result") continue;
      auto index = integer_index(element);
      auto tool_id = resolve_tool_result_id(turn_id, element, index);
      // A result that cannot be tied to a call is skipped; if that holds for all of them, the line
      // goes out raw.
      if (!tool_id || tool_id->empty()) continue;
      bool is_error = tool_result_is_error(element, value);
      auto output = extract_tool_result_output(element, value);
      auto outcome = complete_tool(turn_id, *tool_id, index, is_error, std::move(output));
      if (!any) {
        first = std::move(outcome);
        any = true;
      } else if (outcome) {
        emit(turn_id, std::move(*outcome));
      }
    }
    if (!any) return raw();
    return first;
  }
  if (type == "assistant") {
    auto* message = member(value, "message");
    auto* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array()) return std::nullopt;
    auto reasoning = concat_reasoning_blocks(*content);
    auto text = concat_text_blocks(*content);
    if (text) {
      // After streaming, the complete message repeats text that is already out, so only the
      // remainder is sent. With nothing left, control falls through to the tool blocks.
      auto delta = compute_text_delta(turn_id, *text);
      if (!delta.empty()) {
        // Reasoning is sent ahead so that it reaches the listener before the text it led to.
        if (reasoning) emit(turn_id, EngineEvent(ev::ReasoningDelta{workspace_id_, *reasoning}));
        return EngineEvent(ev::TextDelta{workspace_id_, delta});
      }
    }
    for (const auto& element : *content) {
      auto t = string_of(member(element, "type"));
      if (t == "tool_result") return direct_tool_result(turn_id, element, integer_index(element), value, false);
      if (t == "tool_use") return tool_use_block(turn_id, element, integer_index(element), true);
    }
    if (reasoning) return EngineEvent(ev::ReasoningDelta{workspace_id_, *reasoning});
    return std::nullopt;
  }
  if (type == "stream_event") return convert_stream_event(turn_id, value);
  if (type == "tool_use") return tool_use_block(turn_id, value, integer_index(value), true);
  if (type == "tool_result") return direct_tool_result(turn_id, value, integer_index(value), value, false);
  if (type == "system") {
    // Checked before the session id: an init line that also carries a session id is passed on raw
    // and does not become a SessionStarted event.
    auto subtype = string_of(member(value, "subtype"));
    if ((subtype && core::ascii_lower(*subtype) == "init") || member(value, "tools") || member(value, "mcp_servers") ||
        member(value, "mcpServers"))
      return raw();
    auto sid = string_of(member(value, "session_id"));
    if (!sid) sid = string_of(member(value, "sessionId"));
    // The placeholder "pending" and ids that fail the safety check do not start a session; such a
    // line is still examined for a compaction signal.
    if (sid && !sid->empty() && *sid != "pending" && is_safe_session_id(*sid))
      return EngineEvent(ev::SessionStarted{workspace_id_, *sid, turn_id, EngineType::Claude});
    if (has_compaction_system_signal(value)) return raw();
    return std::nullopt;
  }
  if (type == "error") {
    std::optional<std::string> message;
    auto* error = member(value, "error");
    // The text comes from the error's own message, then from an error given as a string, then from
    // the line's message, and finally from the fixed fallback.
    if (error && member(*error, "message")) message = string_of(member(*error, "message"));
    else if (error && error->is_string()) message = error->get<std::string>();
    if (!message) message = string_of(member(value, "message"));
    std::string text = message.value_or("Unknown error");
    // A permission refusal that can be tied to a pending call becomes an approval request or a
    // blocked signal, and the turn error is not raised.
    if (auto signal = build_mode_blocked_signal_from_error(turn_id, text)) return signal;
    std::optional<std::string> code;
    if (error) code = string_of(member(*error, "code"));
    return EngineEvent(ev::TurnError{workspace_id_, text, code});
  }
  if (type == "result") return raw();
  if (type == "message" || type == "assistant_message") {
    std::string role;
    if (auto* m = member(value, "message"); m && member(*m, "role")) role = string_of(member(*m, "role")).value_or("");
    else role = string_of(member(value, "role")).value_or("");
    // A message with the user's role is the prompt coming back, not output.
    if (core::ascii_lower(role) == "user") return std::nullopt;
    auto text = extract_result_text(value);
    if (!text) return std::nullopt;
    // These types carry a full text and are compared with what was sent, whereas the delta types
    // below are appended as they are.
    auto delta = compute_text_delta(turn_id, *text);
    if (delta.empty()) return std::nullopt;
    return EngineEvent(ev::TextDelta{workspace_id_, delta});
  }
  if (type == "text_delta" || type == "message_delta" || type == "output_text_delta" ||
      type == "assistant_message_delta") {
    auto text = extract_delta_text_from_event(value);
    if (!text) text = extract_result_text(value);
    if (!text || text->empty()) return std::nullopt;
    // Tracking must happen for every delta that is sent, or the complete message that follows
    // would repeat it.
    track_emitted_text_delta(turn_id, *text);
    return EngineEvent(ev::TextDelta{workspace_id_, *text});
  }
  if (type == "thinking_delta" || type == "reasoning_delta") {
    std::optional<std::string> text;
    for (auto k : {"thinking", "reasoning", "text"})
      if ((text = string_of(member(value, k)))) break;
    if (!text) text = extract_delta_text_from_event(value);
    if (!text) return std::nullopt;
    return EngineEvent(ev::ReasoningDelta{workspace_id_, *text});
  }
  // Unknown types are handed on raw, not dropped.
  return raw();
}

std::optional<EngineEvent> ClaudeSession::tool_use_block(const std::string& turn_id, const json& block,
                                                         std::optional<std::int64_t> index, bool allow_question) {
  auto name = extract_claude_tool_name(block).value_or("unknown");
  // A block without an id gets one from its index, such as "tool-block-3". The same id goes into
  // the index cache, so a result arriving under that index still finds the call.
  std::string tool_id = extract_string_field(block, {"id", "tool_use_id", "toolUseId", "tool_useId", "toolId", "tool_id"})
                            .value_or(index ? fmt::format("tool-block-{}", *index) : std::string("unknown"));
  auto input = extract_claude_tool_input(block);
  // With partial messages the CLI streams a call's block first and then
  // repeats it in the whole assistant message: the call started once, and
  // the repeat only brings its input when that input is news.
  bool started_already = pending_tools_.with([&](const auto& v) {
    return std::ranges::any_of(v, [&](const PendingTool& p) { return p.turn_id == turn_id && p.tool_id == tool_id; });
  });
  // Both this and the started flag have to be read before the caches are updated below; afterwards
  // the call would look started and its input unchanged every time.
  auto known_input = started_already ? peek_tool_input_value(tool_id) : std::nullopt;
  if (index) cache_tool_block_index(turn_id, *index, tool_id);
  cache_tool_name(tool_id, name);
  if (input) tool_input_values_.with([&](auto& m) { m[tool_id] = *input; });
  register_pending_tool(turn_id, tool_id, name, input);
  // The stream's block start passes false here, because its input may still be arriving in pieces;
  // the whole message raises the question later. That is why the test comes before the one for
  // repeats, which would otherwise swallow it.
  if (allow_question && name == "AskUserQuestion" && input)
    return convert_ask_user_question_to_request(tool_id, *input, turn_id);
  if (started_already) {
    // A repeat without input, or with the input already known, tells nothing new and gives no
    // event.
    if (!input || (known_input && *known_input == *input)) return std::nullopt;
    return EngineEvent(ev::ToolInputUpdated{workspace_id_, tool_id, name, input});
  }
  return EngineEvent(ev::ToolStarted{workspace_id_, tool_id, name, input});
}

std::optional<EngineEvent> ClaudeSession::direct_tool_result(const std::string& turn_id, const json& block,
                                                             std::optional<std::int64_t> index, const json& line,
                                                             bool missing_source_completes) {
  auto tool_id = resolve_tool_result_id(turn_id, block, index);
  if (!tool_id || tool_id->empty()) return std::nullopt;
  // The output is taken from "content", or from "tool_output" if that is missing. With neither,
  // the call is still completed, just without output.
  const json* source = member(block, "content");
  if (!source) source = member(block, "tool_output");
  (void)missing_source_completes;
  bool is_error = false;
  // Only a real boolean true marks an error; a string "true" does not.
  if (auto* m = member(block, "is_error")) is_error = m->is_boolean() && m->get<bool>();
  else if (auto* m2 = member(block, "isError")) is_error = m2->is_boolean() && m2->get<bool>();
  (void)line;
  std::optional<std::string> output;
  if (source) output = extract_tool_result_text(*source);
  return complete_tool(turn_id, *tool_id, index, is_error, std::move(output));
}

std::optional<EngineEvent> ClaudeSession::complete_tool(const std::string& turn_id, const std::string& tool_id,
                                                        std::optional<std::int64_t> index, bool is_error,
                                                        std::optional<std::string> output) {
  if (is_error && output) {
    // Refusals are looked for only in failed results that have text. A blocked command comes back
    // as an event that stands in for the completion.
    if (auto event = maybe_handle_claude_permission_block(turn_id, tool_id, *output)) {
      clear_tool_block_tracking(turn_id, tool_id, index);
      return event;
    }
    // A refused file change returned no event above but is now pending, and that is how it is
    // recognised here. The call stays open until respond_to_approval_request completes it, so its
    // name and input must remain cached and only the block mapping is removed.
    if (has_pending_approval_request(json(tool_id))) {
      clear_tool_block_tracking(turn_id, tool_id, index);
      return std::nullopt;
    }
  }
  std::optional<EngineEvent> event;
  if (!is_error) {
    event = build_tool_completed(tool_id, std::move(output), std::nullopt);
  } else {
    std::optional<std::string> error;
    // Failure text is reported as the error and not as output.
    if (output && !core::trim(*output).empty()) error = std::move(output);
    event = build_tool_completed(tool_id, std::nullopt, std::move(error));
  }
  clear_tool_block_tracking(turn_id, tool_id, index);
  return event;
}

std::optional<EngineEvent> ClaudeSession::convert_stream_event(const std::string& turn_id, const json& value) {
  auto* inner = member(value, "event");
  if (!inner) return std::nullopt;
  auto type = string_of(member(*inner, "type"));
  auto index = integer_index(*inner);
  if (type == "content_block_start") {
    auto* block = member(*inner, "content_block");
    auto block_type = block ? string_of(member(*block, "type")) : std::nullopt;
    if (block_type == "tool_result") {
      auto tool_id = resolve_tool_result_id(turn_id, *block, index);
      if (!tool_id || tool_id->empty()) return std::nullopt;
      // A result block that opens empty still records which call its index belongs to, so that the
      // text deltas that follow are recognised as that call's output.
      if (index) cache_tool_block_index(turn_id, *index, *tool_id);
      if (!member(*block, "content") && !member(*block, "tool_output")) return std::nullopt;
      return direct_tool_result(turn_id, *block, index, value, false);
    }
    // Questions are held back here; the complete message asks them.
    if (block_type == "tool_use") return tool_use_block(turn_id, *block, index, false);
    if (block_type == "text") {
      // Tracking restarts at each text block, so the complete message that
      // follows is compared with this block alone.
      reset_emitted_text(turn_id);
    }
    return std::nullopt;
  }
  auto* delta = member(*inner, "delta");
  if (type == "content_block_delta" && delta && string_of(member(*delta, "type")) == "input_json_delta") {
    auto chunk = string_of(member(*delta, "partial_json")).value_or("");
    if (auto tool_id = tool_id_for_block_index(turn_id, index)) {
      // Most fragments leave the JSON unfinished and give no event. The one that completes it
      // stores the parsed input, which later serves approvals and the completion.
      if (auto parsed = append_tool_input(*tool_id, chunk)) {
        tool_input_values_.with([&](auto& m) { m[*tool_id] = *parsed; });
        return EngineEvent(ev::ToolInputUpdated{workspace_id_, *tool_id, peek_tool_name(*tool_id), *parsed});
      }
    }
  }
  if (!delta) return std::nullopt;
  auto dtype = string_of(member(*delta, "type"));
  if (!dtype) return std::nullopt;
  if (*dtype == "tool_use") {
    auto name = string_of(member(*delta, "name"));
    if (!name) name = string_of(member(*inner, "name"));
    std::string tool_name = name.value_or("unknown");
    std::string tool_id =
        extract_string_field(*delta, {"id", "tool_use_id", "toolUseId", "tool_useId", "toolId", "tool_id"})
            .value_or(index ? fmt::format("tool-block-{}", *index) : std::string("unknown"));
    std::optional<json> input;
    // The input may sit in the delta or beside it in the enclosing event; the delta's own wins.
    if (auto* i = member(*delta, "input")) input = *i;
    else if (auto* i2 = member(*inner, "input")) input = *i2;
    if (index) cache_tool_block_index(turn_id, *index, tool_id);
    cache_tool_name(tool_id, tool_name);
    if (input) tool_input_values_.with([&](auto& m) { m[tool_id] = *input; });
    register_pending_tool(turn_id, tool_id, tool_name, input);
    return EngineEvent(ev::ToolStarted{workspace_id_, tool_id, tool_name, input});
  }
  if (*dtype == "text_delta") {
    auto text = string_of(member(*delta, "text"));
    if (!text) return std::nullopt;
    // Text under an index that belongs to a tool is that tool's output. It is sent as such,
    // without trailing whitespace, and stays out of the tracked assistant text, which would
    // otherwise no longer match the complete message.
    if (auto tool_id = tool_id_for_block_index(turn_id, index)) {
      std::string trimmed(unicode::trim_end(*text));
      if (!trimmed.empty())
        return EngineEvent(ev::ToolOutputDelta{workspace_id_, *tool_id, trimmed, peek_tool_name(*tool_id)});
    }
    track_emitted_text_delta(turn_id, *text);
    return EngineEvent(ev::TextDelta{workspace_id_, *text});
  }
  if (*dtype == "tool_result") {
    auto tool_id = resolve_tool_result_id(turn_id, *delta, index);
    if (!tool_id || tool_id->empty()) return std::nullopt;
    const json* source = member(*delta, "content");
    if (!source) source = member(*delta, "tool_output");
    bool is_error = false;
    if (auto* m = member(*delta, "is_error")) is_error = m->is_boolean() && m->get<bool>();
    std::optional<std::string> output;
    if (source) output = extract_tool_result_text(*source);
    return complete_tool(turn_id, *tool_id, index, is_error, std::move(output));
  }
  if (*dtype == "thinking_delta" || *dtype == "reasoning_delta") {
    // The first of these keys that holds a string is used.
    for (auto k : {"thinking", "reasoning", "text"})
      if (auto t = string_of(member(*delta, k))) return EngineEvent(ev::ReasoningDelta{workspace_id_, *t});
    return std::nullopt;
  }
  return std::nullopt;
}

// ---- permission blocks ----

EngineEvent ClaudeSession::approval_request_event(const std::string& tool_id, const std::string& tool_name,
                                                  const std::optional<json>& input) {
  // The tool id doubles as the request id, so the answer leads straight back to the cached name
  // and input of the call.
  return EngineEvent(ev::ApprovalRequest{
      workspace_id_, tool_name,
      std::string("Approve to let the GUI apply this file change locally. Preview currently supports structured file "
                  "tools plus safe single-path file commands."),
      json(tool_id), input, tool_id});
}

std::optional<EngineEvent> ClaudeSession::maybe_handle_claude_permission_block(const std::string& turn_id,
                                                                               const std::string& tool_id,
                                                                               const std::string& text) {
  // Without a cached name the tool cannot be classified, and the failure is then handled as an
  // ordinary one.
  auto name = peek_tool_name(tool_id);
  if (!name) return std::nullopt;
  auto input = peek_tool_input_value(tool_id);
  auto kind = detect_claude_synthetic_approval_kind(input ? &*input : nullptr, *name, text);
  if (!kind) return std::nullopt;
  if (*kind == SyntheticApprovalKind::FileChange) {
    // Registered before the request is emitted, so that an answer arriving immediately finds it.
    pending_approval_requests_.with([&](auto& m) { m[tool_id] = turn_id; });
    // The waiter exists from now on, so an answer that comes before the turn
    // starts waiting still resumes it.
    approval_notify(turn_id);
    emit(turn_id, approval_request_event(tool_id, *name, input));
    // No event on purpose: the request has been sent already, and complete_tool sees from the
    // pending map that the call must stay open.
    return std::nullopt;
  }
  // No approval can follow for this kind, so the call ends here and its caches are cleared as a
  // completion would have done.
  clear_pending_tool(tool_id);
  clear_tool_input(tool_id);
  tool_names_.with([&](auto& m) { m.erase(tool_id); });
  return EngineEvent(ev::Raw{workspace_id_, command_blocked_signal(tool_id, *name, text, turn_id), EngineType::Claude});
}

std::optional<EngineEvent> ClaudeSession::build_mode_blocked_signal_from_error(const std::string& turn_id,
                                                                               const std::string& text,
                                                                               bool from_failed_run) {
  if (!looks_like_claude_permission_denial_message(text)) return std::nullopt;
  auto pending = pending_tools_.with([&](auto& v) -> std::optional<PendingTool> {
    // A refusal that names its call goes to that call; otherwise the newest.
    for (auto it = v.rbegin(); it != v.rend(); ++it)
      if (it->turn_id == turn_id && text.find(it->tool_id) != std::string::npos) return *it;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
      if (it->turn_id == turn_id) return *it;
    return std::nullopt;
  });
  // With no pending call in the turn there is nothing to attach the refusal to, and the caller
  // treats the text as a plain error.
  if (!pending) return std::nullopt;
  auto input = peek_tool_input_value(pending->tool_id);
  auto cls = classify_claude_mode_blocked_tool(pending->tool_name);
  if (!cls) return std::nullopt;
  // A refused command counts as a file change if it can be carried out as a local file action, and
  // then takes the approval path below. Any other command, or one whose text is unknown, is
  // reported as blocked.
  if (*cls == ToolClass::CommandExecution) {
    std::optional<std::string> command;
    if (input) command = extract_string_field(*input, {"command", "cmd", "shell_command", "shellCommand", "script"});
    if (!command || !command_can_apply_as_local_file_action(*command))
      return EngineEvent(ev::Raw{workspace_id_, command_blocked_signal(pending->tool_id, pending->tool_name, text, std::nullopt),
                                 EngineType::Claude});
    cls = ToolClass::FileChange;
  }
  if (*cls == ToolClass::FileChange) {
    // For a failed run no approval is opened; returning before the registration leaves no request
    // behind that would keep the turn outstanding.
    if (from_failed_run) return std::nullopt;
    // The request and its signal exist before the event is returned, so an early answer finds
    // both.
    pending_approval_requests_.with([&](auto& m) { m[pending->tool_id] = turn_id; });
    approval_notify(turn_id);
    return approval_request_event(pending->tool_id, pending->tool_name, input);
  }
  // What remains is neither a command nor a file change and is reported as a blocked question.
  return EngineEvent(ev::Raw{workspace_id_, question_blocked_signal(pending->tool_id, pending->tool_name, text),
                             EngineType::Claude});
}

// ---- questions ----

std::optional<EngineEvent> ClaudeSession::convert_ask_user_question_to_request(const std::string& tool_id,
                                                                               const json& input,
                                                                               const std::string& turn_id) {
  auto* questions = member(input, "questions");
  // Without at least one question nothing is registered, so no turn is left waiting for an answer
  // to an empty form.
  if (!questions || !questions->is_array() || questions->empty()) return std::nullopt;
  json list = json::array();
  std::size_t i = 0;
  for (const auto& q : *questions) {
    json entry = json::object();
    entry["header"] = string_of(member(q, "header")).value_or("");
    // Ids follow the position in the list: the first question is "q-0", the second "q-1".
    entry["id"] = fmt::format("q-{}", i++);
    entry["isOther"] = true;
    entry["isSecret"] = false;
    bool multi = false;
    // Both spellings are read, the first taking precedence, and anything but a boolean true means
    // a single choice.
    if (auto* m = member(q, "multiSelect")) multi = m->is_boolean() && m->get<bool>();
    else if (auto* m2 = member(q, "multi_select")) multi = m2->is_boolean() && m2->get<bool>();
    entry["multiSelect"] = multi;
    json options = filter_question_options(member(q, "options") ? *member(q, "options") : json());
    // An empty option list is sent as null, not as an empty array.
    entry["options"] = options.empty() ? json(nullptr) : options;
    entry["question"] = string_of(member(q, "question")).value_or("");
    list.push_back(std::move(entry));
  }
  auto request_id = ask_user_question_request_id(tool_id);
  // The turn is filed under the request id before the event is returned; respond_to_user_input
  // needs this entry to know which turn to wake.
  pending_user_inputs_.with([&](auto& m) { m[request_id] = turn_id; });
  return EngineEvent(ev::RequestUserInput{workspace_id_, json(request_id), std::move(list)});
}


}  // namespace tolvex::engine::claude
