/*
 * Cleans, redacts, classifies and fingerprints memory text with fixed word lists and compiled
 * patterns. Text goes through normalize_text first, and the cleaned result then feeds the title,
 * kind, importance, tag, noise and fingerprint functions. The classifiers lower-case their input
 * and search it for substrings, so the entries of the lists have to be lower case. Patterns, kind
 * rules and stop words are built on first use and only read afterwards.
 */
#include "project_memory/classification.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/crypto.h"
#include "core/log.h"
#include "core/unicode.h"
#include "regex/regex.h"

namespace tolvex::project_memory {

namespace {

// The weight counts once when at least one phrase of the group occurs; further hits in the same
// group add nothing.
struct PhraseGroup {
  int weight;
  std::vector<std::string_view> phrases;
};

// One exclusion found in the text rules the kind out. Otherwise the group weights are added, to at
// most 3 + 2 + 1 = 6, and compared with the threshold; the priority only settles equal scores.
struct KindRule {
  std::string_view kind;
  int priority;
  int threshold;
  std::vector<std::string_view> exclusions;
  std::array<PhraseGroup, 3> groups;
};

// With a threshold of 3, one strong phrase is enough, and so is a middle one together with a weak
// one, while a middle one alone (2) is not. Phrases also hit inside longer words, as "init" does
// in "definition", so short additions reach further than they seem to.
const std::vector<KindRule>& kind_rules() {
  static const std::vector<KindRule> rules{
      {"known_issue",
       3,
       3,
       {"no error", "without error", "not a bug", "error-free", "没有报错", "无异常", "不是bug"},
       {PhraseGroup{3,
                    {"bug report", "stack trace", "panic at", "segfault", "core dump", "null pointer",
                     "undefined is not", "cannot read property", "报错信息", "崩溃了", "异常堆栈", "空指针",
                     "段错误"}},
        PhraseGroup{2, {"error", "exception", "failed", "failure", "crash", "broken", "issue", "problem", "fix",
                        "debug", "defect", "regression", "bug", "报错", "失败", "异常", "故障", "修复", "调试",
                        "缺陷", "回退"}},
        PhraseGroup{1, {"warning", "deprecated", "timeout", "retry", "workaround", "flaky", "告警", "超时", "重试",
                        "临时方案"}}}},
      {"code_decision",
       2,
       3,
       {},
       {PhraseGroup{3, {"architecture decision", "design choice", "tradeoff", "trade-off", "tech stack", "we chose",
                        "decided to use", "migration plan", "架构决策", "技术选型", "权衡取舍", "我们选择了",
                        "迁移方案"}},
        PhraseGroup{2, {"decision", "decide", "architecture", "pattern", "refactor", "migration", "approach",
                        "strategy", "convention", "决策", "架构", "重构", "迁移", "方案", "策略", "规范"}},
        PhraseGroup{1, {"compare", "versus", "alternative", "pros and cons", "evaluate", "对比", "方案对比", "优劣",
                        "评估"}}}},
      {"project_context",
       1,
       3,
       {},
       {PhraseGroup{3, {"project setup", "tech stack", "project structure", "monorepo", "repository", "toolchain",
                        "development environment", "项目结构", "技术栈", "工程配置", "仓库结构", "开发环境"}},
        PhraseGroup{2, {"project", "workspace", "environment", "config", "dependency", "version", "framework",
                        "library", "context", "stack", "项目", "环境", "配置", "依赖", "框架", "版本"}},
        PhraseGroup{1, {"setup", "install", "init", "scaffold", "boilerplate", "搭建", "初始化", "安装",
                        "脚手架"}}}},
  };
  return rules;
}

constexpr std::array<std::string_view, 4> kImportanceWords{"critical", "urgent", "security", "production"};

// Looked up in the whole text and not word by word, because extract_auto_tags skips tokens with
// CJK characters: such text has no spaces to split it into words.
constexpr std::array<std::string_view, 30> kTagVocabulary{
    "线程池", "死锁", "并发", "数据库", "索引", "缓存", "redis", "kafka", "队列", "消息队列",
    "接口",   "网关", "鉴权", "权限",   "事务", "回滚", "限流",  "熔断",  "重试", "超时",
    "网络",   "网速", "前端", "后端",   "部署", "编译", "构建",  "测试",  "日志", "监控"};

const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> words{
      "的",   "是",    "在",    "了",    "和",    "与",     "或",    "但",    "如果",  "因为",    "这是",
      "这个", "那个",  "我们",  "你们",  "他们",  "一个",   "一些",  "进行",  "需要",  "已经",    "可以",
      "就是", "and",   "the",   "for",   "with",  "this",   "that",  "from",  "into",  "about",   "what",
      "when", "where", "which", "why",   "have",  "has",    "had",   "was",   "were",  "are",     "is",
      "it",   "of",    "to",    "in",    "on",    "or",     "but",   "if",    "because", "ai",    "auto",
      "reach", "codex", "claude", "at",  "com",   "org",    "net",   "io",    "lang"};
  return words;
}

// For the fixed patterns below only: the result is unwrapped here, so a caller has no error to
// handle.
regex::CompiledRegex compile_once(const std::string& pattern) {
  return MUST(regex::CompiledRegex::compile(pattern));
}

struct Patterns {
  // Group 1 is the tag without its "#". Nothing is required after the tag, so a longer one is cut
  // at 20 characters.
  regex::CompiledRegex hashtag = compile_once(R"(#([\p{L}\p{N}_-]{2,20}))");
  regex::CompiledRegex fallback_alnum = compile_once(R"(\b[a-zA-Z0-9]{24,}\b)");
  regex::CompiledRegex non_text = compile_once(R"([^\p{L}\p{N}\x{3400}-\x{9FFF}]+)");
  RedactionPatterns redact;

