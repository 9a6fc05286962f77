// A PDF of the daemon's workspace previewed in the real window in remote
// mode: the window has no such workspace and cannot read the daemon's file
// itself; the page's preview shows the PDF's page, drawn from the bytes the
// daemon's web service served.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_driver.h"
#include "remote_fixture.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// A one-page PDF showing `text`.
std::string remote_pdf(const std::string& text) {
  const std::string stream = "BT /F1 28 Tf 20 90 Td (" + text + ") Tj ET";
  const std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>",
      "<</Length " + std::to_string(stream.size()) + ">>stream\n" + stream + "\nendstream",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj" + objects[i] + "endobj\n";
  }
  const auto xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto at : offsets) {
    std::string n = std::to_string(at);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

TEST(RemoteModePreview, TheDaemonsPdfIsDrawnInTheWindow) {
  RemoteFixture r;
  ASSERT_TRUE(r.f.program);
  const auto ws = r.f.home.root() / "daemon-ws";
  write_file(ws / "doc.pdf", remote_pdf("Hello PDF"));
  write_file(r.daemon_data() / "workspaces.json",
             json_text(json::array({{{"id", "w"}, {"name", "daemon-ws"}, {"path", ws.string()}}})));
  ASSERT_TRUE(r.start_daemon());
  ASSERT_TRUE(r.daemon_answer("start_web_server", {{"port", 0}, {"token", "web-preview-token"}}).is_object());
  r.remote_mode(true);
  ASSERT_TRUE(r.f.wait_for_page());
  PageDriver page(r.f);
  // The page reads the daemon's list once the program points there.
  ASSERT_TRUE(page.reload());
  ASSERT_TRUE(page.click("button", "daemon-ws", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("tab", "Files", "tablist", "daemon-ws"));
  ASSERT_TRUE(page.click("treeitem", "doc.pdf", "tree", "Files"));
  const std::string drawn =
      "(() => { const c = document.querySelector('[role=document][aria-label=\"doc.pdf\"] canvas');"
      " if (!c || !c.width) return false; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
      " for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i] < 128) return true; return false; })()";
  EXPECT_TRUE(pump_until([&] { return page.evaluate(drawn) == "true"; }))
      << page.evaluate("document.body.innerText.slice(0, 1500)");
  page.screenshot("remote-pdf");
}

}  // namespace
}  // namespace tolvex::testing
