/*
 * Turns API contract text into route candidates, one for each operation it recognises. OpenAPI and
 * Swagger text becomes a JSON tree, with YAML converted to that same model first; the tree is then
 * walked path by path, and each operation is tied to a source line by searching the raw text.
 * GraphQL and Protobuf are scanned line by line instead, with one optional value remembering which
 * root type or service the scan is inside. All three readers build schema references through the
 * same helper, so names, ids and evidence take one form. Of the three, only the OpenAPI reader can
 * report an error. No state survives a call.
 */
#include "project_map_api_contracts/schema_sources.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "core/unicode.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/text_helpers.h"
#include "types/json_io.h"

namespace tolvex::project_map_api_contracts {

using json = nlohmann::json;

// ---- YAML ------------------------------------------------------------------

namespace {

// Empty text is rejected, so callers can pass whatever remains after a sign or an exponent mark
// without checking its length: a lone "-" and the tail of "1e" both fail here.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Plain scalars of the core schema's decimal forms; other spellings stay text.
json typed_plain_scalar(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  // The unsigned body is used to check the shape, while s keeps the sign for the conversions that
  // need it.
  std::string_view body = s;
  bool negative = false;
  if (body.starts_with('-') || body.starts_with('+')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (all_digits(body)) {
    // Negative integers go to int64 and the others to uint64, so the full unsigned range stays
    // exact. An integer too large for its type isn't rejected: 18446744073709551616 fails the
    // uint64 read, falls through to the decimal form below and comes back as a double.
    if (negative) {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc() && p == s.data() + s.size()) return v;
    } else {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
      if (ec == std::errc() && p == body.data() + body.size()) return v;
    }
  }
  // [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
  std::size_t i = 0;
  // The shape is checked by hand before converting because from_chars is more lenient than the
  // schema: it would also read "inf" or "nan", which must stay text here.
  std::size_t int_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
  std::size_t frac_digits = 0;
  bool dot = false;
  if (i < body.size() && body[i] == '.') {
    dot = true;
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
  }
  // A mantissa needs a digit on at least one side of the dot: "5." and ".5" qualify, a lone "."
  // doesn't.
  bool mantissa = int_digits > 0 || (dot && frac_digits > 0);
  // The exponent is consumed only when it is complete. For "1e5" i jumps to the end and the value
  // is a number; for "1e" i stays at 1, the end test below fails and the scalar remains text.
  if (mantissa && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    if (all_digits(body.substr(j))) i = body.size();
  }
  if (mantissa && i == body.size()) {
    double v = 0;
    std::string_view number = s;
    // from_chars accepts a leading minus but not a plus, so "+1.5" has to lose its sign first.
    if (number.starts_with('+')) number.remove_prefix(1);
    auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (p == number.data() + number.size() && (ec == std::errc() || ec == std::errc::result_out_of_range))
      return v;
  }
  // Infinity is compared without its sign, so "-.inf" works; not-a-number is compared with the
  // whole scalar, so a signed ".nan" stays text.
  if (body == ".inf" || body == ".Inf" || body == ".INF")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  return s;
}

// Thrown to leave the recursion in one step from whatever depth the budget ran out at;
// yaml_to_json_value catches it and turns it into an ordinary error.
struct YamlBudgetExceeded {};

// Copies one node and, by recursion, what lies below it. The budget is a single counter shared by
// reference across the whole walk, so it limits total output rather than depth. An aliased node is
// visited and charged again at each place it is used, which is how a short document with nested
// aliases can run out.
void convert_yaml(const YAML::Node& node, json& out, std::uint64_t& budget) {
  // Tested before the decrement, so exactly max_nodes values fit. With a budget of 3, [a, b]
  // passes (the sequence and two items) and [a, b, c] throws on c. Mapping keys aren't charged.
  if (budget == 0) throw YamlBudgetExceeded{};
  --budget;
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      out = nullptr;
      return;
    // An explicit tag also turns typing off: a bare 5 becomes a number, while !!str 5 has a tag
    // other than "?" and stays text.
    case YAML::NodeType::Scalar:
      // yaml-cpp marks plain scalars with "?" and quoted ones with "!".
      if (node.Tag() == "?")
        out = typed_plain_scalar(node.Scalar());
      else
        out = node.Scalar();
      return;
    case YAML::NodeType::Sequence:
      out = json::array();
      for (const YAML::Node& item : node) {
        json element;
        convert_yaml(item, element, budget);
        out.push_back(std::move(element));
      }
      return;
    case YAML::NodeType::Map:
      out = json::object();
      for (const auto& entry : node) {
        // Keys take the raw scalar text and bypass the typing above, so a response key written as
        // a bare 200 stays "200" and can be used as a status code. A key that is itself a list or
        // mapping becomes the empty string.
        std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
        if (entry.first.IsNull()) key.clear();
        json value;
        convert_yaml(entry.second, value, budget);
        // Assignment by key means that a repeated key keeps its last value.
        out[key] = std::move(value);
      }
      return;
  }
}

}  // namespace

