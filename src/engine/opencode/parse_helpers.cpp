/*
 * Turns the text that `opencode` sub-commands print into typed entries for sessions, agents,
 * commands and MCP servers. The table readers share one path: strip the control sequences, split
 * into lines, trim, skip headings and frames, then cut each row into columns. The JSON readers go
 * through parse_json_value instead and give an empty list when the shape is not the expected one.
 * split_output_lines returns views, so each reader keeps its stripped copy in a local until the
 * last line is read and copies into strings what it returns. Update labels go both ways: the table
 * reader turns a label into milliseconds, the JSON reader turns milliseconds into the same kind of
 * label.
 */
#include "engine/opencode/parse_helpers.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>
#include <map>

#include <nlohmann/json.hpp>

#include "core/json_util.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::engine::opencode {

using nlohmann::json;

// Copies byte by byte and jumps over each control sequence, so multi-byte UTF-8 passes through
// untouched. "ESC[1mhi ESC[0m" without its blank comes out as "hi": each skip runs from the ESC
// through the "m".
std::string strip_ansi_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      // A sequence cut off before its final byte swallows the rest of the text.
      i = j < text.size() ? j + 1 : text.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::optional<json> parse_json_value(std::string_view text) {
  // The trimmed view points into this copy, which therefore has to live until the parse is done.
  std::string stripped = strip_ansi_codes(text);
  auto trimmed = unicode::trim(stripped);
  if (trimmed.empty()) return std::nullopt;
  auto value = types::parse_json_text(trimmed);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> extract_json_object_from_text(std::string_view text) {
  auto open = text.find('{');
  auto close = text.rfind('}');
  // A "}" that comes before the first "{" gives none. Two separate objects come back as one span,
  // together with whatever stood between them.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return std::string(text.substr(open, close - open + 1));
}

// The views point into the caller's buffer and are valid only as long as it is. Empty text gives
// one empty line, and text that ends in LF gives an empty last line, so callers have to skip
// blanks themselves.
std::vector<std::string_view> split_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CR is dropped only where an LF followed it; one at the very end of the text stays on the
    // last line.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

std::string trimmed(std::string_view text) { return std::string(unicode::trim(text)); }

// The first white-space character (ASCII or the usual Unicode blanks).
std::size_t first_space(std::string_view text) {
  // Walks bytes, not characters. The result is the offset of the blank's first byte, so text from
  // there on still begins with the blank and needs trimming.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) return i;
    if (text.substr(i).starts_with("\u00A0") || text.substr(i).starts_with("\u3000")) return i;
  }
  return std::string_view::npos;
}

// Splits at ASCII white space only, unlike first_space. Runs of blanks produce no empty words,
// because a word is added only when the second inner loop moved forward.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// ---- local times ----

std::optional<std::tm> read_whole(std::string_view piece, const char* format) {
  // strptime needs a terminated string, which a view does not promise.
  std::string text(piece);
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), format, &tm);
  // strptime stops where the format ends and reports that place. Text left over means the format
  // did not fit: "10:30 PM" read with "%H:%M" stops before " PM" and is refused.
  if (!end || *end != '\0') return std::nullopt;
  return tm;
}

// "11:33 PM" fits the first format and gives hour 23. "23:10" is out of range for a 12-hour clock
// and "9:05" lacks AM or PM, so both are read by the second.
std::optional<std::tm> read_time(std::string_view piece) {
  for (const char* f : {"%I:%M %p", "%H:%M"})
    if (auto tm = read_whole(piece, f)) return tm;
  return std::nullopt;
}

// With slashes the month comes first: "3/4/2026" is the 4th of March. As in any tm, tm_mon counts
// from 0 and tm_year from 1900.
std::optional<std::tm> read_date(std::string_view piece) {
  for (const char* f : {"%m/%d/%Y", "%Y-%m-%d"})
    if (auto tm = read_whole(piece, f)) return tm;
  return std::nullopt;
}

// A local date and time as an instant: the earlier one when the clocks went
// back, none for a time the clocks skipped.
std::optional<std::int64_t> local_instant_ms(int year, int month, int day, int hour, int minute) {
  // Each wall-clock time is tried both as standard time and as daylight time, and only a reading
  // that survives the round trip below counts.
  std::optional<std::time_t> best;
  for (int dst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    // The month is 0-based here while the year is the full one, so callers add 1900 to tm_year but
    // pass tm_mon as it is.
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = dst;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) continue;
    // mktime silently normalises what does not exist. Where summer time adds an hour, 10:00 on a
    // summer day tried as standard time becomes 11:00, so reading the instant back and comparing
    // throws that attempt out. The same check refuses a time skipped by the clocks and a day such
    // as 31 February.
    std::tm back{};
    localtime_r(&t, &back);
    if (back.tm_year != year - 1900 || back.tm_mon != month || back.tm_mday != day || back.tm_hour != hour ||
        back.tm_min != minute)
      continue;
    if (!best || t < *best) best = t;
  }
  if (!best) return std::nullopt;
  return static_cast<std::int64_t>(*best) * 1000;
}

