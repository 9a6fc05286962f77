/*
 * Ties each contract record to its JSON form: a schema() per record pairs struct members with
 * camelCase keys and says which keys are required and which may be left out. Each table is a
 * function-local static, built on the first call, even with several threads, and returned by
 * reference from then on. One pattern runs through them: a std::optional member takes kDef with
 * kOpt, a list that may be absent takes kDef with kEmpty, and the rest take kReq. A new struct
 * member needs its own entry here to get a key.
 */
#include "project_map_api_contracts/types.h"

namespace {

namespace pmac = tolvex::project_map_api_contracts;
using tolvex::types::Emit;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;
using tolvex::types::RecordSchema;

// Used with no emit flag. Lists can be required too: an endpoint's responses is kReq, while
// structuredFields of a parameter is not, so the choice is made per key and not by the member's
// type.
constexpr Presence kReq = Presence::Required;
// Stands together with kOpt or kEmpty wherever it is used. A key that writing may leave out has to
// be one that reading can do without; pairing a skip flag with kReq would produce records that
// cannot be read back once the value is empty.
constexpr Presence kDef = Presence::Default;
// For std::optional members. Only an unset optional counts as none: a set bool holding false, or a
// set but empty string, is still a value, so it is not the same as a key that was left out.
constexpr Emit kOpt = Emit::SkipNone;
// For vectors. An empty list and an absent key mean the same thing for these members, so do not
// use it where a reader must tell "none found" from "not looked at".
constexpr Emit kEmpty = Emit::SkipEmpty;

}  // namespace

// All keys are required, so the zero defaults of size_bytes and line_count in the struct serve
// code that builds a record and do not stand in for a missing sizeBytes or lineCount. The file's
// text has no key; it travels beside the record in ScannedFileText.
const RecordSchema& tolvex::types::RecordTraits<pmac::ScannedFile>::schema() {
  using R = pmac::ScannedFile;
  // The member pointer is a template argument, so renaming or removing a member stops the build
  // here. The key string has no such check: changing it silently changes the stored format, and
  // data written under the old key no longer matches.
  static const RecordSchema schema = make_record_schema<R>(
      "ScannedFile", {
                         field<&R::id>("id", kReq),
                         field<&R::path>("path", kReq),
                         field<&R::basename>("basename", kReq),
                         field<&R::extension>("extension", kReq),
                         field<&R::language>("language", kReq),
                         field<&R::layer>("layer", kReq),
                         field<&R::role>("role", kReq),
                         field<&R::size_bytes>("sizeBytes", kReq),
                         field<&R::line_count>("lineCount", kReq),
                         field<&R::content_hash>("contentHash", kReq),
                         field<&R::parse_status>("parseStatus", kReq),
                     });
  return schema;
}

// Embedded in endpoints, parameters, bodies, responses, schema references, description sources,
// structured fields and call chain edges. A required key added here therefore becomes required in
// all of those places at once, and stored graphs without it stop matching.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiEvidence>::schema() {
  using R = pmac::ApiEvidence;
  // redacted is required rather than dropped when false, so a reader can tell an excerpt that was
  // left as it was from a record that says nothing about redaction.
  static const RecordSchema schema = make_record_schema<R>(
      "ApiEvidence", {
                         field<&R::path>("path", kReq),
                         field<&R::line>("line", kReq),
                         field<&R::excerpt>("excerpt", kReq),
                         field<&R::redacted>("redacted", kReq),
                         field<&R::parser_source>("parserSource", kReq),
                         field<&R::extractor_version>("extractorVersion", kReq),
                         field<&R::observed_at>("observedAt", kReq),
                     });
  return schema;
}

// The record contains a list of itself through children. Building this table must not call this
// same function again, because re-entering a local static while it is being initialised is
// undefined behaviour; the nested schema may be looked up only once the table exists.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiStructuredSchemaField>::schema() {
  using R = pmac::ApiStructuredSchemaField;
  // The one record whose evidence may be left out; elsewhere evidence is required. A field known
  // only by its name thus shrinks to the single key name, which keeps deep trees of children
  // small.
  static const RecordSchema schema = make_record_schema<R>(
      "ApiStructuredSchemaField", {
                                      field<&R::name>("name", kReq),
                                      field<&R::type>("type", kDef, kOpt),
                                      field<&R::required>("required", kDef, kOpt),
                                      field<&R::default_value>("defaultValue", kDef, kOpt),
                                      field<&R::description>("description", kDef, kOpt),
                                      field<&R::enum_values>("enumValues", kDef, kEmpty),
                                      field<&R::range>("range", kDef, kOpt),
                                      field<&R::example>("example", kDef, kOpt),
                                      field<&R::children>("children", kDef, kEmpty),
                                      field<&R::evidence>("evidence", kDef, kEmpty),
                                  });
  return schema;
}