// YAML::Load throws on malformed text. That exception isn't caught here but passes to the
// surrounding guard; only the budget exception gets its own message.
Result<json> yaml_to_json_value(std::string_view text, std::uint64_t max_nodes) {
  return guard([&]() -> Result<json> {
    YAML::Node root = YAML::Load(std::string(text));
    json out;
    std::uint64_t budget = max_nodes;
    try {
      convert_yaml(root, out, budget);
    } catch (const YamlBudgetExceeded&) {
      return Errf("document expands to more than {} nodes", max_nodes);
    }
    return out;
  });
}

// ---- Shared schema references ----------------------------------------------

namespace {

// Common end point of both reference builders below. The language is set to "unknown" because a
// contract names no implementation language.
ApiSchemaRef make_schema_ref(std::string name, const ScannedFile& file, std::uint64_t line, std::string_view excerpt,
                             std::string_view parser_source, std::string_view observed_at) {
  ApiSchemaRef ref;
  // Must run before name is moved from on the next line. The id depends on path, line and name
  // only, so two parameters of type "integer" reported at the same line of one file share an id.
  ref.id = "api-schema-" + stable_hash(file.path + "|" + std::to_string(line) + "|" + name);
  ref.name = std::move(name);
  ref.language = "unknown";
  ref.source_file = file.path;
  ref.evidence.push_back(api_evidence_payload(file.path, line, excerpt, parser_source, observed_at));
  return ref;
}

// Returns a pointer into the given object, so it is valid only while that object lives unchanged.
// A value of another type counts as absent, which lets callers fall through to the next choice.
const std::string* string_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Accepts a value of any type and gives null for a non-object, so lookups need no type test first.
// A key that is present with a JSON null still yields a non-null pointer.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Reduces a written type to its bare name, dropping reference, list and non-null marks: "[User!]!"
// becomes "User". Closing brackets and exclamation marks are stripped in one loop because they can
// alternate. Text made only of such marks gives no reference.
std::optional<ApiSchemaRef> api_contract_schema_ref_from_name(std::string_view type_text, const ScannedFile& file,
                                                              std::uint64_t line, std::string_view excerpt,
                                                              std::string_view parser_source,
                                                              std::string_view observed_at) {
  std::string_view t = unicode::trim(type_text);
  while (t.starts_with('&')) t.remove_prefix(1);
  while (t.starts_with('[')) t.remove_prefix(1);
  while (t.ends_with(']') || t.ends_with('!')) t.remove_suffix(1);
  // Trimmed again because removing brackets can expose inner spaces, as in "[ User ]".
  t = unicode::trim(t);
  if (t.empty()) return std::nullopt;
  return make_schema_ref(std::string(t), file, line, excerpt, parser_source, observed_at);
}

// Chooses a display name in the order $ref, title, type, fallback. It doesn't resolve the
// reference or read the schema's fields. A schema that isn't an object, such as a bare true, gives
// none.
std::optional<ApiSchemaRef> openapi_schema_ref(const json& schema, const ScannedFile& file, std::uint64_t line,
                                               std::string_view excerpt, std::string_view observed_at,
                                               std::string_view fallback_name) {
  if (!schema.is_object()) return std::nullopt;
  std::string name;
  if (const std::string* ref = string_member(schema, "$ref")) {
    // Keeps the last segment of the pointer: "#/components/schemas/User" gives "User". A reference
    // without a slash is used whole.
    std::size_t slash = ref->rfind('/');
    name = slash == std::string::npos ? *ref : ref->substr(slash + 1);
  } else if (const std::string* title = string_member(schema, "title")) {
    name = *title;
  } else if (const std::string* type = string_member(schema, "type")) {
    name = *type;
  } else {
    name = std::string(fallback_name);
  }
  // A chosen name that is blank, for example from a $ref ending in a slash, also falls back, so
  // the earlier choice isn't final until this point.
  std::string_view trimmed = unicode::trim(name);
  name = trimmed.empty() ? std::string(fallback_name) : std::string(trimmed);
  return make_schema_ref(std::move(name), file, line, excerpt, "schema-parser", observed_at);
}

// The returned pointer refers into value, so the caller must keep the document alive while using
// it.
std::optional<std::pair<std::string, const json*>> openapi_first_content_schema(const json& value) {
  const json* content = member(value, "content");
  if (!content || !content->is_object()) return std::nullopt;
  // Document order is lost: "application/json" is tried before "text/plain" even if it was written
  // second. Entries without a schema are passed over.
  for (auto it = content->begin(); it != content->end(); ++it) {  // byte order of the keys
    if (const json* schema = member(*it, "schema")) return std::make_pair(it.key(), schema);
  }
  return std::nullopt;
}

namespace {
// Treats "default" as an error response, along with numeric codes from 400 up: "399" is false,
// "400" true.
bool is_error_status(const std::string& key) {
  if (key == "default") return true;
  std::string_view digits = key;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!all_digits(digits)) return false;
  // The digit test alone doesn't limit the size; a number too big for 16 bits makes from_chars
  // report an error and so returns false.
  std::uint16_t value = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && p == digits.data() + digits.size() && value >= 400;
}
}  // namespace

