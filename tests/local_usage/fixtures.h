#pragma once
// Small session logs shaped like the ones the pinned agents write.

#include <cstdlib>
#include <ctime>
#include <string>

namespace tolvex::local_usage::fixtures {

// Day keys depend on the zone: every test here runs five and a half hours
// east of UTC, so a UTC date and the local one differ in the evening.
inline const bool kZonePinned = [] {
  ::setenv("TZ", "UTC-05:30", 1);  // NOLINT: before any test runs
  ::tzset();
  return true;
}();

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
