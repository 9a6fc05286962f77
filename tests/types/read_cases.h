#pragma once
// Reading cases shared by the record tests: each input must read (or fail with
// the given text) the same way from a parsed value and from text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::types::test_cases {

using testing::json_of;

// One reading case from a parsed value (and, where `text` is set, from text).
struct ReadCase {
  std::string input;  // JSON text
  std::string error;       // empty: reads
  std::string text_error;  // the text reader's text where it differs (the readers differ on
                           // null enumerations and on long arrays)
};

template <class T>
void expect_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    auto got = record_from_json_value<T>(json_of(c.input));
    auto from_text = record_from_json_text<T>(c.input);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.input << ": " << got.error();
      EXPECT_TRUE(from_text) << c.input << ": " << from_text.error();
      if (got && from_text) {
        EXPECT_EQ(*got, *from_text) << c.input;
      }
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error(), c.error) << c.input;
      ASSERT_FALSE(from_text) << c.input;
      if (!c.text_error.empty()) {
        EXPECT_EQ(from_text.error(), c.text_error) << c.input;
        continue;
      }
      EXPECT_TRUE(from_text.error().starts_with(c.error + " at line ")) << c.input << " -> " << from_text.error();
    }
  }
}

}  // namespace tolvex::types::test_cases
