/*
 * Turns call text from source lines into the id of the file that is called. The general route
 * takes names from a line and looks them up in a symbol index. The Java route first gathers fields
 * and imports into a context and resolves names against that. Handlers of native commands are
 * found by the attribute in front of a function. A name that cannot be resolved gives an empty
 * optional, not an error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "project_map_relations/relation_resolution/calls.h"

namespace tolvex::project_map_relations::relation_resolution {
namespace {

using Strings = std::vector<std::string>;

TEST(CallResolution, Candidates) {
  struct Case {
    std::string line;
    Strings candidates;
  } cases[] = {
      {"let user = repo.find_by_id(id)?;", {"repo.find_by_id"}},
      {"render(props)", {}},
      {"new Widget(config)", {"Widget"}},
      {"if (ok) save_all(x)", {"save_all"}},
      {"Foo::new(a).build(b)", {"Foo::new"}},
      {"x = 1 // Later.call(y)", {}},
      {"s = \"#\" + Thing.make(z)", {}},
      {"node->next_item(a); node->next_item(b)", {"node->next_item"}},
  };
  // A bare lower-case call such as render gives nothing, while an underscore, a capital or a
  // qualifier makes a name count. In a chain the first call is taken, and a repeated name is
  // listed once. Text after // is ignored, and so is text after #, even when the # stands inside
  // quotes.
  for (const auto& c : cases) EXPECT_EQ(call_candidates_for_line(c.line), c.candidates) << c.line;
}

TEST(CallResolution, SymbolIndexKeysInOrderAndNeverTheCaller) {
  SymbolIndex index{{"self", "f-self"}, {"cache", "f-cache"}, {"selfcacheget", "f-prefix"}, {"widget", "f-caller"}};
  // The caller's own file is skipped, not treated as the answer, so the search moves on from self
  // to cache. For another caller, self comes first and wins.
  EXPECT_EQ(resolve_call_target("self.cache.get_or_insert", "f-self", index), "f-cache");
  EXPECT_EQ(resolve_call_target("self.cache.get_or_insert", "f-other", index), "f-self");
  EXPECT_EQ(resolve_call_target("Widget", "f-caller", index), std::nullopt);
  SymbolIndex prefix_only{{"selfcacheget", "f-prefix"}};
  // The joined key selfcacheget matches once neither self nor cache is in the index.
  EXPECT_EQ(resolve_call_target("self.cache.get_or_insert", "f-x", prefix_only), "f-prefix");
}

TEST(CallResolution, JavaFieldsImportsAndMethods) {
  EXPECT_EQ(java_field_binding_from_line("  private final UserRepository userRepository;"),
            std::make_pair(std::string("userRepository"), std::string("UserRepository")));
  // Fields with an initial value give no binding, as the next line shows too.
  EXPECT_EQ(java_field_binding_from_line("private static final int MAX_SIZE = 10;"), std::nullopt);
  EXPECT_EQ(java_field_binding_from_line("private UserRepository repo = new UserRepository();"), std::nullopt);
  // The annotation is skipped and the type argument dropped, so the binding is to List, not to
  // Order.
  EXPECT_EQ(java_field_binding_from_line("@Autowired private List<Order> orders;"),
            std::make_pair(std::string("orders"), std::string("List")));

  // Each type is listed under its full and its simple name, both leading to the same file.
  JavaTypeIndex types{{"com.acme.UserRepository", "f-repo"}, {"UserRepository", "f-repo"},
                      {"com.acme.TextUtil", "f-text"}, {"TextUtil", "f-text"}};
  std::vector<RelationshipSymbol> symbols{{.file_id = "f-repo", .name = "findAll", .kind = "function"},
                                          {.file_id = "f-text", .name = "format", .kind = "function"}};
  project_map_api_contracts::ScannedFile service{.id = "f-svc"};
  const std::string content =
      "package com.acme;\nimport com.acme.UserRepository;\nimport com.acme.TextUtil;\n"
      "public class UserService {\n  private final UserRepository userRepository;\n}\n";
  auto context = build_java_call_resolution_context(service, content, types, symbols);
  EXPECT_EQ(resolve_java_call_target("userRepository.findAll", "f-svc", context), "f-repo");
  // A leading this is ignored, and method names match without regard to case.
  EXPECT_EQ(resolve_java_call_target("this.userRepository.FINDALL", "f-svc", context), "f-repo");
  // Knowing the field's type is not enough: the target file must have a function of that name, and
  // save is not among the symbols.
  EXPECT_EQ(resolve_java_call_target("userRepository.save", "f-svc", context), std::nullopt);
  EXPECT_EQ(resolve_java_call_target("TextUtil.format", "f-svc", context), "f-text");
  EXPECT_EQ(resolve_java_call_target("UserService.run", "f-svc", context), std::nullopt);
}

TEST(CallResolution, NativeCommandHandlers) {
  // The constant leaves the attribute open, so each case adds its own closing bracket, with or
  // without arguments.
  const std::string attr(kNativeCommandAttribute);
  EXPECT_EQ(command_handler_names(attr + "]\n\n#[allow(dead_code)]\npub async fn list_items(\n"), Strings{"list_items"});
  EXPECT_EQ(command_handler_names(attr + "(rename_all = \"snake_case\")]\nfn go() {}\n"), Strings{"go"});
  // A doc comment between attribute and function breaks the link, whereas blank lines and further
  // attributes do not.
  EXPECT_EQ(command_handler_names(attr + "]\n/// docs\nfn hidden() {}\n"), Strings{});
  EXPECT_EQ(kNativeCommandAttribute.size(), 16u);
}

}  // namespace
}  // namespace tolvex::project_map_relations::relation_resolution
