#pragma once
// libcurl opens its sockets without close-on-exec; every handle of ours marks
// them right after they are made, so no child inherits a connection.
//
//   std::unique_ptr<CURL, ...> curl(curl_easy_init(), curl_easy_cleanup);
//   core::close_curl_sockets_on_exec(curl.get());

#include <curl/curl.h>

#include "core/fd.h"

namespace tolvex::core {

inline int curl_socket_close_on_exec(void*, curl_socket_t fd, curlsocktype) {
  set_cloexec(fd);
  return CURL_SOCKOPT_OK;
}

inline void close_curl_sockets_on_exec(CURL* curl) {
  if (curl) curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &curl_socket_close_on_exec);
}

}  // namespace tolvex::core