// "Today" comes from the clock passed in, not from the system's own, so that labels are read and
// written against the same moment.
std::tm local_now(const core::Clock& clock) {
  std::time_t t = std::chrono::system_clock::to_time_t(clock.system_now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// Tries the words for now, then the Chinese endings, then leading digits with a Latin unit. "3
// days ago" gives 3 and "days ago", hence 3 * 86400 s, or 259,200,000 ms before now_ms.
std::optional<std::int64_t> parse_relative_updated_at_millis(std::string_view label, std::int64_t now_ms) {
  std::string t = unicode::to_lower(unicode::trim(label));
  if (t == "刚刚" || t == "just now") return now_ms;
  auto amount_ms = [&](std::int64_t n, std::int64_t factor) -> std::optional<std::int64_t> {
    std::int64_t seconds;
    // A count too large for 64 bits gives none instead of a wrapped instant. A negative count is
    // raised to zero, so it yields now_ms and not a moment in the future.
    if (__builtin_mul_overflow(n, factor, &seconds)) return std::nullopt;
    if (seconds < 0) seconds = 0;
    std::int64_t ms;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms)) return std::nullopt;
    return now_ms - ms;
  };
  // Factors are seconds per unit. No ending is the tail of another one, so the order of the rows
  // does not matter; a new ending that breaks this has to come before the shorter one.
  static const std::pair<std::string_view, std::int64_t> kEndings[] = {
      {"秒前", 1}, {"分钟前", 60}, {"分前", 60}, {"小时前", 3600}, {"小時前", 3600}, {"天前", 86400}, {"周前", 604800}};
  for (auto [ending, factor] : kEndings) {
    if (!t.ends_with(ending)) continue;
    std::string number = trimmed(std::string_view(t).substr(0, t.size() - ending.size()));
    // One sign is allowed before the digits. A bare sign, an empty number or any other character
    // makes the row fail, and the text then goes on to the digit rule below.
    std::size_t start = !number.empty() && (number[0] == '+' || number[0] == '-') ? 1 : 0;
    if (number.size() <= start || !std::all_of(number.begin() + static_cast<long>(start), number.end(),
                                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    // strtoll sets errno on overflow but never clears it, so an older ERANGE would be taken for
    // this call's.
    errno = 0;
    long long n = std::strtoll(number.c_str(), nullptr, 10);
    if (errno == ERANGE) continue;
    return amount_ms(n, factor);
  }
  std::size_t digits = 0;
  while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits]))) ++digits;
  // Both a number and a unit are needed: "5" alone and "days" alone give none.
  if (digits == 0 || digits == t.size()) return std::nullopt;
  errno = 0;
  long long n = std::strtoll(t.substr(0, digits).c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  std::string unit = trimmed(std::string_view(t).substr(digits));
  if (unit.empty()) return std::nullopt;
  // Months before minutes: "5 mo" is not five minutes.
  if (unit.starts_with("mo")) return amount_ms(n, 30 * 86400);
  // Only the first letter counts, so "m", "min" and "minutes ago" are alike. A month was taken
  // above as 30 days; a year has no case and gives none.
  switch (unit[0]) {
    case 'd': return amount_ms(n, 86400);
    case 'h': return amount_ms(n, 3600);
    case 'm': return amount_ms(n, 60);
    case 's': return amount_ms(n, 1);
    case 'w': return amount_ms(n, 604800);
    default: return std::nullopt;
  }
}

