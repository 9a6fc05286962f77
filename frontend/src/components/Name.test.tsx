import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Name, NamesIn, nameSlot, nameText, Title, titleText } from "./Name";
import { showHidden } from "./bidi";

describe("a name another party chose", () => {
  it("shows its direction controls as marks, in markup and in text alike", () => {
    const cases: [string, string][] = [
      ["report\u202Edm.exe", "report<U+202E>dm.exe"],
      ["fix-\u202Egnp.exe", "fix-<U+202E>gnp.exe"],
      ["\u2067isolate\u2069", "<U+2067>isolate<U+2069>"],
      ["pro\u200Bject", "pro<U+200B>ject"],
      ["bell\u0007\u001b\u2028\n.txt", "bell<U+0007><U+001B><U+2028><U+000A>.txt"],
      ["plain", "plain"],
      // Right-to-left script is a name as it is, not a control.
      ["שלום", "שלום"],
    ];
    for (const [name, shown] of cases) {
      expect(nameText(name)).toBe(shown);
      const html = renderToStaticMarkup(<Name text={name} />);
      // Kept apart from the text around it, and no control left to act.
      expect(html.startsWith("<bdi")).toBe(true);
      expect(/[\u0000-\u001F\u200B\u2028\u202A-\u202E\u2066-\u2069]/.test(html)).toBe(false);
      expect(html.replace(/<[^>]+>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">")).toBe(shown);
    }
  });
});

describe("a title made from the first lines of a message", () => {
  it("reads its line breaks and tabs as one space and keeps the marks for what deceives", () => {
    const cases: [string, string][] = [
      ["Fix the login\nthen the logout", "Fix the login then the logout"],
      ["one \r\n\r\n  two\tthree\t\tfour", "one two three four"],
      ["trailing\n", "trailing "],
      ["invoice \u202Efdp.exe\nplease", "invoice <U+202E>fdp.exe please"],
      ["pro\u200Bject\u2028next\u0007", "pro<U+200B>ject<U+2028>next<U+0007>"],
      ["plain", "plain"],
    ];
    for (const [title, shown] of cases) {
      expect([title, titleText(title)]).toEqual([title, shown]);
      const html = renderToStaticMarkup(<Title text={title} />);
      expect(html.startsWith("<bdi")).toBe(true);
      expect(html.replace(/<[^>]+>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">")).toBe(shown);
    }
    // A name that is not a title still shows its line break: a file "a\nb"
    // is not the file "a b".
    expect(nameText("a\nb")).toBe("a<U+000A>b");
  });
});

describe("a sentence with names in it", () => {
  it("draws each name by the rule where the translation puts it", () => {
    const html = renderToStaticMarkup(<NamesIn text={`Branch ${nameSlot(0)} of ${nameSlot(1)}`} names={["feat\u202Egnp.exe", "pro\u200Bject"]} />);
    expect(html).toBe(
      'Branch <bdi>feat<span class="bidi-mark" data-bidi="U+202E">&lt;U+202E&gt;</span>gnp.exe</bdi> of <bdi>pro<span class="bidi-mark" data-bidi="U+200B">&lt;U+200B&gt;</span>ject</bdi>',
    );
  });
});

describe("code as it is seen", () => {
  it("marks every character that would show nothing, and keeps tabs, line ends and emoji", () => {
    const cases: [string, string][] = [
      ["a\u001b[31mb", "a<U+001B>[31mb"],
      ["rm -rf\u0008\u0008ls", "rm -rf<U+0008><U+0008>ls"],
      ["x\u200By\u200Dz\uFEFF", "x<U+200B>y<U+200D>z<U+FEFF>"],
      ["tag\u{E0041}\u{E007F}", "tag<U+E0041><U+E007F>"],
      ["\u202Eabc", "<U+202E>abc"],
      ["c1\u0085\u009b", "c1<U+0085><U+009B>"],
      ["del\u007f", "del<U+007F>"],
      ["\tone\r\ntwo\n", "\tone\r\ntwo\n"],
      ["café 日本 👍", "café 日本 👍"],
    ];
    for (const [text, shown] of cases) expect([text, showHidden(text)]).toEqual([text, shown]);
  });
});
