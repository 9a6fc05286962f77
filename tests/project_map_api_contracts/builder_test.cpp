// The builder as the relationship scan calls it: skip rules, hints, merging,
// endpoint contents, groups, chains, the golden graph and the fallback object.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "project_map_api_contracts/builder.h"
#include "project_map_api_contracts/fixtures.h"
#include "project_map_api_contracts/graph_output.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/text_helpers.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::project_map_api_contracts {
namespace {

using json = nlohmann::json;
using testing::scanned;
using tolvex::testing::json_of;

// Builds the graph as JSON with a fixed key, time and run id, so two calls with the same files can
// be compared as text. Tests that need the typed graph call build_api_contract_graph instead.
json artifact(const std::vector<ScannedFileText>& files, const std::vector<json>& hints = {},
              std::string_view at = "2026-01-01T00:00:00Z", std::string_view run = "run-1") {
  return build_api_contract_artifact(files, "store-key", run, at, hints);
}

// Turns the skipped list into a map from reason to count. Reading it with [] gives 0 for a reason
// the graph does not hold, so a missing reason shows up as a wrong count and not as an exception.
std::map<std::string, std::uint64_t> skipped_of(const json& graph) {
  std::map<std::string, std::uint64_t> out;
  for (const json& s : graph.at("skipped")) out[s.at("reason").get<std::string>()] = s.at("count").get<std::uint64_t>();
  return out;
}

TEST(ApiContractBuilder, EmptyInputGivesTheThirteenKeysAndTenAdapters) {
  json graph = artifact({});
  std::vector<std::string> keys;
  // The JSON object iterates in key order, so the expected names are listed alphabetically, not in
  // the order the builder sets them.
  for (auto it = graph.begin(); it != graph.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"adapters", "callChains", "endpoints", "generatedAt", "groups", "repair",
                                            "scanRunId", "schemaVersion", "schemas", "skipped", "stale", "storageKey",
                                            "workspaceFingerprint"}));
  EXPECT_EQ(graph.at("schemaVersion"), 1);
  EXPECT_EQ(graph.at("workspaceFingerprint"), stable_hash(""));
  std::vector<std::string> adapters;
  // These ten languages are listed even when no file uses them. Protobuf and openapi are not among
  // them, but the dispatch test below shows both getting a status once a file of theirs is
  // present.
  for (const json& a : graph.at("adapters")) {
    adapters.push_back(a.at("language").get<std::string>());
    EXPECT_EQ(a.at("status"), "not-present");
  }
  EXPECT_EQ(adapters, (std::vector<std::string>{"c", "cpp", "csharp", "go", "java", "javascript", "kotlin", "python",
                                                "rust", "typescript"}));
  // Comparing the text of the whole object means that a key added to it fails the test, not just a
  // changed value.
  EXPECT_EQ(tolvex::testing::json_text(graph.at("stale")),
            R"({"isFresh":true,"reasons":[],"repairSuggestion":null,"workspaceFingerprint":"e3b0c44298fc1c14"})");
  EXPECT_EQ(tolvex::testing::json_text(graph.at("repair")),
            R"({"issues":[],"quarantinedArtifacts":[],"source":"project-map-api-contract-scan"})");
}

