#include "project_map_api_contracts/candidates.h"

#include "core/unicode.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/java_metadata.h"
#include "project_map_api_contracts/schema_sources.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {

namespace {

struct Location {
  const char* marker;
  const char* location;
  bool required;
};
constexpr Location kLocations[] = {
    {"@PathVariable", "path", true},    {"@RequestParam", "query", false}, {"@RequestHeader", "header", false},
    {"@CookieValue", "cookie", false}, {"@RequestBody", "body", true},
};

const Location* location_of(std::string_view piece) {
  for (const Location& l : kLocations)
    if (contains(piece, l.marker)) return &l;
  return nullptr;
}

bool blank(const std::optional<std::string>& text) { return !text || unicode::trim(*text).empty(); }

}  // namespace

std::string api_candidate_module(std::string_view path) {
  std::string normalized = replace_all(path, "\\", "/");
  for (std::string_view prefix : {std::string_view("src/main/java/"), std::string_view("src/main/kotlin/")}) {
    if (!std::string_view(normalized).starts_with(prefix)) continue;
    std::string_view rest = std::string_view(normalized).substr(prefix.size());
    std::size_t slash = rest.rfind('/');
    if (slash != std::string_view::npos && slash > 0) return replace_all(rest.substr(0, slash), "/", ".");
    break;
  }
  return module_label(path);
}

std::optional<std::pair<std::string, std::string>> api_parameter_name_and_type(std::string_view piece) {
  std::optional<std::string> explicit_name;
  bool has_explicit = contains(piece, "@RequestParam") || contains(piece, "@PathVariable") ||
                      contains(piece, "@RequestHeader") || contains(piece, "@CookieValue");
  if (has_explicit) explicit_name = first_quoted_value(piece);
  std::string text = strip_java_annotations(piece);
  text = replace_all(text, "final ", " ");
  text = replace_all(text, "const ", " ");
  text = replace_all(text, "...", "");
  std::vector<std::string> words;
  for (std::string_view w : unicode::split_white_space(text)) {
    if (w == "final" || w == "public" || w == "static" || w == "private" || w == "protected") continue;
    words.emplace_back(w);
  }
  if (words.empty()) return std::nullopt;
  std::string name;
  if (explicit_name) {
    if (explicit_name->empty()) return std::nullopt;
    name = *explicit_name;
  } else {
    name = std::string(trim_to_word(words.back(), "_"));
    if (name.empty()) return std::nullopt;
  }
  std::string type = words.size() == 1 ? std::string("unknown") : words[words.size() - 2];
  return std::make_pair(std::move(name), std::move(type));
}

std::optional<ApiSchemaRef> api_schema_ref_json(std::string_view type_text, const ApiRouteCandidate& candidate,
                                                std::string_view observed_at) {
  std::string_view t = unicode::trim(type_text);
  while (t.starts_with("final ")) t.remove_prefix(6);
  while (t.starts_with("const ")) t.remove_prefix(6);
  t = unicode::trim(t);
  while (t.ends_with("...")) t.remove_suffix(3);
  t = unicode::trim(t);
  if (t.empty() || t == "void" || t == "Void" || t == "Unit") return std::nullopt;
  ApiSchemaRef ref;
  ref.id = "api-schema-" + stable_hash(candidate.source_file + "|" + std::string(t));
  ref.name = std::string(t);
  ref.language = candidate.language;
  ref.source_file = candidate.source_file;
  ref.evidence.push_back(api_evidence_payload(candidate.source_file, candidate.line, candidate.excerpt,
                                              candidate.parser_source, observed_at));
  return ref;
}

