// One sender's change laid over what another sender saved since: lists keep
// the entries both added and lose only what this sender removed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "types/record_changes.h"

namespace tolvex::types {
namespace {
using nlohmann::json;

// The name falls back to the id, so a case spells out a name only where a rename matters. Each
// inner pair starts with a string, which makes the result an object.
json group(const std::string& id, const std::string& name = "") {
  return {{"id", id}, {"name", name.empty() ? id : name}};
}

TEST(RecordChanges, AListChangedFromOneCopyByTwoSendersKeepsBothChanges) {
  const json two = json::array({group("GA"), group("GB")});
  struct Case {
    const char* what;
    // A three-way merge: base is the copy this sender started from, sent is what it returns, and
    // held is what is stored by now. The difference between base and sent is the sender's own
    // change, and that is what gets applied to held.
    json held, base, sent, expected;
  };
  // Groups are matched by id and texts by value. In "this one reordered", GC is held but not in
  // base, so someone else added it, and it follows the sender's order: GB, GA, GC. In "texts by
  // value" the sender dropped /a and added /d while /c came from elsewhere, giving /b, /c, /d. An
  // entry the other side removed returns only if this sender changed it, and then at the end. A
  // null base counts as an empty list.
  const Case cases[] = {
      {"both added one", json::array({group("GA"), group("GB"), group("GC")}), two,
       json::array({group("GA"), group("GB"), group("GD")}),
       json::array({group("GA"), group("GB"), group("GC"), group("GD")})},
      {"one added, this one removed", json::array({group("GA"), group("GB"), group("GC")}), two,
       json::array({group("GB")}), json::array({group("GB"), group("GC")})},
      {"one removed, this one renamed another", json::array({group("GB")}), two,
       json::array({group("GA"), group("GB", "Renamed")}), json::array({group("GB", "Renamed")})},
      {"one renamed, this one added", json::array({group("GA", "Renamed"), group("GB")}), two,
       json::array({group("GA"), group("GB"), group("GC")}),
       json::array({group("GA", "Renamed"), group("GB"), group("GC")})},
      {"one removed what this one changed: the change is put back",
       json::array({group("GB")}), two, json::array({group("GA", "Kept"), group("GB")}),
       json::array({group("GB"), group("GA", "Kept")})},
      {"this one reordered, one added", json::array({group("GA"), group("GB"), group("GC")}), two,
       json::array({group("GB"), group("GA")}), json::array({group("GB"), group("GA"), group("GC")})},
      {"texts by value", json::array({"/a", "/b", "/c"}), json::array({"/a", "/b"}), json::array({"/b", "/d"}),
       json::array({"/b", "/c", "/d"})},
      {"nobody else changed it: as sent", two, two, json::array({group("GC"), group("GA")}),
       json::array({group("GC"), group("GA")})},
      {"one renamed an entry, this one changed another field of it: both stay",
       json::array({group("GA", "Renamed"), group("GB")}), two,
       json::array({json{{"id", "GA"}, {"name", "GA"}, {"copiesFolder", "/copies"}}, group("GB")}),
       json::array({json{{"id", "GA"}, {"name", "Renamed"}, {"copiesFolder", "/copies"}}, group("GB")})},
      {"one renamed an entry, this one dropped a field of it",
       json::array({json{{"id", "GA"}, {"name", "Renamed"}, {"copiesFolder", "/copies"}}, group("GB")}),
       json::array({json{{"id", "GA"}, {"name", "GA"}, {"copiesFolder", "/copies"}}, group("GB")}), two,
       json::array({group("GA", "Renamed"), group("GB")})},
      {"both changed one field of an entry: this one's word stands",
       json::array({group("GA", "Theirs"), group("GB")}), two, json::array({group("GA", "Mine"), group("GB")}),
       json::array({group("GA", "Mine"), group("GB")})},
      {"an absent list started by both", json::array({group("GA")}), nullptr, json::array({group("GB")}),
       json::array({group("GA"), group("GB")})},
  };
  for (const auto& c : cases) {
    // The theme differs from base in held alone, so each case also checks that a field the sender
    // merely repeated does not overwrite a newer value.
    const json held = {{"workspaceGroups", c.held}, {"theme", "light"}};
    const json base = {{"workspaceGroups", c.base}, {"theme", "dark"}};
    const json sent = {{"workspaceGroups", c.sent}, {"theme", "dark"}};
    const json laid = lay_changes_over(held, base, sent);
    EXPECT_EQ(laid["workspaceGroups"], c.expected) << c.what;
    EXPECT_EQ(laid["theme"], "light") << c.what;  // left as read: what is held stays
  }
}

// The merge goes down into nested objects. The sender repeats host as it was in base, so the held
// smtp.b stays; it changed port from 25 to 587, so 587 wins inside the same object.
TEST(RecordChanges, NestedRecordsTakeOnlyTheFieldsThisSenderChanged) {
  const json held = {{"emailSender", {{"host", "smtp.b"}, {"port", 25}}}, {"uiScale", 1.0}};
  const json base = {{"emailSender", {{"host", "smtp.a"}, {"port", 25}}}, {"uiScale", 1.0}};
  const json sent = {{"emailSender", {{"host", "smtp.a"}, {"port", 587}}}, {"uiScale", 1.5}};
  // The expected value is in parentheses because braces do not shield commas from the macro, which
  // would see extra arguments.
  EXPECT_EQ(lay_changes_over(held, base, sent),
            (json{{"emailSender", {{"host", "smtp.b"}, {"port", 587}}}, {"uiScale", 1.5}}));
}

}  // namespace
}  // namespace tolvex::types