// Folder names are matched as whole segments without regard to case: "src/Build/" is skipped,
// "src/builder/" is not. Generated files are known by a folder or by a marker in the file name, so
// "user.gen.ts" is skipped and "generator.ts" is kept. Backslashes separate segments too.
TEST(ApiContractBuilder, SkipRulesAndHints) {
  const std::pair<std::string, std::string> files[] = {
      {"web/node_modules/x.js", "dependency-directory"}, {"src/Build/app.ts", "dependency-directory"},
      {"src/builder/app.ts", ""},                         {"api/user.gen.ts", "generated-directory"},
      {"api/generator.ts", ""},                           {"a\\Generated\\b.go", "generated-directory"},
      {"x/Foo.generated.cs", "generated-directory"},
  };
  // An empty reason means the file is kept.
  for (const auto& [path, reason] : files) EXPECT_EQ(api_file_skip_reason(scanned(path, "").first), reason) << path;
  // Changes size and parse status on a path that no folder rule matches, so the answer depends on
  // those two alone.
  auto sized = [](std::uint64_t size, std::string status) {
    ScannedFile f = scanned("a.bin", "").first;
    f.size_bytes = size;
    f.parse_status = std::move(status);
    return api_file_skip_reason(f);
  };
  // The limit is inclusive: exactly 1,000,000 bytes pass and one more does not.
  EXPECT_EQ(sized(1'000'000, "parsed"), "");
  // The file is both too large and binary, and the size is the reason reported, so that rule is
  // tried first. The order decides which count the file adds to.
  EXPECT_EQ(sized(1'000'001, "Binary"), "oversized-file");
  // The word is found inside a longer status and in capitals, so the status does not have to be
  // exactly "binary".
  EXPECT_EQ(sized(10, "skipped-BINARY"), "binary-file");

  // A hint describes something the scan had already left out. For the vague reason "excluded" the
  // path decides: "a/node_modules/b" becomes a dependency directory, while "logs" stays an ignored
  // path. A reason that is not a string is passed over and the source is used, so 3 with "codegen"
  // counts as generated. With nothing to go on, even for a bare string, the result is
  // "workspace-ignore".
  const std::pair<const char*, const char*> hints[] = {
      {R"({"source": "gitignore", "path": "logs"})", "workspace-ignore"},
      {R"({"path": "x"})", "workspace-ignore"},
      {R"({"reason": "excluded", "path": "logs"})", "ignored-path"},
      {R"({"reason": "excluded", "relativePath": "a/node_modules/b"})", "dependency-directory"},
      {R"({"reason": 3, "source": "codegen"})", "generated-directory"},
      {R"({"reason": "binary"})", "binary-file"},
      {R"({"reason": "too large"})", "oversized-file"},
      {R"("just text")", "workspace-ignore"},
  };
  for (const auto& [hint, reason] : hints) EXPECT_EQ(api_hint_skip_reason(json_of(hint)), reason) << hint;
}

TEST(ApiContractBuilder, DispatchCountsSourcesAndUnsupportedContracts) {
  // Five files with different fates: the PROTO file matches despite its capitals, the svelte file
  // is counted under typescript, and the YAML has an unclosed list and cannot be parsed.
  json graph = artifact({scanned("config.json", "{}"), scanned("README.md", "# x"),
                         scanned("api/Service.PROTO", "service S {\n rpc A(B) returns (C);\n}\n"),
                         scanned("src/App.svelte", "<script>const x = 1</script>"),
                         scanned("openapi.yaml", "a: [")});
  auto skipped = skipped_of(graph);
  EXPECT_EQ(skipped["unsupported-strong-contract-adapter"], 1U);
  EXPECT_EQ(skipped["adapter-no-candidate:typescript"], 1U);
  EXPECT_EQ(skipped["adapter-unsupported:openapi"], 1U);
  std::map<std::string, std::string> status;
  for (const json& a : graph.at("adapters")) status[a.at("language")] = a.at("status");
  // The three states differ: "active" found endpoints, "no-candidate" read a file without finding
  // any, and "unsupported" could not use the file.
  EXPECT_EQ(status["protobuf"], "active");
  EXPECT_EQ(status["typescript"], "no-candidate");
  EXPECT_EQ(status["openapi"], "unsupported");
  // The one endpoint is rpc A from the proto file.
  EXPECT_EQ(graph.at("endpoints").size(), 1U);
}

