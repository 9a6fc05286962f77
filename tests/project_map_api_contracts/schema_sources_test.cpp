// OpenAPI, GraphQL and Protobuf sources, and the YAML reader under them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "project_map_api_contracts/fixtures.h"
#include "project_map_api_contracts/identity.h"
#include "project_map_api_contracts/schema_sources.h"
#include "support/json_text.h"

namespace tolvex::project_map_api_contracts {
namespace {

using testing::scanned;
using tolvex::testing::json_of;
using tolvex::testing::json_text;

// Every scalar kind gets a key of its own. Plain true, integers, decimals and ~ become JSON
// values, while a quoted "true" or '12' stays text. So do 0x1F and yes, which other YAML readers
// may turn into a number or a boolean. JSON has no infinity, so .inf ends as null, the same as an
// empty value.
TEST(ApiYaml, CoreSchemaTypesAndTextKeys) {
  auto value = yaml_to_json_value(
      "a: true\nb: \"true\"\nc: ~\nd:\ne: 12\nf: -3\ng: 1.5e3\nh: 0x1F\ni: '12'\n200: x\nj: [1, yes, null]\nk: .inf\n"
      "a: again\n");
  ASSERT_TRUE(value) << value.error();
  // Key a stands twice in the input, and the later value wins without an error. The number 200
  // becomes the text key "200", as JSON object keys must be strings. 1.5e3 is printed as 1500.0,
  // which shows that it was kept as a floating-point number.
  EXPECT_EQ(json_text(*value),
            R"({"200":"x","a":"again","b":"true","c":null,"d":null,"e":12,"f":-3,"g":1500.0,"h":"0x1F","i":"12",)"
            R"("j":[1,"yes",null],"k":null})");
}

TEST(ApiYaml, AliasBombAndDeepNestingFail) {
  // Ten levels of ten references: a holds 10 values, b refers to a ten times for 100, and j would
  // reach 10 to the power of 10. The text itself stays tiny, so a limit on input size would not
  // stop it.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    // Names the level below, so b refers to a and c to b. YAML needs the anchor to be defined
    // before an alias uses it, hence the loop runs upwards.
    std::string prev(1, static_cast<char>(level - 1));
    bomb += std::string(1, level) + ": &" + std::string(1, level) + " [*" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            "]\n";
  }
  // The builder's budget is checked through the builder; a small one here.
  auto expanded = yaml_to_json_value(bomb, 5000);
  ASSERT_FALSE(expanded);
  // The message has to name the limit that was exceeded.
  EXPECT_NE(expanded.error().find("5000"), std::string::npos) << expanded.error();
  // The count is 1 for the root mapping, 3 for a (the list and two x), and 7 for b (the list and
  // two copies of those 3). Keys do not count. The limit is inclusive: 11 values pass with 11 and
  // fail with 10.
  EXPECT_TRUE(yaml_to_json_value("a: &a [x, x]\nb: [*a, *a]\n", 11));  // 11 values, aliases expanded
  EXPECT_FALSE(yaml_to_json_value("a: &a [x, x]\nb: [*a, *a]\n", 10));

