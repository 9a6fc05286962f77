/*
 * Finds routes in Java or Kotlin text by looking at one trimmed line at a time, without a syntax
 * tree. A route annotation with a handler on its own line becomes a candidate at once; others wait
 * in a pending list. A class line then turns the waiting annotations into the path prefix, while a
 * handler line merges them into one candidate. Comment and annotation lines are collected
 * alongside and become the metadata of the next candidate.
 */
#include "project_map_api_contracts/java_adapter.h"

#include <optional>
#include <string>

#include "core/unicode.h"
#include "project_map_api_contracts/candidates.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/java_metadata.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {

namespace {

struct RouteRow {
  const char* framework;
  const char* method;
};

// The route table, first match wins; none when the line is no route annotation.
std::optional<ApiRouteAnnotation> route_annotation(std::string_view t) {
  auto has = [&](std::string_view s) { return contains(t, s); };
  // The bare form must be the whole line or be followed by a space, so "@GETTER" is not taken for
  // "@GET".
  auto bare = [&](std::string_view s) { return t == s || contains(t, std::string(s) + " "); };
  std::optional<RouteRow> row;
  std::optional<std::string> method;
  // The parenthesis in the "@Get(" tests further down keeps names such as "@Getter" out of the
  // table.
  if (has("@GetMapping")) row = RouteRow{"Spring MVC", "GET"};
  else if (has("@PostMapping")) row = RouteRow{"Spring MVC", "POST"};
  else if (has("@PutMapping")) row = RouteRow{"Spring MVC", "PUT"};
  else if (has("@DeleteMapping")) row = RouteRow{"Spring MVC", "DELETE"};
  else if (has("@PatchMapping")) row = RouteRow{"Spring MVC", "PATCH"};
  else if (has("@Get(") || has("@io.micronaut.http.annotation.Get")) row = RouteRow{"Micronaut", "GET"};
  else if (has("@Post(") || has("@io.micronaut.http.annotation.Post")) row = RouteRow{"Micronaut", "POST"};
  else if (has("@Put(") || has("@io.micronaut.http.annotation.Put")) row = RouteRow{"Micronaut", "PUT"};
  else if (has("@Delete(") || has("@io.micronaut.http.annotation.Delete")) row = RouteRow{"Micronaut", "DELETE"};
  else if (bare("@GET")) row = RouteRow{"JAX-RS", "GET"};
  else if (bare("@POST")) row = RouteRow{"JAX-RS", "POST"};
  else if (bare("@PUT")) row = RouteRow{"JAX-RS", "PUT"};
  else if (bare("@DELETE")) row = RouteRow{"JAX-RS", "DELETE"};
  else if (bare("@PATCH")) row = RouteRow{"JAX-RS", "PATCH"};
  // Tested even when a row matched: a line with both "@GET " and "@Path(" keeps the row's method
  // but gets "medium" confidence.
  bool generic = has("@RequestMapping") || has("@Path(") || has("@Controller(");
  ApiRouteAnnotation a;
  if (row) {
    a.framework = row->framework;
    a.method = row->method;
  } else if (generic) {
    a.framework = has("@Path(") ? "JAX-RS" : has("@Controller(") ? "Micronaut" : "Spring MVC";
    std::vector<std::string> methods = parse_api_methods_from_line(t);
    if (!methods.empty()) a.method = methods.front();
  } else {
    return std::nullopt;
  }
  a.path = first_quoted_value(t);
  a.confidence = generic ? "medium" : "high";
  a.parser_source = "fallback-pattern";
  return a;
}

// Needs at least one annotation, since it reads front(). Method and framework come from the first
// annotation with a method, the path from the last one with a path: "@GET" followed by
// "@Path("/items")" gives GET, JAX-RS, "/items" and "high".
ApiRouteAnnotation merge_pending(std::vector<ApiRouteAnnotation> pending) {
  if (pending.size() == 1) return std::move(pending.front());
  ApiRouteAnnotation merged;
  const ApiRouteAnnotation* with_method = nullptr;
  for (const ApiRouteAnnotation& a : pending) {
    if (a.method && !with_method) with_method = &a;
    if (a.path) merged.path = a.path;
  }
  if (with_method) merged.method = with_method->method;
  merged.framework = with_method ? with_method->framework : pending.front().framework;
  merged.confidence = merged.method && merged.path ? "high" : "medium";
  merged.parser_source = "fallback-pattern";
  return merged;
}

}  // namespace

std::vector<ApiRouteCandidate> extract_java_api_candidates(const ScannedFile& file, std::string_view content) {
  std::vector<ApiRouteCandidate> out;
  std::string controller = java_declared_type(content).value_or(file_stem_label(file.path));
  // Joining with "/" leaves a path's text as normalised, so routes are unprefixed until a class
  // line sets something else.
  std::string class_prefix = "/";
  std::vector<ApiRouteAnnotation> pending;
  std::vector<std::string> context;
  std::vector<std::string_view> lines = split_lines(content);

  auto emit = [&](ApiRouteAnnotation annotation, std::uint64_t number, std::string_view line,
                  const std::string& handler) {
    // The context is read and then emptied, so one handler's comments do not become the next
    // handler's metadata.
    JavaApiMethodMetadata metadata = java_metadata_from_lines(context);
    context.clear();
    annotation.path = join_api_paths(class_prefix, annotation.path);
    push_api_route_candidate_with_metadata(out, file, std::move(annotation), number, line,
                                           controller + "." + handler, controller, std::move(metadata));
  };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint64_t number = i + 1;
    std::string_view line = lines[i];
    std::string_view t = unicode::trim(line);
    if (auto annotation = route_annotation(t)) {
      if (auto handler = handler_name_before_parenthesis(line))
        emit(std::move(*annotation), number, line, *handler);
      else
        pending.push_back(std::move(*annotation));
      continue;
    }
    // This has to come before the pending test, because a doc comment usually stands above the
    // route annotation, when nothing is pending yet.
    if (!t.empty() && (t.starts_with('@') || t.starts_with("/*") || t.starts_with('*') || t.starts_with("//")))
      context.emplace_back(line);
    if (pending.empty()) continue;
    if (contains(t, " class ") || contains(t, " interface ") || t.starts_with("class ")) {
      // Walking backwards picks the annotation with a path that is nearest to the class line. If
      // none has a path, the earlier prefix stays.
      for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (it->path) {
          class_prefix = *normalize_api_path(it->path);
          break;
        }
      }
      pending.clear();
      // Comments above the class belong to the class, not to its first handler.
      context.clear();
      continue;
    }
    if (auto handler = handler_name_before_parenthesis(line)) {
      ApiRouteAnnotation chosen = merge_pending(std::move(pending));
      // A moved-from vector has an unspecified state; clearing it makes the empty test on the next
      // line reliable.
      pending.clear();
      emit(std::move(chosen), number, line, *handler);
    }
  }
  return out;
}

}  // namespace tolvex::project_map_api_contracts