ApiResponse openapi_response(const std::string& status_code, const json& response, const ScannedFile& file,
                             std::uint64_t line, std::string_view excerpt, std::string_view observed_at) {
  ApiResponse out;
  out.status_code = status_code;
  // OpenAPI 3 nests the schema under a media type, while Swagger 2 puts it directly on the
  // response. The second form is tried when the first yields nothing, and then the content type
  // stays unset. In both, the status code serves as the fallback schema name.
  if (auto first = openapi_first_content_schema(response)) {
    out.content_type = first->first;
    out.schema = openapi_schema_ref(*first->second, file, line, excerpt, observed_at, status_code);
  } else if (const json* schema = member(response, "schema")) {
    out.schema = openapi_schema_ref(*schema, file, line, excerpt, observed_at, status_code);
  }
  out.is_error = is_error_status(status_code);
  out.evidence.push_back(api_evidence_payload(file.path, line, excerpt, "schema-parser", observed_at));
  return out;
}

// ---- OpenAPI -----------------------------------------------------------------

bool is_openapi_contract_file(const ScannedFile& file) {
  std::string ext = ascii_lower(file.extension);
  if (ext != "yml" && ext != "yaml" && ext != "json") return false;
  // The path is searched as well as the file name, so "docs/openapi/users.yaml" qualifies through
  // its folder. The extension is compared without a dot.
  std::string name = ascii_lower(file.basename + " " + file.path);
  return contains(name, "openapi") || contains(name, "swagger");
}

namespace {

// A one-based line number with its display text. One site is found per operation and reused for
// its parameters, body and responses, so their evidence points to the same line.
struct OperationSite {
  std::uint64_t line = 1;
  std::string excerpt;
};

// The JSON tree carries no positions, so the line is recovered from the raw text in two steps:
// first a line holding the path key, then from there a line naming the method. The method must be
// lower case, because lines are lowered before the comparison.
OperationSite find_operation(const std::vector<std::string_view>& lines, const std::string& path_key,
                             std::string_view method) {
  OperationSite site;
  std::optional<std::size_t> key_line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (contains(lines[i], path_key)) {
      key_line = i;
      break;
    }
  }
  std::optional<std::size_t> found;
  if (key_line) {
    std::string colon = std::string(method) + ":";
    std::string dq = "\"" + std::string(method) + "\"";
    std::string sq = "'" + std::string(method) + "'";
    // Starts on the key's own line so that an inline entry such as "/users": {"get": {}} is found.
    // The unquoted form must open the line, while the quoted forms may stand anywhere in it.
    for (std::size_t i = *key_line; i < lines.size(); ++i) {
      std::string lower = ascii_lower(unicode::trim(lines[i]));
      if (lower.starts_with(colon) || contains(lower, dq) || contains(lower, sq)) {
        found = i;
        break;
      }
    }
    if (!found) found = key_line;
  }
  std::size_t index = found.value_or(0);
  site.line = index + 1;
  if (index < lines.size()) site.excerpt = excerpt_of(lines[index]);
  // An empty document or a blank line leaves no excerpt, so one is made up from the operation
  // itself, such as "GET /users".
  if (site.excerpt.empty()) site.excerpt = ascii_upper(method) + " " + path_key;
  return site;
}

