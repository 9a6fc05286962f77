#pragma once
// A real browser for tests of pages: Debian's chromium-headless-shell with a
// profile of its own, driven over the DevTools protocol.
//
//   std::string why;
//   auto browser = HeadlessBrowser::start(&why);
//   if (!browser) GTEST_SKIP() << why;   // not installed here
//   browser->navigate("http://127.0.0.1:8080/login");
//   browser->wait_for("document.readyState === 'complete'");
//   auto title = browser->evaluate("document.title");   // a JSON value, or the page's exception

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "support/waits.h"

namespace tolvex::testing {

class HeadlessBrowser {
 public:
  // Nothing when the browser is not installed or does not come up; `why` says which.
  static std::unique_ptr<HeadlessBrowser> start(std::string* why = nullptr);
  // Ends the browser's whole process tree and removes its profile.
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Script evaluated in every document of the page before its own scripts
  // (DevTools' own injection: the page's script policy does not apply).
  Status add_init_script(const std::string& source);
  // Starts loading `url` in the page; false when the browser refused it.
  bool navigate(const std::string& url);
  // The value of `expression` in the page's current document, a promise
  // awaited; an error holds the page's exception text, or why no answer came.
  Result<nlohmann::json> evaluate(const std::string& expression, core::Deadline deadline = hang_deadline());
  // Evaluates `expression` until it gives true (a document that is being
  // replaced counts as not yet); false when the deadline passed first.
  bool wait_for(const std::string& expression, core::Deadline deadline = hang_deadline());

  struct Impl;

 private:
  explicit HeadlessBrowser(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvex::testing