  Patterns() {
    // The order matters, since each pattern works on what the earlier ones left. "Bearer" followed
    // by a JSON Web Token ends as "Bearer [REDACTED:JWT]", because the bracket no longer fits the
    // Bearer pattern. The broad run of 40 or more characters comes last; earlier on it could
    // replace single parts of a token and leave the short ones standing.
    const std::pair<const char*, const char*> pairs[] = {
        // Private keys in PEM armour; begin and end types need not agree.
        {R"(-----BEGIN (?:RSA |EC |OPENSSH )?PRIVATE KEY-----[\s\S]*?-----END (?:RSA |EC |OPENSSH )?PRIVATE KEY-----)",
         "[REDACTED:SSH_KEY]"},
        {R"(AKIA[0-9A-Z]{16})", "[REDACTED:AWS_KEY]"},
        {R"(gh[pos]_[A-Za-z0-9]{36})", "[REDACTED:GITHUB_TOKEN]"},
        {R"(github_pat_[A-Za-z0-9_]{22,})", "[REDACTED:GITHUB_PAT]"},
        {R"(sk-[A-Za-z0-9]{12,})", "sk-***"},
        // A JSON Web Token: its header always begins with the encoding of {".
        {R"(eyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,})", "[REDACTED:JWT]"},
        {R"(Bearer\s+[a-zA-Z0-9_.\-]{10,})", "Bearer [REDACTED]"},
        {R"((?:postgres|postgresql|mysql|mongodb|redis)://[^\s]+)", "[REDACTED:DB_URL]"},
        {R"([a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,})", "[REDACTED:EMAIL]"},
        {R"(\b[A-Za-z0-9+/]{40,}={0,3}\b)", "[REDACTED:SECRET]"},
    };
    for (const auto& [pattern, replacement] : pairs) redact.emplace_back(compile_once(pattern), replacement);
  }
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Decodes one scalar at text[i] and advances i; an ill-formed byte is U+FFFD.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  // Each continuation byte adds six bits: E4 B8 AD starts with 4, becomes 0x138 and then 0x4E2D.
  // On a cut-off or wrong sequence only one byte is consumed, so the next call starts at the byte
  // after it and a valid character there is not lost.
  auto take = [&](std::size_t len, char32_t first) -> char32_t {
    if (i + len > text.size()) {
      ++i;
      return 0xFFFD;
    }
    char32_t c = first;
    for (std::size_t k = 1; k < len; ++k) {
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) {
        ++i;
        return 0xFFFD;
      }
      c = (c << 6) | (cont & 0x3F);
    }
    i += len;
    return c;
  };
  if (b < 0x80) {
    ++i;
    return b;
  }
  if ((b & 0xE0) == 0xC0) return take(2, b & 0x1F);
  if ((b & 0xF0) == 0xE0) return take(3, b & 0x0F);
  if ((b & 0xF8) == 0xF0) return take(4, b & 0x07);
  ++i;
  return 0xFFFD;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The same range as in the `non_text` pattern. Kana and Hangul lie outside it, so words in those
// scripts are not skipped as CJK tokens.
bool is_cjk(char32_t c) { return c >= 0x3400 && c <= 0x9FFF; }

}  // namespace

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }
bool is_blank(const std::optional<std::string>& text) { return !text || is_blank(*text); }

