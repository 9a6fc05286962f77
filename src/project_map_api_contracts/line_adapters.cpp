/*
 * Finds API routes by looking for fixed substrings on each source line. The Go, Rust, C#, C family
 * and TypeScript extractors pass their pattern table to one shared scan, then adjust the
 * candidates it returns and in some cases append more. Python has its own scan, because a
 * decorator must wait for the function below it to learn the handler's name. Candidates are
 * appended through push_api_route_candidate_with_metadata with one-based line numbers. An empty
 * method string in a table marks a pattern that does not tell the HTTP method, and several
 * extractors use that mark in their second pass.
 */
#include "project_map_api_contracts/line_adapters.h"

#include <optional>

#include "core/unicode.h"
#include "project_map_api_contracts/candidates.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {

namespace {

// Patterns must be written in lower case, since the scan lowers just the source line's side of the
// comparison. The views point at string literals, so they stay valid for the whole run.
const std::vector<ApiRoutePattern>& go_patterns() {
  static const std::vector<ApiRoutePattern> p{{".get(", "GET"},     {".post(", "POST"},  {".put(", "PUT"},
                                              {".delete(", "DELETE"}, {".patch(", "PATCH"}, {".handlefunc(", ""},
                                              {".handle(", ""},       {".methodfunc(", ""}};
  return p;
}
const std::vector<ApiRoutePattern>& rust_patterns() {
  static const std::vector<ApiRoutePattern> p{{".route(", ""},      {"web::resource(", ""}, {"warp::path(", ""},
                                              {"#[get(", "GET"},    {"#[post(", "POST"},   {"#[put(", "PUT"},
                                              {"#[delete(", "DELETE"}, {"#[patch(", "PATCH"}};
  return p;
}
// The "[http..." rows leave out the parenthesis so that a bare [HttpGet] matches as well as
// [HttpGet("list")]. Such rows send lines through the slower search in a lower-cased copy.
const std::vector<ApiRoutePattern>& csharp_patterns() {
  static const std::vector<ApiRoutePattern> p{
      {"mapget(", "GET"},   {"mappost(", "POST"},   {"mapput(", "PUT"},   {"mapdelete(", "DELETE"},
      {"mappatch(", "PATCH"}, {"mapmethods(", ""},   {"[route(", ""},      {"[httpget", "GET"},
      {"[httppost", "POST"}, {"[httpput", "PUT"},   {"[httpdelete", "DELETE"}, {"[httppatch", "PATCH"}};
  return p;
}
const std::vector<ApiRoutePattern>& c_family_patterns() {
  static const std::vector<ApiRoutePattern> p{
      {"crow_route(", ""},        {"drogon::app().registerhandler(", ""}, {"registerhandler(", ""},
      {"addhandler(", ""},        {"add_route(", ""},                      {"routes::get(", "GET"},
      {"routes::post(", "POST"},  {"http_endpoint(", ""},                  {"microhttpd", ""},
      {".get(", "GET"},           {".post(", "POST"},                      {".put(", "PUT"},
      {".delete(", "DELETE"},     {"mg_http_match_uri(", ""},              {"mg_set_request_handler(", ""},
      {"mg_http_reply(", ""}};
  return p;
}
// The '@' rows are needed beside the '.' rows: "@Get(" has no dot before the name, so ".get(" does
// not match it.
const std::vector<ApiRoutePattern>& typescript_patterns() {
  static const std::vector<ApiRoutePattern> p{{".get(", "GET"},       {".post(", "POST"},   {".put(", "PUT"},
                                              {".delete(", "DELETE"}, {".patch(", "PATCH"}, {"@get(", "GET"},
                                              {"@post(", "POST"},     {"@put(", "PUT"},     {"@delete(", "DELETE"},
                                              {"@patch(", "PATCH"}};
  return p;
}

// Rejects ordinary calls that happen to fit a pattern. cache.get(key) fits ".get(" but has no
// routing word and no quoted path, so it is refused, while api.get("/users", list) passes because
// its first quoted value starts with '/'.
bool routing_context(std::string_view lower, std::string_view line) {
  for (std::string_view w : {"router", "route", "app.", "server", "http"})
    if (contains(lower, w)) return true;
  // A leading '@' or '[' marks a decorator or attribute, which counts as routing context without
  // further evidence.
  std::string_view lead = unicode::trim_start(lower);
  if (lead.starts_with('@') || lead.starts_with('[')) return true;
  for (std::string_view w : {"mapget", "mappost", "mapput", "mapdelete", "mappatch", "crow_route", "mg_http_match_uri"})
    if (contains(lower, w)) return true;
  if (auto quoted = first_quoted_value(line)) {
    // The empty check guards the calls to front(), which need at least one character.
    if (!quoted->empty() && (quoted->front() == '/' || quoted->front() == ':' || contains(*quoted, "{")))
      return true;
  }
  return false;
}

ApiRouteAnnotation route(std::string_view framework, std::string_view confidence,
                         std::optional<std::string> method, std::optional<std::string> path) {
  return ApiRouteAnnotation{.framework = std::string(framework),
                            .confidence = std::string(confidence),
                            .parser_source = "fallback-pattern",
                            .method = std::move(method),
                            .path = std::move(path)};
}

// True only for a method that is present but empty, the mark left by a table row without a method.
// A candidate with no method at all gives false.
bool empty_method(const ApiRouteCandidate& c) { return c.method && c.method->empty(); }

}  // namespace