// Has no optional part, so wherever a reference is present it is complete. The optional sits one
// level up, in the member that holds the reference, such as schema of a parameter or requestSchema
// of an endpoint.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiSchemaRef>::schema() {
  using R = pmac::ApiSchemaRef;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiSchemaRef", {
                          field<&R::id>("id", kReq),
                          field<&R::name>("name", kReq),
                          field<&R::language>("language", kReq),
                          field<&R::source_file>("sourceFile", kReq),
                          field<&R::evidence>("evidence", kReq),
                      });
  return schema;
}

// With only the name, location and required flag filled in, four keys remain: name, location,
// required and evidence. The other five are unset optionals or an empty list, and evidence stays
// even when its list is empty.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiParameter>::schema() {
  using R = pmac::ApiParameter;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiParameter", {
                          field<&R::name>("name", kReq),
                          field<&R::location>("location", kReq),
                          field<&R::required>("required", kReq),
                          field<&R::schema>("schema", kDef, kOpt),
                          field<&R::description>("description", kDef, kOpt),
                          field<&R::default_value>("defaultValue", kDef, kOpt),
                          field<&R::example>("example", kDef, kOpt),
                          field<&R::structured_fields>("structuredFields", kDef, kEmpty),
                          field<&R::evidence>("evidence", kReq),
                      });
  return schema;
}

// Absence is expressed on the endpoint, where requestBody is optional. Once a body exists,
// required and evidence are part of it even if neither content type nor schema could be found.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiRequestBody>::schema() {
  using R = pmac::ApiRequestBody;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiRequestBody", {
                            field<&R::content_type>("contentType", kDef, kOpt),
                            field<&R::required>("required", kReq),
                            field<&R::schema>("schema", kDef, kOpt),
                            field<&R::structured_fields>("structuredFields", kDef, kEmpty),
                            field<&R::examples>("examples", kDef, kEmpty),
                            field<&R::evidence>("evidence", kReq),
                        });
  return schema;
}

// The smallest response has just isError and evidence. isError is stored on its own and required,
// so a reader need not work it out from statusCode, which may be missing.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiResponse>::schema() {
  using R = pmac::ApiResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiResponse", {
                         field<&R::status_code>("statusCode", kDef, kOpt),
                         field<&R::content_type>("contentType", kDef, kOpt),
                         field<&R::schema>("schema", kDef, kOpt),
                         field<&R::structured_fields>("structuredFields", kDef, kEmpty),
                         field<&R::examples>("examples", kDef, kEmpty),
                         field<&R::is_error>("isError", kReq),
                         field<&R::evidence>("evidence", kReq),
                     });
  return schema;
}

// Keeps the language optional while kind, text and evidence are fixed, so each description text
// can be traced to the place it came from.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiDescriptionSource>::schema() {
  using R = pmac::ApiDescriptionSource;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiDescriptionSource", {
                                  field<&R::kind>("kind", kReq),
                                  field<&R::text>("text", kReq),
                                  field<&R::language>("language", kDef, kOpt),
                                  field<&R::evidence>("evidence", kReq),
                              });
  return schema;
}

// Of its 25 keys, 12 are required and 13 may be left out. The required ones identify and place the
// endpoint and hold its lists; the others depend on what could be read from the source, so a
// reader has to test for them, method and path included.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiEndpoint>::schema() {
  using R = pmac::ApiEndpoint;
  // groupIds and callChainIds stay as lists even when empty, so an endpoint with no chain shows an
  // empty callChainIds and can add callChainUnavailableReason. Likewise identityKind and
  // ambiguousIdentity are required while canonicalIdentity is not, so their presence does not
  // imply an identity string.
  static const RecordSchema schema = make_record_schema<R>(
      "ApiEndpoint", {
                         field<&R::id>("id", kReq),
                         field<&R::protocol>("protocol", kReq),
                         field<&R::language>("language", kReq),
                         field<&R::framework>("framework", kDef, kOpt),
                         field<&R::method>("method", kDef, kOpt),
                         field<&R::path>("path", kDef, kOpt),
                         field<&R::operation_name>("operationName", kDef, kOpt),
                         field<&R::handler_symbol>("handlerSymbol", kDef, kOpt),
                         field<&R::source_file>("sourceFile", kReq),
                         field<&R::parameters>("parameters", kReq),
                         field<&R::request_body>("requestBody", kDef, kOpt),
                         field<&R::responses>("responses", kReq),
                         field<&R::request_schema>("requestSchema", kDef, kOpt),
                         field<&R::response_schema>("responseSchema", kDef, kOpt),
                         field<&R::description>("description", kDef, kOpt),
                         field<&R::description_sources>("descriptionSources", kDef, kEmpty),
                         field<&R::usage_scenario>("usageScenario", kDef, kOpt),
                         field<&R::group_ids>("groupIds", kReq),
                         field<&R::call_chain_ids>("callChainIds", kReq),
                         field<&R::call_chain_unavailable_reason>("callChainUnavailableReason", kDef, kOpt),
                         field<&R::confidence>("confidence", kReq),
                         field<&R::evidence>("evidence", kReq),
                         field<&R::canonical_identity>("canonicalIdentity", kDef, kOpt),
                         field<&R::identity_kind>("identityKind", kReq),
                         field<&R::ambiguous_identity>("ambiguousIdentity", kReq),
                     });
  return schema;
}