std::string lower(std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return unicode::to_lower(text);
}

std::string first_chars(std::string_view text, std::size_t n) {
  return std::string(unicode::truncate_scalars(text, n));
}

// Expects normalized text, where no line is blank. In other text a leading line break gives an
// empty title, since only wholly empty text gets the untitled name.
std::string build_title(std::string_view text) {
  if (text.empty()) return std::string(kUntitledMemory);
  auto line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return first_chars(line, 60);
}

// "Fix timeout in project config" scores 2 + 1 = 3 as known_issue and only 2 as project_context,
// so it is a known issue. "tech stack" stands in two rules but gives project_context 5, because
// "stack" counts there too, against 3 for code_decision.
std::string classify_kind(std::string_view text) {
  const std::string low = lower(text);
  std::string_view best = "note";
  int best_score = -1;
  int best_priority = -1;
  for (const auto& rule : kind_rules()) {
    // An exclusion outweighs even a strong phrase: "no error, but a segfault" cannot become a
    // known_issue, though the other kinds are still tried.
    if (std::ranges::any_of(rule.exclusions, [&](std::string_view p) { return contains(low, p); })) continue;
    int score = 0;
    for (const auto& group : rule.groups)
      if (std::ranges::any_of(group.phrases, [&](std::string_view p) { return contains(low, p); }))
        score += group.weight;
    if (score < rule.threshold) continue;
    if (score > best_score || (score == best_score && rule.priority > best_priority)) {
      best = rule.kind;
      best_score = score;
      best_priority = rule.priority;
    }
  }
  return std::string(best);
}

std::string classify_importance(std::string_view text) {
  const std::string low = lower(text);
  if (std::ranges::any_of(kImportanceWords, [&](std::string_view w) { return contains(low, w); })) return "high";
  // The length is in bytes, so 80 Chinese characters of three bytes each make 240 and are already
  // "medium".
  return text.size() < 240 ? "low" : "medium";
}

std::vector<std::string> normalize_tags(const std::optional<std::vector<std::string>>& tags) {
  std::vector<std::string> out;
  if (!tags) return out;
  std::vector<std::string> seen;
  for (const auto& tag : *tags) {
    auto trimmed = unicode::trim(tag);
    // A tag that is too long is dropped, not shortened.
    if (trimmed.empty() || unicode::scalar_count(trimmed) > 32) continue;
    auto key = lower(trimmed);
    // The first spelling wins: "Redis" followed by "redis" leaves "Redis". A linear search is
    // enough, as the list ends at 12.
    if (std::ranges::find(seen, key) != seen.end()) continue;
    seen.push_back(std::move(key));
    out.emplace_back(trimmed);
    if (out.size() == 12) break;
  }
  return out;
}

std::string remove_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = next_scalar(text, i);
    // Tested on decoded characters because the controls from 0x80 to 0x9F take two bytes in UTF-8,
    // and single bytes in that range occur inside ordinary characters. An ill-formed byte reads as
    // U+FFFD, is no control and is copied unchanged.
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (control && c != '\t' && c != '\n') continue;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::string normalize_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The bound is inclusive, and the last round sets `pos` past the size, which ends the loop.
  // Blanks inside a line stay: " a  b " becomes "a  b".
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    auto line = unicode::trim(text.substr(pos, end - pos));
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out.append(line);
    }
    pos = end + 1;
  }
  return out;
}

std::string redact_secrets(std::string_view input) { return redact_secrets_with(input, patterns().redact); }