// Appends to out rather than replacing it, so it can be called for several lists in turn. A
// missing or non-array list adds nothing, and entries without a non-blank string name are skipped.
void read_parameters(const json* list, std::vector<ApiParameter>& out, const ScannedFile& file,
                     const OperationSite& site, std::string_view observed_at) {
  if (!list || !list->is_array()) return;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    const std::string* raw_name = string_member(entry, "name");
    if (!raw_name) continue;
    std::string_view name = unicode::trim(*raw_name);
    if (name.empty()) continue;
    ApiParameter p;
    p.name = std::string(name);
    const std::string* in = string_member(entry, "in");
    p.location = in ? std::string(unicode::trim(*in)) : "query";
    // Only a real boolean counts. In YAML, "required: yes" is text under the core schema and
    // leaves the field at its default.
    if (const json* required = member(entry, "required"); required && required->is_boolean())
      p.required = required->get<bool>();
    if (const std::string* d = string_member(entry, "description")) p.description = *d;
    if (const std::string* e = string_member(entry, "example")) p.example = redact_api_evidence_excerpt(*e).first;
    // OpenAPI 3 keeps the type in a nested schema; Swagger 2 writes it on the parameter itself, so
    // there the entry is passed as if it were the schema. With type "integer" the reference is
    // named "integer". Requiring one of the two avoids a reference for a parameter that declares
    // no type.
    if (const json* schema = member(entry, "schema"))
      p.schema = openapi_schema_ref(*schema, file, site.line, site.excerpt, observed_at, p.name);
    else if (member(entry, "type"))
      p.schema = openapi_schema_ref(entry, file, site.line, site.excerpt, observed_at, p.name);
    p.evidence.push_back(api_evidence_payload(file.path, site.line, site.excerpt, "schema-parser", observed_at));
    out.push_back(std::move(p));
  }
}

}  // namespace