// The three counts are maps from a name to a number, not lists, and are required even when empty.
// parentId is the only key that may be missing; a group without it has no parent.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiGroup>::schema() {
  using R = pmac::ApiGroup;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiGroup", {
                      field<&R::id>("id", kReq),
                      field<&R::label>("label", kReq),
                      field<&R::level>("level", kReq),
                      field<&R::parent_id>("parentId", kDef, kOpt),
                      field<&R::endpoint_ids>("endpointIds", kReq),
                      field<&R::child_group_ids>("childGroupIds", kReq),
                      field<&R::protocol_counts>("protocolCounts", kReq),
                      field<&R::language_counts>("languageCounts", kReq),
                      field<&R::confidence_counts>("confidenceCounts", kReq),
                  });
  return schema;
}

// Source symbol, target symbol and source file are required, but targetFile and targetLine are
// each optional, so an edge can name a target whose place is unknown. A missing line is a missing
// key, not a 0.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiCallChainEdge>::schema() {
  using R = pmac::ApiCallChainEdge;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiCallChainEdge", {
                              field<&R::id>("id", kReq),
                              field<&R::source_symbol>("sourceSymbol", kReq),
                              field<&R::target_symbol>("targetSymbol", kReq),
                              field<&R::source_file>("sourceFile", kReq),
                              field<&R::line>("line", kDef, kOpt),
                              field<&R::target_file>("targetFile", kDef, kOpt),
                              field<&R::target_line>("targetLine", kDef, kOpt),
                              field<&R::excerpt>("excerpt", kDef, kOpt),
                              field<&R::direction>("direction", kReq),
                              field<&R::kind>("kind", kReq),
                              field<&R::confidence>("confidence", kReq),
                              field<&R::evidence>("evidence", kReq),
                          });
  return schema;
}

// Edges are nested whole, while the endpoint is named only by endpointId. truncatedReason appears
// only when set, so its absence is what says that no cut was recorded.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiCallChain>::schema() {
  using R = pmac::ApiCallChain;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiCallChain", {
                          field<&R::id>("id", kReq),
                          field<&R::endpoint_id>("endpointId", kReq),
                          field<&R::edges>("edges", kReq),
                          field<&R::max_depth>("maxDepth", kReq),
                          field<&R::truncated_reason>("truncatedReason", kDef, kOpt),
                      });
  return schema;
}

// Every counter is required, so a language with files but no endpoints still shows endpointCount 0
// instead of dropping the key.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiAdapterCoverage>::schema() {
  using R = pmac::ApiAdapterCoverage;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiAdapterCoverage", {
                                field<&R::language>("language", kReq),
                                field<&R::parser_source>("parserSource", kReq),
                                field<&R::frameworks>("frameworks", kReq),
                                field<&R::status>("status", kReq),
                                field<&R::file_count>("fileCount", kReq),
                                field<&R::endpoint_count>("endpointCount", kReq),
                                field<&R::no_candidate_count>("noCandidateCount", kReq),
                                field<&R::unsupported_count>("unsupportedCount", kReq),
                            });
  return schema;
}

// One entry per reason and its count; both keys are required, as a count without its reason would
// mean nothing.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiSkippedSummary>::schema() {
  using R = pmac::ApiSkippedSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiSkippedSummary", {
                               field<&R::reason>("reason", kReq),
                               field<&R::count>("count", kReq),
                           });
  return schema;
}

// The root table: the other graph records are reached through its lists. stale and repair are raw
// JSON, so this table fixes that the keys exist but not what is in them. storageKey must keep this
// exact spelling at the top level, because the artifact store's ownership checks look for that
// key.
const RecordSchema& tolvex::types::RecordTraits<pmac::ApiContractGraph>::schema() {
  using R = pmac::ApiContractGraph;
  static const RecordSchema schema = make_record_schema<R>(
      "ApiContractGraph", {
                              field<&R::schema_version>("schemaVersion", kReq),
                              field<&R::generated_at>("generatedAt", kReq),
                              field<&R::storage_key>("storageKey", kReq),
                              field<&R::scan_run_id>("scanRunId", kReq),
                              field<&R::workspace_fingerprint>("workspaceFingerprint", kReq),
                              field<&R::endpoints>("endpoints", kReq),
                              field<&R::groups>("groups", kReq),
                              field<&R::schemas>("schemas", kReq),
                              field<&R::call_chains>("callChains", kReq),
                              field<&R::adapters>("adapters", kReq),
                              field<&R::stale>("stale", kReq),
                              field<&R::repair>("repair", kReq),
                              field<&R::skipped>("skipped", kReq),
                          });
  return schema;
}
