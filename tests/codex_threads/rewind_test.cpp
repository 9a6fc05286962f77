// Rewind targets, the rewind answer, the history-file search and the copy of
// a fork's history into another provider's home.
#include "codex_threads/rewind.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "codex_threads/provider_fork.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::codex_threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::json_text;

// Ids and texts carry their position, so with numbered(10) index 8 is "m8", and an expected id in
// the tables below shows directly which index was picked.
std::vector<UserMessageCandidate> numbered(int n) {
  std::vector<UserMessageCandidate> out;
  for (int i = 0; i < n; ++i) out.push_back({"m" + std::to_string(i), "text " + std::to_string(i)});
  return out;
}

TEST(CodexRewindTargets, UserMessagesOfAThread) {
  // Four turns give three targets: the agent message, the blank id and the turn whose items are a
  // string are passed over without failing the whole answer.
  auto answer = json_of(R"({"result":{"thread":{"turns":[
      {"items":[{"type":"userMessage","id":" u1 ","content":[{"type":"text","text":" a "},"b",{"value":""}]},
                {"type":"agentMessage","id":"x","text":"no"}]},
      {"items":[{"role":"user","id":"   ","text":"blank id"},{"type":"user_message","id":"u2"}]},
      {"items":"not a list"},
      {"items":[{"type":"userMessage","id":"u3","text":"  t  ","message":"m"}]}]}}})");
  auto c = collect_user_messages_from_thread(answer);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].id, "u1");
  // Each content part is trimmed and the empty ones drop out before a blank line joins the rest: "
  // a ", "b" and "" become "a\n\nb".
  EXPECT_EQ(c[0].text, "a\n\nb");
  EXPECT_EQ(c[1].id, "u2");
  // A message with an id but no text is kept, because it still counts as a position when a target
  // is chosen by index.
  EXPECT_EQ(c[1].text, "");
  // When an item has both text and message, text is the one taken.
  EXPECT_EQ(c[2].text, "t");
  // The thread under result is used even though its turns are an object; the well-formed thread
  // beside it is not a second choice.
  EXPECT_TRUE(collect_user_messages_from_thread(
                  json_of(R"({"result":{"thread":{"turns":{}}},"thread":{"turns":[{"items":[{"role":"user","id":"z"}]}]}})"))
                  .empty());
  EXPECT_EQ(normalize_comparable_message_text("  fix\n the  bug\t"), "fix the bug");
}

TEST(CodexRewindTargets, TargetResolutionTable) {
  auto ten = numbered(10);
  auto texts = ten;
  // These two entries differ only in whitespace, so they compare equal and form occurrences one
  // and two of the same text.
  texts[3].text = "fix the bug";
  texts[6].text = "fix  the\nbug";
  struct Case {
    RewindTarget target;
    std::uint32_t index;
    std::string id_or_error;
  } cases[] = {
      {{.message_id = " m5 "}, 0, "m5"},
      {{.message_id = "nope"}, 1, "m1"},
      {{.local_user_message_count = 4}, 2, "m8"},
      {{.local_user_message_count = 12}, 2, "m2"},
      {{}, 12, "[FORK_TARGET_NOT_FOUND] target user message ordinal 13 not found for codex session th"},
  };
  // A known id wins over the index, while an unknown one leaves the index to decide. A local count
  // of 4 against ten candidates skips the first 10 - 4 = 6, so index 2 lands on m8. A count of 12
  // exceeds the ten, so index 2 is used as it stands. The error counts from one: index 12 is
  // ordinal 13.
  for (const auto& c : cases) {
    auto r = resolve_target_message_id(ten, c.target, c.index, "th");
    EXPECT_EQ(r ? *r : r.error(), c.id_or_error) << c.index;
  }
  // The index is fixed at 0, so an answer of "m0" means that the text did not decide.
  auto by_text = [&](std::string text, std::optional<std::uint32_t> occurrence) {
    auto r = resolve_target_message_id(texts, {.message_text = text, .message_occurrence = occurrence}, 0, "th");
    return r ? *r : r.error();
  };
  // Without an occurrence the earliest match wins; a given occurrence counts from one, so 2 means
  // index 6.
  EXPECT_EQ(by_text("fix the  bug", std::nullopt), "m3");
  EXPECT_EQ(by_text("fix the bug", 2), "m6");
  EXPECT_EQ(by_text("fix the bug", 3), "m0") << "too few matches: the index decides";
  EXPECT_EQ(by_text("Fix the bug", std::nullopt), "m0") << "no case folding";
}