// An unreadable document or an unsupported extension is an error, while a readable document
// without a paths object is a success with no candidates. Callers can therefore tell a broken
// contract from an empty one.
Result<std::vector<ApiRouteCandidate>> extract_openapi_contract_candidates(const ScannedFile& file,
                                                                           std::string_view text,
                                                                           std::string_view observed_at) {
  std::string ext = ascii_lower(file.extension);
  json document;
  if (ext == "json") {
    auto parsed = types::parse_json_text(text);
    if (!parsed) return Errf("failed to parse OpenAPI JSON {}: {}", file.path, parsed.error());
    document = std::move(*parsed);
  } else if (ext == "yml" || ext == "yaml") {
    auto parsed = yaml_to_json_value(text);
    if (!parsed) return Errf("failed to parse OpenAPI YAML {}: {}", file.path, parsed.error());
    document = std::move(*parsed);
  } else {
    return Errf("unsupported OpenAPI extension {} for {}", ext, file.path);
  }
  std::vector<ApiRouteCandidate> out;
  const json* paths = member(document, "paths");
  if (!paths || !paths->is_object()) return out;

  std::string label;
  if (const json* info = member(document, "info")) {
    if (const std::string* title = string_member(*info, "title")) label = std::string(unicode::trim(*title));
  }
  // The label names both the module and, until a tag replaces it, the controller, so a missing or
  // blank title is replaced by the file name.
  if (label.empty()) label = file_stem_label(file.path);
  const std::string* base_path = string_member(document, "basePath");
  std::string framework = member(document, "swagger") ? "Swagger" : "OpenAPI";
  std::vector<std::string_view> lines = split_lines(text);

  static constexpr std::array<const char*, 8> kMethods{"get", "post", "put", "delete",
                                                       "patch", "options", "head", "trace"};
  // Paths come out in key order and methods in the order of the array above, not as written in the
  // document. Other keys of a path entry, such as "parameters" or "summary", are never mistaken
  // for operations because only the listed names are looked up.
  for (auto entry = paths->begin(); entry != paths->end(); ++entry) {
    if (!entry->is_object()) continue;
    const std::string& key = entry.key();
    std::optional<std::string> route;
    if (base_path) route = join_api_paths(*base_path, key);
    // Covers both a document without basePath and a join that yields no path.
    if (!route) route = normalize_api_path(key);
    for (const char* method : kMethods) {
      const json* operation = member(*entry, method);
      if (!operation) continue;
      OperationSite site = find_operation(lines, key, method);
      ApiRouteCandidate c;
      c.protocol = "http";
      c.language = "unknown";
      c.framework = framework;
      c.confidence = "spec";
      c.parser_source = "schema-parser";
      c.source_file = file.path;
      c.module = "api-contract:" + label;
      c.controller = label;
      // The first tag is the usual grouping of operations, so it takes over as controller when it
      // is a string.
      if (const json* tags = member(*operation, "tags"); tags && tags->is_array() && !tags->empty() &&
                                                         (*tags)[0].is_string())
        c.controller = (*tags)[0].get_ref<const std::string&>();
      c.method = ascii_upper(method);
      c.path = route;
      if (const std::string* id = string_member(*operation, "operationId")) c.operation_name = *id;
      if (const std::string* s = string_member(*operation, "summary"))
        c.description = *s;
      else if (const std::string* d = string_member(*operation, "description"))
        c.description = *d;
      c.line = site.line;
      c.excerpt = site.excerpt;

      // Parameters on the path apply to every operation below it, so they are read again for each
      // one and placed ahead of the operation's own. This must happen before the body is worked
      // out, since the Swagger 2 branch looks through the list.
      read_parameters(member(*entry, "parameters"), c.parameters, file, site, observed_at);
      read_parameters(member(*operation, "parameters"), c.parameters, file, site, observed_at);

      if (const json* body = member(*operation, "requestBody")) {
        ApiRequestBody rb;
        if (auto first = openapi_first_content_schema(*body)) {
          rb.content_type = first->first;
          rb.schema = openapi_schema_ref(*first->second, file, site.line, site.excerpt, observed_at, "requestBody");
        }
        if (const json* required = member(*body, "required"); required && required->is_boolean())
          rb.required = required->get<bool>();
        rb.evidence.push_back(api_evidence_payload(file.path, site.line, site.excerpt, "schema-parser", observed_at));
        c.request_body = std::move(rb);
      } else {
        // Swagger 2 has no requestBody; the body is a parameter located in "body". The first such
        // parameter is copied into a request body with its schema and evidence, and it also stays
        // in the parameter list.
        for (const ApiParameter& p : c.parameters) {
          if (p.location != "body") continue;
          c.request_body = ApiRequestBody{.content_type = "application/json",
                                          .required = p.required,
                                          .schema = p.schema,
                                          .evidence = p.evidence};
          break;
        }
      }
      if (c.request_body && c.request_body->schema) c.request_schema = c.request_body->schema;

      if (const json* responses = member(*operation, "responses"); responses && responses->is_object()) {
        for (auto r = responses->begin(); r != responses->end(); ++r)
          c.responses.push_back(openapi_response(r.key(), *r, file, site.line, site.excerpt, observed_at));
      }
      // Responses are in key order, so "200" comes before "404" and "default". The first one with
      // a schema wins: if 204 has none and 404 has "Error", the route's response schema is
      // "Error".
      for (const ApiResponse& r : c.responses) {
        if (r.schema) {
          c.response_schema = r.schema;
          break;
        }
      }
      out.push_back(std::move(c));
    }
  }
  return out;
}

// ---- GraphQL -------------------------------------------------------------------

bool is_graphql_contract_file(const ScannedFile& file) {
  std::string ext = ascii_lower(file.extension);
  return ext == "graphql" || ext == "gql";
}

