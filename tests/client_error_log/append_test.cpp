/*
 * Exercises the error log's append path against real files in temporary directories, and its line
 * builder and record reader on text alone. The append tests hand an entry to
 * append_client_error_log, take the day file from the returned path or the error-log folder, then
 * split it into lines and parse them back. Process-wide state matters in one place: the local time
 * zone decides which day file an entry lands in, so the day test pins the zone first. The other
 * checks cover character limits, redaction, the size limit of a line, accepted record shapes and
 * two threads appending at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "client_error_log/append.h"
#include "core/file_io.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::client_error_log {
namespace {

using nlohmann::json;
using testing::json_of;

// The machine's zone for one test.
class ScopedTimeZone {
 public:
  // The old value is copied into a string before setenv runs, since the pointer from getenv need
  // not outlive a change to the variable. tzset then makes the C library take up the new zone.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // An unset TZ and an empty one are different states, so a variable that was absent is removed
  // again rather than set to an empty string.
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// With the default payload the entry has none at all, which is not the same input as a payload
// holding JSON null; a test below passes the latter explicitly.
ClientErrorLogEntry entry(std::string timestamp, std::string label = "boom", std::optional<json> payload = {}) {
  return ClientErrorLogEntry{.schema_version = 1,
                             .timestamp = std::move(timestamp),
                             .source = "page",
                             .label = std::move(label),
                             .payload = std::move(payload)};
}

// Gives the lines without their newlines. A failed read marks the test as failed and returns an
// empty vector.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  auto text = core::read_file_bytes(path);
  EXPECT_TRUE(text);
  std::vector<std::string> out;
  std::size_t start = 0;
  // EXPECT_TRUE does not stop the function, so the loop tests text again before it is
  // dereferenced.
  while (text && start < text->size()) {
    auto end = text->find('\n', start);
    out.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(ClientErrorLog, DayFileFollowsTheTimestampInLocalTime) {
  // 23:30 at -08:00 is 07:30 UTC on 2 March, and 08:30 in Berlin: the file carries 2 March
  // although the timestamp's own text says 1 March. The second entry, 10:00 Berlin time, joins it
  // there.
  ScopedTimeZone berlin("Europe/Berlin");
  testing::TempDir home;
  auto a = append_client_error_log(home.path(), entry("2025-03-01T23:30:00-08:00"));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(std::filesystem::path(a->file_path).filename(), "2025-03-02.jsonl");
  auto b = append_client_error_log(home.path(), entry("2025-03-02T09:00:00Z", "second"));
  ASSERT_TRUE(b);
  EXPECT_EQ(a->file_path, b->file_path);
  auto lines = lines_of(a->file_path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"schemaVersion":1,"timestamp":"2025-03-01T23:30:00-08:00","source":"page","label":"boom"})");
  // Not a time: today's file, the text kept.
  auto today = append_client_error_log(home.path(), entry("yesterday"));
  ASSERT_TRUE(today);
  EXPECT_NE(today->file_path, a->file_path);
  EXPECT_EQ(json_of(lines_of(today->file_path).back())["timestamp"], "yesterday");
  // The reports are the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat((home.path() / "error-log").c_str(), &st), 0);
  // The mask drops the file type bits, leaving just the permissions. The folder needs its execute
  // bit for its user to enter it, hence 0700 here and 0600 for the file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(a->file_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ClientErrorLog, BoundsRedactionAndOversizeMarker) {
  EXPECT_EQ(truncate_chars(std::string(240, 'x'), 240), std::string(240, 'x'));
  // The limit counts the kept text alone: the 14-character marker comes on top, so this result has
  // 254 characters.
  EXPECT_EQ(truncate_chars(std::string(300, 'x'), 240), std::string(240, 'x') + "...(truncated)");
  // Characters are counted, not bytes: each é takes two bytes in UTF-8, so a limit of 2 keeps four
  // bytes and splits none.
  EXPECT_EQ(truncate_chars("ééé", 2), "éé...(truncated)");

  // Sensitive keys sit at three depths here, in a nested object, in an object inside an array and
  // at the top, beside harmless ones that must survive.
  auto line = client_error_log_line(entry("t", "l",
                                          json{{"headers", {{"Authorization", "Bearer abc"}, {"accept", "json"}}},
                                               {"items", json::array({{{"apiKey", "k"}}, {{"x", 1}}})},
                                               {"user_password", "p"}}));
  ASSERT_TRUE(line);
  auto payload = json_of(*line)["payload"];
  EXPECT_EQ(payload["headers"]["Authorization"], "[redacted]");
  EXPECT_EQ(payload["headers"]["accept"], "json");
  EXPECT_EQ(payload["items"][0]["apiKey"], "[redacted]");
  EXPECT_EQ(payload["items"][1]["x"], 1);
  EXPECT_EQ(payload["user_password"], "[redacted]");
  // A null payload leaves the key out.
  EXPECT_FALSE(json_of(*client_error_log_line(entry("t", "l", json(nullptr)))).contains("payload"));

  // A line of exactly 65,536 bytes is kept; one more byte and the payload goes.
  auto base = client_error_log_line(entry("t", "l", json("")));
  ASSERT_TRUE(base);
  // The base line already holds the two quotes of an empty payload, and a 'p' needs no escaping,
  // so each one adds exactly one byte and the fill reaches the limit precisely.
  auto fill = kMaxLineBytes - base->size();
  auto exact = client_error_log_line(entry("t", "l", json(std::string(fill, 'p'))));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), kMaxLineBytes);
  auto over = client_error_log_line(entry("t", "l", json(std::string(fill + 1, 'p'))));
  ASSERT_TRUE(over);
  EXPECT_EQ(json_of(*over)["payload"],
            json({{"originalSerializedBytes", 65537}, {"reason", "client-error-log-line-too-large"}, {"truncated", true}}));
}

TEST(ClientErrorLog, ReaderTakesBothFormsAndRefusesBadVersions) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The version may be 0 but neither 256 nor negative. The array form needs exactly five elements,
  // so an absent payload must be written as null; four or six elements are refused.
  const Case cases[] = {
      {R"({"schemaVersion":0,"timestamp":"t","source":"s","label":"l"})", true},
      {R"({"schemaVersion":256,"timestamp":"t","source":"s","label":"l"})", false},
      {R"({"schemaVersion":-1,"timestamp":"t","source":"s","label":"l"})", false},
      {R"({"schemaVersion":1,"timestamp":5,"source":"s","label":"l"})", false},
      {R"([1,"t","s","l",null])", true},
      {R"([1,"t","s","l"])", false},
      {R"([1,"t","s","l",{},2])", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(types::record_from_json_text<ClientErrorLogEntry>(c.text).has_value(), c.ok) << c.text;
}

TEST(ClientErrorLog, ConcurrentAppendsKeepWholeLines) {
  testing::TempDir home;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // A failed ASSERT returns from this lambda alone, ending one thread's appends; the total
      // checked at the end then falls short too.
      for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(append_client_error_log(home.path(), entry("2025-01-01T12:00:00Z", std::string(500, 'a' + t))));
    });
  for (auto& th : threads) th.join();
  std::size_t count = 0;
  // All day files are read, because the local zone decides whether noon UTC still falls on 1
  // January.
  for (const auto& file : std::filesystem::directory_iterator(home.path() / "error-log"))
    for (const auto& line : lines_of(file.path())) {
      ++count;
      EXPECT_TRUE(json_of(line).is_object()) << line.substr(0, 80);
    }
  EXPECT_EQ(count, 2000u);
}

}  // namespace
}  // namespace tolvex::client_error_log