// Goes from the strictest form to the loosest, and each form that does not fit falls through to
// the next. The order matters because the relative reader looks at little more than the leading
// digits and one letter.
std::optional<std::int64_t> parse_updated_label_millis(std::string_view label, const core::Clock& clock) {
  std::string text = trimmed(label);
  if (text.empty()) return std::nullopt;
  if (auto ms = parse_rfc3339_ms(text)) return ms;
  // Bullets become middle dots so that one split serves both separators. The bullet takes three
  // bytes in UTF-8 and the middle dot two, hence the steps of 3 here and 2 below.
  std::string dotted;
  for (std::size_t i = 0; i < text.size();) {
    if (std::string_view(text).substr(i).starts_with("\u2022")) {
      dotted += "\u00B7";
      i += 3;
    } else {
      dotted += text[i++];
    }
  }
  std::vector<std::string> pieces;
  std::string_view rest = dotted;
  while (true) {
    auto at = rest.find("\u00B7");
    std::string piece = trimmed(rest.substr(0, at));
    // Empty pieces are dropped, so a leading or doubled separator does not move the time out of
    // first place.
    if (!piece.empty()) pieces.push_back(piece);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 2);
  }
  std::int64_t now = clock.now_ms();
  if (!pieces.empty()) {
    const std::string& a = pieces[0];
    // The time must come first and the date second; further pieces are ignored. If the pair does
    // not read, the first piece is still tried alone.
    if (pieces.size() > 1) {
      auto time = read_time(a);
      auto date = read_date(pieces[1]);
      if (time && date)
        if (auto ms = local_instant_ms(date->tm_year + 1900, date->tm_mon, date->tm_mday, time->tm_hour, time->tm_min))
          return ms;
    }
    if (auto time = read_time(a)) {
      std::tm today = local_now(clock);
      if (auto ms = local_instant_ms(today.tm_year + 1900, today.tm_mon, today.tm_mday, time->tm_hour, time->tm_min)) {
        // A bare time means today unless that lies more than five minutes ahead, in which case it
        // was yesterday's. At 12:10 AM the label "11:50 PM" is moved back 24 hours, while "12:12
        // AM" stays as it is.
        if (*ms > now + 5 * 60 * 1000) *ms -= 86400LL * 1000;
        return ms;
      }
    }
    // A date without a time stands for local midnight at its start.
    if (auto date = read_date(a))
      if (auto ms = local_instant_ms(date->tm_year + 1900, date->tm_mon, date->tm_mday, 0, 0)) return ms;
  }
  return parse_relative_updated_at_millis(text, now);
}