// Expects a field's name, arguments and result type on one line. Fields are recorded only while
// operation is set, so those of ordinary object types are ignored. The candidate's method and
// controller both hold the operation kind, and its path is left unset.
std::vector<ApiRouteCandidate> extract_graphql_contract_candidates(const ScannedFile& file, std::string_view text,
                                                                   std::string_view observed_at) {
  std::vector<ApiRouteCandidate> out;
  std::optional<std::string> operation;
  std::vector<std::string_view> lines = split_lines(text);
  std::string module = module_label(file.path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint64_t number = i + 1;
    std::string_view t = unicode::trim(lines[i]);
    if (t.starts_with("type Query"))
      operation = "query";
    else if (t.starts_with("type Mutation"))
      operation = "mutation";
    else if (t.starts_with("type Subscription"))
      operation = "subscription";
    else if (t.starts_with('}')) {
      operation.reset();
      continue;
    }
    // The header line isn't skipped explicitly: "type Query {" reaches the colon search, finds
    // none and is dropped there.
    if (!operation) continue;
    std::string_view field = t;
    while (field.ends_with(',')) field.remove_suffix(1);
    if (field.empty() || field.starts_with('#') || field.starts_with('}')) continue;
    // Finds the colon before the result type, skipping those inside the argument list. In
    // "user(id: ID!): User!" the colon at 7 is at depth 1 and ignored, and the one at 13 is taken.
    // The head then gives the name "user" and the arguments "id: ID!", and the rest gives "User!".
    std::size_t colon = std::string_view::npos;
    int depth = 0;
    for (std::size_t k = 0; k < field.size(); ++k) {
      char ch = field[k];
      if (ch == '(') ++depth;
      else if (ch == ')' && depth > 0) --depth;
      else if (ch == ':' && depth == 0) {
        colon = k;
        break;
      }
    }
    if (colon == std::string_view::npos) continue;
    std::string_view head = field.substr(0, colon);
    std::size_t open = head.find('(');
    std::string_view name = unicode::trim(head.substr(0, open));
    if (name.empty()) continue;
    std::optional<std::string_view> args;
    if (open != std::string_view::npos) {
      std::size_t close = head.rfind(')');
      if (close != std::string_view::npos && close > open) args = head.substr(open + 1, close - open - 1);
    }
    std::string_view type = unicode::trim(field.substr(colon + 1));
    std::string excerpt = excerpt_of(lines[i]);

    ApiRouteCandidate c;
    c.protocol = "graphql";
    c.language = "unknown";
    c.framework = "GraphQL";
    c.confidence = "spec";
    c.parser_source = "schema-parser";
    c.source_file = file.path;
    c.module = module;
    c.controller = *operation;
    c.method = *operation;
    c.operation_name = std::string(name);
    c.line = number;
    c.excerpt = excerpt;
    if (args) {
      for (const std::string& arg : split_api_signature_parameters(*args)) {
        std::size_t arg_colon = arg.find(':');
        if (arg_colon == std::string::npos) continue;
        std::string_view arg_type = unicode::trim(std::string_view(arg).substr(arg_colon + 1));
        ApiParameter p;
        p.name = std::string(unicode::trim(std::string_view(arg).substr(0, arg_colon)));
        p.location = "body";
        // Read from the type as written, because the name builder on the next line strips the
        // exclamation mark that carries this fact.
        p.required = arg_type.ends_with('!');
        p.schema = api_contract_schema_ref_from_name(arg_type, file, number, excerpt, "schema-parser", observed_at);
        p.evidence.push_back(api_evidence_payload(file.path, number, excerpt, "schema-parser", observed_at));
        c.parameters.push_back(std::move(p));
      }
    }
    c.response_schema = api_contract_schema_ref_from_name(type, file, number, excerpt, "schema-parser", observed_at);
    ApiResponse response;
    response.content_type = "application/graphql-response+json";
    response.schema = c.response_schema;
    response.evidence.push_back(api_evidence_payload(file.path, number, excerpt, "schema-parser", observed_at));
    c.responses.push_back(std::move(response));
    out.push_back(std::move(c));
  }
  return out;
}

// ---- Protobuf ------------------------------------------------------------------

namespace {
// Returns a trimmed view of the text between the first opening parenthesis and the next closing
// one, or none when it is blank, so "()" counts as no type.
std::optional<std::string_view> between_parens(std::string_view text) {
  std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = unicode::trim(text.substr(open + 1, close - open - 1));
  if (inner.empty()) return std::nullopt;
  return inner;
}

// Net change in nesting over one line: 1 for "service Greeter {", 0 for "{}", -1 for "}".
int brace_balance(std::string_view line) {
  int balance = 0;
  for (char c : line) {
    if (c == '{') ++balance;
    if (c == '}') --balance;
  }
  return balance;
}
}  // namespace

