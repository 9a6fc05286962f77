// How the web service reads a daemon line for the call waiting on it: the
// result's own text cut out of the line must be what reading the whole tree
// gives (id matched the same way, the same error texts, invalid lines
// refused wherever the fault sits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/web/rpc_bridge.h"
#include "types/json_io.h"

namespace tolvex::daemon::web_answer_line_tests {
namespace {

using web::AnswerLine;
using Kind = AnswerLine::Kind;
using nlohmann::json;

// Both readers are asked for this one id, so each line in the table is built around 7.
constexpr std::uint64_t kId = 7;

// The reading by way of the tree, as the bridge read every line before.
AnswerLine by_tree(std::string_view line) {
  // The whole line is parsed before its id is looked at, so a syntax fault makes the line Invalid
  // even when it belongs to another call, as in {"id":8,"result":{"a":}}.
  auto parsed = types::parse_json_text(line);
  if (!parsed) return {.kind = Kind::Invalid, .answer = Err(parsed.error())};
  // A default AnswerLine has kind Other, which is what the table expects for arrays, scalars and
  // lines that carry no matching id.
  if (!parsed->is_object()) return {};
  auto id = parsed->find("id");
  // The order matters: the iterator may be read only after the end check, and the number taken
  // only after the type check. 7.0, 7e0, -7 and "7" fail the type check. So does
  // 18446744073709551623, which is 2^64 + 7 and would pass for 7 if it were cut to 64 bits;
  // nlohmann stores it as a floating-point number instead.
  if (id == parsed->end() || !id->is_number_unsigned() || id->get<std::uint64_t>() != kId) return {};
  auto answer = web::answer_of(*parsed);
  // An error answer is still Kind::Answer, with the message on the error side. Invalid is kept for
  // lines that don't parse, so a test has to look at the kind to tell the two apart.
  if (!answer) return {.kind = Kind::Answer, .answer = Err(answer.error())};
  return {.kind = Kind::Answer, .answer = types::write_json(*answer, types::JsonForm::Answer)};
}

// Wraps inner in depth arrays: nested(2, "1") gives [[1]]. The line's own object adds a level, so
// 126 arrays make 127 levels, which are accepted, and 127 arrays make 128, which are refused.
std::string nested(int depth, std::string_view inner) {
  // The depth must not be negative: the cast would turn it into a huge length.
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

struct Case {
  std::string name;
  std::string line;
  // Both readers must give this kind. For Other the answer isn't looked at, and for Invalid
  // relayed stays empty and the two error texts are compared with each other.
  Kind kind;
  // Answer: the relayed text exactly, or "" to compare values only;
  // "!message" for an error answer.
  std::string relayed;
};

std::vector<Case> cases() {
  std::string big = "{\"id\":7,\"result\":[";
  for (int n = 0; n < 20000; ++n) {
    if (n) big += ',';
    big += R"({"n":)" + std::to_string(n) + R"(,"text":"line \")" + std::to_string(n) +
           R"(\" with \\ and \u00e9 and \ud83d\ude00","id":)" + std::to_string(n) + "}";
  }
  big += "]}";
  // For a member given twice the last one counts, also after its key is unescaped: ids 7 then 8
  // make the line Other, 8 then 7 an Answer. An error wins over a result only if its final message
  // is a string; otherwise the result is relayed, or null when there is none.
  return {
      {"plain", R"({"id":7,"result":{"a":1,"b":[true,null]}})", Kind::Answer, R"({"a":1,"b":[true,null]})"},
      {"result before id", R"({"result":[1,2],"id":7})", Kind::Answer, "[1,2]"},
      {"spaces kept out of the text", " { \"id\" : 7 , \"result\" : 12.5e3 , \"x\" : 1 } ", Kind::Answer, "12.5e3"},
      {"last member with spaces", "{\"id\":7,\"result\":[1, 2 ]\t\r\n}", Kind::Answer, "[1, 2 ]"},
      {"string result with spaces after", "{\"id\":7,\"result\":\"a b\"   }", Kind::Answer, R"("a b")"},
      {"no result", R"({"id":7})", Kind::Answer, "null"},
      {"nested id and quoted id are not the line's", R"({"result":{"note":"\"id\":8,","id":8},"id":7})", Kind::Answer,
       R"({"note":"\"id\":8,","id":8})"},
      {"only a nested id matches", R"({"id":8,"result":{"id":7}})", Kind::Other, ""},
      {"id inside a string", R"({"x":"\"id\":7","result":1})", Kind::Other, ""},
      {"escapes and quotes", R"({"id":7,"result":"a \"q\" \\ \/ \b\f\n\r\t \u0000 end"})", Kind::Answer, ""},
      {"unicode", "{\"id\":7,\"result\":\"h\\u00e9llo \xe2\x9c\x93 \xf0\x9f\x98\x80 \\ud83d\\ude00\"}", Kind::Answer, ""},
      {"escaped key", R"({"\u0069d":7,"r\u0065sult":"x"})", Kind::Answer, R"("x")"},
      {"result given twice", R"({"id":7,"result":1,"result":{"k":2}})", Kind::Answer, R"({"k":2})"},
      {"id given twice, last wrong", R"({"id":7,"id":8,"result":1})", Kind::Other, ""},
      {"id given twice, last right", R"({"id":8,"id":7,"result":1})", Kind::Answer, "1"},
      {"another id", R"({"id":8,"result":1})", Kind::Other, ""},
      {"id as a string", R"({"id":"7","result":1})", Kind::Other, ""},
      {"id with a fraction", R"({"id":7.0,"result":1})", Kind::Other, ""},
      {"id with an exponent", R"({"id":7e0,"result":1})", Kind::Other, ""},
      {"negative id", R"({"id":-7,"result":1})", Kind::Other, ""},
      {"id beyond 64 bits", R"({"id":18446744073709551623,"result":1})", Kind::Other, ""},
      {"notification", R"({"method":"app-server-event","params":{"id":7}})", Kind::Other, ""},
      {"array line", R"([{"id":7,"result":1}])", Kind::Other, ""},
      {"scalar line", "7", Kind::Other, ""},
      {"error answer", R"({"id":7,"error":{"code":-1,"message":"boom \"x\" \u00e9"},"result":3})", Kind::Answer,
       "!boom \"x\" \xc3\xa9"},
      {"error message not a string", R"({"id":7,"error":{"message":5},"result":3})", Kind::Answer, "3"},
      {"error a plain string", R"({"id":7,"error":"plain"})", Kind::Answer, "null"},
      {"error message given twice, last no string", R"({"id":7,"error":{"message":"a","message":null}})",
       Kind::Answer, "null"},
      {"error given twice, last without message", R"({"id":7,"error":{"message":"a"},"error":{}})", Kind::Answer,
       "null"},
      {"big result", big, Kind::Answer, ""},
      {"integer beyond 64 bits in the result", R"({"id":7,"result":[12345678901234567890123,1]})", Kind::Answer, ""},
      {"nesting at the reader's limit", R"({"id":7,"result":)" + nested(126, "1") + "}", Kind::Answer, ""},
      {"nesting past the reader's limit", R"({"id":7,"result":)" + nested(127, "1") + "}", Kind::Invalid, ""},
      {"nesting far past the limit", R"({"id":7,"result":)" + nested(5000, "1") + "}", Kind::Invalid, ""},
      {"cut short", R"({"id":7,"result":{"a":1})", Kind::Invalid, ""},
      {"bad literal deep in the result", R"({"id":7,"result":{"a":[1,2,{"b":nul}]}})", Kind::Invalid, ""},
      {"bad escape in the result", R"({"id":7,"result":["\q"]})", Kind::Invalid, ""},
      {"raw control character in a string", "{\"id\":7,\"result\":\"a\tb\"}", Kind::Invalid, ""},
      {"bad number in the result", R"({"id":7,"result":[01]})", Kind::Invalid, ""},
      {"invalid UTF-8 in the result", "{\"id\":7,\"result\":\"\xff\xfe\"}", Kind::Invalid, ""},
      {"lone surrogate escape", R"({"id":7,"result":"\ud800"})", Kind::Invalid, ""},
      {"fault after the result", R"({"id":7,"result":1,"x":[1,]})", Kind::Invalid, ""},
      {"fault in another call's line", R"({"id":8,"result":{"a":}})", Kind::Invalid, ""},
      {"trailing text", R"({"id":7,"result":1} x)", Kind::Invalid, ""},
      {"two values", R"({"id":7,"result":1}{"id":7,"result":2})", Kind::Invalid, ""},
  };
}

