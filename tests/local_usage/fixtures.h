#pragma once
// Small session logs shaped like the ones the pinned agents write.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tolvex::local_usage::fixtures {

// Day keys depend on the zone. The test command runs these tests again
// under zones of its own choice (TZ in the environment); without one they
// run five and a half hours east of UTC, so that a UTC date and the local
// one differ in the evening. Tests take their dates from the zone in force.
inline const bool kZonePinned = [] {
  const char* given = std::getenv("TZ");  // NOLINT: before any test runs
  if (given == nullptr || *given == '\0') ::setenv("TZ", "UTC-05:30", 1);  // NOLINT: idem
  ::tzset();
  return true;
}();

// Restores the zone a test changed.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;  // NOLINT: test setup
    ::setenv("TZ", zone, 1);  // NOLINT: idem
    ::tzset();
  }
  ~ScopedZone() {
    ::setenv("TZ", saved_.c_str(), 1);  // NOLINT: idem
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::string saved_;
};

// The instant of local midnight at the start of year-month-day in the zone in force.
inline std::int64_t local_midnight_ms(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// The local date of an instant in the zone in force.
inline std::tm local_date(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

inline std::string meta(const std::string& id, const std::string& cwd, const std::string& extra = "") {
  return R"({"timestamp":"2026-12-17T01:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
         R"(","cwd":")" + cwd + R"(","originator":"tolvex_app","source":"vscode","model_provider":"fake")" + extra +
         "}}\n";
}
inline std::string turn_context(const std::string& cwd, const std::string& ts = "2026-12-17T01:00:01.000Z") {
  return R"({"timestamp":")" + ts + R"(","type":"turn_context","payload":{"cwd":")" + cwd + R"(","model":"gpt-5.5"}})" +
         "\n";
}
inline std::string user(const std::string& text, const std::string& item_id, const std::string& ts) {
  return R"({"timestamp":")" + ts + R"(","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
         text + R"("}]}})" + "\n" + R"({"timestamp":")" + ts +
         R"(","type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","id":")" + item_id +
         R"(","content":[{"type":"text","text":")" + text + R"("}]}}})" + "\n";
}
inline std::string reply(const std::string& text, const std::string& ts) {
  return R"({"timestamp":")" + ts + R"(","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
         text + R"("}]}})" + "\n";
}
// input includes cached reads and cache writes, as codex counts it.
inline std::string token_count(long long total_in, long long total_cached, long long total_write, long long total_out,
                               long long in, long long cached, long long write, long long out, const std::string& ts) {
  auto usage = [](long long i, long long c, long long w, long long o) {
    return R"({"input_tokens":)" + std::to_string(i) + R"(,"cached_input_tokens":)" + std::to_string(c) +
           R"(,"cache_write_input_tokens":)" + std::to_string(w) + R"(,"output_tokens":)" + std::to_string(o) +
           R"(,"total_tokens":)" + std::to_string(i + o) + "}";
  };
  return R"({"timestamp":")" + ts + R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" +
         usage(total_in, total_cached, total_write, total_out) + R"(,"last_token_usage":)" + usage(in, cached, write, out) +
         "}}}\n";
}

}  // namespace tolvex::local_usage::fixtures
