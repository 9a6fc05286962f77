// The Java and Kotlin adapter, its metadata helpers, the source indexes and
// the resolved call chains.

#include <gtest/gtest.h>

#include "project_map_api_contracts/builder.h"
#include "project_map_api_contracts/candidates.h"
#include "project_map_api_contracts/fixtures.h"
#include "project_map_api_contracts/java_adapter.h"
#include "project_map_api_contracts/java_index.h"
#include "project_map_api_contracts/java_metadata.h"

namespace tolvex::project_map_api_contracts {
namespace {

using testing::scanned;
using testing::none;
using testing::Opt;

// Calls the Java extractor directly, without the registry or the builder, so the tests see raw
// candidates before any merging. The path matters as well as the text, since the module name can
// come from it.
std::vector<ApiRouteCandidate> java_routes(const std::string& text, const std::string& path = "src/X.java") {
  auto file = scanned(path, text);
  return extract_java_api_candidates(file.first, file.second);
}

TEST(ApiJavaAdapter, AnnotationForms) {
  // Expected values are optionals so that a row can tell an absent path (none) from one that is
  // present but empty.
  struct Row {
    std::string name;
    std::string text;
    Opt method, path, framework, handler;
    std::string confidence;
  };
  // The handler joins the type's name and the method's. Two JAX-RS annotations on separate lines
  // merge into one route of high confidence, while the same pair on one line gives medium. In the
  // "media type first" row the first quoted value becomes the path, whichever attribute it belongs
  // to, and gains a leading slash: "application/json" turns into "/application/json".
  const Row rows[] = {
      {"jax-rs merge", "class R {\n@GET\n@Path(\"/{id}\")\npublic Item find(String id) {\n", "GET", "/{id}", "JAX-RS",
       "R.find", "high"},
      {"bare GET", "class R {\n@GET\npublic Item all() {\n", "GET", none, "JAX-RS", "R.all", "high"},
      {"GET and Path on one line", "class R {\n@GET @Path(\"/x\")\nItem x() {\n", "GET", "/x", "JAX-RS", "R.x", "medium"},
      {"RequestMapping with method", "class R {\n@RequestMapping(value = \"/a\", method = RequestMethod.POST)\nvoid a() {\n",
       "POST", "/a", "Spring MVC", "R.a", "medium"},
      {"media type first", "class R {\n@GetMapping(produces = \"application/json\", value = \"/p\")\nvoid p() {\n",
       "GET", "/application/json", "Spring MVC", "R.p", "high"},
      // Only the word before the first "(" names the handler, here the annotation's.
      {"annotation after text", "class R {\n  public @GetMapping(\"/i\") Item i() {\n", "GET", "/i", "Spring MVC",
       "R.GetMapping", "high"},
      // A commented-out annotation still routes; its own line names the handler.
      {"commented-out annotation", "class R {\n// @GetMapping(\"/old\")\nvoid old() {\n", "GET", "/old", "Spring MVC",
       "R.GetMapping", "high"},
      {"record after annotation", "@GetMapping(\"/r\")\nrecord Point(int x, int y) {}\n", "GET", "/r", "Spring MVC",
       "Point.Point", "high"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto found = java_routes(row.text);
    // Fatal on purpose: the checks below index found[0]. A count of 2 would also show that a pair
    // such as @GET and @Path had not been merged.
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].method, row.method);
    EXPECT_EQ(found[0].path, row.path);
    EXPECT_EQ(found[0].framework, row.framework);
    EXPECT_EQ(found[0].handler_symbol, row.handler);
    EXPECT_EQ(found[0].confidence, row.confidence);
  }
  // Neither a Micronaut patch nor a get without parentheses is a route.
  EXPECT_TRUE(java_routes("class R {\n@Patch(\"/x\")\n@Get\nvoid x() {\n").empty());
}

// One source with two classes, so that state carried from line to line shows up: class prefix,
// controller name, and the annotations waiting for their method. Candidates come back in source
// order: get, list, add.
TEST(ApiJavaAdapter, ClassPrefixesAndMetadata) {
  auto found = java_routes(
      "/** File header. */\n@RequestMapping(\"/a\")\n@RequestMapping(\"/b\")\npublic class C {\n"
      "  @Operation(summary = \"Get one\")\n  @ApiResponse(responseCode = \"404\", description = \"Missing\")\n"
      "  @ApiResponse(description = \"Fine\")\n  @GetMapping(\"/{id}\")\n"
      "  public Item get(@PathVariable Long id, @RequestParam(\"page\") int page, @RequestBody Order order) {\n"
      "  }\n}\nclass D {\n  /** Lists things. */\n  @GetMapping(\"/list\")\n  public void list() {\n  }\n  @PostMapping\n  void add() {\n  }\n}\n",
      "src/main/java/com/acme/api/C.java");
  ASSERT_EQ(found.size(), 3U);
  const ApiRouteCandidate& get = found[0];
  EXPECT_EQ(get.path, "/b/{id}");  // of two class-level paths the last sets the prefix
  // The text has no package line, so the module comes from the directories below src/main/java:
  // com/acme/api becomes com.acme.api.
  EXPECT_EQ(get.module, "com.acme.api");
  EXPECT_EQ(get.controller, "C");
  // The summary of @Operation describes the route; the file's header comment, which stands above
  // the class annotations, does not.
  EXPECT_EQ(get.description, "Get one");
  ASSERT_EQ(get.parameters.size(), 3U);
  EXPECT_EQ(get.parameters[0].location, "path");
  // The quoted name in @RequestParam("page") sets the parameter's name. It counts as not required,
  // although the annotation says nothing about that.
  EXPECT_EQ(get.parameters[1].name, "page");
  EXPECT_EQ(get.parameters[1].location, "query");
  EXPECT_FALSE(get.parameters[1].required);
  EXPECT_EQ(get.parameters[2].location, "body");
  // The @RequestBody parameter is reported twice: in the parameter list with location "body", and
  // here as the request body with its type as the schema.
  ASSERT_TRUE(get.request_body);
  EXPECT_EQ(get.request_body->schema->name, "Order");
  ASSERT_EQ(get.responses.size(), 2U);
  // Each @ApiResponse gives one response, in source order. A 404 code marks an error, and an
  // annotation without a code becomes "default", which is not an error.
  EXPECT_EQ(get.responses[0].status_code, "404");
  EXPECT_TRUE(get.responses[0].is_error);
  // The schema is the method's return type, even for the error response.
  EXPECT_EQ(get.responses[0].schema->name, "Item");
  EXPECT_EQ(get.responses[1].status_code, "default");
  EXPECT_FALSE(get.responses[1].is_error);
  // The response's description text is carried by its first structured field.
  EXPECT_EQ(get.responses[1].structured_fields[0].description, "Fine");
  // The second class keeps the first one's prefix; the doc comment describes.
  EXPECT_EQ(found[1].path, "/b/list");
  EXPECT_EQ(found[1].description, "Lists things.");
  // The type name in the handler is carried over like the prefix: list stands in class D but is
  // reported under C.
  EXPECT_EQ(found[1].handler_symbol, "C.list");
  // With a void return type and no @ApiResponse there is nothing to build a response from.
  EXPECT_EQ(found[1].responses.size(), 0U);
  // A method annotation without a path gives no path at all.
  EXPECT_EQ(found[2].path, std::nullopt);
}

TEST(ApiJavaMetadata, LineHelpers) {
  // Bare comment markers and tag lines such as @param yield nothing, so that only prose can become
  // a description.
  EXPECT_EQ(java_comment_text("//"), none);
  EXPECT_EQ(java_comment_text(" * @param id the id"), none);
  EXPECT_EQ(java_comment_text("*/"), none);
  EXPECT_EQ(java_comment_text("/** One line. */"), "One line.");
  EXPECT_EQ(java_comment_text(" * continued text"), "continued text");
  // Bounds are rewritten as "name=value" without spaces and joined by ", "; a regexp is reported
  // under the name "pattern".
  EXPECT_EQ(java_validation_range("@Size(min = 2, max = 30)"), "min=2, max=30");
  EXPECT_EQ(java_validation_range("@Pattern(regexp = \"[a-z]+\")"), "pattern=[a-z]+");
  EXPECT_EQ(java_validation_range("@Min(value = 1) min"), none);
  EXPECT_EQ(java_declared_type("public class\nclass Later {}"), none);
  // Prose can supply the name: "class handles" in the doc comment comes before the real
  // declaration. In the next case the line comment is passed over and the annotation type is
  // found.
  EXPECT_EQ(java_declared_type("/**\n * This class handles users\n */\npublic class UserController {"), "handles");
  EXPECT_EQ(java_declared_type("// class Hidden\npublic @interface Audit {"), "Audit");
  // List and array wrappers are peeled off to reach the element type, but Optional<User> stays
  // "Optional". Package qualifiers go, so a name that ends in a dot leaves an empty string.
  const std::pair<std::string, std::string> simple[] = {{"com.acme.UserDto", "UserDto"},
                                                        {"Optional<User>", "Optional"},
                                                        {"List<com.acme.User>", "User"},
                                                        {"User[]", "User"},
                                                        {"com.acme.", ""}};
  for (const auto& [in, out] : simple) EXPECT_EQ(java_simple_type_name(in), out) << in;
  // Each annotation is replaced by one space, and the two spaces already there remain, which gives
  // the four leading ones. The nested parentheses in min = (1) are matched as a pair, so no stray
  // ")" is left behind.
  EXPECT_EQ(strip_java_annotations("@NotNull @Size(min = (1)) String name"), "    String name");
  // The attribute is found by name and not by position; here an example stands before the
  // description.
  EXPECT_EQ(java_annotation_description("@Schema(example = \"x\", description = \"Name\")"), "Name");
  EXPECT_EQ(java_annotation_example("@ApiModelProperty(value = \"v\", example = \"e\")"), "e");
  // The words description = "no" in a comment don't count, since no annotation carries them.
  EXPECT_EQ(java_annotation_description("// description = \"no\""), none);

  // The pair is name first, then type, the reverse of the Java declaration.
  auto pair = api_parameter_name_and_type("@RequestParam int page");
  EXPECT_EQ(pair, (std::pair<std::string, std::string>{"page", "int"}));
  // An explicit but empty name rejects the parameter instead of falling back to the declared name
  // "page". A lone word, as in the next case, is taken as the name with the type "unknown".
  EXPECT_EQ(api_parameter_name_and_type("@RequestParam(\"\") int page"), std::nullopt);
  EXPECT_EQ(api_parameter_name_and_type("ctx"), (std::pair<std::string, std::string>{"ctx", "unknown"}));
  ApiRouteCandidate c;
  c.source_file = "a.java";
  // Void types of Java and Kotlin and blank text give no schema at all, so callers must test the
  // result before using it.
  for (const char* t : {"void", "Void", "Unit", "  "}) EXPECT_FALSE(api_schema_ref_json(t, c, "t")) << t;
  // The modifier and the varargs dots are dropped before the type is named.
  EXPECT_EQ(api_schema_ref_json("final String...", c, "t")->name, "String");
  // The index is keyed by simple type name, so a wrapped type has to be unwrapped before its
  // fields can be found.
  JavaSchemaFieldIndex index{{"UserDto", {ApiStructuredSchemaField{.name = "id"}}},
                             {"OrderDto", {ApiStructuredSchemaField{.name = "total"}}}};
  // Both the array suffix and the List wrapper are peeled to reach UserDto. For the Map below,
  // String has no entry and the value type supplies the fields.
  EXPECT_EQ(structured_fields_for_schema("List<UserDto>[]", index).at(0).name, "id");
  EXPECT_EQ(structured_fields_for_schema("Map<String, OrderDto>", index).at(0).name, "total");
  EXPECT_TRUE(structured_fields_for_schema("Other", index).empty());
}

// Method ranges come from counting braces, so the source puts braces where a plain count would go
// wrong. Line numbers are 1-based, and the trailing numbers in the source must follow any edit to
// the text.
TEST(ApiJavaIndex, MethodBodiesAndCollaboratorFields) {
  auto file = scanned("src/Svc.java",
                      "public class Svc {\n"                          // 1
                      "  @Autowired\n  private Helper helper;\n"     // 2-3
                      "  private final OrderRepository orders;\n"     // 4
                      "  private String name;\n"                      // 5
                      "  public int one() { return 1; }\n"            // 6
                      "  public void outer() {\n"                     // 7
                      "    String s = \"}\\\"}\";\n"                  // 8: braces in a string
                      "    list.forEach((x) -> {\n"                   // 9: a lambda body counts too
                      "      use(x);\n    });\n  }\n"                // 10-12
                      "  public void open() {\n    char c = '{', d = '{';\n  }\n}\n");  // 13-16: never closes
  JavaSourceIndex index = build_java_source_index(file.first, file.second);
  EXPECT_EQ(index.class_name, "Svc");
  // Maps each collaborator field's name to its declared type. The plain String field is left out.
  EXPECT_EQ(index.fields, (std::map<std::string, std::string>{{"helper", "Helper"}, {"orders", "OrderRepository"}}));
  std::vector<std::string> methods;
  for (const JavaIndexedMethod& m : index.methods)
    methods.push_back(m.name + " " + std::to_string(m.line) + "-" + std::to_string(m.body_end));
  EXPECT_EQ(methods, (std::vector<std::string>{"one 6-6", "outer 7-12", "list.forEach 9-11"}));
}

// A controller calling a service through an interface, the service calling a
// repository, a client that resolves nowhere, and a recursive call.
std::vector<ScannedFileText> chain_project(int extra_calls = 0) {
  std::string calls;
  // Numbered names make every extra call a different target, so that repeated calls can't collapse
  // into one edge.
  for (int i = 0; i < extra_calls; ++i) calls += "    Audit.record" + std::to_string(i) + "(id);\n";
  // The order matters to the tests: files[3] must stay the unbalanced class. The extra calls go
  // between the RestTemplate call and the recursive one.
  return {
      scanned("src/main/java/com/acme/api/OrderController.java",
              "package com.acme.api;\n@RestController\npublic class OrderController {\n"
              "  private final IOrderService orders;\n  @Autowired\n  private RestTemplate rest;\n"
              "  @GetMapping(\"/orders/{id}\")\n  public Order get(@PathVariable Long id) {\n"
              "    rest.getForObject(url);\n" +
                  calls +
                  "    this.get(id);\n    return orders.find(id);\n  }\n}\n"),
      scanned("src/main/java/com/acme/service/OrderServiceImpl.java",
              "public class OrderServiceImpl implements IOrderService {\n  private OrderRepository repo;\n"
              "  public Order find(Long id) {\n    return repo.findById(id);\n  }\n}\n"),
      scanned("src/main/java/com/acme/repo/OrderRepository.java",
              "public class OrderRepository {\n  public Order findById(Long id) {\n    return null;\n  }\n}\n"),
      scanned("src/main/java/com/acme/Broken.java",
              "public class Broken {\n  public void find(Long id) {\n    char a = '{';\n    char b = '{';\n  }\n}\n"),
  };
}

TEST(ApiJavaChains, ResolvesThroughInterfacesToRepositories) {
  auto files = chain_project();
  ApiContractGraph graph = build_api_contract_graph(files, "k", "r", "t0", {});
  ASSERT_EQ(graph.endpoints.size(), 1U);
  ASSERT_EQ(graph.call_chains.size(), 1U);
  const ApiCallChain& chain = graph.call_chains[0];
  EXPECT_EQ(chain.max_depth, 3U);
  // No reason is set because the chain ends by itself, two hops down, at a repository method that
  // calls nothing.
  EXPECT_FALSE(chain.truncated_reason);
  std::vector<std::string> edges;
  // Renders an edge as "source>target kind confidence file", with "-" where the target was not
  // found in the project.
  for (const ApiCallChainEdge& e : chain.edges)
    edges.push_back(e.source_symbol + ">" + e.target_symbol + " " + e.kind + " " + e.confidence + " " +
                    e.target_file.value_or("-"));
  // The field is declared as IOrderService, yet the edge names the class that implements it.
  // Targets found in a file are high; RestTemplate has none, so it stays medium. The recursive
  // this.get(id) adds no edge.
  EXPECT_EQ(edges, (std::vector<std::string>{
                       "OrderController.get>RestTemplate.getForObject outbound-http medium -",
                       "OrderController.get>OrderServiceImpl.find service high "
                       "src/main/java/com/acme/service/OrderServiceImpl.java",
                       "OrderServiceImpl.find>OrderRepository.findById repository high "
                       "src/main/java/com/acme/repo/OrderRepository.java",
                   }));
  // The endpoint refers to its chain by id, so the two must agree for a reader to get from one to
  // the other.
  EXPECT_EQ(graph.endpoints[0].call_chain_ids, std::vector<std::string>{chain.id});
  EXPECT_EQ(chain.edges[0].evidence[0].parser_source, "syntax-tree-parser");

  // The unbalanced file's method is not indexed.
  JavaSourceIndex broken = build_java_source_index(files[3].first, files[3].second);
  EXPECT_TRUE(broken.methods.empty());
}

TEST(ApiJavaChains, StopAtTwentyFourEdges) {
  // Gives more edges than fit: 30 Audit calls plus the 3 edges of the plain project make 33, of
  // which 24 are kept.
  auto files = chain_project(30);
  ApiContractGraph graph = build_api_contract_graph(files, "k", "r", "t0", {});
  ASSERT_EQ(graph.call_chains.size(), 1U);
  EXPECT_EQ(graph.call_chains[0].edges.size(), 24U);
  // Reaching the edge limit sets this reason, which is how a reader can tell a cut chain from a
  // complete one.
  EXPECT_EQ(graph.call_chains[0].truncated_reason, "max-depth-3-resolved-static-scan");
}

}  // namespace
}  // namespace tolvex::project_map_api_contracts
