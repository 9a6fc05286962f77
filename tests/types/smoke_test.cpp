/*
 * Writes default settings in the file form and reads them back, expecting an equal record.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "types/app_settings.h"
#include "types/json_io.h"

using namespace tolvex::types;

TEST(Smoke, DefaultSettings) {
  AppSettings s;
  std::string file = to_file_form(s);
  auto back = record_from_json_text<AppSettings>(file);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);

}