TEST(WebAnswerLine, ReadsAsTheTreeDoesWithTheResultsOwnText) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    auto read = web::read_answer_line(c.line, kId);
    auto tree = by_tree(c.line);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(tree.kind, c.kind) << "the tree reads the case otherwise";
    // Mismatches have been reported by now; continue, unlike an ASSERT, lets the remaining cases
    // run.
    if (read.kind != c.kind || tree.kind != c.kind || c.kind == Kind::Other) continue;
    EXPECT_EQ(read.answer.has_value(), tree.answer.has_value());
    if (read.answer.has_value() != tree.answer.has_value()) continue;
    // Reached by Invalid lines and by error answers alike, since both carry an error instead of a
    // text.
    if (!read.answer) {
      // The same refusal texts, positions included, and the same messages.
      EXPECT_EQ(read.answer.error(), tree.answer.error());
      // Only error answers have the mark; substr(1) drops it before the message is compared.
      if (c.relayed.starts_with('!')) {
        EXPECT_EQ(read.answer.error(), c.relayed.substr(1));
      }
      continue;
    }
    EXPECT_FALSE(c.relayed.starts_with('!')) << "an error was expected";
    if (!c.relayed.empty()) { EXPECT_EQ(*read.answer, c.relayed); }
    // Relayed as a whole JSON text, of the same value.
    auto relayed = types::parse_json_text(*read.answer);
    // The streamed error() is evaluated only when the expectation fails, so it isn't called on a
    // parsed value.
    EXPECT_TRUE(relayed) << relayed.error();
    // Values are compared, not texts, because the tree's answer has been written anew and may
    // spell the same number or string differently.
    if (relayed) { EXPECT_EQ(*relayed, *types::parse_json_text(*tree.answer)); }
  }
}

TEST(WebAnswerLine, TheResultIsTheLinesOwnBytes) {
  // Numbers and key order as the daemon wrote them, not as a tree writes them.
  const std::string result = R"({"z":1.50,"a":[1E2,-0,-1.0e-3],"m":"\u00e9"})";
  // A tree of nlohmann::json would hold 1.50 as a double and sort "a" before "z", so this exact
  // text comes back only if it is copied from the line.
  auto read = web::read_answer_line(R"({"id":7,"result":)" + result + "}", kId);
  ASSERT_EQ(read.kind, Kind::Answer);
  // Must stop the test on failure, as the next line dereferences the answer.
  ASSERT_TRUE(read.answer);
  EXPECT_EQ(*read.answer, result);
}

}  // namespace
}  // namespace tolvex::daemon::web_answer_line_tests
