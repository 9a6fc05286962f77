/*
 * Registers a /status handler, then enters drogon's event loop, which blocks.
 */
#include <drogon/drogon.h>

int main() {
  drogon::app().registerHandler("/status", [](const HttpRequestPtr &req, Callback &&cb) { cb(resp); });
  drogon::app().run();
}
