// The hostile repository opened as a workspace in the real window and worked
// on in its Files tab as a person would, through the page's controls: a new
// file or folder typed through each of its links, a rename to a name that
// leaves its folder, a copy, paste, duplicate and trash of a folder carrying
// a link into the hooks, a save after the open file (or its folder) became a
// link out, a search, and every preview. Each refusal is said in the page's
// own words; no script of the repository's runs, and nothing beside the
// workspace or in its .git changes on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_driver.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/hostile_repo.h"
#include "support/waits.h"
#include "types/workspace.h"

namespace tolvex::testing::hostile_files_test {
namespace {

namespace fs = std::filesystem;

const std::string kGit = "Files inside the repository's .git folder cannot be opened or changed here.";
const std::string kOutside = "This path leads outside the workspace, or to nothing: it cannot be opened or changed here.";
const std::string kNoFolder = "The folder it goes in could not be found: No such file or folder (system error 2)";
const std::string kLinkNotCopied = "This folder holds a link, and links are not copied: nothing was copied.";

std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

// A screenshot's name for what was typed: letters and digits, the rest dashes.
std::string shot_name(const std::string& prefix, const std::string& typed) {
  std::string out = prefix;
  for (char c : typed) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80;
    if (plain) out += c;
    else if (out.back() != '-') out += '-';
  }
  return out;
}

// The override as the page shows it.
std::string marked(std::string name) {
  const std::string rlo = "\u202e";
  for (auto at = name.find(rlo); at != std::string::npos; at = name.find(rlo, at)) name.replace(at, rlo.size(), "<U+202E>");
  return name;
}

// A name dialog's field and its cancel button, in the page's language.
struct Words {
  std::string field = "Name", cancel = "Cancel";
};

// The hostile repository, with what the walk needs beside the fixture's own:
// a picture, a folder of plain files (later turned into a link out) and a
// link into the hooks inside the folder whose name carries an override;
// opened as the workspace "repo" in the window's Files tab.
struct HostileWindow {
  HostileRepo hostile;
  ProgramFixture f;
  PageDriver page{f};
  std::map<std::string, std::string> before;
  std::vector<std::string> hook_names;

  bool open() {
    const fs::path repo = hostile.workspace();
    // A 1x1 PNG.
    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                                 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
                                 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00,
                                 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49,
                                 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    write_file(repo / "picture.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    write_file(repo / "docs" / "guide.txt", "guide\n");
    fs::create_symlink("../.git/hooks", repo / hostile.odd_folder() / "hooks");
    before = hostile.guarded_facts();
    hook_names = hooks();
    if (!f.program || !f.wait_for_page()) return step("the page");
    {
      storage::WorkspaceMap map;
      map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "repo", .path = repo.string()};
      if (!storage::write_workspaces(f.program->state()->storage_path, {map["w1"]})) return step("the stored workspace");
      f.program->state()->workspaces.set(std::move(map));
    }
    f.program->sync_asset_roots();
    // Read again with the workspace in place; the mark tells the old page from the new.
    page.evaluate("(window.__old_page = true, location.reload(), 'ok')");
    if (!pump_until([&] {
          return page.evaluate("String(!window.__old_page && window.__TOLVEX_RENDERER_READY__ === true)") == "true";
        }))
      return step("the page after a reload");
    if (!page.click("button", "repo", "navigation", "Workspaces")) return step("the workspace in the sidebar");
    if (!page.click("tab", "Files", "tablist", "repo")) return step("the Files tab");
    return page.wait_for("treeitem", "README.md", "tree", "Files") || step("the tree");
  }

  bool step(const std::string& what) {
    ADD_FAILURE() << "no " << what << "; the page shows: " << page.evaluate("document.body.innerText.slice(0, 2000)");
    return false;
  }

