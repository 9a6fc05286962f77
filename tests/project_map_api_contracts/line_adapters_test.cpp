// The line-pattern adapters and the registry: cases the fixture projects do
// not show, as tables.

#include <gtest/gtest.h>

#include "project_map_api_contracts/fixtures.h"
#include "project_map_api_contracts/line_adapters.h"
#include "project_map_api_contracts/registry.h"

namespace tolvex::project_map_api_contracts {
namespace {

using testing::none;
using testing::Opt;
using testing::scanned;

// Picks the adapter the registry names for the file's language, so the extension in a row's path
// decides which patterns run. A language without an adapter gives an empty list, the same result
// as code without routes.
std::vector<ApiRouteCandidate> adapt(const std::string& path, const std::string& text) {
  auto file = scanned(path, text);
  const ApiAdapterDescriptor* d = api_adapter_descriptor_for_language(file.first.language);
  if (!d) return {};
  return d->extract(file.first, file.second);
}

TEST(ApiLineAdapters, RoutesByLanguage) {
  struct Row {
    std::string path;
    std::string text;
    std::vector<std::string> routes;  // "METHOD path framework handler line"
  };
  // Confidence comes last, after the line number. An absent method prints "-", but one that is
  // present and empty prints nothing, which leaves the leading space in the [Route] row.
  auto row = [](const ApiRouteCandidate& c) {
    return c.method.value_or("-") + " " + c.path.value_or("-") + " " + c.framework.value_or("-") + " " +
           c.handler_symbol.value_or("-") + " " + std::to_string(c.line) + " " + c.confidence;
  };
  const Row rows[] = {
      // Not routing code: no routing word, no path-like quoted value.
      {"a.go", "v := cache.Get(key)\n", {}},
      {"a.ts", "const v = map.get('k')\n", {}},
      {"a.ts", "app.get('/x', h); app.post('/x', h)\n",
       {"GET /x Node router h 1 medium", "POST /x Node router h 1 medium"}},
      {"src/pages/api/v1/routes/list.ts", "",
       {"- /api/v1/routes/list Next API routes list 1 medium"}},
      {"src/app/api/route.ts", "", {"- /api/ Next API routes route 1 medium"}},
      {"app/api/x/route.ts", "", {}},
      {"Api.cs", "[HttpGet()]\n[HttpPost]\n[Route(\"api/[controller]\")]\n",
       // A pattern that names no method leaves it present and empty.
       {"GET / ASP.NET Core - 1 medium", "POST - ASP.NET Core - 2 medium", " /api/[controller] ASP.NET Core - 3 medium"}},
      {"s.c", "  mg_http_match_uri(hm, \"/v\");\n", {"- /v C HTTP handler \"/v\" 1 low"}},
      {"s.cpp", "  CROW_ROUTE(app, \"/v\")\n", {"- /v C++ HTTP framework \"/v\" 1 low"}},
      {"m.rs", "    .route(\"/u\", post(create))\n", {"POST /u Axum/Rocket post(create 1 medium"}},
      {"m.rs", "#[get(\"/a\")]\n", {"GET /a Rust web - 1 medium"}},
      {"v.py", "@app.route('/r')\n# comment\n\nclass X:\n    async def later(self):\n        pass\ndef plain():\n",
       {"- /r Flask later 5 medium"}},
      {"v.py", "@router.delete('/d/{id}')\nasync  def remove(id):\n", {"DELETE /d/{id} FastAPI remove 2 high"}},
      {"v.py", "@app.get('/never')\n", {}},
      {"v.py", "@action(detail=False, url_path='a', methods=['get'], other_url_path='b')\ndef a(self):\n",
       {"GET /a DRF a 2 medium"}},
      {"u.py", "urls = [ path('x/', views.x) ]\nurls = [path('y/', views.y)]\n", {"- /x/ Django views.x 1 medium"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path + ": " + r.text);
    std::vector<std::string> got;
    for (const ApiRouteCandidate& c : adapt(r.path, r.text)) got.push_back(row(c));
    EXPECT_EQ(got, r.routes);
    // Line endings do not change what is found.
    std::vector<std::string> crlf;
    for (const ApiRouteCandidate& c : adapt(r.path, testing::to_crlf(r.text))) crlf.push_back(row(c));
    // Compared with the LF result and not with the table, so a wrong row fails above and this
    // check speaks for line endings alone. Line numbers are part of each row, so they must agree
    // as well.
    EXPECT_EQ(crlf, got);
  }
}

TEST(ApiRegistry, LanguagesAndCoverageStatus) {
  // Pairs a language with the language of the descriptor that serves it: vue and svelte share the
  // TypeScript one. Names must match exactly, so "Java" and "c++" find nothing.
  const std::pair<std::string, Opt> languages[] = {
      {"vue", "typescript"}, {"svelte", "typescript"}, {"javascript", "javascript"}, {"kotlin", "kotlin"},
      {"c", "c"},            {"Java", none},           {"c++", none},              {"shell", none},
      {"", none}};
  for (const auto& [language, descriptor] : languages) {
    const ApiAdapterDescriptor* d = api_adapter_descriptor_for_language(language);
    // The lookup returns null for a language without an adapter, so the pointer is tested before
    // its language is read.
    EXPECT_EQ(d ? Opt(std::string(d->language)) : none, descriptor) << language;
  }
  EXPECT_EQ(api_adapter_descriptor_for_language("java")->frameworks.front(), "Spring MVC");

  struct Row {
    ApiAdapterCoverageBuild counts;
    std::string status;
  };
  // The cases are decided in order. A first count of 0 gives "not-present" even beside a 5; then a
  // second count above 0 gives "active". With the second at 0, the last two counts separate
  // "unsupported" (1, 1) from "no-candidate" (2, 0).
  const Row rows[] = {{{0, 5, 1, 1}, "not-present"},
                      {{2, 1, 1, 1}, "active"},
                      {{2, 0, 1, 1}, "unsupported"},
                      {{2, 0, 2, 0}, "no-candidate"}};
  for (const Row& r : rows) EXPECT_EQ(api_adapter_coverage("x", r.counts, {}).status, r.status);
  // The schema formats are recognised by name: with zero counts and an empty last argument, the
  // coverage still carries their parser source or framework list.
  ApiAdapterCoverage openapi = api_adapter_coverage("openapi", {}, {});
  EXPECT_EQ(openapi.parser_source, "schema-parser");
  EXPECT_EQ(openapi.frameworks, (std::vector<std::string>{"OpenAPI", "Swagger"}));
  EXPECT_EQ(api_adapter_coverage("protobuf", {}, {}).frameworks, (std::vector<std::string>{"protobuf", "gRPC"}));
  EXPECT_EQ(api_adapter_coverage("graphql", {}, {}).frameworks, (std::vector<std::string>{"GraphQL schema"}));
  // A name that is none of the schema formats falls back to the pattern source.
  EXPECT_EQ(api_adapter_coverage("other", {}, {}).parser_source, "fallback-pattern");
}

}  // namespace
}  // namespace tolvex::project_map_api_contracts
