/*
 * Exercises the input normalisers and the folder-tree operations on values built in memory, with
 * no file or lock involved. A normaliser gives back either the cleaned value or an error whose
 * exact text is compared, so rewording a message breaks these tests. The tree tests fill a
 * WorkspaceSessionCatalogMetadata by hand, run the operations on it and look at the folders and
 * session assignments left in it. The deletion steps share one such value, so their order matters.
 */
#include <gtest/gtest.h>

#include "session_management/folders.h"
#include "session_management/inputs.h"

namespace tolvex {
namespace {

using namespace session_management;

// Passing {} as the parent gives an empty optional, which means a top-level folder.
WorkspaceSessionFolder folder(std::string id, std::optional<std::string> parent, std::string name = "n",
                              std::int64_t created = 0) {
  return {.id = std::move(id), .workspace_id = "w", .parent_id = std::move(parent), .name = std::move(name),
          .created_at = created};
}

TEST(FolderInputsTest, IdsAndNames) {
  struct IdCase {
    std::optional<std::string> id;
    std::optional<std::string> normalised;  // none: the root
    // Null when the id must be accepted; only then is `normalised` compared.
    const char* error;
  } ids[] = {
      {std::nullopt, std::nullopt, nullptr}, {"  ", std::nullopt, nullptr},        {" __root__ ", std::nullopt, nullptr},
      {" f1 ", "f1", nullptr},               {"__system_auto__", {}, "invalid folder_id"}, {".", {}, "invalid folder_id"},
      {"a/b", {}, "invalid folder_id"},      {"a\\b", {}, "invalid folder_id"},   {"a..b", {}, "invalid folder_id"},
  };
  for (const auto& c : ids) {
    auto got = normalize_optional_folder_id(c.id);
    if (c.error) {
      // Rows that expect an error all hold an id, so the dereference is defined.
      ASSERT_FALSE(got) << *c.id;
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.normalised);
    }
  }
  // The required form has no root to fall back on: blank and "__root__", both accepted above, are
  // errors here, each with its own text.
  EXPECT_EQ(normalize_folder_id(" ").error(), "folder_id is required");
  EXPECT_EQ(normalize_folder_id("__root__").error(), "invalid folder_id");