  // The brackets balance, so this input does not fail for bad syntax, unlike the unclosed list two
  // checks further on.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_FALSE(yaml_to_json_value(deep));
  EXPECT_FALSE(yaml_to_json_value("a: [1, 2\n"));
}

TEST(ApiOpenApi, RecognisesContractFilesByNameAndExtension) {
  // Letter case is ignored and the last extension decides, which rules out .bak and .md. A
  // matching folder is enough for swagger/api.yml, whereas api.yaml alone has nothing to mark it
  // as a contract.
  const std::pair<std::string, bool> rows[] = {
      {"docs/openapi.yaml", true}, {"Swagger.JSON", true}, {"openapi.yml.bak", false},
      {"api.yaml", false},         {"swagger/api.yml", true}, {"openapi.md", false}};
  for (const auto& [path, yes] : rows) EXPECT_EQ(is_openapi_contract_file(scanned(path, "").first), yes) << path;
}

TEST(ApiOpenApi, ErrorsCarryTheirParserMessages) {
  auto bad_json = extract_openapi_contract_candidates(scanned("openapi.json", "").first, "{\"paths\": ", "t");
  ASSERT_FALSE(bad_json);
  // Just the prefix is compared, since the rest is the parser's own wording. The file path belongs
  // to the prefix, so a failure can be traced to its source.
  EXPECT_TRUE(bad_json.error().starts_with("failed to parse OpenAPI JSON openapi.json: ")) << bad_json.error();
  auto bad_yaml = extract_openapi_contract_candidates(scanned("openapi.yaml", "").first, "a: [", "t");
  ASSERT_FALSE(bad_yaml);
  EXPECT_TRUE(bad_yaml.error().starts_with("failed to parse OpenAPI YAML openapi.yaml: ")) << bad_yaml.error();
  auto other = extract_openapi_contract_candidates(scanned("openapi.txt", "").first, "", "t");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "unsupported OpenAPI extension txt for openapi.txt");
  // A readable document without paths is a success with no routes. Callers can thus tell an empty
  // contract from a broken one.
  auto no_paths = extract_openapi_contract_candidates(scanned("openapi.json", "").first, R"({"info":{}})", "t");
  ASSERT_TRUE(no_paths);
  EXPECT_TRUE(no_paths->empty());
}

TEST(ApiOpenApi, OperationsLinesParametersBodiesAndResponses) {
  auto files = testing::fixture_project("openapi3");
  auto found = extract_openapi_contract_candidates(files[0].first, files[0].second, "t0");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 3U);
  const ApiRouteCandidate& list = (*found)[0];
  EXPECT_EQ(list.method, "GET");
  EXPECT_EQ(list.path, "/pets");
  // The line and the excerpt point at the method key, not at the path key above it.
  EXPECT_EQ(list.line, 7U);
  EXPECT_EQ(list.excerpt, "get:");
  EXPECT_EQ(list.module, "api-contract:Pet Store");
  EXPECT_EQ(list.controller, "pets");
  EXPECT_EQ(list.operation_name, "listPets");
  EXPECT_EQ(list.description, "List pets");
  ASSERT_EQ(list.parameters.size(), 1U);
  EXPECT_EQ(list.parameters[0].location, "query");
  EXPECT_EQ(list.parameters[0].schema->name, "integer");
  ASSERT_EQ(list.responses.size(), 2U);
  EXPECT_EQ(list.responses[0].status_code, "200");  // an unquoted key is text
  EXPECT_FALSE(list.responses[0].is_error);
  EXPECT_EQ(list.responses[0].schema->name, "Pets");
  // The status default has no number, yet it counts as an error response.
  EXPECT_EQ(list.responses[1].status_code, "default");
  EXPECT_TRUE(list.responses[1].is_error);
  // The route's own response schema is that of the 200 response.
  EXPECT_EQ(list.response_schema->name, "Pets");

  const ApiRouteCandidate& create = (*found)[1];
  EXPECT_EQ(create.method, "POST");
  ASSERT_TRUE(create.request_body);
  EXPECT_TRUE(create.request_body->required);
  EXPECT_EQ(create.request_body->content_type, "application/json");
  EXPECT_EQ(create.request_schema->name, "Pet");
  // A response without a schema keeps an empty optional; no fallback name is made up for it.
  EXPECT_EQ(create.responses[0].schema, std::nullopt);

  const ApiRouteCandidate& show = (*found)[2];
  EXPECT_EQ(show.path, "/pets/{petId}");
  // This is the same text that follows the prefix in the module of the first route, which has a
  // controller of its own, pets.
  EXPECT_EQ(show.controller, "Pet Store");
  EXPECT_EQ(show.parameters[0].example, "true");  // a quoted "true" stays text
  EXPECT_TRUE(show.parameters[0].required);
}

