// The settings enumerations: strict and lenient reading, written back as strings.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::types {
namespace {

using json = nlohmann::json;
using testing::json_of;
using testing::json_text;

// Two settings are strict and refuse an unknown value, while sessionAttributionMode is lenient and
// falls back to its default, so an odd value there cannot make the whole settings object
// unreadable.
TEST(SettingEnumerations, StrictAndLenientReading) {
  struct Case {
    const char* text;  // a settings object
    // Empty means that the object reads. The members below are then the expected values, and their
    // initializers let a case list only what differs from the defaults.
    std::string error;
    BackendMode backend = BackendMode::Local;
    CodexUnifiedExecPolicy policy = CodexUnifiedExecPolicy::Inherit;
    WorkspaceSessionAttributionMode mode = WorkspaceSessionAttributionMode::Related;
  };
  using P = CodexUnifiedExecPolicy;
  using M = WorkspaceSessionAttributionMode;
  // The strict enumerations accept the exact string or a map with that name as its single key and
  // a null value; case and surrounding blanks count. The lenient one trims whitespace, including
  // U+00A0 and U+2003, but stays case-sensitive, so "WORKSPACE-ONLY" gives Related. Its map form
  // is not recognized either: {"workspace-only": null} also gives Related, and the theme key after
  // it is still read.
  const std::vector<Case> cases = {
      {R"({"backendMode": "remote"})", "", BackendMode::Remote},
      {R"({"backendMode": "Remote"})", "unknown variant `Remote`, expected `local` or `remote`"},
      {R"({"backendMode": " remote"})", "unknown variant ` remote`, expected `local` or `remote`"},
      {R"({"backendMode": {"remote": null}})", "", BackendMode::Remote},
      {R"({"backendMode": {"remote": null, "local": null}})", "invalid value: map, expected map with a single key"},
      {R"({"backendMode": {}})", "invalid value: map, expected map with a single key"},
      {R"({"backendMode": {"remote": true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"backendMode": null})", "invalid type: null, expected string or map"},
      {R"({"backendMode": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"codexUnifiedExecPolicy": "forceEnabled"})", "", BackendMode::Local, P::ForceEnabled},
      {R"({"codexUnifiedExecPolicy": "forceDisabled"})", "", BackendMode::Local, P::ForceDisabled},
      {R"({"codexUnifiedExecPolicy": "forceenabled"})",
       "unknown variant `forceenabled`, expected one of `inherit`, `forceEnabled`, `forceDisabled`"},
      {R"({"sessionAttributionMode": "workspace-only"})", "", BackendMode::Local, P::Inherit, M::WorkspaceOnly},
      {R"({"sessionAttributionMode": " \n workspace-only\t "})", "", BackendMode::Local, P::Inherit,
       M::WorkspaceOnly},
      {R"({"sessionAttributionMode": "\u00a0workspace-only\u2003"})", "", BackendMode::Local, P::Inherit,
       M::WorkspaceOnly},
      {R"({"sessionAttributionMode": "WORKSPACE-ONLY"})", ""},
      {R"({"sessionAttributionMode": null})", ""},
      {R"({"sessionAttributionMode": 1})", ""},
      {R"({"sessionAttributionMode": false})", ""},
      {R"({"sessionAttributionMode": []})", ""},
      {R"({"sessionAttributionMode": {"workspace-only": null}, "theme": "x"})", ""},
  };
  for (const auto& c : cases) {
    auto from_value = record_from_json_value<AppSettings>(json_of(c.text));
    auto from_text = record_from_json_text<AppSettings>(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(from_value) << c.text;
      EXPECT_EQ(from_value.error(), c.error) << c.text;
      // The text road only has to fail here; its wording and position are not compared.
      EXPECT_FALSE(from_text) << c.text;
      // A failed read has no record to inspect, so the field checks are skipped.
      continue;
    }
    // Looping over pointers applies the same checks to both results without copying the settings.
    for (auto* got : {&from_value, &from_text}) {
      ASSERT_TRUE(*got) << c.text << ": " << got->error();
      // All three fields are compared for every case, so a value read into one setting must leave
      // the other two at their defaults.
      EXPECT_EQ((*got)->backend_mode, c.backend) << c.text;
      EXPECT_EQ((*got)->codex_unified_exec_policy, c.policy) << c.text;
      EXPECT_EQ((*got)->session_attribution_mode, c.mode) << c.text;
    }
  }
  // Written back as their strings.
  AppSettings s;
  s.backend_mode = BackendMode::Remote;
  s.codex_unified_exec_policy = P::ForceDisabled;
  s.session_attribution_mode = M::WorkspaceOnly;
  const std::string answer = to_answer_form(s);
  for (const char* member : {R"("backendMode":"remote")", R"("codexUnifiedExecPolicy":"forceDisabled")",
                             R"("sessionAttributionMode":"workspace-only")"}) {
    EXPECT_NE(answer.find(member), std::string::npos) << member;
  }
}

// Unset options are written as null in this answer, which keeps "no explicit value" apart from an
// explicit false.
TEST(SettingEnumerations, UnifiedExecStatusAnswer) {
  CodexUnifiedExecExternalStatus status;
  EXPECT_EQ(to_answer_form(status),
            R"({"configPath":null,"hasExplicitUnifiedExec":false,"explicitUnifiedExecValue":null,)"
            R"("officialDefaultEnabled":false})");
  status.config_path = "/h/.codex/config.toml";
  // The value is an optional boolean with three states: null, false and true. Setting it changes
  // the written null to true.
  status.explicit_unified_exec_value = true;
  EXPECT_NE(to_answer_form(status).find(R"("explicitUnifiedExecValue":true)"), std::string::npos);
}

}  // namespace
}  // namespace tolvex::types
