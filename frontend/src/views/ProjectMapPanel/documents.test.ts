import { describe, expect, it } from "vitest";
import type { ProjectMapReadResponse } from "../../native/commands.generated";
import { mapDocuments, saveBatch } from "./documents";

function read(change: Partial<ProjectMapReadResponse> = {}): ProjectMapReadResponse {
  return {
    storageKey: "app-0badf00d",
    storageDir: "/tmp/map",
    exists: false,
    manifest: null,
    profile: null,
    lenses: null,
    lensNodes: {},
    viewState: null,
    settings: null,
    cursor: null,
    processed: null,
    candidates: {},
    evidence: {},
    runs: {},
    diagrams: null,
    relations: null,
    ...change,
  };
}

describe("the project map's documents", () => {
  it("lists the fixed documents, then the stored lens nodes, candidates, evidence and runs", () => {
    const docs = mapDocuments(read({ profile: { name: "p" }, lensNodes: { main: [1] }, runs: { b: {}, a: {} }, evidence: { e1: {} } }));
    expect(docs.slice(0, 2)).toEqual([
      { path: "manifest.json", value: null },
      { path: "profile.json", value: { name: "p" } },
    ]);
    expect(docs.slice(9).map((d) => d.path)).toEqual(["lenses/main/nodes.json", "evidence/e1.json", "runs/a.json", "runs/b.json"]);
  });

  it("saves a document with the stored manifest, or one naming the workspace when none is stored", () => {
    expect(saveBatch(read(), "profile.json", '{"name":"x"}')).toEqual({
      files: [
        { relativePath: "manifest.json", content: '{\n  "storageKey": "app-0badf00d"\n}\n' },
        { relativePath: "profile.json", content: '{\n  "name": "x"\n}\n' },
      ],
    });
    const stored = { storageKey: "app-0badf00d", version: 3 };
    const batch = saveBatch(read({ exists: true, manifest: stored }), "runs/a.json", "[]");
    expect("files" in batch && batch.files.map((f) => JSON.parse(f.content))).toEqual([stored, []]);
  });

  it.each([
    ["profile.json", "{not json", "json"],
    ["profile.json", "", "json"],
    ["manifest.json", '{"storageKey":"someone-else"}', "manifestKey"],
    ["manifest.json", "[]", "manifestKey"],
  ])("refuses %s with %j before anything is written", (path, text, error) => {
    expect(saveBatch(read(), path, text)).toMatchObject({ error });
  });

  it("writes a manifest that keeps its workspace's key on its own", () => {
    const batch = saveBatch(read(), "manifest.json", '{"storageKey":" app-0badf00d ","note":1}');
    expect("files" in batch && batch.files.map((f) => f.relativePath)).toEqual(["manifest.json"]);
  });
});
