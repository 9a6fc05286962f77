#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/sha256.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "support/json_text.h"

namespace tolvex {
namespace {

TEST(Time, MillisecondsSaturate) {
  using namespace std::chrono;
  EXPECT_EQ(system_time_to_ms(system_clock::time_point(milliseconds(1234))), 1234);
  EXPECT_EQ(system_time_to_ms(system_clock::time_point(milliseconds(-5))), 0);
  EXPECT_EQ(system_time_to_ms(system_clock::time_point::max()),
            duration_cast<milliseconds>(system_clock::time_point::max().time_since_epoch()).count());
  EXPECT_GT(now_ms(), 1700000000000);
}

TEST(Time, ParsesRfc3339) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T12:34:56.789Z", 1709210096789},
      {"2024-02-29T12:34:56.789123456Z", 1709210096789},
      {"2024-02-29t12:34:56z", 1709210096000},
      {"2024-02-29 12:34:56Z", 1709210096000},
      {"2024-02-29T14:34:56+02:00", 1709210096000},
      {"2024-02-29T10:04:56-02:30", 1709210096000},
      {"2023-02-29T00:00:00Z", std::nullopt},  // not a leap year
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},   // no offset
      {"2024-01-01T00:00:00.Z", std::nullopt},
      {"2024-01-01T00:00:00Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
  EXPECT_EQ(format_rfc3339_ms(1709210096789), "2024-02-29T12:34:56.789Z");
}

TEST(Time, Rfc3339UtcUsesTheShortestExactFraction) {
  const std::int64_t base = 1709210096LL * 1'000'000'000;  // 2024-02-29T12:34:56
  struct Case {
    std::int64_t extra_ns;
    std::string text;
  } cases[] = {{0, "2024-02-29T12:34:56+00:00"},
               {789'000'000, "2024-02-29T12:34:56.789+00:00"},
               {789'100'000, "2024-02-29T12:34:56.789100+00:00"},
               {1, "2024-02-29T12:34:56.000000001+00:00"}};
  for (const auto& c : cases)
    EXPECT_EQ(format_rfc3339_offset(OffsetTime{.unix_ns = base + c.extra_ns}), c.text);
}

TEST(Time, LocalDayKeyUsesLocalTime) {
  std::int64_t ms = *parse_rfc3339_ms("2024-06-15T12:00:00Z");
  std::time_t secs = ms / 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char expected[16];
  std::strftime(expected, sizeof expected, "%Y-%m-%d", &tm);
  EXPECT_EQ(local_day_key(ms), expected);
}

TEST(Crypto, KnownDigests) {
  EXPECT_EQ(crypto::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crypto::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  {
    // Fed in pieces, the same digest as the whole text.
    crypto::Sha256 digest;
    digest.update("a");
    digest.update("");
    digest.update("bc");
    EXPECT_EQ(crypto::to_hex(digest.finish()), crypto::sha256_hex("abc"));
  }
  // RFC 4231 test case 2.
  EXPECT_EQ(crypto::to_hex(crypto::hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// A thread joined by an exit handler ends after the library's own exit
// clean-up would have run: its per-thread state must still be freed (the
// sanitizer turns a leak into the exit status).
TEST(Crypto, AThreadThatEndsDuringExitLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::thread late;
        static std::atomic<bool> used{false};
        static std::atomic<bool> leave{false};
        std::atexit([] {
          leave = true;
          late.join();
        });
        late = std::thread([] {
          (void)crypto::uuid_v4();
          (void)crypto::sha256("x");
          used = true;
          while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!used) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Crypto, Base64RoundTripsAndDecodesStrictly) {
  struct Case {
    std::string raw;
    const char* std;
    const char* url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff", "+/8=", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crypto::base64_encode(c.raw), c.std);
    EXPECT_EQ(crypto::base64url_encode(c.raw), c.url);
    EXPECT_EQ(crypto::base64_decode(c.std), c.raw);
    EXPECT_EQ(crypto::base64url_decode(c.url), c.raw);
  }
  EXPECT_EQ(crypto::base64url_decode("Zg=="), "f");  // padding is optional for URL-safe
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zh==", "-_8=", "Zm 9v", "Z"})
    EXPECT_FALSE(crypto::base64_decode(bad)) << bad;
  EXPECT_FALSE(crypto::base64url_decode("+/8"));
}

TEST(Crypto, SipHash13) {
  // Reference values of SipHash-1-3 with zero keys; the first hashes "abc"
  // followed by the 0xFF terminator that a string key gets.
  EXPECT_EQ(fmt::format("{:016x}", crypto::siphash13(std::string("abc\xff"))), "ef09e0f4895a251d");
  EXPECT_EQ(crypto::siphash13("abc\xff"), crypto::siphash13("abc\xff"));
  EXPECT_NE(crypto::siphash13("abcdefgh"), crypto::siphash13("abcdefgi"));
}

TEST(Crypto, RandomBytesOfAnyLengthDiffer) {
  EXPECT_EQ(crypto::random_bytes(0), "");
  for (std::size_t n : {1u, 32u, 257u, 1u << 20}) {
    auto a = crypto::random_bytes(n);
    ASSERT_EQ(a.size(), n);
    if (n >= 32) {
      EXPECT_NE(a, crypto::random_bytes(n)) << n;
    }
  }
}

TEST(Crypto, UuidV4Shape) {
  auto a = crypto::uuid_v4();
  auto b = crypto::uuid_v4();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_TRUE(crypto::constant_time_equal("same", "same"));
  EXPECT_FALSE(crypto::constant_time_equal("same", "sane"));
  EXPECT_FALSE(crypto::constant_time_equal("same", "same!"));
}

TEST(Unicode, SplitsAtWhiteSpaceRuns) {
  using Words = std::vector<std::string_view>;
  const std::pair<std::string, Words> cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"  one  two\nthree ", {"one", "two", "three"}},
      {"a\xC2\xA0" "b\xE2\x80\x83" "c", {"a", "b", "c"}},  // no-break and em space
      {"\xC3\xA9t\xC3\xA9 x", {"\xC3\xA9t\xC3\xA9", "x"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(unicode::split_white_space(text), words) << text;
}

TEST(Unicode, TrimCountAndCase) {
  // U+3000 ideographic space and U+00A0 no-break space are White_Space; U+200B is not.
  EXPECT_EQ(unicode::trim("\xe3\x80\x80 \t hi there\xc2\xa0\n"), "hi there");
  EXPECT_EQ(unicode::trim("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  EXPECT_EQ(unicode::trim(" \n\t "), "");
  EXPECT_EQ(unicode::scalar_count("h\xc3\xa9llo \xf0\x9f\x98\x80"), 7u);
  EXPECT_EQ(unicode::to_lower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
  // Full case mapping: a word-final capital sigma lowers to final sigma.
  EXPECT_EQ(unicode::to_lower("\xce\x9f\xce\x94\xce\x9f\xce\xa3"), "\xce\xbf\xce\xb4\xce\xbf\xcf\x82");
  EXPECT_EQ(unicode::to_upper("stra\xc3\x9f" "e"), "STRASSE");
  EXPECT_EQ(unicode::truncate_scalars("h\xc3\xa9llo", 2), "h\xc3\xa9");
  EXPECT_EQ(unicode::to_valid_utf8("a\xc3(b"), "a\xEF\xBF\xBD(b");
  EXPECT_FALSE(unicode::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}

TEST(Unicode, LettersDigitsAndWhiteSpaceRuns) {
  EXPECT_TRUE(unicode::is_alnum(U'\u00e9'));
  EXPECT_TRUE(unicode::is_alnum(U'\u0663'));  // Arabic-Indic digit three
  EXPECT_FALSE(unicode::is_alnum(U'_'));
  EXPECT_FALSE(unicode::is_alnum(U'\u2019'));
  auto not_word = [](char32_t c) { return !unicode::is_alnum(c); };
  EXPECT_EQ(unicode::trim_scalars_if("\xe2\x80\x9c(caf\xc3\xa9)\xe2\x80\x9d", not_word), "caf\xc3\xa9");
  EXPECT_EQ(unicode::trim_scalars_if("\xff-x-\xff", not_word), "x");  // ill-formed bytes are no letters
  EXPECT_EQ(unicode::trim_scalars_if("--", not_word), "");
  EXPECT_EQ(unicode::split_white_space("\xe3\x80\x80" "a  b\xc2\xa0" "c\t"),
            (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(unicode::split_white_space(" \n ").empty());
}

// Another party's text quoted in a message: what would act on a terminal or
// reorder the sentence shows as a mark; the letters of every script, and
// what only looks unusual, stay as they are.
TEST(Unicode, MarkedNameShowsWhatWouldActUnseen) {
  const std::pair<std::string, std::string> cases[] = {
      {"tolvex_daemon", "tolvex_daemon"},
      {"evil\x1b]0;title\x07", "evil<U+001B>]0;title<U+0007>"},
      {"42\x1b[2J", "42<U+001B>[2J"},
      {"orig\xE2\x80\xAEnip", "orig<U+202E>nip"},                       // right-to-left override
      {"a\xE2\x81\xA6" "b\xE2\x81\xA9", "a<U+2066>b<U+2069>"},            // an isolate and its end
      {"pro\xE2\x80\x8Bject", "pro<U+200B>ject"},                       // zero-width space
      {"x\xC2\x85y\x7F", "x<U+0085>y<U+007F>"},                         // C1 and DEL
      {"one\ntwo\tthree", "one<U+000A>two<U+0009>three"},
      {"\xEF\xBB\xBFhi\xF3\xA0\x80\x81", "<U+FEFF>hi<U+E0001>"},        // byte order mark, a tag
      {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},  // Arabic letters show
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& [text, marked] : cases) EXPECT_EQ(unicode::marked_name(text), marked) << marked;
  EXPECT_EQ(unicode::marked_name("abcdef", 3), "abc\xE2\x80\xA6");
  EXPECT_EQ(unicode::marked_name("abc", 3), "abc");
}

// The lookup both a lock record's lines and a process environment use: a key
// matches only a whole name before "=", never a longer name it begins.
TEST(Strings, KeyedEntryValueMatchesWholeNamesOnly) {
  struct Case {
    std::string_view entries;
    char separator;
    std::string_view key;
    std::optional<std::string> value;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"pidfile=/x\npid=42\n", '\n', "pid", "42"},
      {"pid\npid=7", '\n', "pid", "7"},  // a bare name is no entry; the last needs no separator
      {"listen=\n", '\n', "listen", ""},
      {"program=a\nprogram=b\n", '\n', "program", "a"},
      {"pid=1\n", '\n', "pi", std::nullopt},
      {"", '\n', "pid", std::nullopt},
      {"HOME=/h\0MARKER_X=no\0MARKER=m=1\0"sv, '\0', "MARKER", "m=1"},
      {"A=1\nB=2"sv, '\0', "B", std::nullopt},  // the wrong separator keeps B inside A's value
  };
  for (const auto& c : cases) EXPECT_EQ(core::keyed_entry_value(c.entries, c.key, c.separator), c.value) << c.key;
}

TEST(JsonUtil, FirstPresentSkipsMissingAndNull) {
  auto v = testing::json_of(R"({"a": null, "b": 2, "c": "x", "d": 3.0, "e": 3.5})");
  ASSERT_NE(json_util::first_present(v, {"a", "b"}), nullptr);
  EXPECT_EQ(*json_util::first_present(v, {"a", "b"}), 2);
  EXPECT_EQ(json_util::first_present(v, {"a", "z"}), nullptr);
  EXPECT_EQ(json_util::first_string(v, {"b", "c"}), "x");
  EXPECT_EQ(json_util::first_int(v, {"c", "d"}), 3);
  EXPECT_EQ(json_util::first_int(v, {"e"}), std::nullopt);
  EXPECT_EQ(json_util::first_present(nlohmann::json::array(), {"a"}), nullptr);
}

// Tool inputs that go into files are taken as sent: spaces kept, "" a value.
TEST(JsonUtil, FirstStringTakesTheTextAsSent) {
  auto v = testing::json_of(R"({"a": 1, "b": "  y\n", "c": "", "d": null})");
  EXPECT_EQ(json_util::first_string(v, {"a", "d", "b"}), "  y\n");
  EXPECT_EQ(json_util::first_string(v, {"c", "b"}), "");
  EXPECT_EQ(json_util::first_string(v, {"a", "d", "z"}), std::nullopt);
  EXPECT_EQ(json_util::first_string(testing::json_of(R"(["b"])"), {"b"}), std::nullopt);
}

TEST(Log, NothingIsWrittenWithoutASinkAndCaptureSeesRecords) {
  EXPECT_FALSE(log::enabled(log::Level::Info));
  log::info("[test] dropped {}", 1);
  {
    log::CaptureLog captured;
    log::warn("[test] kept key={}", 2);
    EXPECT_EQ(captured.lines(), std::vector<std::string>{"[test] kept key=2"});
  }
  EXPECT_FALSE(log::enabled(log::Level::Info));
}

}  // namespace
}  // namespace tolvex
