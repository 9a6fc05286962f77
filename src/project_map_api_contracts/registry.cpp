/*
 * Connects a file's language to the adapter that extracts its routes, and summarises what scanning
 * found. The descriptors are built once and shared through pointers;
 * api_adapter_descriptor_for_language hands them out, and api_adapter_coverage reads parser and
 * framework names back from a map of such pointers. Schema formats have no descriptor in the
 * registry, so the coverage function names their parsers itself.
 */
#include "project_map_api_contracts/registry.h"

#include "project_map_api_contracts/java_adapter.h"
#include "project_map_api_contracts/line_adapters.h"

namespace tolvex::project_map_api_contracts {

namespace {

// The file language is kept apart from the descriptor because several languages can share one
// descriptor.
struct Entry {
  std::string_view file_language;
  const ApiAdapterDescriptor* descriptor;
};

// The function-local statics are built on the first call and live until the program ends, so
// pointers to the descriptors stay valid for callers. A descriptor added here is not found until
// entries also lists it.
const std::vector<Entry>& registry() {
  static const std::vector<std::string_view> kNode{"Express", "Koa", "Fastify", "NestJS", "Next API routes"};
  static const std::vector<std::string_view> kJvm{"Spring MVC", "WebFlux", "JAX-RS", "Micronaut", "Quarkus"};
  static const ApiAdapterDescriptor c{"c", "fallback-pattern",
                                      {"Mongoose", "CivetWeb", "libmicrohttpd", "handler table", "C ABI"},
                                      &extract_c_family_api_candidates};
  static const ApiAdapterDescriptor cpp{
      "cpp", "fallback-pattern", {"Drogon", "Crow", "Oat++", "Pistache", "RESTinio", "Boost.Beast", "gRPC"},
      &extract_c_family_api_candidates};
  static const ApiAdapterDescriptor rust{
      "rust", "fallback-pattern", {"Axum", "Actix Web", "Rocket", "Warp"}, &extract_rust_api_candidates};
  static const ApiAdapterDescriptor csharp{"csharp", "fallback-pattern",
                                           {"ASP.NET Core Controller", "ASP.NET Core Minimal API"},
                                           &extract_csharp_api_candidates};
  static const ApiAdapterDescriptor typescript{"typescript", "fallback-pattern", kNode,
                                               &extract_typescript_api_candidates};
  static const ApiAdapterDescriptor javascript{"javascript", "fallback-pattern", kNode,
                                               &extract_typescript_api_candidates};
  static const ApiAdapterDescriptor go{"go", "fallback-pattern", {"net/http", "Gin", "Echo", "Fiber", "Chi", "gRPC"},
                                       &extract_go_api_candidates};
  static const ApiAdapterDescriptor python{
      "python", "fallback-pattern", {"FastAPI", "Flask", "Django", "DRF"}, &extract_python_api_candidates};
  static const ApiAdapterDescriptor java{"java", "fallback-pattern", kJvm, &extract_java_api_candidates};
  static const ApiAdapterDescriptor kotlin{"kotlin", "fallback-pattern", kJvm, &extract_java_api_candidates};
  // Vue and Svelte files point at the TypeScript descriptor, so a lookup of "vue" returns one
  // whose own language is "typescript".
  static const std::vector<Entry> entries{
      {"c", &c},           {"cpp", &cpp},       {"rust", &rust},           {"csharp", &csharp},
      {"typescript", &typescript}, {"vue", &typescript}, {"svelte", &typescript}, {"javascript", &javascript},
      {"go", &go},         {"python", &python}, {"java", &java},           {"kotlin", &kotlin},
  };
  return entries;
}

}  // namespace

// Matches the name exactly, case included, and gives nullptr for a language without an adapter,
// which callers must check.
const ApiAdapterDescriptor* api_adapter_descriptor_for_language(std::string_view language) {
  for (const Entry& e : registry())
    if (e.file_language == language) return e.descriptor;
  return nullptr;
}

ApiAdapterCoverage api_adapter_coverage(const std::string& key, const ApiAdapterCoverageBuild& counts,
                                        const std::map<std::string, const ApiAdapterDescriptor*>& descriptors) {
  ApiAdapterCoverage out;
  out.language = key;
  // The caller's map is consulted before the built-in schema names, so an entry there wins. Its
  // pointers must not be null, as they are dereferenced without a test.
  if (auto it = descriptors.find(key); it != descriptors.end()) {
    out.parser_source = std::string(it->second->parser_source);
    out.frameworks.assign(it->second->frameworks.begin(), it->second->frameworks.end());
  } else if (key == "openapi") {
    out.parser_source = "schema-parser";
    out.frameworks = {"OpenAPI", "Swagger"};
  } else if (key == "graphql") {
    out.parser_source = "schema-parser";
    out.frameworks = {"GraphQL schema"};
  } else if (key == "protobuf") {
    out.parser_source = "descriptor";
    out.frameworks = {"protobuf", "gRPC"};
  } else {
    out.parser_source = "fallback-pattern";
  }
  // The first condition that holds decides. With 3 files, 1 endpoint and 2 unsupported the status
  // is "active"; with no endpoint it would be "unsupported", and with both at zero "no-candidate".
  out.status = counts.file_count == 0       ? "not-present"
               : counts.endpoint_count > 0  ? "active"
               : counts.unsupported_count > 0 ? "unsupported"
                                            : "no-candidate";
  out.file_count = counts.file_count;
  out.endpoint_count = counts.endpoint_count;
  out.no_candidate_count = counts.no_candidate_count;
  out.unsupported_count = counts.unsupported_count;
  return out;
}

}  // namespace tolvex::project_map_api_contracts
