// A settings file broken by hand while the page is open: the page says so as
// soon as the program finds it, in its own language, naming the file, where
// in it the reader stopped, and each setting by the name the Settings form
// gives it; a file mended ends the notice. The page stays usable meanwhile.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { withWorkbench } from "./support.mjs";

const cases = [
  {
    language: "en-US",
    notJson: "no longer holds settings the program can use",
    where: /\(it is not valid JSON at line 3, column \d+\)/,
    valuesLead: "holds values the program cannot use",
    labels: ["Claude program path must be an absolute path", "Your own skill folders must be an absolute path"],
  },
  {
    language: "zh-CN",
    notJson: "其中不再有程序能使用的设置",
    where: /第 3 行第 \d+ 列处不是有效的 JSON/,
    valuesLead: "中有程序无法使用的值",
    labels: ["“Claude 程序路径”必须是绝对路径", "“你自己的技能文件夹”必须是绝对路径"],
  },
];

for (const c of cases) {
  test(`a settings file broken while the page is open is said when found (${c.language})`, { timeout: 240000 }, async () => {
    await withWorkbench({ name: `settings-file-watch-${c.language}`, language: c.language, settings: { theme: "dark" } }, async (bench) => {
      const { page } = bench;
      const file = join(bench.root, "data", "settings.json");
      await page.getByRole("navigation", { name: /Workspaces|工作区/ }).waitFor();
      assert.equal(await page.getByRole("alert").count(), 0, "nothing is said of a good file");

      // Not JSON from its third line on.
      writeFileSync(file, '{\n  "theme": "dark",\n  "uiScale": ,\n}\n');
      const broken = page.getByRole("alert").filter({ hasText: c.notJson });
      await broken.waitFor();
      const said = await broken.innerText();
      assert.ok(said.includes(file), `the notice names ${file}: ${said}`);
      assert.match(said, c.where);
      assert.doesNotMatch(said, /expected|EOF|line \d+ column/, "no words of the JSON reader");
      await bench.screenshot("broken-while-open");

      // Values it cannot use, named as the Settings form names them.
      writeFileSync(file, JSON.stringify({ theme: "dark", claudeBin: "bin/claude", customSkillDirectories: ["skills"] }, null, 2));
      const values = page.getByRole("alert").filter({ hasText: c.valuesLead });
      await values.waitFor();
      const named = await values.innerText();
      for (const label of c.labels) assert.ok(named.includes(label), `"${label}" in: ${named}`);
      assert.doesNotMatch(named, /claudeBin|customSkillDirectories/, "no setting by its key");
      assert.equal(await broken.count(), 0, "the earlier notice gave way");
      await bench.screenshot("values-named");

      // Mended by hand: the notice ends, and the program never held the bad values.
      writeFileSync(file, JSON.stringify({ theme: "dark" }, null, 2));
      await values.waitFor({ state: "detached" });
      assert.equal((await bench.rpc.call("get_settings_file_notice")).problem, null);
      assert.notEqual((await bench.rpc.call("get_app_settings")).claudeBin, "bin/claude");
      await bench.screenshot("mended");
    });
  });
}
