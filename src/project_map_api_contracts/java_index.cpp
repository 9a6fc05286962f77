/*
 * Indexes Java and Kotlin text by line and follows calls from a route's handler through that
 * index. Each file first yields its class name, its collaborator fields and the line range of each
 * method it recognises; the per-file indexes are then joined under lookup keys for method and
 * class names. The call chain walk needs the joined index: it turns a call's receiver into a type,
 * looks up the method and goes on from there. The stored lines are views, so the scanned text must
 * outlive the indexes.
 */
#include "project_map_api_contracts/java_index.h"

#include <set>

#include "core/unicode.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/java_metadata.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {

namespace {

// The cap for one chain. The walk stops as soon as the 24th edge is stored.
constexpr std::size_t kMaxResolvedEdges = 24;

bool is_ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

struct InjectedField {
  std::string name;
  std::string type;
};

// Takes a line as a field when it, or the line before it, has an injection annotation, or when the
// type's name looks like a collaborator. "private final UserService users;" passes on its type
// alone, while "private int count;" needs an annotation.
std::optional<InjectedField> java_injected_field_from_line(std::string_view line, std::string_view previous) {
  std::string_view t = unicode::trim(line);
  // The parenthesis test keeps out call statements, which also end with a semicolon.
  if (t.empty() || !t.ends_with(';') || contains(t, "(")) return std::nullopt;
  auto annotated = [](std::string_view s) {
    return contains(s, "@Autowired") || contains(s, "@Inject") || contains(s, "@Resource");
  };
  bool injected = annotated(t) || annotated(previous);
  std::string text = strip_java_annotations(t);
  // Without the initialiser the last word is the field's name and the one before it the type.
  if (std::size_t eq = text.find('='); eq != std::string::npos) text.resize(eq);
  while (!text.empty() && text.back() == ';') text.pop_back();
  text = replace_all(text, " final ", " ");
  std::vector<std::string> words = java_injected_field_words(text);
  if (words.size() < 2) return std::nullopt;
  std::string name(trim_to_ascii_word(words.back(), "_$"));
  std::string type = java_simple_type_name(words[words.size() - 2]);
  if (name.empty() || type.empty()) return std::nullopt;
  bool collaborator = contains(type, "Service") || contains(type, "Manager") || contains(type, "UseCase") ||
                      contains(type, "Repository") || contains(type, "Mapper") || ends_with(type, "Dao") ||
                      ends_with(type, "Client");
  if (!injected && !collaborator) return std::nullopt;
  return InjectedField{std::move(name), std::move(type)};
}

// Braces outside double-quoted strings; each line starts outside a string.
int body_balance(std::string_view line) {
  int balance = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') ++balance;
    else if (c == '}') --balance;
  }
  return balance;
}

}  // namespace

JavaSourceIndex build_java_source_index(const ScannedFile& file, std::string_view content) {
  JavaSourceIndex index;
  // The same rule as the route adapter's controller name, so the class part agrees between handler
  // symbols and indexed methods.
  index.class_name = java_declared_type(content).value_or(file_stem_label(file.path));
  index.lines = split_lines(content);
  const std::vector<std::string_view>& lines = index.lines;
  const std::size_t n = lines.size();
  // depth_before[j]: the brace balance of lines 0..j-1. A body opened on line
  // i closes on the first line k >= i with depth_before[k + 1] <= depth_before[i];
  // that next smaller-or-equal depth is found for every line in one pass from
  // the end, so a file with an unbalanced brace costs no more than any other.
  std::vector<long> depth_before(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j) depth_before[j + 1] = depth_before[j] + body_balance(lines[j]);
  std::vector<std::size_t> closes_before(n, 0);  // k + 1, or 0 when the body never closes
  std::vector<std::size_t> stack;
  // Counting down from n + 1 with the decrement in the test visits n to 0 without unsigned
  // wrap-around. After the pops the top is the nearest later position that is no deeper than j.
  // For the lines "class A {", "void f() {", "}", "}" the depths are 0, 1, 2, 1, 0, so line index
  // 1 gets 3.
  for (std::size_t j = n + 1; j-- > 0;) {
    while (!stack.empty() && depth_before[stack.back()] > depth_before[j]) stack.pop_back();
    if (j < n && !stack.empty()) closes_before[j] = stack.back();
    stack.push_back(j);
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view line = lines[i];
    if (auto field = java_injected_field_from_line(line, i > 0 ? lines[i - 1] : std::string_view()))
      index.fields[field->name] = std::move(field->type);
    auto name = handler_name_before_parenthesis(line);
    // The name, the closing parenthesis and the opening brace must share a line, so a declaration
    // without a body is not indexed.
    if (!name || !contains(line, ")") || !contains(line, "{")) continue;
    if (closes_before[i] == 0) continue;  // unbalanced to the end of the text
    // Lines are 1-based here. closes_before is the 0-based closing line plus one, which is already
    // its 1-based number. The body starts at the header line, so a method written on one line is
    // covered too.
    index.methods.push_back(JavaIndexedMethod{.class_name = index.class_name,
                                              .name = std::move(*name),
                                              .file_path = file.path,
                                              .line = i + 1,
                                              .body_start = i + 1,
                                              .body_end = closes_before[i]});
  }
  return index;
}