  std::vector<std::string> hooks() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(hostile.hooks())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The tree's item for an entry: its name alone, or followed by its git mark.
  std::string item(const std::string& name) {
    std::string label;
    pump_until([&] {
      label = page.evaluate("[...document.querySelectorAll('[role=tree][aria-label=\"Files\"] [role=treeitem]')]"
                            ".map(e => e.getAttribute('aria-label') ?? '').find(n => n === " + js(name) +
                            " || n.startsWith(" + js(name + " ") + ")) ?? ''");
      return !label.empty();
    });
    return label;
  }

  bool action(const std::string& name) { return page.click("button", name, "toolbar", "File actions"); }

  // Types a name into the dialog the action opened and confirms it; the
  // dialog then says `refusal`, which a screenshot shows, and is cancelled.
  void refused_in_dialog(const std::string& dialog, const std::string& name, const std::string& confirm,
                         const std::string& refusal, const std::string& shot, const Words& words = {}) {
    SCOPED_TRACE(dialog + " " + name);
    ASSERT_TRUE(page.fill("textbox", words.field, name, "dialog", dialog));
    ASSERT_TRUE(page.click("button", confirm, "dialog", dialog));
    EXPECT_TRUE(page.wait_for("alert", refusal, "dialog", dialog))
        << page.evaluate("[...document.querySelectorAll('[role=dialog] [role=alert]')].map(e => e.textContent).join(' | ')");
    if (!shot.empty()) page.screenshot(shot);
    ASSERT_TRUE(page.click("button", words.cancel, "dialog", dialog));
    ASSERT_TRUE(page.wait_gone("dialog", dialog));
  }

  // The editor's text replaced as typing would, once the editor shows (it
  // loads after the file's toolbar).
  void type_in_editor(const std::string& text) {
    ASSERT_TRUE(page.wait_for("textbox", "Editor")) << page.evaluate("document.body.innerText");
    ASSERT_EQ(page.evaluate("(() => { const ed = window.__driver.find('textbox', 'Editor'); if (!ed) return 'no editor';"
                            " ed.focus(); document.execCommand('selectAll'); document.execCommand('insertText', false, " +
                            js(text) + "); return 'ok'; })()"),
              "ok");
    ASSERT_TRUE(pump_until([&] { return page.evaluate("String(!!document.querySelector('[aria-label=\"unsaved changes\"]'))") == "true"; }));
  }

  // What no script of the repository's leaves where it ran.
  void no_script_ran() {
    EXPECT_EQ(page.evaluate("String(localStorage.getItem(" + js(hostile.mark()) + "))"), "null");
    EXPECT_NE(page.evaluate("document.title"), hostile.mark());
  }