TEST(ApiOpenApi, SwaggerBodyParameterAndBasePath) {
  auto files = testing::fixture_project("swagger2");
  auto found = extract_openapi_contract_candidates(files[0].first, files[0].second, "t0");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1U);
  const ApiRouteCandidate& c = (*found)[0];
  EXPECT_EQ(c.framework, "Swagger");
  // The path already includes the base path, so callers must not add it again.
  EXPECT_EQ(c.path, "/v1/orders");
  // A Swagger 2 body parameter shows up in two places: it stays in the parameter list with
  // location body, and it also fills request_body.
  ASSERT_EQ(c.parameters.size(), 1U);
  EXPECT_EQ(c.parameters[0].location, "body");
  ASSERT_TRUE(c.request_body);
  EXPECT_EQ(c.request_body->content_type, "application/json");
  EXPECT_EQ(c.request_body->schema->name, "Order");
  EXPECT_EQ(c.responses[0].schema->name, "Order");
  EXPECT_TRUE(c.responses[1].is_error);
}

TEST(ApiOpenApi, LineFallbacksAndErrorStatuses) {
  // The second key is spelled with an escape in the text, so it is not found.
  auto found = extract_openapi_contract_candidates(
      scanned("openapi.yaml", "").first,
      "paths:\n  /pets:\n    parameters: []\n  /cats:\n    get: {}\n  \"/d\\u006fgs\":\n    get: {responses: {'2XX': {}, '+404': {}, '399': {}}}\n",
      "t");
  ASSERT_TRUE(found) << found.error();
  // Three paths give two routes, because /pets holds shared parameters but no method.
  ASSERT_EQ(found->size(), 2U);
  EXPECT_EQ((*found)[0].path, "/cats");
  EXPECT_EQ((*found)[0].line, 5U);
  EXPECT_EQ((*found)[1].path, "/dogs");
  EXPECT_EQ((*found)[1].line, 1U);
  EXPECT_EQ((*found)[1].excerpt, "paths:");
  std::vector<bool> errors;
  for (const ApiResponse& r : (*found)[1].responses) errors.push_back(r.is_error);
  // Responses come in byte order of their keys, not in source order, and + sorts before the
  // digits. "+404" is read as the number 404 and is an error, 399 lies below 400, and 2XX is no
  // number at all.
  EXPECT_EQ(errors, (std::vector<bool>{true, false, false}));  // "+404", "2XX", "399"

  auto blank_first = extract_openapi_contract_candidates(scanned("openapi.json", "").first,
                                                         "\n{\"paths\": {\"/p\\u0061\": {\"get\": {}}}}", "t");
  ASSERT_TRUE(blank_first);
  EXPECT_EQ((*blank_first)[0].excerpt, "GET /pa");
}

