#include "email/session_continuation/reply_grammar.h"

#include <array>
#include <utility>
#include <vector>

#include "core/unicode.h"
#include "email/session_continuation/inbound_message.h"
#include "email/session_continuation/mail_text.h"
#include "email/session_continuation/session_controls.h"

namespace tolvex::email::session_continuation {

namespace {

using A = EmailMailCommandAction;

constexpr std::array<std::pair<std::string_view, A>, 21> kKeywords{{
    {"go", A::Next},       {"next", A::Next},        {"continue", A::Next},    {"@ravik continue", A::Next},
    {"继续", A::Next},     {"下一步", A::Next},      {"继续执行", A::Next},    {"执行下一步", A::Next},
    {"按建议继续", A::Next}, {"stop", A::Stop},        {"@ravik stop", A::Stop}, {"停止", A::Stop},
    {"关闭", A::Stop},     {"结束", A::Stop},        {"pause", A::Pause},      {"暂停", A::Pause},
    {"先暂停", A::Pause},  {"status", A::Status},    {"状态", A::Status},      {"进度", A::Status},
    {"查看状态", A::Status},
}};

constexpr std::array<std::string_view, 11> kEdgePunctuation{"!", ",", ".", ":", "?", "！", "，", "：", "？", "。"};

constexpr std::array<std::string_view, 9> kRiskPhrases{"rm -rf",        "delete all", "format disk", "reset --hard",
                                                       "drop database", "steal",      "password",    "secret",
                                                       "private key"};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace

std::string normalize_reply_action_text(std::string_view line) {
  std::string_view s = unicode::trim(line);
  for (bool changed = true; changed;) {
    changed = false;
    for (auto p : kEdgePunctuation) {
      while (!p.empty() && s.starts_with(p)) s.remove_prefix(p.size()), changed = true;
      while (!p.empty() && s.ends_with(p)) s.remove_suffix(p.size()), changed = true;
    }
  }
  std::string text = replace_all(replace_all(std::string(s), ":", " "), "：", " ");
  std::string joined;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  // Unicode white space splits the pieces, as trimming does.
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view head = unicode::trim_start(rest);
    if (head.size() != rest.size()) {
      flush();
      rest = head;
      continue;
    }
    // One byte at a time until the next white space run.
    std::size_t len = 1;
    while (len < rest.size() && (static_cast<unsigned char>(rest[len]) & 0xC0) == 0x80) ++len;
    piece += rest.substr(0, len);
    rest.remove_prefix(len);
  }
  flush();
  return ascii_lower(joined);
}

bool is_high_risk_or_out_of_scope(std::string_view text) {
  std::string lower = ascii_lower(text);
  for (auto phrase : kRiskPhrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

std::variant<ReplyCommand, std::string> parse_reply_command(std::string_view text) {
  std::string stripped = strip_quoted_reply_text(text);
  std::vector<std::string> lines;
  for (auto line : split_lines(stripped)) {
    std::string_view t = unicode::trim(line);
    if (!t.empty()) lines.emplace_back(t);
  }
  if (lines.empty()) return std::string("missing_action");
  if (lines.size() == 1) {
    auto normalised = normalize_reply_action_text(lines[0]);
    for (const auto& [keyword, action] : kKeywords)
      if (normalised == keyword) return ReplyCommand{.action = action};
  }
  std::vector<std::string> action_lines;
  for (const auto& line : lines)
    if (ascii_upper(line).starts_with("ACTION:")) action_lines.push_back(line);
  if (action_lines.size() >= 2) return std::string("multiple_actions");
  if (action_lines.size() == 1) {
    const auto& line = action_lines[0];
    std::string word = ascii_upper(unicode::trim(std::string_view(line).substr(line.find(':') + 1)));
    if (word == "NEXT") return ReplyCommand{.action = A::Next};
    if (word == "PAUSE") return ReplyCommand{.action = A::Pause};
    if (word == "STOP") return ReplyCommand{.action = A::Stop};
    if (word == "STATUS") return ReplyCommand{.action = A::Status};
    if (word != "CHANGE") return std::string("invalid_action");
    auto detail = extract_detail(stripped);
    if (!detail) return std::string("missing_change_detail");
    if (is_high_risk_or_out_of_scope(*detail)) return std::string("high_risk_or_out_of_scope_detail");
    return ReplyCommand{.action = A::Change, .detail = std::move(detail)};
  }
  std::string detail(unicode::trim(extract_detail(stripped).value_or(stripped)));
  if (detail.empty()) return std::string("missing_action");
  if (is_high_risk_or_out_of_scope(detail)) return std::string("high_risk_or_out_of_scope_detail");
  return ReplyCommand{.action = A::Change, .detail = std::move(detail)};
}

}  // namespace tolvex::email::session_continuation