std::vector<std::pair<std::string, JavaSourceIndex>> build_java_source_indexes(
    std::span<const ScannedFileText> files) {
  std::vector<std::pair<std::string, JavaSourceIndex>> out;
  for (const auto& [file, content] : files) {
    if (file.language != "java" && file.language != "kotlin") continue;
    out.emplace_back(file.path, build_java_source_index(file, content));
  }
  return out;
}

namespace {

// Lookup keys: the kind of match, the method name and the class-side text.
std::string lookup_key(char kind, std::string_view name, std::string_view text) {
  std::string key;
  key.reserve(name.size() + text.size() + 3);
  key += kind;
  key += name;
  // The zero byte marks where the name ends: without it, name "ab" with text "c" and name "a" with
  // text "bc" would share a key.
  key += '\0';
  key += text;
  return key;
}

}  // namespace

JavaSourceIndexes index_java_sources(std::vector<std::pair<std::string, JavaSourceIndex>> pairs) {
  JavaSourceIndexes out;
  // A path that occurs twice keeps its last index.
  for (auto& [path, index] : pairs) out.by_path[path] = std::move(index);
  // Taken only after by_path is filled. The keys and pointers refer to map nodes, which stay in
  // place when the struct is moved; a copy would still point into the source, hence the deleted
  // copy operations. Entries likewise point into the method vectors, which must not change
  // afterwards.
  for (const auto& [path, index] : out.by_path) out.by_path_hashed.emplace(path, &index);
  std::size_t order = 0;
  for (const auto& [path, index] : out.by_path) {
    for (const JavaIndexedMethod& m : index.methods) {
      const std::string& c = m.class_name;
      // The order runs on across files, so entries from different lists can be compared, and each
      // list is in rising order.
      JavaSourceIndexes::Entry entry{order++, &m};
      auto add = [&](char kind, std::string_view text) {
        auto& list = out.lookup[lookup_key(kind, m.name, text)];
        if (list.empty() || list.back().method != &m) list.push_back(entry);
      };
      add('=', c);  // C equals T, or T without its leading "I"s
      if (std::string_view(c).ends_with("Impl")) {
        std::string_view base = std::string_view(c).substr(0, c.size() - 4);
        // For "UserServiceImpl" this adds "UserService", "serService" and so on down to the empty
        // text, so an "ends with" test becomes one exact lookup.
        for (std::size_t k = 0; k <= base.size(); ++k) add('~', base.substr(k));  // C ends with T' "Impl"
      }
      // A class "a.b.C" is added under "b.C" and "C".
      for (std::size_t dot = c.find('.'); dot != std::string::npos; dot = c.find('.', dot + 1))
        add('.', std::string_view(c).substr(dot + 1));  // C ends with "." T'
    }
  }
  return out;
}