// Adds a spec for a route the spring fixture already has in code. Both spell out the same method
// and path, so they have to end up as one endpoint with evidence from each side.
TEST(ApiContractBuilder, SpecAndCodeOfOneRouteMergeWithTheSpecAsPrimary) {
  auto files = testing::fixture_project("spring");
  files.push_back(scanned("docs/openapi.yaml",
                          "openapi: 3.0.0\npaths:\n  /api/users/{userId}:\n    get:\n      operationId: getUser\n"
                          "      summary: From the contract\n      responses:\n        '200': {description: ok}\n"));
  ApiContractGraph graph = build_api_contract_graph(files, "k", "r", "t0", {});
  // Points into graph.endpoints, so the graph must stay alive and its list unchanged while the
  // pointer is used.
  const ApiEndpoint* merged = nullptr;
  for (const ApiEndpoint& e : graph.endpoints)
    if (e.method == "GET") merged = &e;
  ASSERT_NE(merged, nullptr);
  // The list holds the merged GET and one other endpoint. A failed merge would leave the spec's
  // GET as an extra entry.
  EXPECT_EQ(graph.endpoints.size(), 2U);
  EXPECT_EQ(merged->confidence, "spec");
  EXPECT_EQ(merged->source_file, "docs/openapi.yaml");
  // The identity drops parameter names, turning "/api/users/{userId}" into "/api/users/{}", so a
  // spec and a handler that name the parameter differently still meet. The id is derived from this
  // identity and not from the displayed path.
  EXPECT_EQ(merged->canonical_identity, "http|GET|/api/users/{}");
  EXPECT_EQ(merged->id, api_endpoint_id_from_identity("http|GET|/api/users/{}"));
  ASSERT_EQ(merged->evidence.size(), 2U);
  // The spec's evidence comes first because it is the primary; the code's evidence follows it and
  // is not thrown away.
  EXPECT_EQ(merged->evidence[0].path, "docs/openapi.yaml");
  EXPECT_EQ(merged->description_sources.at(0).kind, "schema-description");
  EXPECT_EQ(merged->path, "/api/users/{userId}");
}

// Uses small sources written inline, since the checks depend on exact lines: which annotation
// stands above which field and on which line a handler starts.
TEST(ApiContractBuilder, EndpointContentsDerivedFromThePrimary) {
  auto files = std::vector<ScannedFileText>{
      scanned("src/main/java/com/acme/api/UserController.java",
              "public class UserController {\n  @GetMapping(\"/users/{id}/posts/:postId\")\n"
              "  public ResponseEntity<UserDto> get(Long id) {\n  }\n  @GetMapping(\"/a/{id}/b/{id}\")\n"
              "  public void twice() {\n  }\n}\n"),
      scanned("src/main/java/com/acme/dto/UserDto.java",
              "public class UserDto {\n  @NotNull\n  private Long id;\n\n  private String name;\n"
              "  @NotNull\n  public String label() { return name; }\n  private String after;\n"
              "  // this class wraps Foo\n  private int wrapped;\n}\n"),
      scanned("app/views.py", "@app.get('/health')\nasync def health():\n    return 1\n"),
  };
  ApiContractGraph graph = build_api_contract_graph(files, "k", "r", "t0", {});
  // Maps each path to a pointer into graph.endpoints, so the graph has to outlive the map. An
  // endpoint without a path would be filed under "-".
  std::map<std::string, const ApiEndpoint*> by_path;
  for (const ApiEndpoint& e : graph.endpoints) by_path[e.path.value_or("-")] = &e;
  const ApiEndpoint& posts = *by_path.at("/users/{id}/posts/:postId");
  // Both spellings of a path parameter are recognised in one route, "{id}" and ":postId", and they
  // keep the order they have in the path.
  ASSERT_EQ(posts.parameters.size(), 2U);
  EXPECT_EQ(posts.parameters[0].name, "id");
  EXPECT_EQ(posts.parameters[1].name, "postId");
  ASSERT_EQ(posts.responses.size(), 1U);
  EXPECT_EQ(posts.responses[0].status_code, "200");
  // The schema name keeps the wrapper as written, while the fields below come from the UserDto
  // inside it, which is declared in another file.
  EXPECT_EQ(posts.responses[0].schema->name, "ResponseEntity<UserDto>");
  // The field index: @NotNull applies to the next field only; a method line
  // clears it; "class" in a comment starts a new type.
  const auto& fields = posts.responses[0].structured_fields;
  ASSERT_EQ(fields.size(), 3U);
  EXPECT_EQ(fields[0].name, "id");
  EXPECT_EQ(fields[0].required, true);
  EXPECT_EQ(fields[1].name, "name");
  EXPECT_EQ(fields[1].required, false);
  EXPECT_EQ(fields[2].name, "after");
  EXPECT_EQ(fields[2].required, false);
  EXPECT_EQ(fields[2].evidence.at(0).observed_at, "t0");
  const ApiEndpoint& twice = *by_path.at("/a/{id}/b/{id}");
  // The name "id" occurs twice in this path but gives one parameter. The void handler gives no
  // response entry at all.
  EXPECT_EQ(twice.parameters.size(), 1U);
  EXPECT_TRUE(twice.responses.empty());
  // The async FastAPI handler takes its own name and line.
  const ApiEndpoint& health = *by_path.at("/health");
  EXPECT_EQ(health.handler_symbol, "health");
  EXPECT_EQ(health.evidence.at(0).line, 2U);
  // The body just returns a number, so there is no call to build a chain from, and the endpoint
  // says why it has none.
  EXPECT_EQ(health.call_chain_unavailable_reason, "method-chain-evidence-unavailable");
}

