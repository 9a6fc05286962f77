// The fixture projects of tests/support/api_fixtures through the builder: each
// project's endpoints against its expected table, in LF and CRLF form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "project_map_api_contracts/builder.h"
#include "project_map_api_contracts/fixtures.h"

namespace tolvex::project_map_api_contracts {
namespace {

// Flattens the graph into tab-separated rows in graph order, an absent optional shown as "-". The
// six columns must keep the order used in expected.tsv, because the rows are compared as whole
// strings.
std::vector<std::string> endpoint_rows(const ApiContractGraph& graph) {
  std::vector<std::string> rows;
  for (const ApiEndpoint& e : graph.endpoints) {
    // front() needs at least one evidence entry; an endpoint without one would be undefined
    // behaviour here and not a failed expectation.
    rows.push_back(e.method.value_or("-") + "\t" + e.path.value_or("-") + "\t" + e.framework.value_or("-") + "\t" +
                   e.handler_symbol.value_or("-") + "\t" + std::to_string(e.evidence.front().line) + "\t" +
                   e.confidence);
  }
  return rows;
}

class FixtureProject : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureProject, GivesItsExpectedEndpointsInBothLineEndings) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CRLF" : "LF");
    auto files = testing::fixture_project(GetParam(), crlf);
    // expected_rows gives an empty list when its table can't be opened, so without this check a
    // project with no files could match an empty table and pass.
    ASSERT_FALSE(files.empty());
    ApiContractGraph graph = build_api_contract_graph(files, "key", "run", "2026-01-01T00:00:00Z", {});
    // A vector comparison: order and repeats count, so a table lists its endpoints in the order
    // the graph holds them.
    EXPECT_EQ(endpoint_rows(graph), testing::expected_rows(GetParam()));
  }
}

INSTANTIATE_TEST_SUITE_P(ApiFixtures, FixtureProject,
                         ::testing::Values("spring", "jaxrs", "micronaut", "kotlin_spring", "fastapi", "flask",
                                           "django", "drf", "express", "nestjs", "next", "vue", "go_nethttp", "gin",
                                           "go_client", "go_grpc", "axum", "actix", "csharp_minimal",
                                           "csharp_controller", "mongoose", "crow", "drogon", "openapi3", "swagger2",
                                           "graphql", "proto"));

TEST(ApiFixtureProjects, OneRegistrationMatchedByTwoPatternsIsOneEndpoint) {
  ApiContractGraph graph = build_api_contract_graph(testing::fixture_project("drogon"), "k", "r", "t0", {});
  // Merging keeps both matches as evidence on the one endpoint, while the adapter's endpoint_count
  // below still counts 2.
  ASSERT_EQ(graph.endpoints.size(), 1U);
  EXPECT_EQ(graph.endpoints[0].evidence.size(), 2U);
  EXPECT_EQ(graph.adapters.at(1).language, "cpp");
  EXPECT_EQ(graph.adapters.at(1).endpoint_count, 2U);
}

}  // namespace
}  // namespace tolvex::project_map_api_contracts
