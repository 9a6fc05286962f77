// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderMarkdown, sourceOf } from "./render";

function dom(markdown: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = renderMarkdown(markdown);
  return root;
}

describe("diagrams", () => {
  // The forms the diagram library documents, arrows and all.
  const sources = [
    "graph TD\n  A --> B\n  B -->|yes| C\n  C -.-> D\n  D ==> E\n  E --o F\n  F --x G\n  G <--> H",
    "flowchart LR\n  A[Start] --> B{Is it?}\n  B -- Yes --> C[OK]\n  A@{ shape: rect } --> Z",
    "sequenceDiagram\n  Alice->>John: Hello\n  John-->>Alice: Great!\n  Alice-)John: See you\n  Note right of John: <b>bold</b> ]>",
    "classDiagram\n  Animal <|-- Duck\n  Animal : +int age\n  Duck *-- Egg\n  Duck o-- Pond\n  A ..> B\n  C ..|> D",
    "stateDiagram-v2\n  [*] --> Still\n  Still --> [*]\n  Moving --> Crash",
    "erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ LINE-ITEM : contains",
    '%%{init: {"theme": "forest"}}%%\ngraph LR\n  A-->B',
    "gitGraph\n  commit\n  branch develop\n  checkout develop\n  commit",
  ];
  it.each(sources)("keeps the whole source of %#", (source) => {
    const block = dom("```mermaid\n" + source + "\n```").querySelector<HTMLElement>(".md-mermaid");
    expect(block).not.toBeNull();
    expect(sourceOf(block!)).toBe(source + "\n");
  });

  it("still strips scripts", () => {
    const root = dom('```mermaid\ngraph TD\n  A["<script>alert(1)</script>"] --> B\n```\n\n<script>alert(2)</script><img src=x onerror="alert(3)">');
    expect(root.querySelector("script")).toBeNull();
    expect(root.querySelector("img")).toBeNull();
    expect(root.querySelector("[onerror]")).toBeNull();
  });
});

describe("links and math", () => {
  // [markdown, the link's address, its text, the formulas in the whole text]
  const cases: [string, string, string, string[]][] = [
    ["[pay](https://a.com/?a=$x$)", "https://a.com/?a=$x$", "pay", []],
    ["[$a$](https://b.com/$c$)", "https://b.com/$c$", "a", ["a"]],
    ["[$x$ here](https://z.com/x_$y$) then $z$", "https://z.com/x_$y$", "x here", ["x", "z"]],
  ];
  it.each(cases)("keeps %j's link and math apart", (markdown, href, text, formulas) => {
    const root = dom(markdown);
    const link = root.querySelector("a")!;
    expect(link.getAttribute("href")).toBe(href);
    expect(link.textContent).toBe(text);
    expect([...root.querySelectorAll<HTMLElement>(".md-math")].map(sourceOf)).toEqual(formulas);
  });

  it("keeps emphasis marks inside math", () => {
    expect([...dom("$a*b$ and $c*d$").querySelectorAll<HTMLElement>(".md-math")].map(sourceOf)).toEqual(["a*b", "c*d"]);
  });

  it("keeps a $ in a link's address out of the math", () => {
    const root = dom("See [the price](https://example.com/q?cost=$5&tax=$2) and $x^2$.");
    const link = root.querySelector("a")!;
    expect(link.getAttribute("href")).toBe("https://example.com/q?cost=$5&tax=$2");
    expect(link.textContent).toBe("the price");
    const math = [...root.querySelectorAll(".md-math")].map((m) => m.textContent);
    expect(math).toEqual(["x^2"]);
  });

  it("keeps math whole inside a link's text", () => {
    const root = dom("[the energy $E=mc^2$ page](https://example.com/e) and $a<b$");
    const link = root.querySelector("a")!;
    expect(link.getAttribute("href")).toBe("https://example.com/e");
    expect([...link.querySelectorAll(".md-math")].map((m) => m.textContent)).toEqual(["E=mc^2"]);
    expect([...root.querySelectorAll(".md-math")].map((m) => m.textContent)).toEqual(["E=mc^2", "a<b"]);
  });

  it("marks the math forms and leaves prices alone", () => {
    const root = dom("It costs $5 and $10 today.\n\n$$\n\\int_0^1 x\\,dx --> 1\n$$\n\nInline \\(a_1\\) and $$b$$ and `$code$`.");
    const math = [...root.querySelectorAll<HTMLElement>(".md-math")].map((m) => [sourceOf(m), m.dataset.display]);
    expect(math).toEqual([
      ["\\int_0^1 x\\,dx --> 1", "true"],
      ["a_1", "false"],
      ["b", "true"],
    ]);
    expect(root.textContent).toContain("It costs $5 and $10 today.");
    expect(root.querySelector("code")!.textContent).toBe("$code$");
  });

  it("keeps a bare address with dollars whole", () => {
    const link = dom("Open https://example.com/a$b$c now").querySelector("a")!;
    expect(link.getAttribute("href")).toBe("https://example.com/a$b$c");
  });
});

describe("direction overrides", () => {
  it("shows them as marks in text and code", () => {
    const root = dom("File `report\u202Edm.exe` and report\u2066x\u2069.\n\n```\nname = 'a\u202Bb'\n```");
    const marks = [...root.querySelectorAll<HTMLElement>(".bidi-mark")].map((m) => m.dataset.bidi);
    expect(marks).toEqual(["U+202E", "U+2066", "U+2069", "U+202B"]);
    expect(root.textContent).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
    expect(root.textContent).toContain("report<U+202E>dm.exe");
  });

  it("marks direction marks and invisible characters in an answer and keeps its markdown whole", () => {
    const answer = "Use **rlm\u200F-1.0\u200F-2** from [the pro\u200Bject](https://example.com/a).\n\n- one\u2028two\n- `x\u200Dy`\n\n```js\nconst a = 1;\u0007\n\tb();\n```";
    const root = dom(answer);
    const marks = [...root.querySelectorAll<HTMLElement>(".bidi-mark")].map((m) => m.dataset.bidi);
    expect(marks).toEqual(["U+200F", "U+200F", "U+200B", "U+2028", "U+200D", "U+0007"]);
    // Bold, the link, the list and the code block are what they were.
    expect(root.querySelector("strong")?.textContent).toBe("rlm<U+200F>-1.0<U+200F>-2");
    expect(root.querySelector("a")?.getAttribute("href")).toBe("https://example.com/a");
    expect(root.querySelectorAll("li")).toHaveLength(2);
    expect(root.querySelector("pre code")?.textContent).toBe("const a = 1;<U+0007>\n\tb();\n");
    expect(root.textContent).not.toMatch(/[\u200B\u200D\u200F\u2028\u0007]/);
  });
});