// Both routes sit in the same protocol and module and differ in file, so the upper two groups are
// shared and each file gets its own controller group.
TEST(ApiContractBuilder, GroupsShareLevelsAndKeepTheFirstLabel) {
  ApiContractGraph graph = build_api_contract_graph(
      std::vector<ScannedFileText>{scanned("web/a.ts", "router.get('/a', h)\n"),
                                   scanned("web/b.ts", "router.get('/b', h)\n")},
      "k", "r", "t0", {});
  ASSERT_EQ(graph.endpoints.size(), 2U);
  ASSERT_EQ(graph.groups.size(), 4U);  // HTTP, module "web", controllers "a" and "b"
  const ApiGroup* protocol = nullptr;
  for (const ApiGroup& g : graph.groups)
    if (g.level == "protocol") protocol = &g;
  ASSERT_NE(protocol, nullptr);
  EXPECT_EQ(protocol->label, "HTTP");
  EXPECT_EQ(protocol->endpoint_ids.size(), 2U);
  // One child, the shared module "web". The controllers are not direct children of the protocol
  // group.
  EXPECT_EQ(protocol->child_group_ids.size(), 1U);
  EXPECT_EQ(protocol->protocol_counts, (std::map<std::string, std::uint64_t>{{"http", 2}}));
  // An endpoint's group ids begin with the outermost level, the protocol.
  EXPECT_EQ(graph.endpoints[0].group_ids[0], protocol->id);

  // Two Python files in one folder give the same shape: protocol, module and two controllers.
  ApiContractGraph cased = build_api_contract_graph(
      std::vector<ScannedFileText>{scanned("m/x.py", "@app.get('/a')\ndef a():\n"),
                                   scanned("m/y.py", "@app.get('/b')\ndef b():\n")},
      "k", "r", "t0", {});
  EXPECT_EQ(cased.groups.size(), 4U);
}

