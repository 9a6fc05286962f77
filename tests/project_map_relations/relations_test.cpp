/*
 * Checks the records behind a relation: the evidence excerpt, the identity built from source, type
 * and target, the removal of duplicates, and the indexes computed from the relations that remain.
 * Relations are added through push_relation, which fills in id and fingerprint, so the tests can
 * compare both with values built by hand. Nothing is scanned; files and relations are made up in
 * memory.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "project_map_relations/relation_resolution/relations.h"
#include "project_map_relations/scan.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::project_map_relations::relation_resolution {
namespace {

using project_map_api_contracts::ScannedFile;

TEST(RelationRecords, EvidenceIdentityAndDuplicates) {
  // Once the blanks are trimmed, 179 letters and one two-byte character make 180 characters in 181
  // bytes. The expected excerpt keeps that character whole, so the limit counts characters; a cut
  // at 180 bytes would split it and leave invalid UTF-8.
  std::string long_text = "  " + std::string(179, 'a') + "\xC3\xA9" + "tail  ";
  auto cut = evidence("src/a.ts", 3, long_text, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(cut.excerpt, std::string(179, 'a') + "\xC3\xA9");
  EXPECT_EQ(cut.extractor_version, "project-map-relations-v1");

  std::vector<FileRelation> relations;
  push_relation(relations, "imports", "f-a", "f-b", "high", evidence("src/a.ts", 1, "import b", "t"));
  // Same ends and type as the relation before, with another confidence and line; neither is part
  // of the identity, so this is the duplicate.
  push_relation(relations, "imports", "f-a", "f-b", "low", evidence("src/a.ts", 9, "import b again", "t"));
  push_relation(relations, "calls", "f-a", "f-b", "medium", evidence("src/a.ts", 2, "b()", "t"));
  push_relation(relations, "imports", "f-b", "f-a", "high", evidence("src/b.ts", 1, "import a", "t"));
  EXPECT_EQ(relations[0].id, "rel-" + stable_hash("f-a>imports>f-b"));
  EXPECT_EQ(relations[0].fingerprint, "f-a>imports>f-b");
  // The argument order is source, target, type, unlike the fingerprint, which puts the type in the
  // middle.
  EXPECT_EQ(relation_id("f-a", "f-b", "imports"), relations[0].id);
  EXPECT_TRUE(types::to_answer_form(relations[0]).starts_with(R"({"id":"rel-)"));  // written: declared order

  auto [kept, repairs] = dedupe_relations(relations);
  // Four go in and one is dropped: the call differs by type and the last import by direction.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].evidence[0].line, 1u);  // the first finding wins
  EXPECT_EQ(kept[0].confidence, "high");
  ASSERT_EQ(repairs.size(), 1u);
  // The repair id reuses the hash of the relation's fingerprint, so the same duplicate gets the
  // same id on each scan.
  EXPECT_EQ(testing::json_text(repairs[0]),
            R"({"action":"quarantined","fileId":"f-a","id":"repair-)" + stable_hash("f-a>imports>f-b") +
                R"(","kind":"duplicate-relation","message":"Duplicate deterministic relationship was quarantined.","path":"src/a.ts","relationId":")" +
                relations[0].id + R"(","severity":"info"})");
}

TEST(RelationRecords, IndexesHotspotsAndModules) {
  std::vector<ScannedFile> files{{.id = "f-hub", .path = "src/hub.ts"},
                                 {.id = "f-test", .path = "src/hub.test.ts"},
                                 {.id = "f-five", .path = "lib/five.ts"},
                                 {.id = "f-lone", .path = "README.md"}};
  std::vector<FileRelation> relations;
  push_relation(relations, "tested_by", "f-hub", "f-test", "high", evidence("src/hub.ts", 1, "x", "t"));
  // Each relation needs a type of its own, since five equal ones would share a single id.
  for (int i = 0; i < 5; ++i)
    push_relation(relations, "calls_" + std::to_string(i), "f-five", "f-hub", "low", evidence("lib/five.ts", 1, "x", "t"));
  auto indexes = build_indexes(files, relations);
  const auto& hub = indexes.by_file.at("f-hub");
  // The tests list holds file ids, while outgoing and incoming hold relation ids.
  EXPECT_EQ(hub.tests, std::vector<std::string>{"f-test"});
  EXPECT_EQ(hub.outgoing, std::vector<std::string>{relations[0].id});
  EXPECT_EQ(hub.incoming.size(), 5u);
  EXPECT_EQ(indexes.by_file.at("f-test").incoming, std::vector<std::string>{relations[0].id});
  // at() would throw if a file without relations had no entry.
  EXPECT_TRUE(indexes.by_file.at("f-lone").outgoing.empty());
  EXPECT_EQ(indexes.by_type.at("tested_by"), std::vector<std::string>{relations[0].id});
  // The hub has six ends, the file with five is no hotspot.
  ASSERT_EQ(indexes.hotspots.size(), 1u);
  EXPECT_EQ(indexes.hotspots[0]["fileId"], "f-hub");
  EXPECT_EQ(indexes.hotspots[0]["score"], 6);
  ASSERT_EQ(indexes.modules.size(), 3u);  // README.md, lib, src in byte order
  EXPECT_EQ(indexes.modules[0]["label"], "README.md");
  EXPECT_EQ(indexes.modules[0]["relationCount"], 0);
  EXPECT_EQ(indexes.modules[1]["label"], "lib");
  EXPECT_EQ(indexes.modules[1]["relationCount"], 5);
  EXPECT_EQ(indexes.modules[2]["fileIds"], testing::json_of(R"(["f-hub","f-test"])"));
  // Five calls from lib plus the one tested_by inside src; the calls count for lib as well.
  EXPECT_EQ(indexes.modules[2]["relationCount"], 6);  // a relation inside the module counts once
}

}  // namespace
}  // namespace tolvex::project_map_relations::relation_resolution
