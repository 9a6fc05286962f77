import { describe, expect, it } from "vitest";
import { addNote, changeElement, deleteElement, fileOf, indexEntryOf, newDocument, readDocument, readIndex, withEntry, withoutEntry } from "./model";

const T1 = "2026-01-01T00:00:00.000Z";
const T2 = "2026-01-02T00:00:00.000Z";

describe("the project canvas", () => {
  it("counts only the elements that are not deleted, and the links, in the index entry", () => {
    let doc = newDocument("canvas-a", "Plan", T1);
    doc = addNote(doc, "n1", 0, 0, T2);
    doc = addNote(doc, "n2", 10, 10, T2);
    doc = deleteElement(doc, "n1", T2);
    doc = { ...doc, links: { filePaths: ["a.ts", "b.ts"], projectMapNodeIds: [], threadIds: ["t"] } };
    expect(indexEntryOf(doc)).toEqual({
      createdAt: T1,
      elementCount: 1,
      id: "canvas-a",
      linkedFileCount: 2,
      linkedProjectMapNodeCount: 0,
      linkedThreadCount: 1,
      mode: "architect",
      path: "canvas-a.intent-canvas.json",
      summary: "",
      title: "Plan",
      updatedAt: T2,
    });
  });

  it("reads back what it wrote", () => {
    const doc = changeElement(addNote(newDocument("canvas-b", "B", T1), "n", 5, 6, T2), "n", { text: "hello", x: 40 }, T2);
    expect(readDocument(JSON.stringify(doc), fileOf("canvas-b"))).toEqual(doc);
  });

  it.each([
    ["not JSON", "{", "canvas-a.intent-canvas.json"],
    ["another kind", JSON.stringify({ kind: "other", id: "canvas-a", title: "x", updatedAt: T1 }), "canvas-a.intent-canvas.json"],
    ["an id naming another file", JSON.stringify({ kind: "intent-canvas", id: "canvas-b", title: "x", updatedAt: T1 }), "canvas-a.intent-canvas.json"],
    ["an id outside the names", JSON.stringify({ kind: "intent-canvas", id: "../x", title: "x", updatedAt: T1 }), "../x.intent-canvas.json"],
  ])("refuses a document with %s", (_what, raw, path) => {
    expect(readDocument(raw, path)).toBeNull();
  });

  it("keeps the index newest first, one entry per canvas, and drops entries it cannot name", () => {
    const a = newDocument("canvas-a", "A", T1);
    const b = newDocument("canvas-b", "B", T2);
    let index = withEntry(withEntry(readIndex(null), a), b);
    expect(index.canvases.map((c) => c.id)).toEqual(["canvas-b", "canvas-a"]);
    index = withEntry(index, { ...a, updatedAt: "2026-01-03T00:00:00.000Z", title: "A2" });
    expect(index.canvases.map((c) => [c.id, c.title])).toEqual([["canvas-a", "A2"], ["canvas-b", "B"]]);
    expect(withoutEntry(index, "canvas-a").canvases.map((c) => c.id)).toEqual(["canvas-b"]);
    const stored = readIndex(JSON.stringify({ version: 1, canvases: [{ id: "canvas-a", title: "A" }, { id: "canvas-a" }, { id: "/etc/passwd" }, 7] }));
    expect(stored.canvases.map((c) => c.path)).toEqual(["canvas-a.intent-canvas.json"]);
    expect(readIndex("not json")).toEqual({ version: 1, canvases: [] });
  });
});