TEST(ApiContractBuilder, ConservativeChains) {
  // The candidate is filled in by hand, with no line set, so the chain scanner runs on its own
  // without a parser before it.
  ApiRouteCandidate p;
  p.source_file = "src/users.ts";
  p.handler_symbol = "getUser";
  p.parser_source = "fallback-pattern";
  std::string body = "router.get('/u/:id', getUser)\n  const user = await this.userRepository.findOne(id);\n"
                     "  if (user == null) {\n  client.login(\"admin\", \"s3cr3t-token-0123456789abcdef\");\n";
  // Twelve service calls on top of the lines above give more calls than a chain may hold, so the
  // ten edges checked below show the cap at work.
  for (int i = 0; i < 12; ++i) body += "  userService.touch" + std::to_string(i) + "(id);\n";
  auto chain = api_conservative_call_chain("api-endpoint-1", p, split_lines(body), "t0");
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->edges.size(), 10U);
  EXPECT_EQ(chain->edges[0].kind, "repository");
  // The target is the callee as written, without "await" and without the arguments.
  EXPECT_EQ(chain->edges[0].target_symbol, "this.userRepository.findOne");
  EXPECT_EQ(chain->edges[0].line, 2U);  // line 0 counts from the first line
  EXPECT_EQ(chain->edges[1].kind, "service");
  // The scan lists calls made directly in the handler and does not follow them, hence a depth of 1
  // and the reason that names that limit.
  EXPECT_EQ(chain->max_depth, 1U);
  EXPECT_EQ(chain->truncated_reason, "max-depth-1-conservative-scan");
  // The chain id comes from the endpoint id alone, so it stays the same when the calls inside the
  // handler change.
  EXPECT_EQ(chain->id, "api-chain-" + stable_hash("api-endpoint-1"));
  // Without a handler symbol no chain is built, even though the text still holds the same calls.
  p.handler_symbol.reset();
  EXPECT_FALSE(api_conservative_call_chain("e", p, split_lines(body), "t0"));
}

// The calls in both handlers have string arguments that must not be copied into the output. The
// last check matters as much as the search: two chains exist, so the text is absent because
// arguments are left out, not because the calls went unnoticed.
TEST(ApiContractBuilder, SecretsInHandlerBodiesNeverReachTheGraph) {
  std::vector<ScannedFileText> files{
      scanned("src/main/java/com/acme/api/LoginController.java",
              "public class LoginController {\n  private AuthClient client;\n  @PostMapping(\"/login\")\n"
              "  public void login() {\n    client.login(\"admin\", \"s3cr3t-token-0123456789abcdef\");\n  }\n}\n"),
      scanned("web/login.ts", "router.post('/login2', login)\n  authService.login(\"admin\", \"s3cr3t-token-0123456789abcdef\")\n"),
  };
  json graph = artifact(files);
  std::string text = types::write_json(graph, types::JsonForm::Answer);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(graph.at("callChains").size(), 2U);
}

// Gathers all the named fixture projects plus files that each hit one skip rule. Adding a project
// or changing its order here can change the golden file.
std::vector<ScannedFileText> mixed_workspace() {
  std::vector<ScannedFileText> files;
  for (const char* name :
       {"spring", "jaxrs", "micronaut", "kotlin_spring", "fastapi", "flask", "django", "drf", "express", "nestjs",
        "next", "vue", "go_nethttp", "gin", "go_client", "go_grpc", "axum", "actix", "csharp_minimal",
        "csharp_controller", "mongoose", "crow", "drogon", "openapi3", "swagger2", "graphql", "proto"}) {
    for (auto& [file, content] : testing::fixture_project(name)) {
      // Each project gets its own folder, so files with the same relative path in two projects do
      // not collide.
      auto prefixed = scanned(std::string(name) + "/" + file.path, std::move(content));
      files.push_back(std::move(prefixed));
    }
  }
  files.push_back(scanned("node_modules/x.js", "app.get('/dep', h)\n"));
  files.push_back(scanned("src/Build/app.ts", "app.get('/built', h)\n"));
  files.push_back(scanned("api/user.gen.ts", "app.get('/gen', h)\n"));
  const std::string route = "app.get('/big', h)\n";
  // The route text overwrites the first spaces and does not lengthen the string, so the file is
  // exactly at the limit and still has a route to find. The next file adds one space and falls
  // over the limit.
  std::string exact(1'000'000, ' ');
  exact.replace(0, route.size(), route);
  EXPECT_EQ(exact.size(), 1'000'000U);
  files.push_back(scanned("big/exact.js", exact));
  files.push_back(scanned("big/over.js", exact + " "));
  // The length is passed because the bytes include NULs, at which a plain C string would end.
  auto binary = scanned("assets/logo.png", std::string("\x89PNG\0\0", 6), "binary");
  binary.first.parse_status = "skipped-binary";
  files.push_back(std::move(binary));
  return files;
}

