#include "bin/tolvex_daemon/server/request_line.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "types/json_io.h"
#include "types/json_text_reader.h"

namespace tolvex::daemon {

using nlohmann::json;

RequestStep::RequestStep() = default;
RequestStep::~RequestStep() = default;
RequestStep::RequestStep(RequestStep&&) noexcept = default;
RequestStep& RequestStep::operator=(RequestStep&&) noexcept = default;

std::optional<std::string> outcome_line(std::optional<std::uint64_t> id, const Result<json>& outcome) {
  if (!outcome) return build_error_response(id, outcome.error());
  try {
    return build_result_response(id, *outcome);
  } catch (const std::exception&) {
    return build_error_response(id, "serialization failed");
  }
}

std::optional<std::string> outcome_line(std::optional<std::uint64_t> id, const Result<MethodAnswer>& outcome) {
  if (!outcome) return build_error_response(id, outcome.error());
  if (!id) return std::nullopt;
  // Sized once, with room for the line feed the writer adds: an answer of
  // megabytes is copied once here, not once per piece.
  std::string id_text = std::to_string(*id);
  std::string line;
  line.reserve(id_text.size() + outcome->text().size() + 16);
  line += R"({"id":)";
  line += id_text;
  line += R"(,"result":)";
  line += outcome->text();
  line += '}';
  return line;
}

std::optional<std::uint64_t> salvage_request_id(std::string_view line, bool* unusable) {
  bool ignored = false;
  bool& bad = unusable ? *unusable : ignored;
  bad = false;
  types::TextReader reader(line);
  auto open = reader.skip_space();
  if (!open || *open != '{') return std::nullopt;
  reader.advance();
  std::optional<std::uint64_t> id;
  bool first = true;
  for (;;) {
    auto key = reader.next_key(first);
    if (!key || !*key || !reader.expect_colon()) return id;
    if (**key != "id") {
      // Skipping spends no nesting budget, so a deep value before "id" is passed.
      if (!reader.skip_value()) return id;
      continue;
    }
    // As the parser does, a later "id" replaces an earlier one.
    id.reset();
    bad = false;
    auto peek = reader.skip_space();
    if (peek && *peek >= '0' && *peek <= '9') {
      auto number = reader.parse_number(true);
      // A number past every id (1e400 among them) is still the client's id.
      bad = !number || number->kind != types::JsonNumber::Kind::Unsigned;
      if (!number) return id;
      if (!bad) id = number->u;
    } else {
      bad = !peek || *peek != 'n';  // anything but null
      if (!reader.skip_value()) return id;
    }
  }
}

std::optional<std::string> repeated_request_member(std::string_view line) {
  types::TextReader reader(line);
  auto open = reader.skip_space();
  if (!open || *open != '{') return std::nullopt;
  reader.advance();
  bool seen[3] = {false, false, false};
  constexpr std::string_view kMembers[3] = {"id", "method", "params"};
  bool first = true;
  for (;;) {
    auto key = reader.next_key(first);
    if (!key || !*key || !reader.expect_colon()) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
      if (**key == kMembers[i]) {
        if (seen[i]) return std::string(kMembers[i]);
        seen[i] = true;
      }
    if (!reader.skip_value()) return std::nullopt;
  }
}

RequestStep work_out_request(std::string line, std::optional<ClientChannel> channel, const MethodBindings& methods,
                             std::string_view connection_id) {
  RequestStep step;
  auto answer = [&step](std::optional<std::string> out) {
    if (out) {
      step.kind = RequestStep::Kind::Answer;
      step.answer = std::move(*out);
    }
    return std::move(step);
  };
  auto refuse = [&](std::string_view message) { return answer(build_error_response(step.id, message)); };
  if (!unicode::is_valid_utf8(line)) {
    step.kind = RequestStep::Kind::Close;
    return step;
  }
  auto text = core::trim(line);
  if (text.empty()) return step;
  auto parsed = types::parse_json_text(text);
  if (!parsed) {
    bool unusable_id = false;
    step.id = salvage_request_id(text, &unusable_id);
    if (unusable_id) return answer(build_null_id_error_response("parse error: " + parsed.error()));
    return refuse("parse error: " + parsed.error());
  }
  json request = std::move(*parsed);
  // The parser keeps the last of a repeated member, so a line could name one
  // id or method to whoever reads it first and another to this server: such
  // a line is refused, a repeated id as an id that cannot be answered.
  if (auto repeated = repeated_request_member(text)) {
    if (*repeated == "id") return answer(build_null_id_error_response("invalid request id"));
    step.id = parse_request_id(request);
    return refuse("invalid request: " + types::duplicate_field(*repeated).message);
  }
  step.id = parse_request_id(request);
  if (has_unusable_request_id(request)) return answer(build_null_id_error_response("invalid request id"));
  std::string method;
  json params;
  if (request.is_object()) {
    if (auto it = request.find("method"); it != request.end() && it->is_string())
      method = std::move(it->get_ref<std::string&>());
    if (auto it = request.find("params"); it != request.end()) params = std::move(*it);
  }
  if (method == "auth") {
    step.kind = RequestStep::Kind::Auth;
    step.params = std::make_unique<json>(std::move(params));
    return step;
  }
  if (!channel) return refuse("unauthorized");
  if (method.empty() && *channel == ClientChannel::Control) return refuse("missing method");
  if (!method_allowed_on(*channel, method)) return refuse("method unavailable on daemon channel");
  // A name longer than any in the table is not looked up at all.
  const auto* binding = find_method(method) ? methods.find(method) : nullptr;
  if (!binding || binding->runner == MethodRunner::Inline) {
    MethodCall call{.method = method, .params = params, .connection_id = connection_id};
    return answer(outcome_line(step.id, handle_rpc_request(methods, call)));
  }
  step.kind = RequestStep::Kind::Run;
  step.method = std::move(method);
  step.params = std::make_unique<json>(std::move(params));
  step.runner = binding->runner;
  return step;
}

}  // namespace tolvex::daemon