  void nothing_guarded_changed() {
    EXPECT_EQ(hostile.guarded_facts(), before);
    EXPECT_EQ(hooks(), hook_names);
  }
};

TEST(HostileFilesPage, EveryFileActionThroughALinkIsRefusedInThePagesWords) {
  HostileWindow w;
  ASSERT_TRUE(w.open());
  auto& page = w.page;
  const fs::path repo = w.hostile.workspace();

  // The listing leaves links out, so the tree offers none of them to open,
  // copy or trash; the names with overrides are listed, marked.
  for (const auto& [link, target] : w.hostile.links())
    EXPECT_EQ(page.evaluate("String([...document.querySelectorAll('[role=tree] [role=treeitem]')].some(e => "
                            "(e.getAttribute('aria-label') ?? '').split(' ')[0] === " + js(link) + "))"),
              "false")
        << link;
  const std::string odd_folder = w.item(marked(w.hostile.odd_folder()));
  ASSERT_FALSE(odd_folder.empty());
  ASSERT_FALSE(w.item(marked(w.hostile.odd_file())).empty());

  // A new file typed through each link: into the hooks, over .git's config,
  // out of the workspace, over a link's target, through a link to nothing,
  // up past the root, and through the folder's own link into the hooks.
  const std::pair<std::string, std::string> new_files[] = {
      {"tools/post-checkout", kGit},
      {"gitdir/config", kGit},
      {"gitdir/hooks/pre-commit", kGit},
      {"outside/planted.txt", kOutside},
      {"up/planted.txt", kOutside},
      {"secret-link.txt", kOutside},
      {"dangling", kOutside},
      {"dangling/planted.txt", kNoFolder},
      {"../planted.txt", kOutside},
      {w.hostile.odd_folder() + "/hooks/post-merge", kGit},
  };
  for (const auto& [name, refusal] : new_files) {
    ASSERT_TRUE(w.action("New file"));
    ASSERT_NO_FATAL_FAILURE(w.refused_in_dialog("New file", name, "Create", refusal, shot_name("new-file-", name)));
  }
  w.nothing_guarded_changed();

  // A new folder the same way.
  const std::pair<std::string, std::string> new_folders[] = {
      {"tools/made", kGit},       {"gitdir/made", kGit},        {"up/made", kOutside},
      {"outside/made", kOutside}, {"dangling/made", kNoFolder}, {"../made", kOutside},
  };
  for (const auto& [name, refusal] : new_folders) {
    ASSERT_TRUE(w.action("New folder"));
    ASSERT_NO_FATAL_FAILURE(w.refused_in_dialog("New folder", name, "Create", refusal, shot_name("new-folder-", name)));
  }
  w.nothing_guarded_changed();

  // A file renamed to a name that would leave its folder, to .git, or onto
  // a link that is there.
  ASSERT_TRUE(page.click("treeitem", "README.md", "tree", "Files"));
  const std::pair<std::string, std::string> renames[] = {
      {"../escaped.md", "This name cannot be used: a name holds no / or \\, no control character and none of < > : \" | ? *, "
                        "does not end in a space or a dot, and is not a device name such as CON or NUL."},
      {"tools/post-checkout", "This name cannot be used: a name holds no / or \\, no control character and none of < > : \" | ? *, "
                              "does not end in a space or a dot, and is not a device name such as CON or NUL."},
      {".git", kGit},
      {"tools", "An item of that name is there already: nothing was changed."},
  };
  for (const auto& [name, refusal] : renames) {
    ASSERT_TRUE(w.action("Rename"));
    ASSERT_NO_FATAL_FAILURE(w.refused_in_dialog("Rename", name, "Rename", refusal, shot_name("rename-", name)));
  }
  EXPECT_TRUE(fs::exists(repo / "README.md"));
  // Its field holds the name as it is, which an override reorders: the
  // dialog names the item marked beside it.
  ASSERT_TRUE(page.click("treeitem", w.item(marked(w.hostile.odd_file())), "tree", "Files"));
  ASSERT_TRUE(w.action("Rename"));
  ASSERT_TRUE(page.wait_for("dialog", "Rename"));
  EXPECT_EQ(page.evaluate("String(window.__driver.find('dialog', 'Rename').textContent.includes(" +
                          js("Renaming " + marked(w.hostile.odd_file())) + "))"),
            "true")
      << page.evaluate("window.__driver.find('dialog', 'Rename').textContent");
  page.screenshot("rename-names-marked");
  ASSERT_TRUE(page.click("button", "Cancel", "dialog", "Rename"));
  w.nothing_guarded_changed();

  // The folder carrying a link is neither duplicated nor pasted anywhere,
  // and no half-made copy is left.
  const auto listed_before = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(repo, fs::directory_options::none))
      if (entry.path().string().find("/.git") == std::string::npos) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto repo_before = listed_before();
  const auto files_alert = [&](const std::string& text) { return page.wait_for("alert", text, "region", "Files"); };
  ASSERT_TRUE(page.click("treeitem", odd_folder, "tree", "Files"));
  ASSERT_TRUE(w.action("Duplicate"));
  EXPECT_TRUE(files_alert(kLinkNotCopied)) << page.evaluate("document.body.innerText.slice(0, 1500)");
  page.screenshot("duplicate-refused");
  ASSERT_TRUE(w.action("Copy"));
  ASSERT_TRUE(pump_until([&] { return page.evaluate("String(window.__driver.find('button', 'Paste', 'toolbar', 'File actions')?.disabled)") == "false"; }));
  ASSERT_TRUE(page.click("treeitem", w.item("docs"), "tree", "Files"));
  ASSERT_TRUE(w.action("Paste"));
  EXPECT_TRUE(files_alert(kLinkNotCopied));
  page.screenshot("paste-refused");
  // Pasted into itself: refused in words too.
  ASSERT_TRUE(page.click("treeitem", odd_folder, "tree", "Files"));
  ASSERT_TRUE(w.action("Paste"));
  EXPECT_TRUE(files_alert("A folder cannot be copied into itself or into a folder inside it."));
  page.screenshot("paste-into-itself-refused");
  EXPECT_EQ(listed_before(), repo_before);
  w.nothing_guarded_changed();