// One hint for each skip reason, worded in different ways. Their counts are added to those of the
// files above.
std::vector<json> mixed_hints() {
  std::vector<json> hints;
  for (const char* h : {R"({"reason": "dependency", "path": "web/node_modules/y"})",
                        R"({"reason": "excluded", "path": "gen/generated/z"})", R"({"reason": "binary", "path": "a.png"})",
                        R"({"reason": "size", "path": "huge.log"})", R"({"source": "gitignore", "path": "tmp"})",
                        R"({"reason": "excluded", "path": "logs"})"})
    hints.push_back(json_of(h));
  return hints;
}

// Compares the whole graph with a stored text, so any change in order, ids or wording shows up
// here. The counts after it help to tell a skip change from other changes.
TEST(ApiContractBuilder, GoldenGraphOfAMixedWorkspace) {
  json graph = artifact(mixed_workspace(), mixed_hints());
  std::string text = types::write_json(graph, types::JsonForm::File) + "\n";
  std::filesystem::path golden =
      std::filesystem::path(TOLVEX_SOURCE_DIR) / "tests/project_map_api_contracts/golden_graph.json";
  // With this variable set, the file is rewritten first and the comparison then reads back what
  // was just written. The stream is a temporary, so it is closed before the file is opened for
  // reading. Look through the new text before keeping it, because that run cannot find a
  // difference.
  if (std::getenv("TOLVEX_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << text;
  }
  // Binary mode on both sides keeps newlines as they are, so the comparison is byte for byte. A
  // file that cannot be opened reads as empty and fails the check.
  std::ifstream in(golden, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(text, expected.str());

  auto skipped = skipped_of(graph);
  // The files are node_modules/x.js and src/Build/app.ts; the hint is the one for
  // web/node_modules/y. The next three counts are one file and one hint each.
  EXPECT_EQ(skipped["dependency-directory"], 3U);  // two files and a hint
  EXPECT_EQ(skipped["generated-directory"], 2U);
  EXPECT_EQ(skipped["oversized-file"], 2U);
  EXPECT_EQ(skipped["binary-file"], 2U);
  EXPECT_EQ(skipped["workspace-ignore"], 1U);
  EXPECT_EQ(skipped["ignored-path"], 1U);

  // A second run differs only in its own time and run id.
  json again = artifact(mixed_workspace(), mixed_hints(), "2027-02-02T00:00:00Z", "run-2");
  std::string second = types::write_json(again, types::JsonForm::File) + "\n";
  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contained the searched
    // text could not loop for ever.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return s;
  };
  // Putting the first run's time and id back must give the first text exactly. This also fails if
  // an id or an ordering depends on the time, the run or memory layout.
  EXPECT_EQ(replace(replace(second, "2027-02-02T00:00:00Z", "2026-01-01T00:00:00Z"), "run-2", "run-1"), text);
}

TEST(ApiContractBuilder, ExpandingAndDeepYamlCountAsUnsupported) {
  // Level a holds ten items and each of the nine levels from b to j repeats the one before it ten
  // times, so expanding j would give 10 to the power of 10 items from a few hundred bytes of text.
  std::string bomb = "openapi: 3.0.0\na: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    std::string p = "*" + std::string(1, static_cast<char>(level - 1));
    bomb += std::string(1, level) + ": &" + std::string(1, level) + " [" + p + ", " + p + ", " + p + ", " + p + ", " +
            p + ", " + p + ", " + p + ", " + p + ", " + p + ", " + p + "]\n";
  }
  std::vector<ScannedFileText> files = testing::fixture_project("gin");
  files.push_back(scanned("docs/openapi.yaml", bomb));
  // The second file is small as well, but its lists are nested 600 deep, which tests the depth and
  // not the expansion.
  files.push_back(scanned("docs/swagger.yaml", "paths: " + std::string(600, '[') + std::string(600, ']') + "\n"));
  json graph = artifact(files);
  // Both documents are counted and the build goes on, so the gin fixture's endpoint is still
  // found.
  EXPECT_EQ(skipped_of(graph)["adapter-unsupported:openapi"], 2U);
  EXPECT_EQ(graph.at("endpoints").size(), 1U);
}