// A class C matches a target type T when C is T, or C is T' (T without its
// leading capital I's, so an interface name finds its class), or C ends with
// "." T', or C ends with T' "Impl".
const JavaIndexedMethod* JavaSourceIndexes::find(std::string_view name, std::string_view target_type) const {
  // "IUserService" becomes "UserService", but "Item" also becomes "tem", which is why the full
  // type is looked up as well. "ItemImpl" is still found for "Item", since "tem" is one of its
  // stored suffixes.
  std::string_view stripped = target_type;
  while (stripped.starts_with('I')) stripped.remove_prefix(1);
  const Entry* best = nullptr;
  auto consider = [&](char kind, std::string_view text) {
    auto it = lookup.find(lookup_key(kind, name, text));
    if (it == lookup.end()) return;
    const Entry& first = it->second.front();
    // The earliest method wins over all the lookups; the kind of match has no weight.
    if (!best || first.order < best->order) best = &first;
  };
  consider('=', target_type);
  consider('=', stripped);
  consider('~', stripped);
  consider('.', stripped);
  return best ? best->method : nullptr;
}

namespace {

// Substring tests on the type and the file path together, where the first group that matches
// decides. "UserServiceClient" is "outbound-http", because "client" is tested before "service".
std::string edge_kind(const std::string& target_type, const std::string& target_file) {
  std::string text = ascii_lower(target_type + " " + target_file);
  auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (contains(text, w)) return true;
    return false;
  };
  if (any({"repository", "mapper", "dao"})) return "repository";
  if (any({"model", "entity"})) return "model";
  if (any({"client", "resttemplate", "http"})) return "outbound-http";
  if (any({"rpc", "grpc"})) return "rpc";
  if (any({"service", "usecase", "manager"})) return "service";
  return "unknown";
}

struct CallSite {
  std::string receiver;
  std::string method;
};

// Finds "receiver.method(" around each dot. In "this.repo.save(x)" the first dot is dropped, as
// "repo" is not followed by a parenthesis, and the second gives repo and save. A call on another
// call's result has no name before its dot and is skipped.
std::vector<CallSite> call_sites(std::string_view line) {
  std::vector<CallSite> out;
  for (std::size_t dot = line.find('.'); dot != std::string_view::npos; dot = line.find('.', dot + 1)) {
    std::size_t r = dot;
    while (r > 0 && is_ident(line[r - 1])) --r;
    std::size_t m = dot + 1;
    while (m < line.size() && is_ident(line[m])) ++m;
    if (r == dot || m == dot + 1) continue;
    std::size_t next = m;
    while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
    if (next >= line.size() || line[next] != '(') continue;
    std::string_view method = line.substr(dot + 1, m - dot - 1);
    if (method == "hashCode" || method == "toString" || method == "equals" || method == "class") continue;
    out.push_back(CallSite{std::string(line.substr(r, dot - r)), std::string(method)});
  }
  return out;
}

}  // namespace