TEST(CodexRewindTargets, AnswerWithAndWithoutTheSourceArchived) {
  EXPECT_EQ(json_text(finalize_rewind_success("c", "m2", 3, json::object())),
            R"({"archivedBeforeDelete":true,"deletedCount":3,"resolvedMessageId":"m2","thread":{"id":"c"},"truncated":true})");
  // A failed archive does not turn the rewind into an error; it flips one flag and adds the
  // warning.
  auto warned = finalize_rewind_success("c", "m2", 1, Err("request timed out"));
  EXPECT_EQ(warned["archivedBeforeDelete"], false);
  EXPECT_EQ(warned["archiveWarning"],
            "codex rewind committed hard truncation but failed to archive source runtime thread: request timed out");
  EXPECT_EQ(warned["thread"]["id"], "c");
}

TEST(CodexProviderFork, AnswerMarks) {
  // An answer that is not an object is replaced by a fresh one built around the child id, with the
  // marks on both the answer and its thread.
  auto wrapped = enrich_native_provider_fork_response(json("text"), "c", "p", "__disk__", "prov");
  EXPECT_EQ(json_text(wrapped),
            R"({"forkMode":"native-provider-rebind","parentProviderProfileId":"__disk__","parentThreadId":"p",)"
            R"("providerProfileId":"prov","thread":{"forkMode":"native-provider-rebind","id":"c",)"
            R"("parentProviderProfileId":"__disk__","parentThreadId":"p","providerProfileId":"prov"},"threadId":"c"})");
  // Equal provider ids give "native" instead of the rebind mode, and a thread that is not an
  // object is left untouched.
  auto kept = enrich_native_provider_fork_response(json_of(R"({"result":{"thread":5}})"), "c", "p", "a", "a");
  EXPECT_EQ(kept["result"]["thread"], 5);
  EXPECT_EQ(kept["forkMode"], "native");
  // The child id overwrites the old one, other thread fields survive, and the nested thread also
  // appears at the top level.
  auto inner = enrich_native_provider_fork_response(json_of(R"({"result":{"thread":{"id":"old","x":1}}})"), "c", "p",
                                                    "a", "b");
  EXPECT_EQ(inner["result"]["thread"]["id"], "c");
  EXPECT_EQ(inner["result"]["thread"]["x"], 1);
  EXPECT_EQ(inner["thread"]["x"], 1);
}

std::string meta_line(const std::string& id, std::optional<std::string> forked_from = std::nullopt) {
  json payload = {{"id", id}};
  if (forked_from) payload["forked_from_id"] = *forked_from;
  return json_text(json{{"type", "session_meta"}, {"payload", payload}}) + "\n";
}

TEST(CodexProviderFork, HistoryFileSearch) {
  testing::TempDir home;
  // The content is not JSON, so only the file name can produce this match.
  home.write("sessions/2026/01/01/th-named.jsonl", "not json\n");
  std::string late;
  // Sixty-four filler lines put the meta line at number 65, one past the limit.
  for (int i = 0; i < 64; ++i) late += R"({"type":"event_msg","payload":{}})" "\n";
  late += meta_line("th-late");
  home.write("sessions/2026/01/02/late.jsonl", late);
  home.write("archived_sessions/a/b/rollout.jsonl", R"({"type":"x"})" "\n" + meta_line("th-meta"));
  // A threadId at the top level of a line also identifies the file, and is trimmed before
  // comparing.
  home.write("archived_sessions/a/b/other.jsonl", R"({"threadId":" th-top "})" "\n");
  EXPECT_EQ(find_codex_history_file(home.path(), "th-named"), home.path() / "sessions/2026/01/01/th-named.jsonl");
  EXPECT_EQ(find_codex_history_file(home.path(), "th-late"), std::nullopt) << "only the first 64 lines are read";
  EXPECT_EQ(find_codex_history_file(home.path(), "th-meta"), home.path() / "archived_sessions/a/b/rollout.jsonl");
  EXPECT_EQ(find_codex_history_file(home.path(), "th-top"), home.path() / "archived_sessions/a/b/other.jsonl");
  // A link back up the tree is walked once.
  fs::create_directory_symlink(home.path() / "sessions", home.path() / "sessions/2026/loop");
  // An id that matches nothing makes the search visit the whole tree, so it must get past the link
  // to return.
  EXPECT_EQ(find_codex_history_file(home.path(), "nothing"), std::nullopt);
}