TEST(ApiOpenApi, SchemaNamesAndIds) {
  const ScannedFile file = scanned("api/openapi.json", "").first;
  // Turns a missing reference into visible text, so that it cannot be mistaken for a schema that
  // was given the fallback name.
  auto name = [&](const char* schema) {
    auto ref = openapi_schema_ref(json_of(schema), file, 3, "x", "t", "fallback");
    return ref ? ref->name : std::string("<none>");
  };
  EXPECT_EQ(name(R"({"$ref": "#/components/schemas/Pet"})"), "Pet");
  EXPECT_EQ(name(R"({"type": "array"})"), "array");
  // A title of nothing but spaces counts as no title. The fallback is for objects; the bare JSON
  // string below gives no reference at all.
  EXPECT_EQ(name(R"({"title": "  "})"), "fallback");
  EXPECT_EQ(name(R"({})"), "fallback");
  EXPECT_EQ(name(R"("Pet")"), "<none>");

  // Wrappers are peeled off in layers: [Pet!]! loses the outer mark, the brackets and the inner
  // mark. If nothing is left, no reference is made, which the check reads as empty text.
  const std::pair<std::string, std::string> from_text[] = {
      {"&Request", "Request"}, {"[Pet]", "Pet"}, {"Pet!", "Pet"}, {"[Pet!]!", "Pet"}, {"  ", ""}, {"[]", ""}};
  for (const auto& [text, expected] : from_text) {
    auto ref = api_contract_schema_ref_from_name(text, file, 1, "x", "p", "t");
    EXPECT_EQ(ref ? ref->name : std::string(), expected) << text;
  }
  auto a = api_contract_schema_ref_from_name("Pet", file, 4, "x", "p", "t");
  auto b = api_contract_schema_ref_from_name("Pet", file, 4, "y", "p", "t");
  auto c = api_contract_schema_ref_from_name("Pet", file, 5, "x", "p", "t");
  // The id is a hash of file path, line and schema name. The argument that differs between a and b
  // has no part in it, whereas another line gives another id.
  EXPECT_EQ(a->id, b->id);
  EXPECT_NE(a->id, c->id);
  EXPECT_EQ(a->id, "api-schema-" + stable_hash("api/openapi.json|4|Pet"));
}

TEST(ApiGraphQl, RootTypeFieldsBecomeOperations) {
  EXPECT_TRUE(is_graphql_contract_file(scanned("schema.graphql", "").first));
  EXPECT_TRUE(is_graphql_contract_file(scanned("api.GQL", "").first));
  EXPECT_FALSE(is_graphql_contract_file(scanned("schema.graphqls", "").first));
  const ScannedFile file = scanned("src/features/users/schema.graphql", "").first;
  auto found = extract_graphql_contract_candidates(file,
                                                   "type Query {\n  user(id: ID!): User\n  users(first: Int, after: String): [User!]!\n"
                                                   "  # user: User\n  note:\n}\ntype Mutation {\nme: User,\n}\nextend type Query {\n  x: X\n}\n"
                                                   "type User {\nname: String\n}\n",
                                                   "t");
  // The four are user, users, note and the mutation me. The commented field, the field inside
  // extend type Query and the field of the plain type User are all left out.
  ASSERT_EQ(found.size(), 4U);
  EXPECT_EQ(found[0].operation_name, "user");
  EXPECT_EQ(found[0].module, "frontend:users");
  EXPECT_EQ(api_endpoint_merge_identity(found[0]), "graphql|query|user");
  ASSERT_EQ(found[0].parameters.size(), 1U);
  // The closing mark in ID! makes the argument required and is then removed from the schema name.
  // Int has no mark, so first is optional.
  EXPECT_TRUE(found[0].parameters[0].required);
  EXPECT_EQ(found[0].parameters[0].schema->name, "ID");
  EXPECT_EQ(found[0].response_schema->name, "User");
  EXPECT_EQ(found[1].parameters.size(), 2U);
  EXPECT_FALSE(found[1].parameters[0].required);
  EXPECT_EQ(found[1].response_schema->name, "User");
  EXPECT_EQ(found[2].operation_name, "note");
  // A field whose type is missing is still reported, without a response schema.
  EXPECT_FALSE(found[2].response_schema);
  EXPECT_EQ(found[3].method, "mutation");
  EXPECT_EQ(found[3].controller, "mutation");
  EXPECT_EQ(found[3].responses[0].content_type, "application/graphql-response+json");
}

TEST(ApiProtobuf, ServicesMethodsAndOptionBlocks) {
  auto files = testing::fixture_project("proto");
  auto found = extract_proto_contract_candidates(files[0].first, files[0].second, "t");
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(found[0].module, "acme.users");
  EXPECT_EQ(found[0].controller, "UserService");
  EXPECT_EQ(found[0].handler_symbol, "UserService.GetUser");
  EXPECT_EQ(found[0].request_schema->name, "GetUserRequest");
  EXPECT_EQ(found[0].response_schema->name, "User");
  // The identity puts the service name in lower case but keeps the case of the handler.
  EXPECT_EQ(api_endpoint_merge_identity(found[0]), "grpc|acme.users|userservice|UserService.GetUser");
  // The options block closed on its own line does not end the service.
  EXPECT_EQ(found[1].operation_name, "UserService.Watch");
  // The stream keyword stays part of the schema name, so WatchRequest and stream WatchRequest are
  // different names.
  EXPECT_EQ(found[1].request_schema->name, "stream WatchRequest");
  EXPECT_EQ(found[2].controller, "AdminService");

  // None of the three calls is complete: A stands outside a service, D has no returns part, and F
  // has an empty request. Each is dropped without an error.
  auto loose = extract_proto_contract_candidates(scanned("x/a.PROTO", "").first,
                                                 "rpc A(B) returns (C);\nservice S {\n rpc D(E);\n rpc F() returns (G);\n}\n", "t");
  EXPECT_TRUE(loose.empty());
}

}  // namespace
}  // namespace tolvex::project_map_api_contracts
