/*
 * Answers complete HTTP requests for /api/x with a small JSON body.
 */
#include "mongoose.h"

static void fn(struct mg_connection *c, int ev, void *ev_data) {
  if (ev == MG_EV_HTTP_MSG) {
    /* ev_data points to an mg_http_message only for this event, so the cast belongs inside the
       check. */
    struct mg_http_message *hm = (struct mg_http_message *) ev_data;
    if (mg_http_match_uri(hm, "/api/x")) {
      mg_http_reply(c, 200, "", "{\"ok\":true}\n");
    }
  }
}
