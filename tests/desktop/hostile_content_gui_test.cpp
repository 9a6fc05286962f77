// A repository made to attack whoever opens it, opened in the real window:
// its SVG and HTML files previewed and its links into .git and out of the
// workspace opened run no script of the repository's in the page, and a
// workspace whose folder's name carries a direction override reads marked
// in the sidebar, the header and the window's title.
#include <gtest/gtest.h>

#include <string>

#include "page_driver.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/hostile_repo.h"
#include "support/waits.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

// The override as the page shows it.
std::string marked(std::string name) {
  const std::string rlo = "\u202e";
  for (auto at = name.find(rlo); at != std::string::npos; at = name.find(rlo, at)) name.replace(at, rlo.size(), "<U+202E>");
  return name;
}

TEST(HostileContentPage, PreviewsRunNoScriptAndNamesReadMarked) {
  HostileRepo hostile;
  const std::string odd = marked(hostile.odd_folder());
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  {
    storage::WorkspaceMap map;
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "repo", .path = hostile.workspace().string()};
    map["w2"] = types::WorkspaceEntry{
        .id = "w2", .name = hostile.odd_folder(), .path = (hostile.workspace() / hostile.odd_folder()).string()};
    ASSERT_TRUE(storage::write_workspaces(f.program->state()->storage_path, {map["w1"], map["w2"]}));
    f.program->state()->workspaces.set(std::move(map));
  }
  f.program->sync_asset_roots();
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "repo", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("tab", "Files", "tablist", "repo"));

  // The SVG shows as a picture drawn from it (its red rectangle), not as itself.
  ASSERT_TRUE(page.click("treeitem", "evil.svg", "tree", "Files"));
  const std::string drawn =
      "(() => { const img = document.querySelector('img[alt=\"Image evil.svg\"]');"
      " if (!img || !img.complete || !img.naturalWidth) return '';"
      " const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;"
      " const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
      " const d = g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;"
      " return img.src.slice(0, 5) + ' ' + [d[0], d[1], d[2], d[3]].join(','); })()";
  EXPECT_TRUE(pump_until([&] { return page.evaluate(drawn) == "blob: 204,51,51,255"; }))
      << page.evaluate(drawn) << " / " << page.evaluate("document.body.innerText.slice(0, 1500)");
  page.screenshot("svg-preview");

  // The HTML file is text in the editor.
  ASSERT_TRUE(page.click("treeitem", "evil.html", "tree", "Files"));
  EXPECT_TRUE(pump_until([&] {
    return page.evaluate("String(!!document.querySelector('[aria-label=\"Editor\"]')?.textContent?.includes('hostile page'))") ==
           "true";
  }));

  // The links into .git and out of the workspace, each opened.
  for (const auto& [link, target] : hostile.links()) {
    const std::string item = page.evaluate(
        "[...document.querySelectorAll('[role=tree][aria-label=\"Files\"] [role=treeitem]')].map(e => e.getAttribute('aria-label'))"
        ".find(n => n === '" + link + "' || n.startsWith('" + link + " ')) ?? ''");
    if (item.empty()) continue;  // a link the tree leaves out
    EXPECT_TRUE(page.click("treeitem", item, "tree", "Files")) << link;
  }
  EXPECT_TRUE(page.wait_for("treeitem", marked(hostile.odd_file()), "tree", "Files"))
      << page.evaluate("[...document.querySelectorAll('[role=treeitem]')].map(e => e.getAttribute('aria-label')).join(' | ')");
  page.screenshot("links-opened");

  // No script of the repository's ran in the page.
  EXPECT_EQ(page.evaluate("String(localStorage.getItem('" + hostile.mark() + "'))"), "null");
  EXPECT_NE(page.evaluate("document.title"), hostile.mark());

  // The workspace whose folder's name carries an override reads marked.
  ASSERT_TRUE(page.click("button", odd, "navigation", "Workspaces"));
  EXPECT_TRUE(page.wait_for("heading", odd));
  EXPECT_TRUE(pump_until([&] { return page.evaluate("document.title").rfind(odd + " — ", 0) == 0; }))
      << page.evaluate("document.title");
  page.screenshot("odd-workspace");
}

}  // namespace
}  // namespace tolvex::testing