namespace {

// Lowers ASCII letters of the text only, so lower_pattern must already be in lower case.
bool equal_ascii_ci(std::string_view text, std::string_view lower_pattern) {
  if (text.size() != lower_pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_pattern[i]) return false;
  }
  return true;
}

}  // namespace

// A line is offered once for each pattern it contains, so overlapping rows can give several
// candidates for it. The path is the line's first quoted value and may be missing.
std::vector<ApiRouteCandidate> extract_line_call_api_candidates(const ScannedFile& file, std::string_view content,
                                                                std::string_view framework_label,
                                                                const std::vector<ApiRoutePattern>& patterns) {
  std::vector<ApiRouteCandidate> out;
  std::vector<std::string_view> lines = split_lines(content);
  std::string group = file_stem_label(file.path);
  // Nearly every pattern ends with "(": such a pattern can only match where
  // the line has one, so a line is compared at its parentheses instead of
  // being searched once per pattern. The others are searched in a lower-cased
  // copy, made only for lines that need it.
  std::vector<bool> at_paren(patterns.size());
  bool any_plain = false;
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    at_paren[k] = patterns[k].first.ends_with('(');
    any_plain = any_plain || !at_paren[k];
  }
  // Both buffers are declared outside the loop so their storage is reused from line to line.
  std::string lower;
  std::vector<std::size_t> parens;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    parens.clear();
    for (std::size_t at = line.find('('); at != std::string_view::npos; at = line.find('(', at + 1))
      parens.push_back(at);
    // Without a parenthesis only a plain pattern could still match, so the line is skipped if the
    // table has none.
    if (parens.empty() && !any_plain) continue;
    bool lowered = false;
    // Makes the lower-cased copy on first use and reuses it for the rest of the line. The returned
    // view points into the shared buffer and is valid until the next line overwrites it.
    auto lower_line = [&]() -> std::string_view {
      if (!lowered) {
        lower.assign(line);
        for (char& c : lower)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        lowered = true;
      }
      return lower;
    };
    // Worked out at most once per line, and only after a pattern has matched, so most of the cost
    // is spared on lines without a match.
    std::optional<bool> context;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const auto& [pattern, method] = patterns[k];
      bool found = false;
      if (at_paren[k]) {
        for (std::size_t at : parens) {
          // The compared window ends at the parenthesis. In router.get("/x") it is at index 10, so
          // the five characters of ".get(" are compared with indexes 6 to 10. The first test keeps
          // the unsigned subtraction from wrapping when the line is too short on the left.
          if (at + 1 >= pattern.size() && equal_ascii_ci(line.substr(at + 1 - pattern.size(), pattern.size()), pattern)) {
            found = true;
            break;
          }
        }
      } else {
        found = contains(lower_line(), pattern);
      }
      if (!found) continue;
      if (!context) context = routing_context(lower_line(), line);
      if (!*context) continue;
      push_api_route_candidate_with_metadata(out, file,
                                             route(framework_label, "medium", std::string(method),
                                                   first_quoted_value(line)),
                                             i + 1, line, handler_after_first_comma(line), group, {});
    }
  }
  return out;
}

std::vector<ApiRouteCandidate> extract_go_api_candidates(const ScannedFile& file, std::string_view content) {
  std::vector<ApiRouteCandidate> out = extract_line_call_api_candidates(file, content, "Go router", go_patterns());
  for (ApiRouteCandidate& c : out) {
    // Rows such as ".handlefunc(" carry no method, so their candidates lose the empty string and
    // are relabelled from the general router name to net/http.
    if (!empty_method(c)) continue;
    c.method.reset();
    c.framework = "net/http";
  }
  std::vector<std::string_view> lines = split_lines(content);
  std::string group = file_stem_label(file.path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = unicode::trim(lines[i]);
    // Matches generated registration calls such as pb.RegisterGreeterServer(s, impl). The test is
    // case-sensitive, and the candidate has neither method nor path because the line states
    // neither.
    if (!contains(t, "Register") || !contains(t, "Server(")) continue;
    push_api_route_candidate_with_metadata(out, file, route("gRPC", "medium", std::nullopt, std::nullopt), i + 1,
                                           lines[i], handler_after_first_comma(lines[i]), group, {});
  }
  return out;
}