// Walks depth first from the handler and returns nullopt when the file is not indexed, the handler
// is not found or no edge results.
std::optional<ApiCallChain> extract_java_resolved_api_call_chain(const std::string& endpoint_id,
                                                                 const ApiRouteCandidate& route,
                                                                 const FileContents& contents,
                                                                 const JavaSourceIndexes& indexes,
                                                                 std::string_view observed_at) {
  const JavaSourceIndex* source = indexes.index_of(route.source_file);
  if (!source) return std::nullopt;
  std::string name;
  if (route.handler_symbol) {
    // "UserController.list" is looked up as "list".
    std::size_t dot = route.handler_symbol->rfind('.');
    name = dot == std::string::npos ? *route.handler_symbol : route.handler_symbol->substr(dot + 1);
  } else if (route.operation_name) {
    name = *route.operation_name;
  } else {
    return std::nullopt;
  }
  // Among overloads the one whose lines contain the route's line is preferred. A route line
  // outside the body, such as that of an annotation above it, falls back to the first method of
  // that name.
  const JavaIndexedMethod* handler = nullptr;
  for (const JavaIndexedMethod& m : source->methods) {
    if (m.name == name && m.line <= route.line && m.body_end >= route.line) {
      handler = &m;
      break;
    }
  }
  if (!handler) {
    for (const JavaIndexedMethod& m : source->methods) {
      if (m.name == name) {
        handler = &m;
        break;
      }
    }
  }
  if (!handler) return std::nullopt;

  std::vector<std::pair<const JavaIndexedMethod*, int>> stack{{handler, 0}};
  std::set<std::string> visited;
  std::vector<ApiCallChainEdge> edges;
  // Set by the edge cap only; stopping at the depth limit leaves it false.
  bool truncated = false;
  while (!stack.empty() && !truncated) {
    // Copied, not referenced, because pop_back destroys the element.
    auto [method, depth] = stack.back();
    stack.pop_back();
    // Ends cycles between methods. The key has no line, so overloads in one class count as one
    // method.
    if (!visited.insert(method->file_path + "|" + method->class_name + "|" + method->name).second) continue;
    auto text = contents.find(method->file_path);
    const JavaSourceIndex* index = indexes.index_of(method->file_path);
    if (text == contents.end() || !index) continue;
    const std::vector<std::string_view>& lines = index->lines;
    for (std::uint64_t n = method->body_start; n <= method->body_end && n <= lines.size() && !truncated; ++n) {
      std::string_view line = lines[n - 1];
      for (const CallSite& site : call_sites(line)) {
        std::string target_type;
        if (site.receiver == "this") {
          target_type = index->class_name;
        } else if (auto f = index->fields.find(site.receiver); f != index->fields.end()) {
          target_type = f->second;
        } else if (site.receiver.front() >= 'A' && site.receiver.front() <= 'Z') {
          // A capitalised receiver is read as a class name, as in a static call. Other unknown
          // names, such as local variables, have no known type and are skipped.
          target_type = java_simple_type_name(site.receiver);
        } else {
          continue;
        }
        const JavaIndexedMethod* target = indexes.find(site.method, target_type);
        std::string source_symbol = method->class_name + "." + method->name;
        // An unresolved call still gives an edge, named from the type and method, with "medium"
        // confidence and no target file.
        std::string target_symbol =
            target ? target->class_name + "." + target->name : target_type + "." + site.method;
        // Drops direct recursion, and calls to an overload in the same class too.
        if (source_symbol == target_symbol) continue;
        std::string raw_excerpt = excerpt_of(line);
        ApiCallChainEdge edge;
        // The line number keeps the ids of the same call on two lines apart.
        edge.id = "api-chain-edge-" +
                  stable_hash(endpoint_id + "|" + source_symbol + "|" + target_symbol + "|" + std::to_string(n));
        edge.source_symbol = std::move(source_symbol);
        edge.target_symbol = std::move(target_symbol);
        edge.source_file = method->file_path;
        edge.line = n;
        if (target) {
          edge.target_file = target->file_path;
          edge.target_line = target->line;
        }
        // Edges reach agents in the context pack: their excerpts are redacted
        // like every evidence copy.
        edge.excerpt = redact_api_evidence_excerpt(raw_excerpt).first;
        edge.direction = "forward";
        edge.kind = edge_kind(target_type, target ? target->file_path : std::string());
        edge.confidence = target ? "high" : "medium";
        edge.evidence.push_back(
            api_evidence_payload(method->file_path, n, raw_excerpt, "syntax-tree-parser", observed_at));
        edges.push_back(std::move(edge));
        if (edges.size() >= kMaxResolvedEdges) {
          // The break leaves only the loop over this line's calls; the flag ends the two outer
          // loops.
          truncated = true;
          break;
        }
        // The handler has depth 0, so methods are walked at depths 0, 1 and 2, which gives chains
        // of up to three edges and the max_depth of 3 below.
        if (target && depth <= 1) stack.emplace_back(target, depth + 1);
      }
    }
  }
  if (edges.empty()) return std::nullopt;
  ApiCallChain chain;
  // Depends on the endpoint id alone, so the chain keeps its id when its edges change.
  chain.id = "api-chain-" + stable_hash(endpoint_id);
  chain.endpoint_id = endpoint_id;
  chain.edges = std::move(edges);
  chain.max_depth = 3;
  if (truncated) chain.truncated_reason = "max-depth-3-resolved-static-scan";
  return chain;
}

}  // namespace tolvex::project_map_api_contracts
