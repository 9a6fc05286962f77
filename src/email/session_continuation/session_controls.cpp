#include "email/session_continuation/session_controls.h"

#include <vector>

#include "core/unicode.h"
#include "email/session_continuation/mail_text.h"

namespace tolvex::email::session_continuation {

namespace {

MailSessionControl* find_control(EmailSessionLedger& ledger, std::string_view session_id) {
  for (auto& control : ledger.sessions)
    if (control.session_id == session_id) return &control;
  return nullptr;
}

bool starts_with_upper(std::string_view line, std::string_view prefix) {
  auto key = ascii_upper(std::string(unicode::trim(line)));
  return key.starts_with(prefix);
}

}  // namespace

void upsert_session_control(EmailSessionLedger& ledger, std::string_view session_id, bool mail_driven,
                            std::string_view time) {
  if (auto* control = find_control(ledger, session_id)) {
    if (mail_driven) {
      control->mail_driven_enabled = true;
      if (control->state == MailSessionState::Closed) control->state = MailSessionState::Enabled;
    }
    control->updated_at = std::string(time);
    return;
  }
  ledger.sessions.push_back(MailSessionControl{.session_id = std::string(session_id),
                                               .state = MailSessionState::Enabled,
                                               .mail_driven_enabled = mail_driven,
                                               .updated_at = std::string(time)});
}

void set_session_state(EmailSessionLedger& ledger, std::string_view session_id, MailSessionState state,
                       std::string_view time) {
  if (auto* control = find_control(ledger, session_id)) {
    control->state = state;
    control->updated_at = std::string(time);
    return;
  }
  ledger.sessions.push_back(MailSessionControl{.session_id = std::string(session_id),
                                               .state = state,
                                               .mail_driven_enabled = false,
                                               .updated_at = std::string(time)});
}

std::string sanitize_detail(std::string_view text) {
  std::string unified(text);
  for (auto& c : unified)
    if (c == '\r') c = '\n';
  std::string joined;
  bool first = true;
  for (auto line : split_lines(unified)) {
    if (!first) joined += '\n';
    first = false;
    joined += unicode::trim_end(line);
  }
  std::string result(unicode::trim(joined));
  if (unicode::scalar_count(result) <= kDetailMaxScalars) return result;
  return std::string(unicode::truncate_scalars(result, kDetailMaxScalars)) + "...[truncated]";
}

std::optional<std::string> extract_detail(std::string_view text) {
  std::vector<std::string> collected;
  bool collecting = false;
  auto after_colon = [](std::string_view line) { return std::string(unicode::trim(line.substr(line.find(':') + 1))); };
  for (auto line : split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!collecting) {
      if (!starts_with_upper(line, "DETAIL:")) continue;
      collecting = true;
      if (auto rest = after_colon(line); !rest.empty()) collected.push_back(rest);
      continue;
    }
    if (unicode::trim(line).empty()) {
      collected.emplace_back();
    } else if (starts_with_upper(line, "ACTION:")) {
      break;
    } else if (starts_with_upper(line, "DETAIL:")) {
      if (auto rest = after_colon(line); !rest.empty()) collected.push_back(rest);
    } else {
      collected.emplace_back(unicode::trim_end(line));
    }
  }
  std::string detail(unicode::trim(join_lines(collected)));
  if (detail.empty()) return std::nullopt;
  return detail;
}

}  // namespace tolvex::email::session_continuation