// The serialiser is passed in, so the test can make it fail in both ways: by returning an error
// and by throwing. Either way the caller gets a JSON object whose error has the same prefix.
TEST(ApiContractBuilder, SerialisationFailureGivesTheFallbackObject) {
  ApiContractGraph graph = build_api_contract_graph(testing::fixture_project("gin"), "k", "r", "t0", {});
  json value = api_contract_graph_value(graph, [](const ApiContractGraph&) -> Result<json> { return Err("boom"); });
  EXPECT_EQ(value.at("error"), "failed to serialize API contract graph: boom");
  // The usual keys stay in place, with an empty list of endpoints and a stale state that is not
  // fresh, so a reader finds the shape it expects and does not take the result for a current scan.
  EXPECT_EQ(value.at("endpoints"), json::array());
  EXPECT_EQ(value.at("stale").at("isFresh"), false);
  EXPECT_EQ(value.at("repair").at("issues").at(0).at("message"), value.at("error"));
  // The fingerprint is taken from the graph that could not be written, so it is not lost with the
  // rest.
  EXPECT_EQ(value.at("workspaceFingerprint"), graph.workspace_fingerprint);
  json thrown = api_contract_graph_value(
      graph, [](const ApiContractGraph&) -> Result<json> { throw std::runtime_error("thrown"); });
  EXPECT_EQ(thrown.at("error"), "failed to serialize API contract graph: thrown");
}

// Fixes which unset values are written. For an endpoint, empty strings, empty lists and false stay
// in the text, while unset optional members such as path and method are left out.
TEST(ApiContractRecords, OmissionRules) {
  ApiEndpoint bare;
  EXPECT_EQ(tolvex::testing::json_text(types::to_parsed_value(bare)),
            R"({"ambiguousIdentity":false,"callChainIds":[],"confidence":"","evidence":[],"groupIds":[],"id":"",)"
            R"("identityKind":"","language":"","parameters":[],"protocol":"","responses":[],"sourceFile":""})");
  // The empty evidence list is left out here, but an ApiParameter, at the end of this test, writes
  // its empty list. The rule belongs to the record type and not to lists in general.
  ApiStructuredSchemaField field{.name = "n", .required = false};
  EXPECT_EQ(tolvex::testing::json_text(types::to_parsed_value(field)), R"({"name":"n","required":false})");
  const std::string file_text =
      R"({"id":"file-1","path":"a/b.ts","basename":"b.ts","extension":"ts","language":"typescript",)"
      R"("layer":"web","role":"source","sizeBytes":12,"lineCount":1,"contentHash":"h","parseStatus":"parsed"})";
  auto file = types::record_from_json_text<ScannedFile>(file_text);
  ASSERT_TRUE(file) << file.error();
  // The answer form keeps the order in which the fields are declared, so the text must come back
  // exactly as it went in. The JSON texts compared above have their keys sorted instead.
  EXPECT_EQ(types::to_answer_form(*file), file_text);  // eleven fields in declared order
  std::string missing = file_text;
  // 14 is the length of the removed text with its comma, so what remains is valid JSON and the
  // refusal is due to the missing field.
  missing.replace(missing.find(R"("lineCount":1,)"), 14, "");
  EXPECT_FALSE(types::record_from_json_text<ScannedFile>(missing));
  std::string negative = file_text;
  // The first "12" in the text is the value of sizeBytes. A negative size is refused, not wrapped
  // round to a huge unsigned number.
  negative.replace(negative.find("12"), 2, "-1");
  EXPECT_FALSE(types::record_from_json_text<ScannedFile>(negative));
  ApiParameter parameter{.name = "p", .location = "query"};
  EXPECT_EQ(tolvex::testing::json_text(types::to_parsed_value(parameter)),
            R"({"evidence":[],"location":"query","name":"p","required":false})");
}

}  // namespace
}  // namespace tolvex::project_map_api_contracts
