/*
 * Builds text identities for endpoint candidates, so that findings of one endpoint can be matched
 * by comparing strings. A path is normalised, then made canonical, then joined with the protocol
 * and method into an identity. A candidate that lacks the part its protocol needs gets a key made
 * from its source position instead. Ids are hashes of such strings, so changing a format here
 * changes the ids made from it.
 */
#include "project_map_api_contracts/identity.h"

#include "core/crypto.h"
#include "core/unicode.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {

// Keeps absent and empty apart: no path stays nullopt, a blank one becomes "/", and "users"
// becomes "/users". Callers in this file dereference the result unchecked when they pass a real
// string.
std::optional<std::string> normalize_api_path(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string_view t = unicode::trim(*path);
  if (t.empty()) return std::string("/");
  if (t.starts_with('/')) return std::string(t);
  return "/" + std::string(t);
}

std::optional<std::string> join_api_paths(std::string_view prefix, const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string p = *normalize_api_path(path);
  std::string pre = *normalize_api_path(std::string(prefix));
  // "/" is the neutral prefix. Otherwise exactly one slash is put at the seam: "/api/" and
  // "/users" give "/api/users".
  if (pre == "/") return p;
  if (p == "/") return pre;
  std::string_view a = pre;
  while (a.ends_with('/')) a.remove_suffix(1);
  std::string_view b = p;
  while (b.starts_with('/')) b.remove_prefix(1);
  return std::string(a) + "/" + std::string(b);
}

// Makes spelling variants equal: "/Users/{id}/" and "users/:userId" both become "/users/{}". Empty
// pieces are dropped, so doubled and trailing slashes do not count.
std::string canonical_api_path(std::string_view path) {
  std::string normalized = *normalize_api_path(std::string(path));
  std::string out;
  std::size_t start = 0;
  // After a trailing slash start equals the size; substr accepts that and gives an empty piece.
  while (start <= normalized.size()) {
    std::size_t slash = normalized.find('/', start);
    std::size_t stop = slash == std::string::npos ? normalized.size() : slash;
    std::string_view piece = std::string_view(normalized).substr(start, stop - start);
    if (!piece.empty()) {
      bool placeholder = piece.front() == ':' || (piece.front() == '{' && piece.back() == '}') ||
                         (piece.front() == '<' && piece.back() == '>');
      out += '/';
      out += placeholder ? std::string("{}") : ascii_lower(piece);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out.empty() ? std::string("/") : out;
}

namespace {
// A missing method is "*", so such a candidate does not share an identity with a GET on the same
// path.
std::string method_text(const std::optional<std::string>& method) { return method ? ascii_upper(*method) : "*"; }
}  // namespace

// Rpc and c-abi identities include the source file, so one symbol in two files stays two
// endpoints; the other protocols ignore the file. Operation and symbol names keep their case.
std::optional<std::string> canonical_api_endpoint_identity(const ApiRouteCandidate& c) {
  if (c.protocol == "http") {
    if (!c.path) return std::nullopt;
    return "http|" + method_text(c.method) + "|" + canonical_api_path(*c.path);
  }
  if (c.protocol == "grpc") {
    const auto& op = c.operation_name ? c.operation_name : c.handler_symbol;
    if (!op) return std::nullopt;
    return "grpc|" + ascii_lower(c.module) + "|" + ascii_lower(c.controller) + "|" + *op;
  }
  if (c.protocol == "graphql") {
    if (!c.operation_name) return std::nullopt;
    return "graphql|" + ascii_lower(c.method.value_or("operation")) + "|" + *c.operation_name;
  }
  if (c.protocol == "rpc" || c.protocol == "c-abi") {
    if (!c.handler_symbol) return std::nullopt;
    std::string kind = c.protocol == "rpc" ? "generic-rpc" : "c-abi";
    return kind + "|" + *c.handler_symbol + "|" + ascii_lower(c.source_file);
  }
  return std::nullopt;
}

std::string api_endpoint_merge_identity(const ApiRouteCandidate& c) {
  if (auto canonical = canonical_api_endpoint_identity(c)) return *canonical;
  return "source-candidate|" + c.protocol + "|" + method_text(c.method) + "|" + ascii_lower(c.path.value_or("")) +
         "|" + ascii_lower(c.source_file) + "|" + std::to_string(c.line) + "|" + c.handler_symbol.value_or("");
}

std::string api_endpoint_identity_kind(const ApiRouteCandidate& c) {
  if (c.protocol == "http") return "http";
  if (c.protocol == "grpc") return "grpc";
  if (c.protocol == "graphql") return "graphql";
  if (c.protocol == "rpc") return "generic-rpc";
  if (c.protocol == "c-abi") return "c-abi";
  return "source-candidate";
}

std::string stable_hash(std::string_view text) { return crypto::to_hex(crypto::sha256(text).substr(0, 8)); }

std::string api_endpoint_id_from_identity(std::string_view identity) { return "api-endpoint-" + stable_hash(identity); }

// Pairs compare confidence first: "high" from "fallback-pattern" is {3, 1} and ranks above
// "medium" from "schema-parser", {2, 4}. Unknown texts weigh 0.
std::pair<std::uint8_t, std::uint8_t> api_candidate_priority(const ApiRouteCandidate& c) {
  std::uint8_t confidence = c.confidence == "spec" ? 4 : c.confidence == "high" ? 3 : c.confidence == "medium" ? 2
                            : c.confidence == "low"  ? 1
                                                     : 0;
  const std::string& p = c.parser_source;
  std::uint8_t parser = (p == "schema-parser" || p == "descriptor") ? 4 : p == "compiler-api" ? 3
                        : p == "syntax-tree-parser"                     ? 2
                        : p == "fallback-pattern"                       ? 1
                                                                        : 0;
  return {confidence, parser};
}

}  // namespace tolvex::project_map_api_contracts
