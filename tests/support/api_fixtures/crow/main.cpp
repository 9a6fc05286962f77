/*
 * Answers GET /hello with a fixed text on port 18080 until stopped.
 */
#include "crow.h"

int main() {
  crow::SimpleApp app;
  CROW_ROUTE(app, "/hello")([] { return "Hello"; });
  app.port(18080).run();
}