std::string format_updated_label(std::int64_t ms, const core::Clock& clock) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::tm today = local_now(clock);
  // Hours 0 and 12 both print as 12: 0:05 becomes "12:05 AM" and 13:07 becomes "1:07 PM".
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::string label = fmt::format("{}:{:02} {}", hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
  // The day of the year repeats every year, so the year has to match as well.
  if (tm.tm_year == today.tm_year && tm.tm_yday == today.tm_yday) return label;
  return fmt::format("{} \u00B7 {}/{}/{}", label, tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

// Keeps the rows in printed order and does not remove duplicates. A row such as "ses_1  Fix build
// 5m" gives the id, the title "Fix build" and the label "5m".
std::vector<OpenCodeSessionEntry> parse_opencode_session_list(std::string_view text, const core::Clock& clock) {
  std::string clean = strip_ansi_codes(text);
  std::vector<OpenCodeSessionEntry> entries;
  for (auto raw : split_output_lines(clean)) {
    auto line = unicode::trim(raw);
    if (line.empty() || line.starts_with("Session ID") || line.starts_with("\u2500")) continue;
    auto space = first_space(line);
    std::string_view id = line.substr(0, space);
    // Only a line that starts with "ses_" and has something after the id is a row; log lines and
    // other noise end here.
    if (id.size() < 4 || !id.starts_with("ses_") || space == std::string_view::npos) continue;
    std::string_view rest = unicode::trim_start(line.substr(space));
    if (rest.empty()) continue;
    OpenCodeSessionEntry entry{.session_id = std::string(id)};
    // The last run of two blanks parts the title from the label, so a title may hold such a run
    // itself: "a  b  5m" gives "a  b" and "5m". Without a run the whole rest is the title, the
    // label is empty and updated_at has no value.
    auto gap = rest.rfind("  ");
    if (gap == std::string_view::npos) {
      entry.title = std::string(rest);
    } else {
      entry.title = trimmed(rest.substr(0, gap));
      entry.updated_label = trimmed(rest.substr(gap));
    }
    entry.updated_at = parse_updated_label_millis(entry.updated_label, clock);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Anything but an array gives an empty list, and a row without a "ses_" id is skipped alone. The
// order of the array is kept.
std::vector<OpenCodeSessionEntry> parse_opencode_session_list_json(std::string_view text, const core::Clock& clock) {
  std::vector<OpenCodeSessionEntry> entries;
  auto value = parse_json_value(text);
  if (!value || !value->is_array()) return entries;
  for (const auto& row : *value) {
    auto id = json_util::first_string(row, {"id"});
    if (!id || !id->starts_with("ses_")) continue;
    OpenCodeSessionEntry entry{.session_id = *id, .title = json_util::first_string(row, {"title"}).value_or("")};
    entry.updated_at = json_util::first_int(row, {"updated"});
    // Without an "updated" number the label stays empty, so label and time are either both there
    // or both missing.
    if (entry.updated_at) entry.updated_label = format_updated_label(*entry.updated_at, clock);
    entry.directory = json_util::first_string(row, {"directory"});
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> parse_imported_session_id(std::string_view text) {
  constexpr std::string_view kMarker = "Imported session:";
  std::string clean = strip_ansi_codes(text);
  for (auto raw : split_output_lines(clean)) {
    auto line = unicode::trim(raw);
    auto at = line.find(kMarker);
    // The marker may stand anywhere in the line. If nothing follows it, the search goes on with
    // the next lines.
    if (at == std::string_view::npos) continue;
    auto words = words_of(line.substr(at + kMarker.size()));
    if (!words.empty() && !words[0].empty()) return words[0];
  }
  return std::nullopt;
}

// Returns the first word that begins with a web scheme; a link with a bracket or quote stuck to
// its front is not recognised.
std::optional<std::string> extract_first_url(std::string_view text) {
  std::string clean = strip_ansi_codes(text);
  for (auto& word : words_of(clean)) {
    if (!word.starts_with("http://") && !word.starts_with("https://")) continue;
    // Punctuation that belongs to the sentence around the link is trimmed off. The view points
    // into the word, so the result is copied before the word goes away.
    std::string_view url = core::trim(word, ").,]");
    return std::string(url);
  }
  return std::nullopt;
}

std::optional<std::string> resolve_session_id_from_thread(const std::optional<std::string>& thread_id) {
  if (!thread_id) return std::nullopt;
  auto id = unicode::trim(*thread_id);
  if (!id.starts_with("opencode:")) return std::nullopt;
  // 9 is the length of "opencode:". Blanks are trimmed on both sides of the prefix, so " opencode:
  // ses_1 " gives "ses_1". The characters of the id are not checked here; is_safe_session_id does
  // that.
  auto rest = unicode::trim(id.substr(9));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool is_safe_session_id(std::string_view id) {
  // A leading dash would make a program take the id for an option. The character test below
  // refuses dots and slashes too, so an id is always a single path component.
  if (id.empty() || id.front() == '-') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// ---- agents and sub-commands ----

namespace {

// Weeds out names made of ASCII punctuation alone, such as "---".
bool has_alphanumeric(std::string_view text) {
  // Any non-ASCII byte belongs to a letter often enough; ASCII is checked exactly.
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u);
  });
}

// The sort has to come first because std::unique compares neighbours only. Since it is stable, the
// entry that was printed first survives among those with equal keys.
template <class T, class Key>
void sort_unique(std::vector<T>& list, Key key) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  list.erase(std::unique(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) == key(b); }), list.end());
}

}  // namespace

std::vector<OpenCodeAgentEntry> parse_opencode_agent_list(std::string_view text) {
  std::string clean = strip_ansi_codes(text);
  std::vector<OpenCodeAgentEntry> out;
  for (auto raw : split_output_lines(clean)) {
    auto line = unicode::trim(raw);
    // Lines that open with JSON punctuation or contain a colon are settings printed among the
    // agents, not names.
    if (line.empty() || std::string_view("\"[]{},").find(line[0]) != std::string_view::npos ||
        line.find(':') != std::string_view::npos)
      continue;
    std::string name;
    std::optional<std::string> hint;
    if (auto paren = line.find('('); paren != std::string_view::npos) {
      name = trimmed(line.substr(0, paren));
      std::string_view h = line.substr(paren + 1);
      while (h.ends_with(')')) h.remove_suffix(1);
      hint = trimmed(h);
    } else {
      name = std::string(line);
    }
    if (name.empty() || !has_alphanumeric(name)) continue;
    // "plan (primary)" sets the flag and leaves no description, while any other hint is kept as
    // the description.
    bool primary = hint && core::ascii_lower(*hint) == "primary";
    out.push_back({name, primary ? std::nullopt : hint, primary});
  }
  sort_unique(out, [](const auto& a) { return a.id; });
  return out;
}

// Reads the "agent" object, whose keys are the ids. Keys are trimmed, so two of them can become
// equal; sort_unique then keeps one.
std::vector<OpenCodeAgentEntry> parse_opencode_debug_config_agents(std::string_view text) {
  std::vector<OpenCodeAgentEntry> out;
  auto value = parse_json_value(text);
  if (!value) return out;
  const json* agents = json_util::member(*value, "agent");
  if (!agents || !agents->is_object()) return out;
  for (const auto& [key, body] : agents->items()) {
    std::string id = trimmed(key);
    if (id.empty() || !has_alphanumeric(id)) continue;
    OpenCodeAgentEntry entry{.id = id};
    if (auto mode = json_util::first_string(body, {"mode"}))
      entry.is_primary = unicode::to_lower(unicode::trim(*mode)) == "primary";
    if (auto description = json_util::first_string(body, {"description"}))
      if (auto t = trimmed(*description); !t.empty()) entry.description = t;
    out.push_back(std::move(entry));
  }
  sort_unique(out, [](const auto& a) { return a.id; });
  return out;
}

// Joins both sources by id. The listed entry wins where both have a description, the configured
// one fills a gap, and either can make the agent primary. The result is in id order because it is
// read out of a map.
std::vector<OpenCodeAgentEntry> merge_opencode_agents(std::vector<OpenCodeAgentEntry> listed,
                                                      std::vector<OpenCodeAgentEntry> configured) {
  std::map<std::string, OpenCodeAgentEntry> by_id;
  for (auto& a : listed) by_id[a.id] = std::move(a);
  for (auto& c : configured) {
    auto it = by_id.find(c.id);
    if (it == by_id.end()) {
      // The key is copied before the entry is moved, since a pair builds its first member first.
      by_id.emplace(c.id, std::move(c));
      continue;
    }
    it->second.is_primary = it->second.is_primary || c.is_primary;
    if (!it->second.description) it->second.description = std::move(c.description);
  }
  std::vector<OpenCodeAgentEntry> out;
  for (auto& [id, a] : by_id) out.push_back(std::move(a));
  return out;
}

// Reads only the block between the "Commands:" heading and the next blank line. "opencode mcp add
// add a server" becomes the name "mcp:add" with the description "add a server".
std::vector<OpenCodeCommandEntry> parse_opencode_help_commands(std::string_view text) {
  std::string clean = strip_ansi_codes(text);
  std::vector<OpenCodeCommandEntry> out;
  bool inside = false;
  for (auto raw : split_output_lines(clean)) {
    auto line = unicode::trim_end(raw);
    if (!inside) {
      inside = unicode::trim(line) == "Commands:";
      continue;
    }
    if (unicode::trim(line).empty()) break;
    auto body = unicode::trim_start(line);
    // "opencode " has nine characters. Lines without it, such as the continuation of a wrapped
    // description, are skipped.
    if (body.size() <= 8 || !body.starts_with("opencode ")) continue;
    std::string rest = trimmed(body.substr(9));
    if (rest.empty()) continue;
    std::string usage = rest;
    std::optional<std::string> description;
    if (auto gap = rest.find("  "); gap != std::string::npos) {
      usage = trimmed(std::string_view(rest).substr(0, gap));
      if (auto d = trimmed(std::string_view(rest).substr(gap)); !d.empty()) description = d;
    }
    std::string name;
    for (const auto& word : words_of(usage)) {
      // The name ends at the first placeholder: "run [message..]" is "run". A usage that starts
      // with a placeholder leaves no name and is dropped below.
      if (word.starts_with('<') || word.starts_with('[')) break;
      if (!name.empty()) name += ':';
      name += word;
    }
    if (name.empty()) continue;
    out.push_back({name, description, std::nullopt});
  }
  sort_unique(out, [](const auto& a) { return a.name; });
  return out;
}

// ---- MCP ----

namespace {

// The markers before a server's name: bullets and the status glyphs.
std::size_t marker_length(std::string_view text) {
  // Gives the marker's length in bytes, with 0 for no marker. Each glyph in the list takes three
  // bytes in UTF-8.
  if (text.empty()) return 0;
  if (text[0] == '-' || text[0] == '*') return 1;
  for (std::string_view m : {"\u2022", "\u25CF", "\u25CB", "\u2713", "\u2717"})
    if (text.starts_with(m)) return m.size();
  return 0;
}

// The leading run of markers, with the blanks between them (never after the last).
std::string_view drop_markers(std::string_view text) {
  std::size_t i = 0;
  bool any = false;
  while (true) {
    std::size_t n = marker_length(text.substr(i));
    if (n > 0) {
      i += n;
      any = true;
      continue;
    }
    if (!any) break;
    std::size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    // Blanks are passed over only when another marker follows them. "● ✓ files" therefore ends as
    // " files", and the caller trims it.
    if (j == i || marker_length(text.substr(j)) == 0) break;
    i = j;
  }
  return text.substr(i);
}

}  // namespace

std::vector<OpenCodeMcpServerState> parse_opencode_mcp_servers(std::string_view text) {
  std::string clean = strip_ansi_codes(text);
  std::vector<OpenCodeMcpServerState> out;
  // This message can stand anywhere in the output and settles the answer, so no line is read as a
  // server.
  if (unicode::to_lower(clean).find("no mcp servers configured") != std::string::npos) return out;
  for (auto raw : split_output_lines(clean)) {
    auto line = unicode::trim(raw);
    // Lines that begin with a corner or side of the drawn frame are not rows.
    if (line.empty() || line.starts_with("\u250C") || line.starts_with("\u2502") || line.starts_with("\u2514")) continue;
    if (unicode::to_lower(line).find("mcp servers") != std::string::npos) continue;
    std::string rest = trimmed(drop_markers(line));
    if (rest.empty()) continue;
    auto space = first_space(rest);
    OpenCodeMcpServerState server{.name = rest.substr(0, space)};
    std::string lower = unicode::to_lower(rest);
    // Words are looked for in the whole row, the name included. "✓ github connected" gives the
    // name "github", the status "connected" and the hint "git".
    auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
    // The first match decides, so a row that mentions both "auth" and "failed" is "auth-required".
    server.status = has("connected") ? "connected"
                    : has("auth")    ? "auth-required"
                    : has("error") || has("failed") ? "error"
                    : has("running") ? "running"
                                     : "unknown";
    if (has("file"))
      server.permission_hint = "filesystem";
    else if (has("web") || has("network"))
      server.permission_hint = "network";
    else if (has("git"))
      server.permission_hint = "git";
    server.enabled = !has("disabled");
    out.push_back(std::move(server));
  }
  sort_unique(out, [](const auto& a) { return a.name; });
  return out;
}

}  // namespace tolvex::engine::opencode

namespace tolvex::types {
using namespace tolvex::engine::opencode;

// Built once, on first use. The strings are the JSON keys that readers of the record see, so
// renaming one changes the format even though the C++ member keeps its name.
const RecordSchema& RecordTraits<OpenCodeSessionEntry>::schema() {
  static const RecordSchema schema = make_record_schema<OpenCodeSessionEntry>(
      "OpenCodeSessionEntry", {field<&OpenCodeSessionEntry::session_id>("sessionId", Presence::Required),
                               field<&OpenCodeSessionEntry::title>("title"),
                               field<&OpenCodeSessionEntry::updated_label>("updatedLabel"),
                               field<&OpenCodeSessionEntry::updated_at>("updatedAt"),
                               field<&OpenCodeSessionEntry::directory>("directory", Presence::Default, Emit::Never)});
  return schema;
}

const RecordSchema& RecordTraits<OpenCodeAgentEntry>::schema() {
  static const RecordSchema schema = make_record_schema<OpenCodeAgentEntry>(
      "OpenCodeAgentEntry", {field<&OpenCodeAgentEntry::id>("id", Presence::Required),
                             field<&OpenCodeAgentEntry::description>("description"),
                             field<&OpenCodeAgentEntry::is_primary>("isPrimary")});
  return schema;
}

const RecordSchema& RecordTraits<OpenCodeCommandEntry>::schema() {
  static const RecordSchema schema = make_record_schema<OpenCodeCommandEntry>(
      "OpenCodeCommandEntry", {field<&OpenCodeCommandEntry::name>("name", Presence::Required),
                               field<&OpenCodeCommandEntry::description>("description"),
                               field<&OpenCodeCommandEntry::argument_hint>("argumentHint")});
  return schema;
}

const RecordSchema& RecordTraits<OpenCodeMcpServerState>::schema() {
  static const RecordSchema schema = make_record_schema<OpenCodeMcpServerState>(
      "OpenCodeMcpServerState", {field<&OpenCodeMcpServerState::name>("name", Presence::Required),
                                 field<&OpenCodeMcpServerState::enabled>("enabled"),
                                 field<&OpenCodeMcpServerState::status>("status"),
                                 field<&OpenCodeMcpServerState::permission_hint>("permissionHint")});
  return schema;
}

}  // namespace tolvex::types