std::vector<ApiRouteCandidate> extract_rust_api_candidates(const ScannedFile& file, std::string_view content) {
  std::vector<ApiRouteCandidate> out = extract_line_call_api_candidates(file, content, "Rust web", rust_patterns());
  for (ApiRouteCandidate& c : out) {
    if (!empty_method(c)) continue;
    // A ".route(" line can name its method inside the call, so the excerpt is parsed for it. The
    // first method found is kept, and with none the field becomes empty rather than holding an
    // empty string.
    std::vector<std::string> methods = parse_api_methods_from_line(c.excerpt);
    c.method = methods.empty() ? std::nullopt : std::optional<std::string>(methods.front());
    c.framework = "Axum/Rocket";
  }
  return out;
}

std::vector<ApiRouteCandidate> extract_csharp_api_candidates(const ScannedFile& file, std::string_view content) {
  std::vector<ApiRouteCandidate> out =
      extract_line_call_api_candidates(file, content, "ASP.NET Core", csharp_patterns());
  // A candidate without a path gets "/" only if its excerpt has a parenthesis: [HttpPost()] is
  // given the root, [HttpPost] keeps no path.
  for (ApiRouteCandidate& c : out)
    if (!c.path && contains(c.excerpt, "(")) c.path = "/";
  return out;
}

std::vector<ApiRouteCandidate> extract_c_family_api_candidates(const ScannedFile& file, std::string_view content) {
  // Serves both C and C++ files; the language changes only the framework label, not the patterns.
  std::string_view label = file.language == "c" ? "C HTTP handler" : "C++ HTTP framework";
  std::vector<ApiRouteCandidate> out = extract_line_call_api_candidates(file, content, label, c_family_patterns());
  for (ApiRouteCandidate& c : out) {
    if (!empty_method(c)) continue;
    c.method.reset();
    // A match that does not tell the method is weaker evidence, so it drops from medium to low
    // confidence.
    c.confidence = "low";
  }
  return out;
}

