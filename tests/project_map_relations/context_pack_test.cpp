/*
 * Builds small file graphs in memory and checks the impact report and the context pack derived
 * from them. Changed paths are matched to files, relations are followed from there, and the result
 * fills the path lists, risk flags and provenance. The second half of the work is done on finished
 * JSON: an API graph is condensed and added to an existing pack. The helpers derive paths and
 * relation ids from short file ids, so expected values can be read off the graph.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "project_map_relations/context_pack/context_pack.h"
#include "project_map_relations/scan.h"
#include "support/temp_dir.h"

namespace tolvex::project_map_relations::context_pack {
namespace {

using nlohmann::json;
using project_map_api_contracts::ScannedFile;
using Paths = std::vector<std::string>;

ScannedFile file(const std::string& id, const std::string& role = "unknown") {
  return ScannedFile{.id = id, .path = "src/" + id + ".ts", .role = role};
}

// The id is made from the two ends without the type, so two relations with the same ends and
// direction would share an id.
FileRelation relation(const std::string& from, const std::string& type, const std::string& to) {
  return FileRelation{.id = "rel-" + from + "-" + to, .source_file_id = from, .target_file_id = to,
                      .relation_type = type};
}

// Throws if the value is not an array of strings, so a list that is missing or misshapen fails the
// test too.
Paths texts(const json& list) { return list.get<Paths>(); }

struct Built {
  json impact;
  json pack;
};

// An empty list for changed says that nothing changed, while nullopt says that no list was given.
Built build(const std::vector<ScannedFile>& files, const std::vector<FileRelation>& relations,
            std::optional<Paths> changed, std::vector<json> hotspots = {}) {
  // A temporary folder keeps the result independent of the checkout in which the tests run. It has
  // to outlive the call below, which gets its path.
  testing::TempDir outside_git("tolvex-pack");
  auto [impact, pack] = build_relationship_impact_and_context(files, relations, hotspots, outside_git.path(),
                                                              outside_git.path(), changed, "run-1", "2026-01-01T00:00:00+00:00");
  return {impact, pack};
}

// Impact reaches two relations in either direction; the relations in scope
// feed provenance, test targets and contracts.
TEST(ContextPack, ImpactReachesTwoRelationsAway) {
  std::vector<ScannedFile> files{file("a"), file("b"), file("c"), file("d"), file("t", "test"),
                                 file("cfg", "config"), file("e")};
  std::vector<FileRelation> relations{relation("a", "imports", "b"), relation("c", "calls", "b"),
                                      relation("c", "imports", "d"), relation("b", "tested_by", "t"),
                                      relation("cfg", "configures", "b"), relation("a", "imports", "e"),
                                      relation("e", "imports", "a")};
  // The path given twice is counted once. The unknown path stays among the input files but not
  // among the changed ones.
  auto [impact, pack] = build(files, relations, Paths{"src/a.ts", "src/a.ts", "src/e.ts", "gone.ts"});
  EXPECT_EQ(texts(impact["inputFiles"]), (Paths{"gone.ts", "src/a.ts", "src/e.ts"}));
  EXPECT_EQ(texts(impact["changedFiles"]), (Paths{"src/a.ts", "src/e.ts"}));
  EXPECT_EQ(texts(impact["directlyAffectedFiles"]), (Paths{"src/b.ts"}));
  // All three are reached through b, although their relations run in different directions: c and
  // cfg point at b, and b points at t. File d would take a third step and is left out.
  EXPECT_EQ(texts(impact["transitivelyAffectedFiles"]), (Paths{"src/c.ts", "src/cfg.ts", "src/t.ts"}));
  EXPECT_EQ(texts(impact["unmappedFiles"]), (Paths{"gone.ts"}));
  EXPECT_EQ(impact["ignoredFiles"], json::array());
  // c–d lies in scope only through c; a–e joins two changed files.
  EXPECT_EQ(texts(pack["provenance"]["relationIds"]),
            (Paths{"rel-a-b", "rel-a-e", "rel-e-a", "rel-c-b", "rel-c-d", "rel-b-t", "rel-cfg-b"}));
  // Unlike the path lists, this one is not sorted: changed files come first, then direct and then
  // transitive ones, so t stands before cfg.
  EXPECT_EQ(texts(pack["provenance"]["fileIds"]), (Paths{"a", "e", "b", "c", "t", "cfg"}));
  EXPECT_EQ(texts(pack["mustReadFiles"]), (Paths{"src/a.ts", "src/e.ts"}));
  EXPECT_EQ(texts(pack["relatedFiles"]), (Paths{"src/b.ts", "src/c.ts", "src/cfg.ts", "src/t.ts"}));
  EXPECT_EQ(texts(pack["testTargets"]), (Paths{"src/t.ts"}));
  // File b has no special role and is listed because cfg configures it.
  EXPECT_EQ(texts(pack["contracts"]), (Paths{"src/b.ts", "src/cfg.ts"}));

  // One warning for the unknown path, then a missing-test note for each
  // changed file without a test relation.
  ASSERT_EQ(impact["riskFlags"].size(), 3u);
  // A path without a file has no id, so the path itself serves as fileId. Flags for known files
  // carry the id, as with e below.
  EXPECT_EQ(impact["riskFlags"][0],
            (json{{"id", "risk-unmapped-" + stable_hash("gone.ts")},
                  {"severity", "warning"},
                  {"label", "Changed file is not present in latest relationship scan: gone.ts"},
                  {"fileId", "gone.ts"}}));
  EXPECT_EQ(impact["riskFlags"][1]["label"], "No deterministic test relation found for changed file: src/a.ts");
  EXPECT_EQ(impact["riskFlags"][2]["fileId"], "e");
  EXPECT_EQ(pack["riskFlags"], impact["riskFlags"]);
}

TEST(ContextPack, MustReadFallbacksHotspotsAndTestRelations) {
  std::vector<ScannedFile> files{file("svc", "service"), file("hook", "hook"), file("plain"), file("spec", "test"),
                                 file("doc", "document")};
  // No change at all: the role-based selection stands in.
  auto none = build(files, {}, Paths{});
  EXPECT_EQ(texts(none.impact["inputFiles"]), Paths{});
  // The roles service and hook are picked and then sorted by path. The file plain, with role
  // unknown, is not picked.
  EXPECT_EQ(texts(none.pack["mustReadFiles"]), (Paths{"src/hook.ts", "src/svc.ts"}));
  EXPECT_EQ(texts(none.pack["contracts"]), (Paths{"src/doc.ts"}));
  // Outside git and without changedFiles nothing counts as changed.
  EXPECT_EQ(texts(build(files, {}, std::nullopt).impact["inputFiles"]), Paths{});

  // Hotspots join the must-read list and, in the change scope, get a flag;
  // an import of a test file counts as a test relation.
  std::vector<json> hotspots{json{{"fileId", "plain"}}, json{{"fileId", 7}}, json{{"fileId", "svc"}}};
  auto hot = build(files,
                   {relation("svc", "imports", "plain"), relation("plain", "imports", "spec"),
                    relation("hook", "imports", "spec")},
                   Paths{"src/svc.ts", "src/spec.ts", "src/doc.ts", "src/hook.ts"}, hotspots);
  // File plain appears twice, so this list must not be treated as a set.
  EXPECT_EQ(texts(hot.pack["provenance"]["fileIds"]), (Paths{"doc", "hook", "spec", "svc", "plain", "plain"}));
  Paths labels;
  for (const auto& flag : hot.impact["riskFlags"]) labels.push_back(flag["label"]);
  // Hotspot flags come before the missing-test note. File hook imports spec and so has its test,
  // while spec and doc changed as well but, as test and document, get no note. File svc imports
  // just plain, and that leaves it without one.
  EXPECT_EQ(labels, (Paths{"Hotspot participates in current change scope: src/plain.ts",
                           "Hotspot participates in current change scope: src/svc.ts",
                           "No deterministic test relation found for changed file: src/svc.ts"}));
  EXPECT_EQ(hot.impact["riskFlags"][1]["id"], "risk-hotspot-" + stable_hash("svc"));
  EXPECT_EQ(hot.impact["riskFlags"][2]["severity"], "info");
}

// 41 changed files: every list keeps its cap after sorting by path.
TEST(ContextPack, CapsApplyAfterSorting) {
  std::vector<ScannedFile> files;
  Paths changed;
  // Files are added from f40 down to f00. If a cap were applied before sorting, f00 would be lost
  // instead of f40.
  for (int i = 40; i >= 0; --i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%02d", i);
    files.push_back(file(name));
    changed.push_back(files.back().path);
  }
  auto [impact, pack] = build(files, {}, changed);
  // The input list is not cut, and neither are the provenance ids or the flags below. With 41
  // flags, f40 still gets its note although it is missing from changedFiles.
  EXPECT_EQ(impact["inputFiles"].size(), 41u);
  ASSERT_EQ(impact["changedFiles"].size(), 40u);
  EXPECT_EQ(impact["changedFiles"][0], "src/f00.ts");
  EXPECT_EQ(impact["changedFiles"][39], "src/f39.ts");
  ASSERT_EQ(pack["mustReadFiles"].size(), 16u);
  EXPECT_EQ(pack["mustReadFiles"][15], "src/f15.ts");
  EXPECT_EQ(pack["provenance"]["fileIds"].size(), 41u);
  EXPECT_EQ(impact["riskFlags"].size(), 41u);

  // The files were added backwards, so index 39 holds f01 and index 37 holds f03. Unknown and
  // repeated ids drop out, and the limit of 1 keeps the first path by order, not the first id
  // given.
  EXPECT_EQ(sorted_paths_for_ids({"f03", "nobody", "f01", "f03"},
                                 {{"f01", &files[39]}, {"f03", &files[37]}}, 1),
            Paths{"src/f01.ts"});
}

TEST(ContextPackApi, SummariesCapsAndDefaults) {
  json graph{{"scanRunId", "run-1"}, {"endpoints", json::array()}, {"groups", json::array()},
             {"callChains", json::array()}};
  for (int i = 0; i < 100; ++i)
    graph["endpoints"].push_back({{"id", "ep-" + std::to_string(i)}, {"method", "GET"}, {"extra", 1}});
  // One endpoint lacks the method and the next has it as null. Both must come out as null in the
  // summary.
  graph["endpoints"][0].erase("method");
  graph["endpoints"][1]["method"] = nullptr;
  for (int i = 0; i < 45; ++i) graph["callChains"].push_back({{"id", "ch-" + std::to_string(i)}});

  json pack = json::object();
  enrich_context_pack_with_api_contracts(pack, graph);
  const json& api = pack["apiContracts"];
  // The counts describe the whole graph, while the lists stop at 80 endpoints and 40 chains. A
  // reader can see from the difference that entries were left out.
  EXPECT_EQ(api["endpointCount"], 100);
  EXPECT_EQ(api["groupCount"], 0);
  EXPECT_EQ(api["chainCount"], 45);
  EXPECT_EQ(api["groups"], json::array());
  ASSERT_EQ(api["endpointSummaries"].size(), 80u);
  EXPECT_EQ(api["endpointSummaries"][79]["id"], "ep-79");
  EXPECT_EQ(api["methodChains"].size(), 40u);
  // A summary has a fixed set of keys: a missing single value becomes null and a missing list
  // becomes an empty array. Other keys of the endpoint, such as extra, are not carried over.
  EXPECT_EQ(api["endpointSummaries"][0],
            (json{{"id", "ep-0"}, {"protocol", nullptr}, {"method", nullptr}, {"path", nullptr},
                  {"operationName", nullptr}, {"framework", nullptr}, {"handlerSymbol", nullptr},
                  {"sourceFile", nullptr}, {"groupIds", json::array()}, {"callChainIds", json::array()},
                  {"confidence", nullptr}, {"evidence", json::array()},
                  {"provenance", {{"artifact", "api-contracts/endpoints.json"}}}}));
  EXPECT_TRUE(api["endpointSummaries"][1]["method"].is_null());
  EXPECT_EQ(api["endpointSummaries"][2]["method"], "GET");
  EXPECT_EQ(api["methodChains"][0]["edges"], json::array());
  // The graph has no storage key, and the field is still written, as null.
  EXPECT_EQ(api["provenance"],
            (json{{"artifact", "api-contracts/latest.json"}, {"scanRunId", "run-1"}, {"storageKey", nullptr}}));

  // Call chains alone add nothing; a pack that is not an object is left as is.
  json bare = json::object();
  // Here endpoints is text rather than an array and there are no groups, so the pack does not gain
  // an apiContracts entry.
  enrich_context_pack_with_api_contracts(bare, json{{"callChains", graph["callChains"]}, {"endpoints", "x"}});
  EXPECT_EQ(bare, json::object());
  json list = json::array();
  // This graph is complete, so it is the type of the pack alone that prevents the change.
  enrich_context_pack_with_api_contracts(list, graph);
  EXPECT_EQ(list, json::array());
}

}  // namespace
}  // namespace tolvex::project_map_relations::context_pack
