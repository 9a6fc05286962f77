#pragma once
// The web service's own small pages: the root and welcome redirects, the
// login page and the page shown when no front end is at hand. Each runs one
// inline script under a policy that names that script's hash alone and keeps
// the page out of frames.

#include <string>
#include <string_view>

#include "bin/tolvex_daemon/server/web/response.h"

namespace tolvex::daemon::web {

enum class PageLanguage { En, Zh };

// The language an Accept-Language value ranks first among English and
// Chinese; English when it names neither.
PageLanguage page_language(std::string_view accept_language);

WebResponse root_page();
WebResponse welcome_page();
// In `language`, unless the front end's stored language in the browser says
// otherwise.
WebResponse login_page(PageLanguage language = PageLanguage::En);
WebResponse no_frontend_page();

// "'sha256-…'" of a script text, as a policy names it.
std::string script_hash_source(std::string_view script);

// What every HTML answer carries beside its policy.
void add_html_headers(WebResponse& response, std::string policy);

}  // namespace tolvex::daemon::web