std::vector<ApiRouteCandidate> extract_typescript_api_candidates(const ScannedFile& file, std::string_view content) {
  std::vector<ApiRouteCandidate> out =
      extract_line_call_api_candidates(file, content, "Node router", typescript_patterns());
  // Relabels decorator lines before the file-path route is appended, so that candidate keeps its
  // own framework name.
  for (ApiRouteCandidate& c : out)
    if (unicode::trim_start(c.excerpt).starts_with('@')) c.framework = "NestJS";

  // Backslashes become slashes so that the markers below also match Windows paths. The copy must
  // outlive rest, which is a view into it.
  std::string path = replace_all(file.path, "\\", "/");
  std::string_view marker;
  if (contains(path, "/pages/api/"))
    marker = "/pages/api/";
  else if (contains(path, "/app/api/"))
    marker = "/app/api/";
  if (marker.empty()) return out;
  // Derives the route from the file path. For src/app/api/users/[id]/route.ts the rest is
  // "users/[id]/route.ts"; dropping the extension and the final "/route" leaves "users/[id]", the
  // brackets turn it into "users/:id", and the result is "/api/users/:id".
  std::string_view rest = std::string_view(path).substr(path.find(marker) + marker.size());
  if (std::size_t next = rest.find(marker); next != std::string_view::npos) rest = rest.substr(0, next);
  if (std::size_t dot = rest.rfind('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
  std::string route_path(rest);
  // Only a final "route" segment is the file convention; a folder named
  // "routes" or "router" is part of the path.
  if (route_path == "route")
    route_path.clear();
  else if (route_path.ends_with("/route"))
    route_path.resize(route_path.size() - 6);
  route_path = replace_all(route_path, "[", ":");
  route_path = replace_all(route_path, "]", "");
  push_api_route_candidate_with_metadata(out, file,
                                         route("Next API routes", "medium", std::nullopt, "/api/" + route_path), 1,
                                         "Next API route file path", file_stem_label(file.path), "Next API routes",
                                         {});
  return out;
}

std::vector<ApiRouteCandidate> extract_python_api_candidates(const ScannedFile& file, std::string_view content) {
  std::vector<ApiRouteCandidate> out;
  // Holds decorators until the next def line, which supplies the handler name. Those still waiting
  // when the file ends produce no candidate.
  std::vector<ApiRouteAnnotation> pending;
  std::vector<std::string_view> lines = split_lines(content);
  std::string group = file_stem_label(file.path);
  auto first_method = [](std::string_view t) -> std::optional<std::string> {
    std::vector<std::string> methods = parse_api_methods_from_line(t);
    if (methods.empty()) return std::nullopt;
    return methods.front();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string_view t = unicode::trim(line);
    if (t.starts_with('@')) {
      // The lowered copy is used just to recognise the decorator; methods and paths are read from
      // t, which keeps its case.
      std::string lower = ascii_lower(t);
      std::optional<ApiRouteAnnotation> decorator;
      static constexpr std::pair<std::string_view, std::string_view> kFastApi[] = {
          {".get(", "GET"}, {".post(", "POST"}, {".put(", "PUT"}, {".delete(", "DELETE"}, {".patch(", "PATCH"}};
      // The method shortcuts are tried first and the later tests run only while decorator is
      // empty, so one line gives at most one annotation.
      for (const auto& [pattern, method] : kFastApi) {
        if (contains(lower, pattern)) {
          decorator = route("FastAPI", "high", std::string(method), first_quoted_value(t));
          break;
        }
      }
      if (!decorator && contains(lower, ".route("))
        decorator = route("Flask", "medium", first_method(t), first_quoted_value(t));
      if (!decorator && contains(lower, "@api_view(")) decorator = route("DRF", "medium", first_method(t), std::nullopt);
      if (!decorator && contains(lower, "@action(")) {
        std::optional<std::string> path;
        if (std::size_t at = t.find("url_path"); at != std::string_view::npos) {
          // Starts at url_path because an earlier argument may be quoted too: in
          // @action(methods=["get"], url_path="stats") the first quoted value would be "get". The
          // search from offset 8 skips this url_path and ends the segment at the next one.
          std::string_view segment = t.substr(at);
          if (std::size_t next = segment.find("url_path", 8); next != std::string_view::npos)
            segment = segment.substr(0, next);
          path = first_quoted_value(segment);
        }
        if (!path) path = first_quoted_value(t);
        decorator = route("DRF", "medium", first_method(t), std::move(path));
      }
      if (decorator) {
        pending.push_back(std::move(*decorator));
        // Unrecognised decorators do not reach this point and leave pending as it is, so one
        // placed between a route decorator and its def does not break the link.
        continue;
      }
    }
    // "async def" closes pending decorators as "def" does: FastAPI handlers
    // are often coroutines.
    std::string_view def = t;
    if (def.starts_with("async ")) def = unicode::trim_start(def.substr(6));
    if (!pending.empty() && def.starts_with("def ")) {
      std::optional<std::string> handler;
      std::string_view after = def.substr(4);
      if (std::size_t open = after.find('('); open != std::string_view::npos)
        handler = std::string(unicode::trim(after.substr(0, open)));
      // Stacked decorators each give a candidate with the same handler. The recorded line is that
      // of the def, not of the decorator. The elements are moved from, so the list must be cleared
      // before it is used again.
      for (ApiRouteAnnotation& decorator : pending)
        push_api_route_candidate_with_metadata(out, file, std::move(decorator), i + 1, line, handler, group, {});
      pending.clear();
      continue;
    }
    // Django routes are plain calls with no def to wait for, so they are pushed at once, with the
    // handler taken from after the first comma.
    if (t.starts_with("path(") || t.starts_with("re_path(") || contains(t, " path(")) {
      push_api_route_candidate_with_metadata(out, file, route("Django", "medium", std::nullopt, first_quoted_value(t)),
                                             i + 1, line, handler_after_first_comma(line), group, {});
    }
  }
  return out;
}

// Table rows are picked up automatically, but the patterns listed by hand below must be kept in
// step with the code that matches them. Patterns shared by several tables appear more than once,
// and they are in lower case, so lines must be lowered before comparison.
std::vector<std::string_view> all_api_route_patterns() {
  std::vector<std::string_view> out;
  for (const auto* table : {&go_patterns(), &rust_patterns(), &csharp_patterns(), &c_family_patterns(),
                            &typescript_patterns()})
    for (const auto& [pattern, method] : *table) out.push_back(pattern);
  for (std::string_view extra : {".route(", "@api_view(", "@action(", "path(", "@getmapping", "@postmapping",
                                 "@putmapping", "@deletemapping", "@patchmapping", "@requestmapping", "@path(",
                                 "@controller(", "@get", "@post", "@put", "@delete", "@patch", "register"})
    out.push_back(extra);
  return out;
}

}  // namespace tolvex::project_map_api_contracts
