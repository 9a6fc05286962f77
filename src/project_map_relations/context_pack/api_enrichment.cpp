/*
 * Folds an API contract graph into a context pack as a capped summary. The graph's three lists are
 * looked up tolerantly, each is cut to its first elements, and each element is reduced to a few
 * named members plus the artifact that holds it in full. The totals are taken from the uncut
 * lists, so a reader can tell when something was left out.
 */
#include <nlohmann/json.hpp>

#include "project_map_relations/context_pack/context_pack.h"

namespace tolvex::project_map_relations::context_pack {

namespace {

// These caps bound the summaries only. With 100 endpoints the pack gets 80 summaries and an
// endpointCount of 100.
constexpr std::size_t kGroups = 48;
constexpr std::size_t kEndpoints = 80;
constexpr std::size_t kChains = 40;

// Returns a reference, either into the graph or to the static empty array, which is static so that
// the reference outlives the call. A missing key, a value of another type and a graph that is no
// object all read as an empty list.
const nlohmann::json& array_member(const nlohmann::json& graph, const char* key) {
  static const nlohmann::json empty = nlohmann::json::array();
  if (!graph.is_object()) return empty;
  auto it = graph.find(key);
  return it != graph.end() && it->is_array() ? *it : empty;
}

// The fallback covers a missing key only: a member that is present but null is returned as null,
// even where an array is the fallback.
nlohmann::json member_or(const nlohmann::json& element, const char* key, nlohmann::json fallback) {
  if (!element.is_object()) return fallback;
  auto it = element.find(key);
  return it != element.end() ? *it : fallback;
}

// The named members of an element (null, or an empty array for the listed
// ones, when missing) and the artifact the whole element lives in.
nlohmann::json summary(const nlohmann::json& element, std::initializer_list<const char*> plain,
                       std::initializer_list<const char*> arrays, const char* artifact) {
  nlohmann::json out = nlohmann::json::object();
  for (const char* key : plain) out[key] = member_or(element, key, nullptr);
  for (const char* key : arrays) out[key] = member_or(element, key, nlohmann::json::array());
  out["provenance"] = {{"artifact", artifact}};
  return out;
}

// Keeps the order of the input, so which elements survive the cap depends on how the graph lists
// them.
nlohmann::json first(const nlohmann::json& items, std::size_t cap, auto&& summarize) {
  auto out = nlohmann::json::array();
  for (std::size_t i = 0; i < items.size() && i < cap; ++i) out.push_back(summarize(items[i]));
  return out;
}

}  // namespace

void enrich_context_pack_with_api_contracts(nlohmann::json& context_pack, const nlohmann::json& graph) {
  // Setting a string key on an array or a scalar would throw, and a null pack would silently turn
  // into an object.
  if (!context_pack.is_object()) return;
  const auto& endpoints = array_member(graph, "endpoints");
  const auto& groups = array_member(graph, "groups");
  const auto& chains = array_member(graph, "callChains");
  // Call chains alone do not bring in a summary. On this return an apiContracts member already in
  // the pack stays as it was.
  if (endpoints.empty() && groups.empty()) return;
  auto group_summaries = first(groups, kGroups, [](const nlohmann::json& g) {
    return summary(g, {"id", "label", "level", "confidenceCounts"}, {"endpointIds"}, "api-contracts/groups.json");
  });
  auto endpoint_summaries = first(endpoints, kEndpoints, [](const nlohmann::json& e) {
    return summary(e,
                   {"id", "protocol", "method", "path", "operationName", "framework", "handlerSymbol", "sourceFile",
                    "confidence"},
                   {"groupIds", "callChainIds", "evidence"}, "api-contracts/endpoints.json");
  });
  auto chain_summaries = first(chains, kChains, [](const nlohmann::json& c) {
    return summary(c, {"id", "endpointId", "truncatedReason"}, {"edges"}, "api-contracts/chains.json");
  });
  // Replaces any earlier apiContracts as a whole, so enriching the same pack again does not pile
  // up entries.
  context_pack["apiContracts"] = {
      {"schemaVersion", 1},
      {"source", "project-map-api-contract-artifacts"},
      {"mode", "grouped-evidence"},
      {"flatteningPolicy", "preserve-api-hierarchy-do-not-create-root-semantic-node-per-endpoint"},
      {"endpointCount", endpoints.size()},
      {"groupCount", groups.size()},
      {"chainCount", chains.size()},
      {"groups", std::move(group_summaries)},
      {"endpointSummaries", std::move(endpoint_summaries)},
      {"methodChains", std::move(chain_summaries)},
      {"provenance",
       {{"artifact", "api-contracts/latest.json"}, {"scanRunId", member_or(graph, "scanRunId", nullptr)},
        {"storageKey", member_or(graph, "storageKey", nullptr)}}}};
}

}  // namespace tolvex::project_map_relations::context_pack
