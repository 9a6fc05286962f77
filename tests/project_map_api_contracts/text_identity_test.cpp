// Tables for the shared text functions and for endpoint identity.

#include <gtest/gtest.h>

#include "project_map_api_contracts/fixtures.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {
namespace {

using testing::none;
using testing::Opt;

TEST(ApiTextHelpers, FirstQuotedValueAndHandlers) {
  struct Row {
    std::string line;
    Opt quoted, after_comma, before_paren;
  };
  // A quote that does not close ends the search: in the fourth row the " inside the open ' is not
  // tried. Control keywords before a parenthesis are no handlers, and neither are attribute names
  // such as GetMapping and HttpGet. After return, however, the called name counts. The &* in front
  // of a handler is stripped, and an empty second argument gives no value.
  const Row rows[] = {
      {R"(@GetMapping("/{id}"))", "/{id}", none, none},
      {"router.get('/users', auth, list)", "/users", "auth", "router.get"},
      {"mux.HandleFunc(\"/x\", &*handler)", "/x", "handler", "mux.HandleFunc"},
      {"say 'unclosed \"x\"", none, none, none},
      {"if (x) {", none, none, none},
      {"while (ok)", none, none, none},
      {"switch (v)", none, none, none},
      {"} catch (e) {", none, none, none},
      {"return fn(y)", none, none, "fn"},
      {"public ResponseEntity<User> getUser(@PathVariable Long id) {", none, none, "getUser"},
      {"def create_item(item):", none, none, "create_item"},
      {"# comment(x)", none, none, none},
      {"[HttpGet(\"{id}\")]", "{id}", none, none},
      {"a(b, )", none, none, "a"},
  };
  for (const Row& row : rows) {
    // Three checks share a row, so the trace shows which source line a failure belongs to.
    SCOPED_TRACE(row.line);
    EXPECT_EQ(first_quoted_value(row.line), row.quoted);
    EXPECT_EQ(handler_after_first_comma(row.line), row.after_comma);
    EXPECT_EQ(handler_name_before_parenthesis(row.line), row.before_paren);
  }
}

TEST(ApiTextHelpers, MethodsLabelsAndSignatures) {
  // The result has a fixed order that does not follow the text: POST is written first, yet GET
  // comes out first.
  EXPECT_EQ(parse_api_methods_from_line("methods=['POST', 'GET']"), (std::vector<std::string>{"GET", "POST"}));
  // Methods are found inside longer words too: INPUT contains PUT and HEADERS contains HEAD.
  EXPECT_EQ(parse_api_methods_from_line("INPUT HEADERS"), (std::vector<std::string>{"PUT", "HEAD"}));

  // The folder after features names the module, so src/features with nothing behind it falls back
  // to its first segment, src. In /abs/x the first segment is the empty text before the slash, and
  // so is the label.
  const std::pair<std::string, std::string> modules[] = {
      {"src/features/chat/hooks/useChat.ts", "frontend:chat"},
      {std::string(kDesktopShellFolder) + "/src/commands.rs", "backend:commands"},
      {"README.md", "README.md"},
      {"/abs/x", ""},
      {"src/features", "src"},
  };
  for (const auto& [path, label] : modules) EXPECT_EQ(module_label(path), label) << path;
  // The stem ends at the first dot, not the last. That gives app for app.module.ts and empty text
  // for .env.
  EXPECT_EQ(file_stem_label("web/app.module.ts"), "app");
  EXPECT_EQ(file_stem_label("src/.env"), "");
  EXPECT_EQ(file_stem_label("Makefile"), "Makefile");

  // A closing parenthesis ahead of the opening one gives no result, while f() gives empty text.
  // Callers can tell a line without a signature from one without parameters.
  EXPECT_EQ(api_signature_parameter_text("a) b (c"), none);
  EXPECT_EQ(api_signature_parameter_text("f()"), Opt(""));
  EXPECT_TRUE(split_api_signature_parameters("").empty());
  // Commas inside angle brackets and parentheses do not split, which keeps Map<String, Long> in
  // one piece. Square brackets are not tracked, so x[1,2] comes apart at its comma.
  EXPECT_EQ(split_api_signature_parameters("Map<String, Long> m, @RequestParam(value = \"a\", required = false) int a, x[1,2]"),
            (std::vector<std::string>{"Map<String, Long> m", "@RequestParam(value = \"a\", required = false) int a",
                                      "x[1", "2]"}));
}

TEST(ApiTextHelpers, EvidenceRedactsSensitiveExcerpts) {
  // Words match as parts of longer ones, which is why Tokenizer is redacted. In the last row
  // password starts at character 232, beyond the 220 characters that are kept, so the row is not
  // redacted.
  const std::pair<std::string, bool> rows[] = {
      {"headers: { Authorization: x }", true},
      {"send(Bearer abc)", true},
      {"new Tokenizer()", true},
      {"cookies.get()", true},
      {"client.login(\"admin\", \"s3cr3t-token-0123456789abcdef\")", true},
      {"client.login(\"admin\", \"hunter2\")", false},
      {"app.get('/users')", false},
      {std::string(230, 'a') + " password", false},
  };
  for (const auto& [excerpt, redacted] : rows) {
    ApiEvidence e = api_evidence_payload("a.ts", 3, "  " + excerpt + "  ", "fallback-pattern", "t0");
    EXPECT_EQ(e.redacted, redacted) << excerpt;
    if (redacted) {
      // The marker replaces the whole excerpt, not just the sensitive word.
      EXPECT_EQ(e.excerpt, kRedactionMarker);
    }
    EXPECT_EQ(e.extractor_version, "project-map-api-contract-v1");
    EXPECT_EQ(e.observed_at, "t0");
  }
  EXPECT_EQ(api_evidence_payload("a", 1, std::string(300, 'x'), "p", "t").excerpt.size(), 220U);
  // 220 scalars, not bytes.
  std::string wide;
  // The letter takes two bytes in UTF-8, so 220 kept characters make 440 bytes. A cut by bytes
  // could split a letter and leave invalid text.
  for (int i = 0; i < 230; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(api_evidence_payload("a", 1, wide, "p", "t").excerpt.size(), 440U);
}

TEST(ApiIdentity, PathsNormaliseAndJoin) {
  // A missing path stays missing, while a blank one becomes the root. Slashes are added in front
  // if needed but not collapsed, so //a// passes through unchanged.
  const std::pair<Opt, Opt> normalise[] = {
      {none, none}, {"", "/"}, {"  ", "/"}, {"users", "/users"}, {"  /users ", "/users"}, {"//a//", "//a//"}};
  for (const auto& [in, out] : normalise) EXPECT_EQ(normalize_api_path(in), out) << in.value_or("<none>");
  // Exactly one slash ends up at the seam, whatever the two sides bring along. A path of / adds
  // nothing to the prefix, and a trailing slash on the path survives. Without a path there is no
  // joined result, even though the prefix is known.
  const std::tuple<std::string, Opt, Opt> join[] = {
      {"/", "x", "/x"},
      {"/api", "/", "/api"},
      {"/api/", "/beta/items", "/api/beta/items"},
      {"/api/", "//users/", "/api/users/"},
      {"api", "users", "/api/users"},
      {"/api", none, none},
  };
  for (const auto& [prefix, path, out] : join) EXPECT_EQ(join_api_paths(prefix, path), out) << prefix;
}

// File, module and controller are in mixed case on purpose of the tables below: an expected
// identity then shows which of its parts are put in lower case.
ApiRouteCandidate candidate(std::string protocol, Opt method, Opt path) {
  ApiRouteCandidate c;
  c.protocol = std::move(protocol);
  c.method = std::move(method);
  c.path = std::move(path);
  c.source_file = "Src/A.java";
  c.line = 7;
  c.module = "Acme.Users";
  c.controller = "UserService";
  return c;
}

TEST(ApiIdentity, CanonicalMergeAndKind) {
  struct Row {
    ApiRouteCandidate c;
    Opt canonical;
    std::string merge;
    std::string kind;
  };
  // Takes the candidate by value, changes it and hands it back, so a row can set an extra field
  // and still sit in a const table.
  auto with = [](ApiRouteCandidate c, auto&& fn) {
    fn(c);
    return c;
  };
  // If a canonical identity exists, the merge identity equals it. Otherwise it is built from
  // protocol, method, path, file and line, so two incomplete candidates at different places do not
  // merge. {petId}, :id and <int:id> all become {}, and a missing method becomes *. An empty path
  // is the root, but an absent path prevents a canonical identity. Protocol names are
  // case-sensitive: HTTP is not recognised, and its kind is source-candidate.
  const Row rows[] = {
      {candidate("http", "get", "/Pets/{petId}"), "http|GET|/pets/{}", "http|GET|/pets/{}", "http"},
      {candidate("http", none, "/Pets/{petId}"), "http|*|/pets/{}", "http|*|/pets/{}", "http"},
      {candidate("http", "GET", "/Users/:id/"), "http|GET|/users/{}", "http|GET|/users/{}", "http"},
      {candidate("http", "GET", "users/<int:id>"), "http|GET|/users/{}", "http|GET|/users/{}", "http"},
      {candidate("http", "GET", ""), "http|GET|/", "http|GET|/", "http"},
      {candidate("http", "GET", none), none, "source-candidate|http|GET||src/a.java|7|", "http"},
      {candidate("HTTP", "GET", "/X"), none, "source-candidate|HTTP|GET|/x|src/a.java|7|", "source-candidate"},
      {with(candidate("grpc", none, none), [](auto& c) { c.handler_symbol = "UserService.Get"; }),
       "grpc|acme.users|userservice|UserService.Get", "grpc|acme.users|userservice|UserService.Get", "grpc"},
      {candidate("grpc", none, none), none, "source-candidate|grpc|*||src/a.java|7|", "grpc"},
      {with(candidate("graphql", none, none), [](auto& c) { c.operation_name = "user"; }), "graphql|operation|user",
       "graphql|operation|user", "graphql"},
      {with(candidate("rpc", none, none), [](auto& c) { c.handler_symbol = "Do"; }), "generic-rpc|Do|src/a.java",
       "generic-rpc|Do|src/a.java", "generic-rpc"},
      {with(candidate("c-abi", none, none), [](auto& c) { c.handler_symbol = "mg_x"; }), "c-abi|mg_x|src/a.java",
       "c-abi|mg_x|src/a.java", "c-abi"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.merge);
    EXPECT_EQ(canonical_api_endpoint_identity(row.c), row.canonical);
    EXPECT_EQ(api_endpoint_merge_identity(row.c), row.merge);
    EXPECT_EQ(api_endpoint_identity_kind(row.c), row.kind);
  }
  EXPECT_EQ(api_endpoint_id_from_identity("http|GET|/"), "api-endpoint-" + stable_hash("http|GET|/"));
  // Endpoint and schema ids are built from this hash, so a change to its output would change those
  // ids as well.
  EXPECT_EQ(stable_hash(""), "e3b0c44298fc1c14");
}

TEST(ApiIdentity, PriorityPairs) {
  // Returns confidence rank first and parser rank second. Pairs compare by their first member, and
  // the second one decides between equals.
  auto priority = [](std::string confidence, std::string parser) {
    ApiRouteCandidate c;
    c.confidence = std::move(confidence);
    c.parser_source = std::move(parser);
    return api_candidate_priority(c);
  };
  using P = std::pair<std::uint8_t, std::uint8_t>;
  EXPECT_EQ(priority("spec", "schema-parser"), P(4, 4));
  EXPECT_EQ(priority("spec", "descriptor"), P(4, 4));
  EXPECT_EQ(priority("high", "compiler-api"), P(3, 3));
  EXPECT_EQ(priority("medium", "syntax-tree-parser"), P(2, 2));
  EXPECT_EQ(priority("low", "fallback-pattern"), P(1, 1));
  // Unknown words rank 0, and the match is case-sensitive, so High is unknown.
  EXPECT_EQ(priority("High", "x"), P(0, 0));
  EXPECT_GT(priority("spec", "schema-parser"), priority("high", "syntax-tree-parser"));
  // Confidence is equal here, so the parser decides: (3, 3) beats (3, 2).
  EXPECT_GT(priority("high", "compiler-api"), priority("high", "syntax-tree-parser"));
}

}  // namespace
}  // namespace tolvex::project_map_api_contracts