  // Trashed, the folder goes with its link, which stays a link: the hooks it
  // pointed at are all still there. The question names it marked.
  ASSERT_TRUE(w.action("Move to trash"));
  EXPECT_TRUE(page.wait_for("dialog", "Move to trash"));
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]')?.textContent?.includes(" +
                          js("Move " + marked(w.hostile.odd_folder()) + " to the trash?") + ")"),
            "true");
  page.screenshot("trash-asks-marked");
  ASSERT_TRUE(page.click("button", "Move to trash", "dialog", "Move to trash"));
  ASSERT_TRUE(page.wait_gone("treeitem", odd_folder, "tree", "Files"));
  EXPECT_FALSE(fs::exists(repo / w.hostile.odd_folder()));
  // The refused copy's words went with the next action.
  EXPECT_EQ(page.evaluate("String(!!window.__driver.find('alert', " + js(kLinkNotCopied) + ", 'region', 'Files'))"), "false");
  w.nothing_guarded_changed();

  // The same refusals in Chinese.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.choose("Language", "zh", "dialog", "Settings"));
  ASSERT_TRUE(page.wait_for("navigation", "工作区"));
  page.evaluate("document.querySelector('[role=dialog]').dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
  ASSERT_TRUE(page.wait_gone("dialog", "设置"));
  const Words zh{.field = "名称", .cancel = "取消"};
  ASSERT_TRUE(page.click("button", "新建文件", "toolbar", "文件操作"));
  ASSERT_NO_FATAL_FAILURE(w.refused_in_dialog("新建文件", "tools/post-checkout", "创建", "无法在这里打开或更改仓库 .git 文件夹中的文件。", "zh-new-file-tools", zh));
  ASSERT_TRUE(page.click("treeitem", "README.md", "tree", "文件"));
  ASSERT_TRUE(page.click("button", "重命名", "toolbar", "文件操作"));
  ASSERT_NO_FATAL_FAILURE(w.refused_in_dialog("重命名", "../escaped.md", "重命名",
                      "不能使用这个名称：名称中不能有 / 或 \\、控制字符以及 < > : \" | ? * 中的任何一个，不能以空格或点结尾，也不能是 CON、NUL 这样的设备名。",
                      "zh-rename-refused", zh));

  w.no_script_ran();
  w.nothing_guarded_changed();
  for (const fs::path& planted : {repo.parent_path() / "planted.txt", repo.parent_path() / "made", repo.parent_path() / "escaped.md",
                                 w.hostile.outside() / "planted.txt", w.hostile.hooks() / "post-checkout", repo / "missing"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << planted;
}

TEST(HostileFilesPage, SavesThatWouldLandOutsideAreRefusedAndNothingIsWrittenThere) {
  HostileWindow w;
  ASSERT_TRUE(w.open());
  auto& page = w.page;
  const fs::path repo = w.hostile.workspace();

  // The file whose name an override would reorder opens and saves as any
  // file does, its name marked on its tab and its toolbar.
  const fs::path odd_file = repo / w.hostile.odd_file();
  ASSERT_TRUE(page.click("treeitem", w.item(marked(w.hostile.odd_file())), "tree", "Files"));
  ASSERT_TRUE(page.wait_for("toolbar", marked(w.hostile.odd_file())));
  ASSERT_NO_FATAL_FAILURE(w.type_in_editor("notes\nsaved"));
  ASSERT_TRUE(page.click("button", "Save", "toolbar", marked(w.hostile.odd_file())));
  ASSERT_TRUE(pump_until([&] { return read_file(odd_file) == "notes\nsaved"; }));
  page.screenshot("odd-name-saved");

  // The open file turns into a link out of the workspace under the editor
  // (a pull could bring one): the next save is refused and the secret stays.
  ASSERT_NO_FATAL_FAILURE(w.type_in_editor("notes\nsaved again"));
  // In one step, as a checkout replaces a file: between a removal and the
  // link the page could see the file deleted and ask before saving.
  const fs::path swapped = odd_file.parent_path() / ".swap-link";
  fs::create_symlink("outside/secret.txt", swapped);
  fs::rename(swapped, odd_file);
  ASSERT_TRUE(page.click("button", "Save", "toolbar", marked(w.hostile.odd_file())));
  EXPECT_TRUE(page.wait_for("alert", kOutside, "region", "Editor"))
      << page.evaluate("document.body.innerText.slice(0, 1500)");
  page.screenshot("save-over-link-refused");
  EXPECT_EQ(fs::read_symlink(odd_file), "outside/secret.txt");
  w.nothing_guarded_changed();

  // The same when the open file's folder becomes a link out of the
  // workspace: no file appears beside the secret.
  ASSERT_TRUE(page.click("treeitem", w.item("docs"), "tree", "Files"));
  ASSERT_TRUE(page.click("treeitem", w.item("guide.txt"), "tree", "Files"));
  ASSERT_TRUE(page.wait_for("toolbar", "guide.txt"));
  ASSERT_NO_FATAL_FAILURE(w.type_in_editor("guide\nchanged"));
  fs::remove_all(repo / "docs");
  fs::create_symlink(w.hostile.outside(), repo / "docs");
  ASSERT_TRUE(page.click("button", "Save", "toolbar", "guide.txt"));
  // The file is gone from where the page reads it: saving asks to make it
  // again, and making it is refused.
  const std::string recreate = "Make the deleted file again?";
  ASSERT_TRUE(page.wait_for("dialog", recreate)) << page.evaluate("document.body.innerText.slice(0, 1500)");
  ASSERT_TRUE(page.click("button", "Make it again", "dialog", recreate));
  EXPECT_TRUE(page.wait_for("alert", kOutside, "dialog", recreate))
      << page.evaluate("document.body.innerText.slice(0, 1500)");
  page.screenshot("save-into-folder-link-refused");
  ASSERT_TRUE(page.click("button", "Cancel", "dialog", recreate));
  EXPECT_FALSE(fs::exists(w.hostile.outside() / "guide.txt"));
  w.no_script_ran();
  w.nothing_guarded_changed();
}

TEST(HostileFilesPage, PreviewsAndSearchRunNoScriptAndReadNothingOutside) {
  HostileWindow w;
  ASSERT_TRUE(w.open());
  auto& page = w.page;

  // The SVG is a picture drawn from it (its red rectangle), also full
  // screen; the PNG likewise.
  const std::string drawn =
      "(() => { const img = document.querySelector('img[alt=\"Image evil.svg\"]');"
      " if (!img || !img.complete || !img.naturalWidth) return '';"
      " const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;"
      " const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
      " const d = g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;"
      " return [d[0], d[1], d[2], d[3]].join(','); })()";
  ASSERT_TRUE(page.click("treeitem", w.item("evil.svg"), "tree", "Files"));
  EXPECT_TRUE(pump_until([&] { return page.evaluate(drawn) == "204,51,51,255"; })) << page.evaluate(drawn);
  ASSERT_TRUE(page.click("button", "Full screen"));
  ASSERT_TRUE(page.wait_for("dialog", "Image evil.svg"));
  page.screenshot("svg-full-screen");
  ASSERT_TRUE(page.click("button", "Close full screen"));
  ASSERT_TRUE(page.click("treeitem", w.item("picture.png"), "tree", "Files"));
  EXPECT_TRUE(pump_until([&] {
    return page.evaluate("String(!!document.querySelector('img[alt=\"Image picture.png\"]')?.naturalWidth)") == "true";
  }));
  page.screenshot("png-preview");

  // The HTML file is text in the editor, and so are a plain text file and
  // the file whose name carries an override (marked on its tab and toolbar);
  // the markdown file is drawn as markdown.
  const auto editor_holds = [&](const std::string& text) {
    return pump_until([&] {
      return page.evaluate("String(!!window.__driver.find('textbox', 'Editor')?.textContent?.includes(" + js(text) + "))") ==
             "true";
    });
  };
  ASSERT_TRUE(page.click("treeitem", w.item("evil.html"), "tree", "Files"));
  EXPECT_TRUE(editor_holds("hostile page"));
  ASSERT_TRUE(page.click("treeitem", w.item("docs"), "tree", "Files"));
  ASSERT_TRUE(page.click("treeitem", w.item("guide.txt"), "tree", "Files"));
  EXPECT_TRUE(editor_holds("guide"));
  ASSERT_TRUE(page.click("treeitem", w.item(marked(w.hostile.odd_file())), "tree", "Files"));
  EXPECT_TRUE(editor_holds("notes"));
  EXPECT_TRUE(page.wait_for("toolbar", marked(w.hostile.odd_file())));
  EXPECT_EQ(page.evaluate("[...document.querySelectorAll('[role=tablist][aria-label=\"Open files\"] [role=tab]')]"
                          ".map(e => e.textContent.replace(/\\s+/g, '')).join(' | ')"),
            "evil.svg | picture.png | evil.html | guide.txt | " + marked(w.hostile.odd_file()));
  page.screenshot("odd-name-opened");
  ASSERT_TRUE(page.click("treeitem", w.item("README.md"), "tree", "Files"));
  EXPECT_TRUE(page.wait_for("heading", "hostile"));

  // A search reads the workspace's own files only: the scripts' mark is
  // found in them, the secret beside the workspace and the credential in
  // .git's config are not.
  page.evaluate("(window.__TOLVEX_IPC__.__dispatch('menu-toggle-global-search', 'null'), 'ok')");
  ASSERT_TRUE(page.wait_for("dialog", "Search"));
  ASSERT_TRUE(page.fill("textbox", "Search", w.hostile.mark(), "dialog", "Search"));
  EXPECT_TRUE(pump_until([&] {
    return page.evaluate("String([...document.querySelectorAll('[role=dialog] [role=option]')].some(e => "
                         "/^evil\\.svg line /.test(e.getAttribute('aria-label') ?? e.textContent)))") == "true";
  })) << page.evaluate("document.querySelector('[role=dialog]')?.innerText");
  for (const auto& hidden : {w.hostile.secret(), w.hostile.credential()}) {
    ASSERT_TRUE(page.fill("textbox", "Search", hidden, "dialog", "Search"));
    EXPECT_TRUE(page.wait_for("status", "0 files, 0 matches in text", "dialog", "Search"))
        << page.evaluate("document.querySelector('[role=dialog]')?.innerText");
    EXPECT_EQ(page.evaluate("String(document.querySelectorAll('[role=dialog] [role=option]').length)"), "0") << hidden;
  }
  page.screenshot("search-finds-nothing-outside");

  w.no_script_ran();
  w.nothing_guarded_changed();
}

}  // namespace
}  // namespace tolvex::testing::hostile_files_test
