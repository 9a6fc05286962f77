/*
 * Picks ids, method names and millisecond settings out of loosely shaped JSON and text, giving an
 * empty optional, a null pointer or the fallback where the input doesn't fit. Nothing is kept
 * between calls. Message ids given as text and the time-out settings go through one strict decimal
 * parser, but only settings are trimmed first.
 */
#include "backend/app_server/ids.h"

#include <algorithm>
#include <charconv>

#include "core/env.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"

namespace tolvex::backend::app_server {

using nlohmann::json;

namespace {

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports overflow or a missing digit through ec, and end shows where it stopped, so
  // "12ms" fails for stopping after two characters. A minus sign is refused too, the type being
  // unsigned.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

const std::string* method_of(const json& message) {
  const json* m = member(message, "method");
  // The pointer leads into message itself, so it holds only while message lives unchanged.
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

std::uint64_t now_millis() { return static_cast<std::uint64_t>(tolvex::now_ms()); }  // never below 0

std::optional<std::string> extract_turn_id(const json& message) {
  const json* p = member(message, "params");
  if (!p) return std::nullopt;
  const json* candidate = member(*p, "turnId");
  // The next spelling is tried only when the key is absent: a turnId holding a number or null ends
  // the search with none.
  if (!candidate) candidate = member(*p, "turn_id");
  if (!candidate) {
    if (const json* turn = member(*p, "turn")) candidate = member(*turn, "id");
  }
  if (candidate && candidate->is_string()) return candidate->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> extract_thread_id(const json& message) {
  const json* p = member(message, "params");
  if (!p) return std::nullopt;
  const json* candidate = member(*p, "threadId");
  if (!candidate) candidate = member(*p, "thread_id");
  if (!candidate) {
    if (const json* turn = member(*p, "turn")) {
      candidate = member(*turn, "threadId");
      if (!candidate) candidate = member(*turn, "thread_id");
    }
  }
  // Unlike in extract_turn_id, a candidate of the wrong type doesn't end the search here;
  // params.thread.id is still tried.
  if (candidate && candidate->is_string()) return candidate->get<std::string>();
  if (const json* thread = member(*p, "thread")) {
    if (const json* id = member(*thread, "id"); id && id->is_string()) return id->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> extract_request_thread_id(const json& params) {
  const json* candidate = member(params, "threadId");
  if (!candidate) candidate = member(params, "thread_id");
  if (!candidate || !candidate->is_string()) return std::nullopt;
  auto trimmed = unicode::trim(candidate->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::uint64_t> parse_app_server_message_id(const json& message) {
  const json* id = member(message, "id");
  if (!id) return std::nullopt;
  // Unsigned storage is read first because ids above the signed 64-bit maximum wouldn't survive
  // the int64 read below. A float such as 7.0 matches neither test and gives none.
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer()) {
    auto v = id->get<std::int64_t>();
    return v < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(v));
  }
  if (id->is_string()) {
    const auto& text = id->get_ref<const std::string&>();
    if (text.size() > 1 && text[0] == '+' && text[1] == '+') return std::nullopt;
    return parse_unsigned(text);
  }
  return std::nullopt;
}

bool should_skip_codex_stderr_line(std::string_view line) {
  auto trimmed = unicode::trim(line);
  if (trimmed.empty()) return true;
  auto lower = core::ascii_lower(trimmed);
  // A non-blank line is dropped only if all three fragments occur, in whatever order or ASCII
  // case.
  return lower.find("rmcp::transport::worker") != std::string::npos &&
         lower.find("transport channel closed") != std::string::npos &&
         lower.find("authrequired(") != std::string::npos;
}

std::uint64_t parse_timeout_setting(std::optional<std::string_view> value, std::uint64_t fallback, std::uint64_t low,
                                    std::uint64_t high) {
  if (!value || !unicode::is_valid_utf8(*value)) return fallback;
  auto text = unicode::trim(*value);
  if (text.size() > 1 && text[0] == '+' && text[1] == '+') return fallback;
  auto parsed = parse_unsigned(text);
  if (!parsed) return fallback;
  // With limits 30000 and 240000, "5" gives 30000 and "999999" gives 240000, while a number too
  // big for 64 bits has already become the fallback. low must not exceed high, or std::clamp is
  // undefined.
  return std::clamp(*parsed, low, high);
}

std::uint64_t resolve_initial_turn_start_timeout_ms() {
  auto value = env::get(kInitialTurnStartTimeoutVariable);
  // value owns the text behind the view, so it must outlive the call.
  return parse_timeout_setting(value ? std::optional<std::string_view>(*value) : std::nullopt, 120000, 30000, 240000);
}

std::uint64_t resolve_resume_after_user_input_timeout_ms() {
  auto value = env::get(kResumeTimeoutVariable);
  return parse_timeout_setting(value ? std::optional<std::string_view>(*value) : std::nullopt, 360000, 10000, 600000);
}

}  // namespace tolvex::backend::app_server
