/*
 * Builds a graph of the API endpoints found in a set of scanned source files. The texts are first
 * made valid UTF-8 and indexed, then each file goes to at most one adapter, which yields route
 * candidates. Candidates are sorted into source order, grouped by merge identity and folded into
 * one endpoint per identity, filling the shared group, schema and call chain tables on the way.
 * Those tables are flattened into the graph only after the last merge. Ordered maps and sorting
 * keep the output the same when the same input is scanned again.
 */
#include "project_map_api_contracts/builder.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/unicode.h"
#include "project_map_api_contracts/candidates.h"
#include "project_map_api_contracts/graph_output.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/java_index.h"
#include "project_map_api_contracts/java_metadata.h"
#include "project_map_api_contracts/registry.h"
#include "project_map_api_contracts/schema_sources.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {

using json = nlohmann::json;

namespace {

// Files above this size are skipped as oversized; one of exactly 1,000,000 bytes is still scanned.
constexpr std::uint64_t kMaxFileBytes = 1'000'000;
// The conservative scan looks at no more than 80 lines, starting at the candidate's own line, and
// stops sooner once it has 10 edges.
constexpr std::size_t kConservativeLines = 80;
constexpr std::size_t kConservativeEdges = 10;

// ---- Inputs ----------------------------------------------------------------------

bool is_ascii(std::string_view text) {
  // The cast matters where plain `char` is signed: bytes from 0x80 up would be negative there and
  // pass for ASCII.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The texts as valid UTF-8: a file with ill-formed bytes gets a mended copy,
// so no excerpt or name carries bytes a JSON writer refuses.
std::vector<std::string_view> valid_texts(std::span<const ScannedFileText> files, std::deque<std::string>& mended) {
  // The result runs parallel to `files`, so `texts[i]` belongs to `files[i]`. The views point into
  // the scanned contents or into `mended`, and both must outlive them. `mended` is a deque because
  // adding to its end leaves earlier strings in place, whereas a growing vector would move them
  // and leave views dangling.
  std::vector<std::string_view> out;
  out.reserve(files.size());
  for (const auto& [file, content] : files) {
    if (is_ascii(content) || unicode::is_valid_utf8(content)) {
      out.emplace_back(content);
    } else {
      mended.push_back(unicode::to_valid_utf8(content));
      out.emplace_back(mended.back());
    }
  }
  return out;
}

// ---- Java schema field index ----------------------------------------------------

std::vector<std::string_view> type_words(std::string_view line) {
  // Any character other than an ASCII letter, digit or underscore separates words, so `List<Order>
  // items` gives `List`, `Order` and `items`.
  std::vector<std::string_view> words;
  auto ident = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && !ident(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && ident(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The word after the first type keyword is the type's name: `public final class OrderDto {` gives
// `OrderDto`. A keyword that ends the line names nothing, which is why the loop stops one word
// early.
std::optional<std::string_view> type_start(std::string_view trimmed) {
  std::vector<std::string_view> words = type_words(trimmed);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "enum" || words[i] == "class" || words[i] == "record" || words[i] == "interface")
      return words[i + 1];
  }
  return std::nullopt;
}

// Takes a one-line declaration and returns its name and type, in that order. The last word is the
// name and the word before it the type, so `private Long id;` gives `id` and `Long`. Comments,
// annotations, package and import lines, class headers, and lines with a parenthesis or without a
// semicolon give nothing.
std::optional<std::pair<std::string, std::string>> java_field_from_line(std::string_view trimmed) {
  if (trimmed.empty()) return std::nullopt;
  char first = trimmed.front();
  if (first == '*' || first == '/' || first == '@') return std::nullopt;
  if (trimmed.starts_with("package ") || trimmed.starts_with("import ")) return std::nullopt;
  if (contains(trimmed, "(") || contains(trimmed, " class ") || trimmed.starts_with("class ")) return std::nullopt;
  if (!contains(trimmed, ";")) return std::nullopt;
  // The initial value is cut off first, so that in `String state = OPEN;` the last word is `state`
  // and not `OPEN`.
  std::string_view declaration = trimmed.substr(0, trimmed.find('='));
  std::string text = strip_java_annotations(declaration);
  for (char& c : text)
    if (c == ';' || c == ',') c = ' ';
  std::vector<std::string> words = java_field_declaration_words(text);
  if (words.size() < 2) return std::nullopt;
  std::string name(trim_to_ascii_word(words.back(), "_"));
  if (name.empty()) return std::nullopt;
  return std::make_pair(std::move(name), words[words.size() - 2]);
}

// What the annotation and comment lines above a field have said so far. The next declaration takes
// it over, and a type header or any line that is neither annotation, comment nor field clears it,
// a blank line included, so notes never reach a field further down.
struct PendingFieldState {
  std::optional<std::string> description;
  std::optional<std::string> example;
  std::optional<std::string> range;
  bool required = false;
};

JavaSchemaFieldIndex build_java_schema_field_index(std::span<const ScannedFileText> files,
                                                   const std::vector<std::string_view>& texts,
                                                   std::string_view generated_at) {
  // Walks each Java or Kotlin file line by line with three pieces of state: the current type, its
  // fields so far, and the notes waiting for the next field. The index is keyed by the bare type
  // name, so when two files declare the same name the later one with fields replaces the earlier.
  JavaSchemaFieldIndex index;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const ScannedFile& file = files[f].first;
    if (file.language != "java" && file.language != "kotlin") continue;
    std::optional<std::string> current;
    std::vector<ApiStructuredSchemaField> fields;
    PendingFieldState pending;
    // Must run before `current` changes, or the collected fields would be filed under the next
    // type. A type without fields gets no entry. The `clear` also brings the moved-from vector
    // back to a known empty state.
    auto store = [&] {
      if (current && !fields.empty()) index[*current] = std::move(fields);
      fields.clear();
    };
    std::vector<std::string_view> lines = split_lines(texts[f]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view t = unicode::trim(lines[i]);
      if (auto type = type_start(t)) {
        store();
        current = std::string(*type);
        pending = {};
        continue;
      }
      if (t.starts_with('@') || t.starts_with("/**") || t.starts_with('*') || t.starts_with("//")) {
        // Of several description lines the last one wins, with an annotation's description
        // preferred over comment text on the same line. `required` is only ever switched on here,
        // so one matching annotation is enough.
        auto description = java_annotation_description(t);
        if (!description) description = java_comment_text(t);
        if (description) pending.description = std::move(description);
        if ((contains(t, "@Schema") || contains(t, "@ApiModelProperty")) && contains(t, "example")) {
          // The search for a quoted value starts at the word "example", so a quoted description
          // standing before it is not taken.
          if (auto example = first_quoted_value(t.substr(t.find("example")))) pending.example = std::move(example);
        }
        if (auto range = java_validation_range(t)) pending.range = std::move(range);
        if (java_validation_required(t)) pending.required = true;
        continue;
      }
      auto declared = java_field_from_line(t);
      if (!declared) {
        pending = {};
        continue;
      }
      ApiStructuredSchemaField field;
      field.name = std::move(declared->first);
      field.type = std::move(declared->second);
      field.required = pending.required || java_validation_required(t);
      field.description = java_annotation_description(t);
      // What the declaration line says itself comes before the notes gathered above it; those fill
      // only the gaps. The same holds for the example and the range.
      if (!field.description) field.description = pending.description;
      field.example = java_annotation_example(t);
      if (!field.example) field.example = pending.example;
      field.range = java_validation_range(t);
      if (!field.range) field.range = pending.range;
      // Evidence lines count from 1, while `i` counts from 0.
      field.evidence.push_back(api_evidence_payload(file.path, i + 1, t, "fallback-pattern", generated_at));
      // A field seen before any type header has no owner to be filed under and is dropped.
      if (current) fields.push_back(std::move(field));
      pending = {};
    }
    // The last type of a file has no following header to trigger its storing.
    store();
  }
  return index;
}

// ---- Candidate evidence times -------------------------------------------------

// Adapters leave the time of the evidence they make empty; every evidence of
// the graph is observed at the scan's time.
void stamp(std::vector<ApiEvidence>& evidence, const std::string& at) {
  // Times already set are kept; only empty ones are filled.
  for (ApiEvidence& e : evidence)
    if (e.observed_at.empty()) e.observed_at = at;
}
void stamp(std::optional<ApiSchemaRef>& schema, const std::string& at) {
  if (schema) stamp(schema->evidence, at);
}
void stamp(std::vector<ApiStructuredSchemaField>& fields, const std::string& at) {
  for (ApiStructuredSchemaField& f : fields) {
    stamp(f.evidence, at);
    // Recurses into nested fields, so evidence at every depth gets its time.
    stamp(f.children, at);
  }
}
void stamp(ApiRouteCandidate& c, const std::string& at) {
  // Evidence sits at several levels of a candidate, and each has to be visited here. A new member
  // that carries evidence needs its own line, or its empty times would stay empty.
  for (ApiParameter& p : c.parameters) {
    stamp(p.schema, at);
    stamp(p.structured_fields, at);
    stamp(p.evidence, at);
  }
  if (c.request_body) {
    stamp(c.request_body->schema, at);
    stamp(c.request_body->structured_fields, at);
    stamp(c.request_body->evidence, at);
  }
  for (ApiResponse& r : c.responses) {
    stamp(r.schema, at);
    stamp(r.structured_fields, at);
    stamp(r.evidence, at);
  }
  stamp(c.request_schema, at);
  stamp(c.response_schema, at);
}

// ---- Endpoint contents -------------------------------------------------------------

ApiEvidence primary_evidence(const ApiRouteCandidate& p, const std::string& at) {
  return api_evidence_payload(p.source_file, p.line, p.excerpt, p.parser_source, at);
}

std::vector<ApiParameter> endpoint_parameters(const ApiRouteCandidate& p, const std::string& at) {
  // Parameters reported by the adapter are taken as they are. Only when there are none are they
  // derived, first from the path's placeholders and then from the signature in the excerpt.
  if (!p.parameters.empty()) return p.parameters;
  std::vector<ApiParameter> out;
  std::set<std::string> taken;
  if (p.path) {
    // Walks the path segment by segment and accepts three placeholder styles.
    // `/users/:id/orders/{orderId}` gives `id` and `orderId`, both required. A placeholder name
    // that occurs twice in the path yields one parameter.
    std::string_view path = *p.path;
    std::size_t start = 0;
    for (;;) {
      std::size_t slash = path.find('/', start);
      // For the last segment `slash` is `npos`, which `substr` reads as "to the end"; subtracting
      // `start` from it would be meaningless.
      std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
      std::optional<std::string_view> name;
      if (segment.starts_with(':')) {
        // A lone colon names nothing and is passed over.
        if (segment.size() > 1) name = segment.substr(1);
      } else if (segment.starts_with('<') && segment.ends_with('>')) {
        std::string_view n = segment;
        while (n.starts_with('<')) n.remove_prefix(1);
        while (n.ends_with('>')) n.remove_suffix(1);
        name = n;
      } else if (segment.starts_with('{') && segment.ends_with('}')) {
        std::string_view n = segment;
        while (n.starts_with('{')) n.remove_prefix(1);
        while (n.ends_with('}')) n.remove_suffix(1);
        name = n;
      }
      if (name && taken.insert(std::string(*name)).second) {
        ApiParameter param;
        param.name = std::string(*name);
        param.location = "path";
        param.required = true;
        param.evidence.push_back(primary_evidence(p, at));
        out.push_back(std::move(param));
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  if (auto text = api_signature_parameter_text(p.excerpt)) {
    std::vector<ApiParameter> signature = api_signature_parameters(split_api_signature_parameters(*text), p, at);
    for (ApiParameter& param : signature) out.push_back(std::move(param));
  }
  return out;
}

std::optional<ApiRequestBody> endpoint_request_body(const ApiRouteCandidate& p, const std::string& at) {
  // A body reported by the adapter wins. Otherwise the first signature piece with `@RequestBody`
  // decides: `@RequestBody OrderDto order` gives a required JSON body whose schema refers to
  // `OrderDto`. If that piece cannot be split into name and type there is no body, and later
  // pieces are not tried.
  if (p.request_body) return p.request_body;
  auto text = api_signature_parameter_text(p.excerpt);
  if (!text) return std::nullopt;
  for (const std::string& piece : split_api_signature_parameters(*text)) {
    if (!contains(piece, "@RequestBody")) continue;
    auto name_type = api_parameter_name_and_type(piece);
    if (!name_type) return std::nullopt;
    ApiRequestBody body;
    body.content_type = "application/json";
    body.required = true;
    body.schema = api_schema_ref_json(name_type->second, p, at);
    body.evidence.push_back(primary_evidence(p, at));
    return body;
  }
  return std::nullopt;
}

std::vector<ApiResponse> endpoint_responses(const ApiRouteCandidate& p, const std::string& at) {
  // Falls back to the handler's return type when the adapter reported no responses. For the
  // handler `OrderController.list` the class part is dropped, and the excerpt's text before
  // `list(` is searched for the type. In `public Order list(` that is `Order`, reported as a 200
  // JSON response. A void handler, or one whose name is not in the excerpt, yields no response.
  if (!p.responses.empty()) return p.responses;
  if (!p.handler_symbol) return {};
  std::string_view handler = *p.handler_symbol;
  if (std::size_t dot = handler.rfind('.'); dot != std::string_view::npos) handler = handler.substr(dot + 1);
  std::size_t at_call = p.excerpt.find(std::string(handler) + "(");
  if (at_call == std::string::npos) return {};
  std::vector<std::string> words = java_return_type_words(std::string_view(p.excerpt).substr(0, at_call));
  if (words.empty()) return {};
  const std::string& type = words.back();
  if (type == "void" || type == "Void") return {};
  ApiResponse response;
  response.status_code = "200";
  response.content_type = "application/json";
  response.schema = api_schema_ref_json(type, p, at);
  response.evidence.push_back(primary_evidence(p, at));
  return {std::move(response)};
}

// ---- Conservative call chains -------------------------------------------------------

std::optional<std::string> conservative_edge_kind(std::string_view lower) {
  // The order of the tests decides when several match, and the more telling words come first:
  // `servicestub.call(` is "rpc" and not "service", because `stub.` is tested earlier. The words
  // are lower case, so the line must be lowered by the caller.
  auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (contains(lower, w)) return true;
    return false;
  };
  if (any({"repository", ".repo", "dao."})) return "repository";
  if (any({"model", "entity"})) return "model";
  if (any({"fetch(", "axios.", "http.", "request(", "resttemplate"})) return "outbound-http";
  if (any({"grpc", "rpc", "stub."})) return "rpc";
  if (any({"service", "usecase", "manager"})) return "service";
  return std::nullopt;
}

}  // namespace

std::optional<ApiCallChain> api_conservative_call_chain(const std::string& endpoint_id, const ApiRouteCandidate& p,
                                                        const std::vector<std::string_view>& lines,
                                                        const std::string& at) {
  // The operation name stands in for a missing handler; with neither there is no source symbol for
  // an edge, hence no chain.
  const std::optional<std::string>& handler = p.handler_symbol ? p.handler_symbol : p.operation_name;
  if (!handler) return std::nullopt;
  // Line numbers count from the first line examined, which is line 1 when the
  // candidate has no line.
  const std::uint64_t first = p.line == 0 ? 1 : p.line;
  std::vector<ApiCallChainEdge> edges;
  // The window runs on from the candidate's line without looking for the end of the handler's
  // body. This is one reason the edges are marked with low confidence.
  for (std::size_t k = 0; k < kConservativeLines && first - 1 + k < lines.size(); ++k) {
    std::string_view line = lines[first - 1 + k];
    auto kind = conservative_edge_kind(ascii_lower(line));
    if (!kind) continue;
    std::size_t open = line.find('(');
    if (open == std::string_view::npos) continue;
    // The target is the piece directly before the first parenthesis. In `Order o =
    // orderService.find(id);` the text before it is cut at the last space, leaving
    // `orderService.find`, an edge of kind "service".
    std::string_view before = unicode::trim(line.substr(0, open));
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = before.size(); i > 0; --i) {
      char c = before[i - 1];
      if (c == ',' || c == ':' || c == '=' || c == ' ' || c == '\t') {
        cut = i - 1;
        break;
      }
    }
    // White space beyond ASCII separates too.
    std::vector<std::string_view> words = unicode::split_white_space(
        cut == std::string_view::npos ? before : before.substr(cut + 1));
    std::string_view last = words.empty() ? std::string_view() : words.back();
    std::string target(trim_to_word(last, "_.:-"));
    // Control keywords also stand before a parenthesis and are no calls. Comparing with the
    // handler drops its own declaration line and direct calls to itself.
    if (target.empty() || target == "if" || target == "for" || target == "while" || target == "switch" ||
        target == "return" || target == *handler)
      continue;
    const std::uint64_t edge_line = first + k;
    // Cutting by scalars rather than bytes never splits a multi-byte character, so the excerpt
    // stays valid UTF-8.
    std::string excerpt(unicode::truncate_scalars(unicode::trim(line), kExcerptScalars));
    ApiCallChainEdge edge;
    // The line number is part of the hash, so calls to the same target on two lines get different
    // ids, while a rescan of unchanged input gives the same ones.
    edge.id = "api-chain-edge-" +
              stable_hash(endpoint_id + "|" + *handler + "|" + target + "|" + std::to_string(edge_line));
    edge.source_symbol = *handler;
    edge.target_symbol = target;
    edge.source_file = p.source_file;
    edge.line = edge_line;
    edge.excerpt = redact_api_evidence_excerpt(excerpt).first;
    edge.direction = "forward";
    edge.kind = *kind;
    edge.confidence = "low";
    edge.evidence.push_back(api_evidence_payload(p.source_file, edge_line, excerpt, p.parser_source, at));
    edges.push_back(std::move(edge));
    if (edges.size() >= kConservativeEdges) break;
  }
  // A chain without edges is never returned; the caller records a reason for the missing chain
  // instead.
  if (edges.empty()) return std::nullopt;
  ApiCallChain chain;
  chain.id = "api-chain-" + stable_hash(endpoint_id);
  chain.endpoint_id = endpoint_id;
  chain.edges = std::move(edges);
  // Only calls written in the window itself are listed and none is followed, so every chain built
  // here has depth 1 and says so in its reason.
  chain.max_depth = 1;
  chain.truncated_reason = "max-depth-1-conservative-scan";
  return chain;
}

namespace {

// ---- Groups -------------------------------------------------------------------------

void place_in_groups(ApiEndpoint& endpoint, const ApiRouteCandidate& p, std::map<std::string, ApiGroupBuild>& groups) {
  // Files the endpoint under three nested groups, from protocol to module to controller. The
  // parent's id is part of each key, so a module called `orders` under two protocols becomes two
  // groups. Labels are lowered for the key, so spellings that differ only in case share a group,
  // which shows the label that arrived first.
  const std::pair<const char*, std::string> levels[] = {
      {"protocol", ascii_upper(p.protocol)}, {"module", p.module}, {"controller", p.controller}};
  std::optional<std::string> parent;
  for (const auto& [level, label] : levels) {
    std::string key = std::string(level) + "|" + ascii_lower(label) + "|" + parent.value_or("");
    std::string id = "api-group-" + stable_hash(key);
    auto [it, inserted] = groups.try_emplace(id);
    ApiGroupBuild& group = it->second;
    if (inserted) {
      group.id = id;
      group.label = label;
      group.level = level;
      group.parent_id = parent;
    }
    // The parent was created in the previous turn of this loop, so the lookup never adds an empty
    // group. Map insertions leave references valid, so `group` can still be used afterwards.
    if (parent) groups[*parent].child_group_ids.insert(id);
    group.endpoint_ids.insert(endpoint.id);
    // The counts go up at each of the three levels, so a protocol group's totals cover the
    // endpoints of all its modules.
    ++group.protocol_counts[p.protocol];
    ++group.language_counts[p.language];
    ++group.confidence_counts[p.confidence];
    endpoint.group_ids.push_back(id);
    parent = id;
  }
}

std::string description_kind(const ApiRouteCandidate& p) {
  // Confidence is tested first: a candidate from a specification is a schema description whatever
  // its parser. A pattern match counts as a doc comment unless its framework names Spring or
  // Swagger.
  if (p.confidence == "spec") return "schema-description";
  if (p.parser_source == "fallback-pattern" &&
      (!p.framework || (!contains(*p.framework, "Spring") && !contains(*p.framework, "Swagger"))))
    return "doc-comment";
  return "swagger-annotation";
}

void add_structured_fields(std::optional<ApiSchemaRef>& schema, std::vector<ApiStructuredSchemaField>& fields,
                           const JavaSchemaFieldIndex& index) {
  // Fields already present are kept; the index only fills an empty list, and only where a schema
  // names the type to look up.
  if (schema && fields.empty()) fields = structured_fields_for_schema(schema->name, index);
}

}  // namespace

// ---- Public steps --------------------------------------------------------------------

std::string api_workspace_fingerprint(std::span<const ScannedFileText> files) {
  std::vector<std::string> parts;
  parts.reserve(files.size());
  for (const auto& [file, content] : files) parts.push_back(file.path + ":" + file.content_hash);
  // Sorting makes the fingerprint independent of the order in which files were scanned; it changes
  // when a path or a content hash does.
  std::sort(parts.begin(), parts.end());
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '|';
    joined += parts[i];
  }
  return stable_hash(joined);
}

std::string api_hint_skip_reason(const json& hint) {
  auto text = [&](const char* key) -> const std::string* {
    // A hint that is no object, or whose value is not text, counts as lacking the key instead of
    // throwing.
    if (!hint.is_object()) return nullptr;
    auto it = hint.find(key);
    return it != hint.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* reason = text("reason");
  if (!reason) reason = text("source");
  const std::string* path = text("path");
  if (!path) path = text("relativePath");
  // Reason and path are searched as one text, and the first matching test wins. With the reason
  // "too large" and the path `a/vendor/x.js` the result is "dependency-directory". A hint with
  // neither key becomes "ignored " and so ends as "workspace-ignore"; "ignored-path" is left for a
  // given reason that matches nothing.
  std::string lower = ascii_lower((reason ? *reason : std::string("ignored")) + " " + (path ? *path : std::string()));
  auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (contains(lower, w)) return true;
    return false;
  };
  if (any({"node_modules", "/target/", "/build/", "/dist/", "/vendor/", "/.git/"})) return "dependency-directory";
  if (any({"generated", "codegen"})) return "generated-directory";
  if (any({"binary"})) return "binary-file";
  if (any({"size", "large", "oversized"})) return "oversized-file";
  if (any({"ignore"})) return "workspace-ignore";
  return "ignored-path";
}

std::string api_file_skip_reason(const ScannedFile& file) {
  // Returns an empty string for a file that should be scanned. Folder names are compared as whole
  // segments, so `src/target/App.java` is skipped while `src/targets/App.java` is not. Slashes are
  // unified and letters lowered first, which lets Windows paths match too.
  std::string path = ascii_lower(replace_all(file.path, "\\", "/"));
  bool dependency = false;
  bool generated = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = std::string_view(path).substr(start, slash == std::string::npos ? slash : slash - start);
    for (std::string_view d : {"node_modules", "target", "build", "dist", "vendor", ".git"})
      if (segment == d) dependency = true;
    if (segment == "generated" || segment == "codegen") generated = true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // All segments are examined before deciding, so a generated folder inside `node_modules` still
  // counts as a dependency.
  if (dependency) return "dependency-directory";
  if (generated || contains(path, ".generated.") || contains(path, ".gen.")) return "generated-directory";
  if (file.size_bytes > kMaxFileBytes) return "oversized-file";
  if (contains(ascii_lower(file.parse_status), "binary") || file.language == "binary") return "binary-file";
  return {};
}

namespace {

// The route candidates of every file in source order, with what was skipped
// and each adapter's coverage.
struct CandidateScan {
  std::vector<ApiRouteCandidate> candidates;
  std::map<std::string, std::uint64_t> skipped;
  // Both maps use the adapter's key. The descriptors are borrowed pointers that are not freed
  // here.
  std::map<std::string, const ApiAdapterDescriptor*> descriptors;
  std::map<std::string, ApiAdapterCoverageBuild> coverage;
};

CandidateScan scan_candidates(std::span<const ScannedFileText> files, const std::vector<std::string_view>& texts,
                              std::span<const json> ignored_hints, const std::string& generated_at) {
  CandidateScan scan;
  auto& skipped = scan.skipped;
  auto& descriptors = scan.descriptors;
  auto& coverage = scan.coverage;
  auto& candidates = scan.candidates;
  for (const json& hint : ignored_hints) ++skipped[api_hint_skip_reason(hint)];

  for (std::string_view language :
       {"java", "kotlin", "python", "go", "c", "cpp", "typescript", "javascript", "csharp", "rust"}) {
    if (const ApiAdapterDescriptor* d = api_adapter_descriptor_for_language(language)) {
      descriptors[std::string(d->language)] = d;
      // The bare lookup creates a zero entry, so an adapter appears in the coverage even when the
      // scan has no file for it.
      coverage[std::string(d->language)];
    }
  }

  auto take = [&](const std::string& key, std::vector<ApiRouteCandidate> found) {
    ApiAdapterCoverageBuild& counts = coverage[key];
    // Counts what one adapter found in one file. The file count is raised by the callers, before
    // extraction, so that files an adapter could not handle are included.
    counts.endpoint_count += found.size();
    if (found.empty()) {
      ++counts.no_candidate_count;
      ++skipped["adapter-no-candidate:" + key];
    }
    for (ApiRouteCandidate& c : found) {
      stamp(c, generated_at);
      candidates.push_back(std::move(c));
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ScannedFile& file = files[i].first;
    std::string_view content = texts[i];
    // Skipped files are turned away before any adapter sees them, so they raise a skip count but
    // no adapter's file count.
    if (std::string reason = api_file_skip_reason(file); !reason.empty()) {
      ++skipped[reason];
      continue;
    }
    // Contract formats are tested before the language adapters, and the chain lets a file reach
    // one adapter only, so no route is extracted twice from the same file.
    if (is_openapi_contract_file(file)) {
      ApiAdapterCoverageBuild& counts = coverage["openapi"];
      ++counts.file_count;
      auto found = extract_openapi_contract_candidates(file, content, generated_at);
      // No result means the document is unsupported, which is counted apart from a supported
      // document that holds no routes.
      if (!found) {
        ++counts.unsupported_count;
        ++skipped["adapter-unsupported:openapi"];
        continue;
      }
      take("openapi", std::move(*found));
    } else if (ascii_lower(file.extension) == "proto") {
      ++coverage["protobuf"].file_count;
      take("protobuf", extract_proto_contract_candidates(file, content, generated_at));
    } else if (is_graphql_contract_file(file)) {
      ++coverage["graphql"].file_count;
      take("graphql", extract_graphql_contract_candidates(file, content, generated_at));
    } else if (const ApiAdapterDescriptor* d = api_adapter_descriptor_for_language(file.language)) {
      std::string key(d->language);
      descriptors.try_emplace(key, d);
      ++coverage[key].file_count;
      take(key, d->extract(file, content));
    } else {
      const std::string& ext = file.extension;
      // Files without an adapter are reported only when their extension suggests a contract
      // format; others, such as plain text, leave no entry.
      if (ext == "yaml" || ext == "yml" || ext == "json" || ext == "gql" || ext == "graphql" || ext == "proto")
        ++skipped["unsupported-strong-contract-adapter"];
    }
  }

  // Orders by file, line and path, with a missing path before a present one and two missing ones
  // equal, as the sort's strict ordering requires. Ties keep scan order. The merge depends on
  // this, since the earliest of equally strong candidates becomes the primary.
  std::stable_sort(candidates.begin(), candidates.end(), [](const ApiRouteCandidate& a, const ApiRouteCandidate& b) {
    if (a.source_file != b.source_file) return a.source_file < b.source_file;
    if (a.line != b.line) return a.line < b.line;
    if (!a.path || !b.path) return !a.path && b.path;
    return *a.path < *b.path;
  });
  return scan;
}

// What merging one endpoint's candidates reads, and the tables it fills.
struct MergeContext {
  // The members are references to locals of `build_api_contract_graph`, so the context must not
  // outlive that call.
  const std::string& generated_at;
  const FileContents& contents;
  const JavaSourceIndexes& java_indexes;
  const JavaSchemaFieldIndex& field_index;
  std::map<std::string, ApiGroupBuild>& groups;
  std::map<std::string, ApiSchemaRef>& schemas;
  // Each file's lines, split once: a file may hold many endpoints.
  std::unordered_map<std::string, std::vector<std::string_view>>& source_lines;
  std::vector<ApiCallChain>& call_chains;
};

// One endpoint from the candidates of one identity: the strongest is its
// primary, all of them its evidence.
ApiEndpoint merge_endpoint(const std::string& identity, const std::vector<std::size_t>& members,
                           const std::vector<ApiRouteCandidate>& candidates, MergeContext& m) {
  const std::string& generated_at = m.generated_at;
  const auto& contents = m.contents;
  const auto& java_indexes = m.java_indexes;
  const auto& field_index = m.field_index;
  auto& groups = m.groups;
  auto& schemas = m.schemas;
  auto& source_lines = m.source_lines;
  std::size_t primary_index = members.front();
  for (std::size_t m : members) {
    // Only a strictly higher priority replaces the choice, so a tie stays with the earliest
    // candidate. `members` is never empty, because a group comes into being with its first index.
    if (api_candidate_priority(candidates[m]) > api_candidate_priority(candidates[primary_index])) primary_index = m;
  }
  const ApiRouteCandidate& p = candidates[primary_index];
  ApiEndpoint e;
  e.protocol = p.protocol;
  e.language = p.language;
  e.source_file = p.source_file;
  e.framework = p.framework;
  e.method = p.method;
  e.path = p.path;
  e.operation_name = p.operation_name;
  e.handler_symbol = p.handler_symbol;
  e.confidence = p.confidence;
  e.description = p.description;
  e.usage_scenario = p.usage_scenario;
  // The id comes from the identity that grouped the candidates, so it does not depend on which of
  // them is primary.
  e.id = api_endpoint_id_from_identity(identity);
  e.identity_kind = api_endpoint_identity_kind(p);
  e.canonical_identity = canonical_api_endpoint_identity(p);
  e.ambiguous_identity = !e.canonical_identity;
  place_in_groups(e, p, groups);
  // The other candidates contribute evidence only; the descriptive members come from the primary.
  for (std::size_t m : members) {
    const ApiRouteCandidate& c = candidates[m];
    e.evidence.push_back(api_evidence_payload(c.source_file, c.line, c.excerpt, c.parser_source, generated_at));
  }

  e.parameters = endpoint_parameters(p, generated_at);
  for (ApiParameter& param : e.parameters) add_structured_fields(param.schema, param.structured_fields, field_index);
  e.request_body = endpoint_request_body(p, generated_at);
  if (e.request_body) add_structured_fields(e.request_body->schema, e.request_body->structured_fields, field_index);
  e.responses = endpoint_responses(p, generated_at);
  for (ApiResponse& r : e.responses) add_structured_fields(r.schema, r.structured_fields, field_index);
  // The primary's own schema wins, then the body's. This has to follow the lines that derive the
  // body and the responses, which serve as the fallback here and below.
  if (p.request_schema)
    e.request_schema = p.request_schema;
  else if (e.request_body && e.request_body->schema)
    e.request_schema = e.request_body->schema;
  if (p.response_schema) {
    e.response_schema = p.response_schema;
  } else {
    // Takes the first response that has a schema, whatever its status code.
    for (const ApiResponse& r : e.responses) {
      if (r.schema) {
        e.response_schema = r.schema;
        break;
      }
    }
  }
  if (p.description) {
    // Copies the endpoint's evidence, so it must come after the loop that gathers it.
    e.description_sources.push_back(ApiDescriptionSource{
        .kind = description_kind(p), .text = *p.description, .language = p.language, .evidence = e.evidence});
  }

  std::optional<ApiCallChain> chain;
  // Java and Kotlin use the resolved indexes and do not drop back to the line scan when those find
  // no chain. Other languages get the line scan, provided the file's text is known.
  if (p.language == "java" || p.language == "kotlin")
    chain = extract_java_resolved_api_call_chain(e.id, p, contents, java_indexes, generated_at);
  else if (auto text = contents.find(p.source_file); text != contents.end()) {
    // Split once per file: a file may hold many endpoints.
    auto [lines, fresh] = source_lines.try_emplace(p.source_file);
    if (fresh) lines->second = split_lines(text->second);
    chain = api_conservative_call_chain(e.id, p, lines->second, generated_at);
  }
  if (chain) {
    // The id is copied before the chain is moved away on the next line.
    e.call_chain_ids.push_back(chain->id);
    m.call_chains.push_back(std::move(*chain));
  } else {
    e.call_chain_unavailable_reason = "method-chain-evidence-unavailable";
  }

  // Schemas are shared between endpoints by id, and the first one seen is kept.
  for (const ApiParameter& param : e.parameters)
    if (param.schema) schemas.try_emplace(param.schema->id, *param.schema);
  if (e.request_body && e.request_body->schema) schemas.try_emplace(e.request_body->schema->id, *e.request_body->schema);
  for (const ApiResponse& r : e.responses)
    if (r.schema) schemas.try_emplace(r.schema->id, *r.schema);
  return e;
}

}  // namespace

ApiContractGraph build_api_contract_graph(std::span<const ScannedFileText> files, std::string_view storage_key,
                                          std::string_view scan_run_id, std::string_view generated_at_view,
                                          std::span<const json> ignored_hints) {
  const std::string generated_at(generated_at_view);
  ApiContractGraph graph;
  graph.generated_at = generated_at;
  graph.storage_key = std::string(storage_key);
  graph.scan_run_id = std::string(scan_run_id);
  graph.workspace_fingerprint = api_workspace_fingerprint(files);

  // Declared before the views and kept to the end of the call, because `texts`, `contents` and the
  // line tables may all point into it.
  std::deque<std::string> mended;
  std::vector<std::string_view> texts = valid_texts(files, mended);
  FileContents contents;
  for (std::size_t i = 0; i < files.size(); ++i) contents[files[i].first.path] = texts[i];
  // The indexes cover all Java and Kotlin files before any merging starts, since an endpoint's
  // chain or schema may lead into a different file.
  std::vector<std::pair<std::string, JavaSourceIndex>> index_pairs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ScannedFile& file = files[i].first;
    if (file.language == "java" || file.language == "kotlin")
      index_pairs.emplace_back(file.path, build_java_source_index(file, texts[i]));
  }
  JavaSourceIndexes java_indexes = index_java_sources(std::move(index_pairs));
  JavaSchemaFieldIndex field_index = build_java_schema_field_index(files, texts, generated_at);

