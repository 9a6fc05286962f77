/*
 * Gives the extractor its data shapes as plain aggregates that own their strings and lists, apart
 * from the line views in JavaSourceIndex. The graph holds endpoints, groups, schemas and call
 * chains in flat lists linked by id strings, while evidence and schema references are stored by
 * value inside the records that use them. Records with a JSON form are declared again at the end
 * through TOLVEX_DECLARE_RECORD; the working records are not. The order of definitions matters,
 * because a std::optional member needs its type to be complete.
 */
#pragma once
// Records of the API contract extractor: the graph it writes (ApiContractGraph
// and the records inside it), the scanned file it reads, and the working
// records that never leave it (route candidates, Java indexes, accumulators).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

namespace tolvex::project_map_api_contracts {

// One workspace file seen by the relationship scan; handed in with its text.
struct ScannedFile {
  std::string id;
  std::string path;
  std::string basename;
  std::string extension;
  std::string language;
  std::string layer;
  std::string role;
  std::uint64_t size_bytes = 0;
  std::uint64_t line_count = 0;
  std::string content_hash;
  std::string parse_status;
};

// api_evidence_payload takes no argument for redacted or extractor_version, so callers that build
// evidence through it do not choose those two. Code that fills the struct by hand must set both
// itself.
struct ApiEvidence {
  std::string path;
  std::uint64_t line = 0;
  std::string excerpt;
  bool redacted = false;
  std::string parser_source;
  std::string extractor_version;
  std::string observed_at;
};

struct ApiStructuredSchemaField {
  std::string name;
  std::optional<std::string> type;
  // Three states: unset means unknown, which differs from a set false. Testing the optional
  // itself, as in if (required), asks whether it is known and not whether it is true.
  std::optional<bool> required;
  std::optional<std::string> default_value;
  std::optional<std::string> description;
  std::vector<std::string> enum_values;
  std::optional<std::string> range;
  std::optional<std::string> example;
  // A vector may be declared with its element type still incomplete, which is what lets the struct
  // contain itself; std::optional of the same type would not compile here. Each child is owned by
  // its parent, so cycles cannot occur.
  std::vector<ApiStructuredSchemaField> children;
  std::vector<ApiEvidence> evidence;
};

struct ApiSchemaRef {
  std::string id;
  std::string name;
  std::string language;
  std::string source_file;
  std::vector<ApiEvidence> evidence;
};

struct ApiParameter {
  std::string name;
  std::string location;
  bool required = false;
  // A copy of the reference and not a pointer into the graph's schemas list, so a change made to
  // one does not show in the other.
  std::optional<ApiSchemaRef> schema;
  std::optional<std::string> description;
  std::optional<std::string> default_value;
  std::optional<std::string> example;
  std::vector<ApiStructuredSchemaField> structured_fields;
  std::vector<ApiEvidence> evidence;
};

struct ApiRequestBody {
  std::optional<std::string> content_type;
  bool required = false;
  std::optional<ApiSchemaRef> schema;
  std::vector<ApiStructuredSchemaField> structured_fields;
  std::vector<std::string> examples;
  std::vector<ApiEvidence> evidence;
};

struct ApiResponse {
  std::optional<std::string> status_code;
  std::optional<std::string> content_type;
  std::optional<ApiSchemaRef> schema;
  std::vector<ApiStructuredSchemaField> structured_fields;
  std::vector<std::string> examples;
  bool is_error = false;
  std::vector<ApiEvidence> evidence;
};

struct ApiDescriptionSource {
  std::string kind;
  std::string text;
  std::optional<std::string> language;
  std::vector<ApiEvidence> evidence;
};

// The merged form of a route. Group and chain membership is held as ids here and again from the
// other side in ApiGroup::endpoint_ids and ApiCallChain::endpoint_id; nothing in the types keeps
// the two sides in step, so removing or renaming an endpoint means updating both.
struct ApiEndpoint {
  std::string id;
  std::string protocol;
  std::string language;
  std::optional<std::string> framework;
  std::optional<std::string> method;
  std::optional<std::string> path;
  std::optional<std::string> operation_name;
  std::optional<std::string> handler_symbol;
  std::string source_file;
  std::vector<ApiParameter> parameters;
  std::optional<ApiRequestBody> request_body;
  std::vector<ApiResponse> responses;
  std::optional<ApiSchemaRef> request_schema;
  std::optional<ApiSchemaRef> response_schema;
  std::optional<std::string> description;
  std::vector<ApiDescriptionSource> description_sources;
  std::optional<std::string> usage_scenario;
  std::vector<std::string> group_ids;
  std::vector<std::string> call_chain_ids;
  std::optional<std::string> call_chain_unavailable_reason;
  std::string confidence;
  std::vector<ApiEvidence> evidence;
  std::optional<std::string> canonical_identity;
  std::string identity_kind;
  bool ambiguous_identity = false;
};

struct ApiGroup {
  std::string id;
  std::string label;
  std::string level;
  // Unset for a group without a parent; the reverse link is child_group_ids of the parent.
  std::optional<std::string> parent_id;
  std::vector<std::string> endpoint_ids;
  std::vector<std::string> child_group_ids;
  std::map<std::string, std::uint64_t> protocol_counts;
  std::map<std::string, std::uint64_t> language_counts;
  std::map<std::string, std::uint64_t> confidence_counts;
};

struct ApiCallChainEdge {
  std::string id;
  std::string source_symbol;
  std::string target_symbol;
  std::string source_file;
  // Optional, unlike line in ApiEvidence, which starts at 0: here an unknown line can be told from
  // a number.
  std::optional<std::uint64_t> line;
  std::optional<std::string> target_file;
  std::optional<std::uint64_t> target_line;
  std::optional<std::string> excerpt;
  std::string direction;
  std::string kind;
  std::string confidence;
  std::vector<ApiEvidence> evidence;
};

struct ApiCallChain {
  std::string id;
  std::string endpoint_id;
  std::vector<ApiCallChainEdge> edges;
  std::uint64_t max_depth = 0;
  std::optional<std::string> truncated_reason;
};

struct ApiAdapterCoverage {
  std::string language;
  std::string parser_source;
  std::vector<std::string> frameworks;
  std::string status;
  std::uint64_t file_count = 0;
  std::uint64_t endpoint_count = 0;
  std::uint64_t no_candidate_count = 0;
  std::uint64_t unsupported_count = 0;
};

struct ApiSkippedSummary {
  std::string reason;
  std::uint64_t count = 0;
};

struct ApiContractGraph {
  // A one-byte integer, which streams and character overloads treat as a character; convert it to
  // a wider integer before printing it.
  std::uint8_t schema_version = 1;
  std::string generated_at;
  std::string storage_key;
  std::string scan_run_id;
  std::string workspace_fingerprint;
  std::vector<ApiEndpoint> endpoints;
  std::vector<ApiGroup> groups;
  std::vector<ApiSchemaRef> schemas;
  std::vector<ApiCallChain> call_chains;
  std::vector<ApiAdapterCoverage> adapters;
  // A default-constructed json value is null, so stale and repair are null until they are
  // assigned.
  nlohmann::json stale;
  nlohmann::json repair;
  std::vector<ApiSkippedSummary> skipped;
};

// ---- Working records (never written) ----------------------------------------

// What an adapter recognised on one line.
struct ApiRouteAnnotation {
  std::string framework;
  std::string confidence;
  std::string parser_source;
  // Test both has_value and emptiness: an unset method and an empty one are different answers, and
  // a plain if (method) accepts the empty one.
  std::optional<std::string> method;  // may be present and empty
  std::optional<std::string> path;
};

// One route of one file, before merging.
struct ApiRouteCandidate {
  std::string protocol;
  std::string language;
  std::string source_file;
  // A candidate has a single line, excerpt and parser source where an endpoint has a list of
  // evidence, so merging several candidates can keep a place for each.
  std::uint64_t line = 0;
  std::string excerpt;
  std::string confidence;
  std::string parser_source;
  // module and controller have no counterpart in ApiEndpoint; whatever needs them has to use them
  // before the candidate is dropped.
  std::string module;
  std::string controller;
  std::optional<std::string> framework;
  std::optional<std::string> method;
  std::optional<std::string> path;
  std::optional<std::string> operation_name;
  std::optional<std::string> handler_symbol;
  std::vector<ApiParameter> parameters;
  std::optional<ApiRequestBody> request_body;
  std::vector<ApiResponse> responses;
  std::optional<ApiSchemaRef> request_schema;
  std::optional<ApiSchemaRef> response_schema;
  std::optional<std::string> description;
  std::optional<std::string> usage_scenario;
};

// What the annotation and comment lines above one Java handler say.
struct JavaApiMethodMetadata {
  // A list of pairs keeps source order and lets the same status code occur twice, unlike the map
  // of parameter descriptions, which holds one text per name.
  std::vector<std::pair<std::string, std::string>> responses;  // (status code, description)
  std::optional<std::string> description;
  std::map<std::string, std::string> parameter_descriptions;
};

// Holds positions and names but no text; the body is read through the lines of the JavaSourceIndex
// for the same file.
struct JavaIndexedMethod {
  std::string class_name;
  std::string name;
  std::string file_path;
  std::uint64_t line = 0;
  std::uint64_t body_start = 0;
  std::uint64_t body_end = 0;
};

struct JavaSourceIndex {
  std::string class_name;
  std::vector<JavaIndexedMethod> methods;
  // Type names are simple ones, so two classes with the same name in different packages cannot be
  // told apart through this map.
  std::map<std::string, std::string> fields;  // field name -> simple type name
  // The file's lines, views into the text the index was built from: chains
  // read method bodies without splitting a file again for every endpoint.
  std::vector<std::string_view> lines;
};

// Collects what ends up in an ApiGroup, with sets in place of its two id lists. Adding an endpoint
// twice has no effect, and iteration is sorted: inserting b, a, b gives a, b, so the output does
// not depend on the order of files.
struct ApiGroupBuild {
  std::string id;
  std::string label;
  std::string level;
  std::optional<std::string> parent_id;
  std::set<std::string> endpoint_ids;
  std::set<std::string> child_group_ids;
  std::map<std::string, std::uint64_t> protocol_counts;
  std::map<std::string, std::uint64_t> language_counts;
  std::map<std::string, std::uint64_t> confidence_counts;
};

// Only the counters of ApiAdapterCoverage; language, parser source, frameworks and status have to
// come from whoever holds this accumulator.
struct ApiAdapterCoverageBuild {
  std::uint64_t file_count = 0;
  std::uint64_t endpoint_count = 0;
  std::uint64_t no_candidate_count = 0;
  std::uint64_t unsupported_count = 0;
};

// A scanned file and its whole text, as the scan hands them over.
using ScannedFileText = std::pair<ScannedFile, std::string>;

}  // namespace tolvex::project_map_api_contracts

// These stand outside the namespace and after the structs, since they name them in full. Each one
// needs a matching schema() definition, or the first use of the record fails at link time.
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ScannedFile);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiEvidence);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiStructuredSchemaField);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiSchemaRef);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiParameter);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiRequestBody);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiResponse);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiDescriptionSource);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiEndpoint);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiGroup);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiCallChainEdge);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiCallChain);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiAdapterCoverage);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiSkippedSummary);
TOLVEX_DECLARE_RECORD(tolvex::project_map_api_contracts::ApiContractGraph);
