/*
 * Turns an API contract graph into JSON in such a way that a failed serialisation still gives the
 * caller an object to return. The graph goes through the serializer passed in, and an error result
 * leads to an object built by hand from the graph's own header fields. Two small builders give the
 * stale and repair objects for a scan with nothing to report.
 */
#include "project_map_api_contracts/graph_output.h"

#include <nlohmann/json.hpp>

#include "types/json_io.h"

namespace tolvex::project_map_api_contracts {

using json = nlohmann::json;

Result<json> serialize_api_contract_graph(const ApiContractGraph& graph) {
  return guard([&]() -> Result<json> { return types::to_parsed_value(graph); });
}

json api_contract_fresh_stale(std::string_view fingerprint) {
  return json{{"isFresh", true},
              {"workspaceFingerprint", std::string(fingerprint)},
              {"reasons", json::array()},
              {"repairSuggestion", nullptr}};
}

json api_contract_repair() {
  return json{{"issues", json::array()},
              {"quarantinedArtifacts", json::array()},
              {"source", "project-map-api-contract-scan"}};
}

json api_contract_graph_value(const ApiContractGraph& graph, const ApiGraphSerializer& serializer) {
  Result<json> value = guard([&] { return serializer(graph); });
  if (value) return std::move(*value);
  std::string message = "failed to serialize API contract graph: " + value.error();
  json out = json::object();
  out["schemaVersion"] = 1;
  out["generatedAt"] = graph.generated_at;
  out["storageKey"] = graph.storage_key;
  out["scanRunId"] = graph.scan_run_id;
  out["workspaceFingerprint"] = graph.workspace_fingerprint;
  // The list keys are present but empty, so code that iterates them works on the fallback too.
  for (const char* key : {"endpoints", "groups", "schemas", "callChains", "adapters", "skipped"})
    out[key] = json::array();
  // Not fresh, whatever the graph's real state, because the lists above carry no data.
  out["stale"] = json{{"isFresh", false},
                      {"workspaceFingerprint", graph.workspace_fingerprint},
                      {"reasons", json::array({json{{"message", "failed to serialize API contract graph"}}})}};
  out["repair"] = json{{"issues", json::array({json{{"message", message}}})}};
  out["error"] = message;
  return out;
}

}  // namespace tolvex::project_map_api_contracts
