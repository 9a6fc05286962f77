// Mutated texts: the reader never crashes, agrees with an independent parser on
// what is well-formed JSON, and whatever reads writes back to the same record.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/app_settings.h"
#include "types/json_io.h"
#include "types/workspace.h"

namespace tolvex::types {
namespace {

using testing::json_of;
using testing::json_text;
using testing::reference_json_of;

// Feeds damaged copies of valid texts to the readers and checks that they stay consistent with
// each other. The seed texts cover settings in both written forms, a workspace list in file form
// and a handwritten array with positional records, escapes and unknown keys. Each round mutates
// one seed, tries it as three record types, and then compares the plain parser with a reference
// parser. A text that fails must give a positioned error; one that reads must survive being
// written and read again.
std::vector<std::string> seeds() {
  AppSettings settings;
  settings.workspace_groups.push_back(WorkspaceGroup{"g", "Group \"1\"", 2, "/c"});
  settings.remote_backend_token = "tok\n\\";
  WorkspaceEntry entry{"w", "W", "/p", std::nullopt, WorkspaceKind::Worktree, "p",
                       WorktreeInfo{"b", std::nullopt, "c0ffee", std::nullopt, std::nullopt, std::nullopt}, {}};
  entry.settings.launch_scripts = std::vector<LaunchScriptEntry>{{"a", "s", "i", std::nullopt}};
  return {
      to_file_form(settings),
      to_answer_form(settings),
      to_file_form(std::vector<WorkspaceEntry>{entry, entry}),
      R"([["w", "W", "/p", null, {"main": null}, null, ["b"], [true, 1, 2]], {"id": "\u00e9\ud83d\ude00", "name": "", "path": "", "x": [[], {}, -0.5, 1.25, "\t"]}])",
  };
}

std::string mutate(std::string text, std::mt19937& rng) {
  // Mostly JSON punctuation and number characters, so that edits often land near valid syntax,
  // plus a control character and bytes that are not valid UTF-8 by themselves.
  static const std::string kAlphabet = "{}[],:\"\\ntfu0-1.5e+ \n\xc3\xff\x01";
  std::uniform_int_distribution<int> op(0, 3);
  int edits = 1 + static_cast<int>(rng() % 3);
  // Erasing or truncating can leave nothing, and `rng() % text.size()` would then divide by zero,
  // so the loop ends early on an empty text.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    std::size_t pos = rng() % text.size();
    char c = kAlphabet[rng() % kAlphabet.size()];
    switch (op(rng)) {
      case 0: text[pos] = c; break;
      case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(pos), c); break;
      case 2: text.erase(pos, 1 + rng() % 4); break;
      case 3: text.resize(pos); break;
    }
  }
  return text;
}

// Reading may fail, since most edits break the text, but the error then has to carry a position.
// If it succeeds, three more reads must succeed too: from the parsed value, from the file form and
// from the answer form.
template <class T>
void check_round_trip(const std::string& text) {
  auto got = record_from_json_text<T>(text);
  if (!got) {
    EXPECT_NE(got.error().find(" at line "), std::string::npos) << got.error();
    return;
  }
  // Whatever reads as text reads the same as a parsed value.
  auto value = record_from_json_value<T>(json_of(text));
  ASSERT_TRUE(value) << value.error() << "\n" << text;
  EXPECT_EQ(to_answer_form(*value), to_answer_form(*got)) << text;
  const std::string file = to_file_form(*got);
  auto again = record_from_json_text<T>(file);
  ASSERT_TRUE(again) << again.error() << "\n" << text;
  // Secrets are nulled in the file form; compare through the answer form instead.
  EXPECT_EQ(to_answer_form(*record_from_json_text<T>(to_answer_form(*got))), to_answer_form(*got)) << text;
}

TEST(JsonRobustness, MutatedTextsAreReadSafely) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20241216);
  const auto texts = seeds();
  for (int round = 0; round < 2000; ++round) {
    // The four seeds take turns, so each gets 500 of the 2000 rounds.
    const std::string text = mutate(texts[static_cast<std::size_t>(round) % texts.size()], rng);
    check_round_trip<AppSettings>(text);
    check_round_trip<std::vector<WorkspaceEntry>>(text);
    check_round_trip<std::vector<WorkspaceInfo>>(text);
    auto value = parse_json_text(text);
    auto reference = reference_json_of(text);
    // Only acceptance has to match, not the wording. The two can disagree while `value` holds a
    // result, hence the check before asking for its error.
    EXPECT_EQ(value.has_value(), reference.has_value()) << text << "\n" << (value ? "" : value.error());
    if (value && reference) {
      EXPECT_EQ(*value, *reference);
    }
  }
}

}  // namespace
}  // namespace tolvex::types
