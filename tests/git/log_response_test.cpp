// The log answer's form: the size report left out when absent, defaults for
// the divergence fields, and strict counts.

#include <gtest/gtest.h>

#include "git/records.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::git {
namespace {

using testing::json_of;

// Each input is read into the record and, where that succeeds, written back in answer form, so one
// row pins both the reading and the writing. Rows marked as errors stop after the read.
TEST(GitLogResponseRecord, BudgetLeftOutWhenAbsent) {
  struct Case {
    std::string input;
    std::string output;  // "!" + error
  };
  // An explicit null budget is dropped like an absent one, but a budget that is given must be
  // complete. The array form is read by position: `[1,[entry],2]` gives total 1, one entry and
  // ahead 2, and the five fields after them take their defaults. `1.0` is refused although it is a
  // whole number.
  for (const auto& c : std::vector<Case>{
           {R"({"total":3,"entries":[]})",
            R"({"total":3,"entries":[],"ahead":0,"behind":0,"aheadEntries":[],"behindEntries":[],"upstream":null})"},
           {R"({"total":3,"entries":[],"payloadBudget":null})",
            R"({"total":3,"entries":[],"ahead":0,"behind":0,"aheadEntries":[],"behindEntries":[],"upstream":null})"},
           {R"([1,[{"sha":"s","summary":"","author":"","timestamp":-1}],2])",
            R"({"total":1,"entries":[{"sha":"s","summary":"","author":"","timestamp":-1}],"ahead":2,"behind":0,)"
            R"("aheadEntries":[],"behindEntries":[],"upstream":null})"},
           {R"({"total":1,"entries":[],"payloadBudget":{"command":"c","surfaceId":"s","itemCount":0,)"
            R"("estimatedBytes":2,"partial":false,"truncated":false,"cacheState":"unsupported"}})",
            "!missing field `evidenceClass`"},
           {R"({"entries":[]})", "!missing field `total`"},
           {R"({"total":1.0,"entries":[]})", "!invalid type: floating point `1.0`, expected u64"},
           {R"([1])", "!invalid length 1, expected struct GitLogResponse with 8 elements"},
       }) {
    auto read = types::record_from_json_value<GitLogResponse>(json_of(c.input));
    // The mark is cut off with `substr(1)`, so the rest must equal the error word for word.
    if (c.output.starts_with("!")) {
      ASSERT_FALSE(read) << c.input;
      EXPECT_EQ(read.error(), c.output.substr(1)) << c.input;
    } else {
      ASSERT_TRUE(read) << c.input << ": " << read.error();
      EXPECT_EQ(types::to_answer_form(*read), c.output);
    }
  }
}

}  // namespace
}  // namespace tolvex::git