// Home a belongs to the workspace and so to the disk profile; a managed profile gets home b,
// except the id "same", which leads back to a.
struct TwoHomes {
  testing::TempDir dir;
  fs::path a = dir.path() / "a";
  fs::path b = dir.path() / "b";
  WorkspaceTable workspaces;
  ProviderHomes homes{
      .resolve = [](const std::optional<std::string>& id) -> Result<vendors::provider_profile::CodexProviderProfile> {
        if (!id || *id == "__disk__") return vendors::provider_profile::DiskProfile{};
        return vendors::provider_profile::ManagedProfile{.id = *id, .name = *id, .config_toml = "x"};
      },
      .materialize = [this](const vendors::provider_profile::CodexProviderProfile& p)
          -> Result<std::optional<vendors::provider_profile::MaterializedCodexProviderProfile>> {
        // std::get throws for a disk profile, so this stub relies on being called with managed
        // profiles only.
        auto& managed = std::get<vendors::provider_profile::ManagedProfile>(p);
        return vendors::provider_profile::MaterializedCodexProviderProfile{
            .codex_home = managed.id == "same" ? a : b, .extra_args = std::nullopt};
      }};
  TwoHomes() {
    types::WorkspaceEntry entry;
    entry.id = "w";
    entry.path = dir.path().string();
    entry.settings.codex_home = a.string();
    workspaces.with([&](storage::WorkspaceMap& map) { map["w"] = entry; });
  }
};

TEST(CodexProviderFork, CopiesTheChildAndItsLineage) {
  core::ScopedTimeoutOverride poll("codex_threads.fork_history_poll", std::chrono::milliseconds(1));
  TwoHomes t;
  testing::TempDir& d = t.dir;
  d.write("a/sessions/2026/01/01/root.jsonl", meta_line("root"));
  d.write("a/sessions/2026/01/02/parent.jsonl", meta_line("parent", "root"));
  d.write("a/archived_sessions/x/y/child.jsonl", meta_line("child", "parent"));
  d.write("b/sessions/2026/01/01/root.jsonl", "already there\n");

  ASSERT_TRUE(copy_native_fork_history_to_selected_provider(t.workspaces, "w", "child", "__disk__", "__disk__", t.homes));
  EXPECT_FALSE(fs::exists(t.b / "archived_sessions")) << "same provider: nothing copied";
  ASSERT_TRUE(copy_native_fork_history_to_selected_provider(t.workspaces, "w", "child", "__disk__", "same", t.homes));
  EXPECT_FALSE(fs::exists(t.b / "archived_sessions")) << "same home: nothing copied";

  auto copied = copy_native_fork_history_to_selected_provider(t.workspaces, "w", "child", "__disk__", "prov", t.homes);
  ASSERT_TRUE(copied) << copied.error();
  // The file keeps its path relative to the home, archived folder included.
  EXPECT_EQ(testing::read_file(t.b / "archived_sessions/x/y/child.jsonl"), meta_line("child", "parent"));
  EXPECT_EQ(testing::read_file(t.b / "sessions/2026/01/02/parent.jsonl"), meta_line("parent", "root"));
  EXPECT_EQ(testing::read_file(t.b / "sessions/2026/01/01/root.jsonl"), "already there\n");
  // The returned lineage runs from the nearest ancestor outward, leaves out the child, and names
  // root although its existing file was not overwritten.
  EXPECT_EQ(*copied, (std::vector<std::string>{"parent", "root"}));

  // References that go round in a circle end.
  d.write("a/sessions/c1.jsonl", meta_line("c1", "c2"));
  d.write("a/sessions/c2.jsonl", meta_line("c2", "c1"));
  ASSERT_TRUE(copy_native_fork_history_to_selected_provider(t.workspaces, "w", "c1", "__disk__", "prov", t.homes));
  EXPECT_TRUE(fs::exists(t.b / "sessions/c2.jsonl"));

  auto missing = copy_native_fork_history_to_selected_provider(t.workspaces, "w", "ghost", "__disk__", "prov", t.homes);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("[CODEX_FORK_HISTORY_NOT_FOUND] workspaceId=w; childThreadId=ghost;"))
      << missing.error();
}

}  // namespace
}  // namespace tolvex::codex_threads