std::vector<ApiParameter> api_signature_parameters(const std::vector<std::string>& pieces,
                                                   const ApiRouteCandidate& candidate, std::string_view observed_at) {
  std::vector<ApiParameter> out;
  for (const std::string& piece : pieces) {
    const Location* l = location_of(piece);
    if (!l) continue;
    auto name_type = api_parameter_name_and_type(piece);
    if (!name_type) continue;
    ApiParameter p;
    p.name = name_type->first;
    p.location = l->location;
    p.required = l->required;
    p.schema = api_schema_ref_json(name_type->second, candidate, observed_at);
    p.evidence.push_back(api_evidence_payload(candidate.source_file, candidate.line, candidate.excerpt,
                                              candidate.parser_source, observed_at));
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<ApiParameter> java_signature_parameters(const std::vector<std::string>& pieces, const ScannedFile& file,
                                                    std::uint64_t line, std::string_view line_text,
                                                    const JavaApiMethodMetadata& metadata) {
  std::vector<ApiParameter> out;
  for (const std::string& piece : pieces) {
    const Location* l = location_of(piece);
    if (!l) continue;
    auto name_type = api_parameter_name_and_type(piece);
    if (!name_type) continue;
    ApiParameter p;
    p.name = name_type->first;
    p.location = l->location;
    p.required = l->required;
    p.schema = api_contract_schema_ref_from_name(name_type->second, file, line, line_text, "fallback-pattern", "");
    if (auto it = metadata.parameter_descriptions.find(p.name); it != metadata.parameter_descriptions.end())
      p.description = it->second;
    else if (auto star = metadata.parameter_descriptions.find("*"); star != metadata.parameter_descriptions.end())
      p.description = star->second;
    else
      p.description = java_swagger_parameter_description(piece);
    p.evidence.push_back(api_evidence_payload(file.path, line, line_text, "fallback-pattern", ""));
    out.push_back(std::move(p));
  }
  return out;
}

void push_api_route_candidate_with_metadata(std::vector<ApiRouteCandidate>& candidates, const ScannedFile& file,
                                            ApiRouteAnnotation annotation, std::uint64_t line,
                                            std::string_view line_text, const std::optional<std::string>& handler,
                                            const std::optional<std::string>& group, JavaApiMethodMetadata metadata) {
  ApiRouteCandidate c;
  if (annotation.method) c.method = ascii_upper(*annotation.method);
  c.path = normalize_api_path(annotation.path);
  if (!blank(handler)) c.handler_symbol = *handler;
  if (!blank(group))
    c.controller = *group;
  else if (c.handler_symbol)
    c.controller = *c.handler_symbol;
  else
    c.controller = file_stem_label(file.path);
  c.protocol = "http";
  c.language = file.language;
  c.source_file = file.path;
  c.framework = std::move(annotation.framework);
  c.confidence = std::move(annotation.confidence);
  c.parser_source = std::move(annotation.parser_source);
  c.line = line;
  c.excerpt = excerpt_of(line_text);
  c.module = api_candidate_module(file.path);

  if (auto text = api_signature_parameter_text(line_text)) {
    std::vector<std::string> pieces = split_api_signature_parameters(*text);
    c.parameters = java_signature_parameters(pieces, file, line, line_text, metadata);
    for (const std::string& piece : pieces) {
      if (!contains(piece, "@RequestBody")) continue;
      if (auto name_type = api_parameter_name_and_type(piece)) {
        ApiRequestBody body;
        body.content_type = "application/json";
        body.required = true;
        body.schema =
            api_contract_schema_ref_from_name(name_type->second, file, line, line_text, "fallback-pattern", "");
        body.evidence.push_back(api_evidence_payload(file.path, line, line_text, "fallback-pattern", ""));
        c.request_body = std::move(body);
      }
      break;
    }
  }

  std::string response_type = "R";
  if (std::size_t open = line_text.find('('); open != std::string_view::npos) {
    std::vector<std::string> words = java_return_type_words(line_text.substr(0, open));
    if (words.size() >= 2) {
      const std::string& type = words[words.size() - 2];
      if (type != "void" && type != "Void") response_type = type;
    }
  }
  c.responses = java_annotation_responses(metadata, response_type, file, line, line_text);
  c.description = std::move(metadata.description);
  candidates.push_back(std::move(c));
}

std::vector<ApiStructuredSchemaField> structured_fields_for_schema(std::string_view schema_name,
                                                                   const JavaSchemaFieldIndex& index) {
  if (index.empty()) return {};
  std::string_view base = unicode::trim(schema_name);
  while (base.ends_with("[]")) base.remove_suffix(2);
  base = unicode::trim(base);
  std::vector<std::string> names;
  names.emplace_back(base);
  if (std::size_t lt = base.find('<'); lt != std::string_view::npos) {
    std::string_view inner = base.substr(lt + 1);
    while (inner.ends_with('>')) inner.remove_suffix(1);
    inner = unicode::trim(inner);
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = inner.find(',', start);
      names.emplace_back(unicode::trim(inner.substr(start, comma == std::string_view::npos ? comma : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (auto it = index.find(name); it != index.end()) return it->second;
  }
  return {};
}

ApiGroup api_group_from_build(ApiGroupBuild build) {
  ApiGroup g;
  g.id = std::move(build.id);
  g.label = std::move(build.label);
  g.level = std::move(build.level);
  g.parent_id = std::move(build.parent_id);
  g.endpoint_ids.assign(build.endpoint_ids.begin(), build.endpoint_ids.end());
  g.child_group_ids.assign(build.child_group_ids.begin(), build.child_group_ids.end());
  g.protocol_counts = std::move(build.protocol_counts);
  g.language_counts = std::move(build.language_counts);
  g.confidence_counts = std::move(build.confidence_counts);
  return g;
}

}  // namespace tolvex::project_map_api_contracts
