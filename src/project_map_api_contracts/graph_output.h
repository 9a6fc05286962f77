#pragma once
// The finished graph as a JSON value, or the fallback object when it cannot
// be serialised.

#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

using ApiGraphSerializer = std::function<Result<nlohmann::json>(const ApiContractGraph&)>;

// The record layer's value of the graph: keys in byte order, optionals and the
// lists that may be empty left out as the records declare.
Result<nlohmann::json> serialize_api_contract_graph(const ApiContractGraph& graph);

// The graph's value through `serializer`; its failure gives the fallback
// object with "error".
nlohmann::json api_contract_graph_value(const ApiContractGraph& graph,
                                        const ApiGraphSerializer& serializer = serialize_api_contract_graph);

nlohmann::json api_contract_fresh_stale(std::string_view fingerprint);
nlohmann::json api_contract_repair();

}  // namespace tolvex::project_map_api_contracts
