// Diagrams and math: their libraries load only when a message holds them.
import { i18n } from "../../i18n";
import { sourceOf } from "./render";

let mermaidSeq = 0;
let mermaidReady: Promise<typeof import("mermaid").default> | null = null;

function dark(): boolean {
  return document.documentElement.dataset.theme === "dark";
}

export async function drawMermaid(block: HTMLElement): Promise<void> {
  if (block.dataset.drawn) return;
  block.dataset.drawn = "1";
  mermaidReady ??= import("mermaid").then((m) => {
    m.default.initialize({ startOnLoad: false, securityLevel: "strict", theme: dark() ? "dark" : "default" });
    return m.default;
  });
  const mermaid = await mermaidReady;
  try {
    const source = sourceOf(block);
    const { svg } = await mermaid.render(`md-mermaid-${++mermaidSeq}`, source);
    block.innerHTML = svg;
    block.setAttribute("role", "img");
    // Named by its kind ("flowchart"), the first word after any set-up lines.
    const kind = source.split("\n").map((l) => l.trim()).find((l) => l && !l.startsWith("%%") && l !== "---")?.split(/\s/)[0] ?? "";
    block.setAttribute("aria-label", i18n.t("markdown.diagram", { kind }));
  } catch (error) {
    block.dataset.error = String(error);
  }
}

let katexReady: Promise<typeof import("katex").default> | null = null;

export async function drawMath(node: HTMLElement): Promise<void> {
  if (node.dataset.drawn) return;
  node.dataset.drawn = "1";
  katexReady ??= Promise.all([import("katex"), import("katex/dist/katex.min.css")]).then(([k]) => k.default);
  const katex = await katexReady;
  katex.render(sourceOf(node), node, { displayMode: node.dataset.display === "true", throwOnError: false });
}