  std::string three_byte = "\xE2\x82\xAC";  // one character, three bytes
  std::string forty, forty_one;
  // The limit counts bytes, not characters: 40 of these make 120 bytes and pass, 41 make 123 and
  // are refused.
  for (int i = 0; i < 40; ++i) forty += three_byte;
  forty_one = forty + three_byte;
  // The limit applies after trimming: 123 bytes go in and the 120 that remain are accepted.
  EXPECT_EQ(*normalize_folder_name("  " + std::string(120, 'a') + " "), std::string(120, 'a'));
  EXPECT_EQ(normalize_folder_name(std::string(121, 'a')).error(), "folder name is too long");
  EXPECT_EQ(*normalize_folder_name(forty), forty);
  EXPECT_EQ(normalize_folder_name(forty_one).error(), "folder name is too long");
  EXPECT_EQ(normalize_folder_name(" \t").error(), "folder name is required");
}

TEST(FolderTreeTest, DisplayOrderCyclesAndSubtreeDeletion) {
  std::vector<WorkspaceSessionFolder> list{folder("3", {}, "beta", 1), folder("2", {}, "alpha", 3),
                                           folder("1", {}, "Alpha", 2), folder("0", {}, "alpha", 3)};
  sort_workspace_session_folders(list);
  std::vector<std::string> order;
  for (const auto& f : list) order.push_back(f.id);
  // The name decides before the creation time, so "beta" comes last though it is the earliest.
  // Folders 2 and 0 tie on both, and the id settles them against their input order.
  EXPECT_EQ(order, (std::vector<std::string>{"1", "0", "2", "3"}));

  // a > b > c, and d alone
  WorkspaceSessionCatalogMetadata m;
  m.folders = {folder("a", {}), folder("b", "a"), folder("c", "b"), folder("d", {})};
  // The arguments are the folder to move and its new parent: a under c would close the loop a > b
  // > c > a.
  EXPECT_TRUE(would_create_folder_cycle(m, "a", "c"));
  EXPECT_TRUE(would_create_folder_cycle(m, "a", "a"));
  EXPECT_FALSE(would_create_folder_cycle(m, "a", std::nullopt));
  EXPECT_FALSE(would_create_folder_cycle(m, "c", "d"));
  // A refused move must leave the tree alone, because the deletions below still need c under b and
  // b under a.
  EXPECT_EQ(move_folder_in(m, "a", "c").error(), "folder tree cannot contain cycles");
  EXPECT_EQ(move_folder_in(m, "a", "zz").error(), "target folder not found");
  EXPECT_EQ(move_folder_in(m, "zz", std::nullopt).error(), "folder not found");
  WorkspaceSessionCatalogMetadata damaged;
  // x and y are each other's parent, so a plain walk up from x would never reach a root. The check
  // has to stop by itself, and it reports a cycle although z is not part of the loop.
  damaged.folders = {folder("x", "y"), folder("y", "x"), folder("z", {})};
  EXPECT_TRUE(would_create_folder_cycle(damaged, "z", "x"));

  // Deleting b sends the sessions of b and c to a; deleting top-level a
  // sends everything left to the root.
  m.folder_id_by_session_id = {{"s-b", "b"}, {"s-c", "c"}, {"s-d", "d"}};
  ASSERT_TRUE(delete_folder_in(m, "b"));
  EXPECT_EQ(m.folder_id_by_session_id, (std::map<std::string, std::string>{{"s-b", "a"}, {"s-c", "a"}, {"s-d", "d"}}));
  // c went along with its parent b, which leaves a and d.
  ASSERT_EQ(m.folders.size(), 2u);
  ASSERT_TRUE(delete_folder_in(m, "a"));
  // Being at the root is stored as having no entry, so s-b and s-c vanish from the map instead of
  // getting an empty value.
  EXPECT_EQ(m.folder_id_by_session_id, (std::map<std::string, std::string>{{"s-d", "d"}}));

  // A folder whose stored parent is gone sends its sessions to the root.
  WorkspaceSessionCatalogMetadata orphan;
  orphan.folders = {folder("o", "gone")};
  orphan.folder_id_by_session_id = {{"s", "o"}};
  ASSERT_TRUE(delete_folder_in(orphan, "o"));
  EXPECT_TRUE(orphan.folder_id_by_session_id.empty());
  EXPECT_TRUE(orphan.folders.empty());
}

TEST(FolderTreeTest, VirtualFolderOnlyWhileAMarkIsSystemAuto) {
  WorkspaceSessionCatalogMetadata m;
  m.folders = {folder("f", {}, "zeta")};
  m.auto_session_by_session_id["t"] = {.session_purpose = "p", .visibility = AutoSessionVisibility::Hidden,
                                       .owner_feature = "o"};
  // A hidden mark adds no virtual folder, so only "zeta" is listed.
  EXPECT_EQ(folder_tree_of(m, "w").folders.size(), 1u);
  m.auto_session_by_session_id["u"] = {.session_purpose = "p", .visibility = AutoSessionVisibility::SystemAuto,
                                       .owner_feature = "o"};
  // The same mark under a second key must not produce a second virtual folder.
  m.auto_session_by_session_id["codex:u"] = m.auto_session_by_session_id["u"];
  auto tree = folder_tree_of(m, "w");
  ASSERT_EQ(tree.folders.size(), 2u);
  EXPECT_EQ(tree.folders[0], system_auto_session_folder("w"));
  EXPECT_EQ(tree.folders[0].name, "system-auto");
}

TEST(MutationInputsTest, SessionIdsAndAutoSessionMarks) {
  // Ids are trimmed before duplicates are dropped, so " a " and "a" count as one, and first
  // appearances keep their order.
  EXPECT_EQ(*normalize_session_ids({" a ", "a", "b", "a"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*normalize_session_ids({"claude:abc"}), (std::vector<std::string>{"claude:abc"}));
  // One blank entry fails the whole list; it is not skipped.
  EXPECT_EQ(normalize_session_ids({"a", " "}).error(), "session_ids must not contain empty values");
  for (const char* bad : {"../x", "a/b", ".", "/", "a\\b"})
    EXPECT_EQ(normalize_session_ids({bad}).error(), "invalid session_id") << bad;
  EXPECT_EQ(normalize_workspace_id("  ").error(), "workspace_id is required");

  // Both fields of the first row are bad, and the error names the purpose, which fixes the order
  // of the checks.
  struct Case {
    const char* purpose;
    const char* feature;
    const char* error;
  } marks[] = {
      {"  ", "a/b", "sessionPurpose is required"}, {"a/b", "f", "invalid sessionPurpose"},
      {"..x", "f", "invalid sessionPurpose"},       {"p", " ", "ownerFeature is required"},
      {"p", "x/y", "invalid ownerFeature"},
  };
  for (const auto& c : marks) {
    auto got = normalize_auto_session_metadata({.session_purpose = c.purpose, .owner_feature = c.feature});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  auto ok = normalize_auto_session_metadata({.session_purpose = " commit-message ", .owner_feature = " git "});
  EXPECT_EQ(ok->session_purpose, "commit-message");
  EXPECT_EQ(ok->owner_feature, "git");
}

}  // namespace
}  // namespace tolvex