  CandidateScan scan = scan_candidates(files, texts, ignored_hints, generated_at);
  const auto& candidates = scan.candidates;

  // Holds indices instead of copies. They are added in ascending order, so the front of each group
  // is its earliest candidate, and the map makes endpoints come out sorted by identity.
  std::map<std::string, std::vector<std::size_t>> merge_groups;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    merge_groups[api_endpoint_merge_identity(candidates[i])].push_back(i);

  std::map<std::string, ApiGroupBuild> groups;
  std::map<std::string, ApiSchemaRef> schemas;
  std::unordered_map<std::string, std::vector<std::string_view>> source_lines;
  MergeContext merge{.generated_at = generated_at,
                     .contents = contents,
                     .java_indexes = java_indexes,
                     .field_index = field_index,
                     .groups = groups,
                     .schemas = schemas,
                     .source_lines = source_lines,
                     .call_chains = graph.call_chains};
  // Each merge adds to the groups, schemas and call chains, so the loops that move them into the
  // graph must wait until this one is done.
  for (const auto& [identity, members] : merge_groups)
    graph.endpoints.push_back(merge_endpoint(identity, members, candidates, merge));

  for (auto& [id, group] : groups) graph.groups.push_back(api_group_from_build(std::move(group)));
  for (auto& [id, schema] : schemas) graph.schemas.push_back(std::move(schema));
  // The coverage includes adapters with no files, thanks to the zero entries made before the scan.
  for (const auto& [key, counts] : scan.coverage) graph.adapters.push_back(api_adapter_coverage(key, counts, scan.descriptors));
  graph.stale = api_contract_fresh_stale(graph.workspace_fingerprint);
  graph.repair = api_contract_repair();
  for (const auto& [reason, count] : scan.skipped)
    if (count > 0) graph.skipped.push_back(ApiSkippedSummary{.reason = reason, .count = count});
  return graph;
}

json build_api_contract_artifact(std::span<const ScannedFileText> files, std::string_view storage_key,
                                 std::string_view scan_run_id, std::string_view generated_at,
                                 std::span<const json> ignored_hints) {
  // Nothing escapes: a failure before the graph exists gives the fallback
  // object of an empty graph.
  ApiContractGraph graph;
  // The graph is built inside the guard and returned whole, so a failure leaves no half-filled
  // graph behind; `graph` above is still empty at that point.
  auto built = guard([&]() -> Result<ApiContractGraph> {
    return build_api_contract_graph(files, storage_key, scan_run_id, generated_at, ignored_hints);
  });
  if (built) return api_contract_graph_value(*built);
  // The fallback still carries the scan's identity, so a reader can tell which run and workspace
  // failed.
  graph.generated_at = std::string(generated_at);
  graph.storage_key = std::string(storage_key);
  graph.scan_run_id = std::string(scan_run_id);
  graph.workspace_fingerprint = api_workspace_fingerprint(files);
  Error failure = built.error();
  // The callback returns the original failure instead of a value, which makes
  // `api_contract_graph_value` take its failure path with that error.
  return api_contract_graph_value(graph, [&](const ApiContractGraph&) -> Result<json> { return Err(failure); });
}

}  // namespace tolvex::project_map_api_contracts
