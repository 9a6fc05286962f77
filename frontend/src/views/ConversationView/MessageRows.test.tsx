// @vitest-environment jsdom
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it } from "vitest";
import { i18n, registerStrings } from "../../i18n";
import { ThreadItemRow } from "./MessageRows";
import { strings } from "./strings";

registerStrings("conversation", strings);
afterEach(() => i18n.changeLanguage("en"));

const text = (html: string) => html.replace(/<[^>]+>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">");
const change = (output: string) =>
  text(renderToStaticMarkup(<ThreadItemRow item={{ kind: "fileChange", id: "f", changes: [{ path: "NOTES.md", kind: "add", diff: "" }], output, status: "completed" }} onRewind={() => {}} onAccessMode={() => {}} />));

describe("a file change's note", () => {
  it.each([
    ["en", "Approved and wrote NOTES.md", "Approved and wrote NOTES.md"],
    ["zh", "Approved and wrote NOTES.md", "已批准并写入 NOTES.md"],
    ["zh", "Approved and wrote docs/\u202Etxt.exe", "已批准并写入 docs/<U+202E>txt.exe"],
    // This program's answer to a change declined here, as a reopened transcript keeps it.
    ["zh", "File change was declined in the approval dialog.", "你已在审批对话框中拒绝了此更改。"],
    ["en", "File change was declined in the approval dialog.", "You declined this change in the approval dialog."],
    // The agent's own words stay as it wrote them, its deceiving characters marked.
    ["zh", "File written by the agent\u200B.", "File written by the agent<U+200B>."],
  ])("in %s: %j reads %j", async (language, output, shown) => {
    await i18n.changeLanguage(language);
    expect(change(output)).toContain(shown);
  });
});