// Runs the given patterns one after the other, then a last pass for long runs that uses the
// built-in pattern whatever list was passed.
std::string redact_secrets_with(std::string_view input, const RedactionPatterns& redact) {
  const auto& p = patterns();
  std::string text(input);
  for (const auto& [re, replacement] : redact) {
    // No quick find first: a search that hits the engine's limit reads as no
    // match, and the secret would stay.
    auto replaced = re.replace_all(text, replacement);
    if (!replaced) {
      // What this pattern would have hidden is unknown: none of it is kept.
      log::warn("project memory: a redaction pattern failed, the whole text is redacted: {}", replaced.error());
      return std::string(kRedactedWhole);
    }
    text = std::move(*replaced);
  }
  // Long runs that mix letters and digits look like keys; plain words and
  // plain numbers stay.
  std::string out;
  std::size_t from = 0;
  while (auto m = p.fallback_alnum.find(text, from)) {
    auto [start, end] = *m;
    auto run = std::string_view(text).substr(start, end - start);
    // Setting bit 0x20 maps A-Z onto a-z. The run has only ASCII letters and digits, and digits
    // stay below 'a'. So "a1b2c3d4e5f6a1b2c3d4e5f6" becomes "***", while 24 letters without a
    // digit are kept.
    bool letter = std::ranges::any_of(run, [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
    bool digit = std::ranges::any_of(run, [](char c) { return c >= '0' && c <= '9'; });
    out.append(text, from, start - from);
    out += (letter && digit) ? std::string_view("***") : run;
    from = end;
    // Copies one byte after an empty match so that the search moves on. The present pattern needs
    // 24 characters and cannot match empty.
    if (end == start) {
      if (from >= text.size()) break;
      out += text[from++];
    }
  }
  out.append(text, std::min(from, text.size()));
  return out;
}

std::string normalize_text(std::string_view text, bool desensitize) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Carriage returns have to become line feeds before the control characters go, or "a\rb" would
    // be joined to "ab". A CR LF pair counts as one break. Redaction comes last, when no control
    // character can split a secret any more.
    if (text[i] == '\r') {
      s += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      s += text[i];
    }
  }
  s = normalize_whitespace(remove_control_chars(s));
  if (desensitize) s = redact_secrets(s);
  return s;
}

// Hashtags, when there are some, are the only source: "Retry kafka 2024 #ops" gives "ops". Without
// the hashtag the words give "Retry" and "kafka", the number is dropped, and the second "kafka"
// from the vocabulary is removed as a repeat. Words come before vocabulary terms, so they are
// first in line for the 12 places.
std::vector<std::string> extract_auto_tags(std::string_view text) {
  const auto& p = patterns();
  std::vector<std::string> hashtags;
  std::size_t from = 0;
  while (from <= text.size()) {
    auto groups = p.hashtag.find_groups(text, from);
    if (!groups || !(*groups)[1]) break;
    auto [gs, ge] = *(*groups)[1];
    hashtags.emplace_back(text.substr(gs, ge - gs));
    from = std::max((*groups)[0]->second, (*groups)[0]->first + 1);
  }
  if (!hashtags.empty()) return normalize_tags(hashtags);

  std::vector<std::string> candidates;
  // If the replacement fails, the text is split at its own spaces.
  std::string spaced = p.non_text.replace_all(text, " ").value_or(std::string(text));
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    auto end = spaced.find(' ', pos);
    if (end == std::string::npos) end = spaced.size();
    std::string_view token(spaced.data() + pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    auto count = unicode::scalar_count(token);
    if (count < 2 || count > 20) continue;
    if (std::ranges::all_of(token, [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (stop_words().contains(lower(token))) continue;
    bool cjk = false;
    for (std::size_t i = 0; i < token.size() && !cjk;) cjk = is_cjk(next_scalar(token, i));
    if (cjk) continue;
    candidates.emplace_back(token);
  }
  const std::string low = lower(text);
  for (auto term : kTagVocabulary)
    if (contains(low, term)) candidates.emplace_back(term);
  return normalize_tags(candidates);
}

// Counts bytes, so "ok" is too short while a single Chinese character, at three bytes, passes the
// length test.
bool is_noise(std::string_view text) { return text.size() < 3 || !unicode::has_alphanumeric(text); }

// The workspace id is part of the input, so equal texts in two workspaces differ. Stored records
// carry this value, and changing how it is made would stop new text from matching them as a
// duplicate.
std::string calculate_fingerprint(std::string_view workspace_id, std::string_view text) {
  std::string input(workspace_id);
  input += ':';
  input += lower(text);
  return crypto::to_hex(crypto::sha256(input).substr(0, 16));
}

}  // namespace tolvex::project_memory