// Runs over the lines twice: the package name is needed as module label for every candidate, so it
// is settled first, and then services and their rpc lines are read. An rpc is recorded only when
// its name, request type and response type are all on its line.
std::vector<ApiRouteCandidate> extract_proto_contract_candidates(const ScannedFile& file, std::string_view text,
                                                                 std::string_view observed_at) {
  std::vector<ApiRouteCandidate> out;
  std::vector<std::string_view> lines = split_lines(text);
  std::string module;
  for (std::string_view raw : lines) {
    std::string_view t = unicode::trim(raw);
    if (!t.starts_with("package ")) continue;
    std::string_view rest = t.substr(8);
    while (rest.ends_with(';')) rest.remove_suffix(1);
    rest = unicode::trim(rest);
    if (!rest.empty()) module = std::string(rest);
    break;
  }
  if (module.empty()) module = module_label(file.path);

  std::optional<std::string> service;
  // Braces are counted inside a service, so an rpc whose options block closes
  // on a later line does not end the service.
  int depth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint64_t number = i + 1;
    std::string_view t = unicode::trim(lines[i]);
    if (t.starts_with("service ")) {
      std::string_view rest = t.substr(8);
      // The name ends at a brace or at white space, so "service Greeter{" and "service Greeter {"
      // both give "Greeter". White space is recognised by trimming a single character to nothing.
      std::size_t stop = 0;
      while (stop < rest.size() && rest[stop] != '{' && !unicode::trim(rest.substr(stop, 1)).empty()) ++stop;
      std::string_view name = rest.substr(0, stop);
      if (name.empty()) {
        service.reset();
        continue;
      }
      service = std::string(name);
      depth = brace_balance(t);
      // The closing brace is required as well as the zero depth. "service Empty {}" ends at once,
      // but "service Greeter" with its brace on the next line also has depth 0 and must stay open.
      if (depth <= 0 && contains(t, "}")) service.reset();
      continue;
    }
    if (!service) continue;
    if (t.starts_with("rpc ")) {
      std::string_view rest = unicode::trim_start(t.substr(4));
      std::size_t stop = 0;
      while (stop < rest.size() && rest[stop] != '(' && !unicode::trim(rest.substr(stop, 1)).empty()) ++stop;
      std::string_view name = rest.substr(0, stop);
      // The request is the first parenthesised text of the line and the response the first after
      // "returns": "rpc Get(GetReq) returns (GetRes);" yields GetReq and GetRes.
      auto request = between_parens(t);
      std::size_t returns = t.find("returns");
      std::optional<std::string_view> response;
      if (returns != std::string_view::npos) response = between_parens(t.substr(returns));
      if (!name.empty() && request && response) {
        std::string excerpt = excerpt_of(lines[i]);
        // Qualified with the service so that equal rpc names in two services stay distinct, for
        // example "Greeter.Get".
        std::string operation = *service + "." + std::string(name);
        ApiRouteCandidate c;
        c.protocol = "grpc";
        c.language = "unknown";
        c.framework = "gRPC";
        c.confidence = "spec";
        c.parser_source = "descriptor";
        c.source_file = file.path;
        c.module = module;
        c.controller = *service;
        c.operation_name = operation;
        c.handler_symbol = operation;
        c.line = number;
        c.excerpt = excerpt;
        c.request_schema =
            api_contract_schema_ref_from_name(*request, file, number, excerpt, "descriptor", observed_at);
        c.response_schema =
            api_contract_schema_ref_from_name(*response, file, number, excerpt, "descriptor", observed_at);
        ApiRequestBody body;
        body.content_type = "application/grpc";
        body.required = true;
        body.schema = c.request_schema;
        body.evidence.push_back(api_evidence_payload(file.path, number, excerpt, "descriptor", observed_at));
        c.request_body = std::move(body);
        ApiResponse response_record;
        response_record.content_type = "application/grpc";
        response_record.schema = c.response_schema;
        response_record.evidence.push_back(api_evidence_payload(file.path, number, excerpt, "descriptor", observed_at));
        c.responses.push_back(std::move(response_record));
        out.push_back(std::move(c));
      }
    }
    // Counted after the rpc is handled, so one that shares its line with the closing brace is
    // still recorded. With depth 1, an rpc ending in "{" raises it to 2, its own "}" brings it
    // back to 1, and the next "}" reaches 0 and ends the service.
    depth += brace_balance(t);
    if (depth <= 0 && contains(t, "}")) service.reset();
  }
  return out;
}

}  // namespace tolvex::project_map_api_contracts
