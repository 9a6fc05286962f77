import { describe, expect, it } from "vitest";
import { cutRows, inlineRows, markedPieces, modeChange, parseUnifiedDiff, splitRows, wordMarks } from "./model";

const EDIT = `diff --git a/src/app.ts b/src/app.ts
index 1111111..2222222 100644
--- a/src/app.ts
+++ b/src/app.ts
@@ -1,4 +1,5 @@ function main
 const a = 1;
-const total = a + 2;
+const total = a + 3;
+const extra = 4;
 
 export { a };
\\ No newline at end of file
@@ -10,2 +11,2 @@
-old line
+entirely different words here
 tail
`;

describe("parseUnifiedDiff", () => {
  it("reads hunks with line numbers on both sides", () => {
    const [file] = parseUnifiedDiff(EDIT);
    expect(file!.oldPath).toBe("src/app.ts");
    expect(file!.newPath).toBe("src/app.ts");
    expect(file!.hunks.map((h) => [h.oldStart, h.newStart, h.lines.length])).toEqual([
      [1, 1, 6],
      [10, 11, 3],
    ]);
    const first = file!.hunks[0]!.lines;
    expect(first.map((l) => [l.kind, l.oldNo, l.newNo])).toEqual([
      ["context", 1, 1],
      ["del", 2, null],
      ["add", null, 2],
      ["add", null, 3],
      ["context", 3, 4],
      ["context", 4, 5],
    ]);
    expect([file!.additions, file!.deletions]).toEqual([3, 2]);
  });

  it("marks only the changed word of a replaced line, and nothing on a wholly new line", () => {
    const [file] = parseUnifiedDiff(EDIT);
    const [del, add] = [file!.hunks[0]!.lines[1]!, file!.hunks[0]!.lines[2]!];
    expect(markedPieces(del.text, del.marks).filter((p) => p.marked).map((p) => p.text)).toEqual(["2"]);
    expect(markedPieces(add.text, add.marks).filter((p) => p.marked).map((p) => p.text)).toEqual(["3"]);
    expect(file!.hunks[0]!.lines[3]!.marks).toBeUndefined();
    expect(file!.hunks[1]!.lines[1]!.marks).toBeUndefined();
  });

  it.each([
    ["new file", "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1 @@\n+hi\n", { isNew: true, oldPath: null, newPath: "n.txt" }],
    ["deleted file", "diff --git a/d.txt b/d.txt\ndeleted file mode 100644\n--- a/d.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-bye\n", { isDeleted: true, oldPath: "d.txt", newPath: null }],
    ["binary", "diff --git a/p.png b/p.png\nBinary files a/p.png and b/p.png differ\n", { binary: true, hunks: [] }],
    ["rename", "diff --git a/a.txt b/b.txt\nsimilarity index 100%\nrename from a.txt\nrename to b.txt\n", { renamedFrom: "a.txt", newPath: "b.txt" }],
    ["quoted path", 'diff --git "a/sp ace\\303\\251.txt" "b/sp ace\\303\\251.txt"\n--- "a/sp ace\\303\\251.txt"\n+++ "b/sp ace\\303\\251.txt"\n', { newPath: "sp aceé.txt" }],
    ["cut preview", "@@ -1 +1 @@\n-a\n+b\n\n[diff truncated for performance]", { truncated: true }],
    ["conflict", "@@ -1 +1,5 @@\n-x\n+<<<<<<< HEAD\n+ours\n+=======\n+theirs\n+>>>>>>> topic\n", { conflict: true }],
  ])("%s", (_name, text, expected) => {
    const [file] = parseUnifiedDiff(text);
    expect(file).toMatchObject(expected);
  });

  it("names a mode change and ignores the mode of a new file", () => {
    const [chmod] = parseUnifiedDiff("diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n");
    expect(modeChange(chmod!)).toEqual({ from: "100644", to: "100755" });
    const [created] = parseUnifiedDiff("diff --git a/n b/n\nnew file mode 100755\n--- /dev/null\n+++ b/n\n");
    expect(modeChange(created!)).toBeNull();
  });

  it("keeps several files of one text apart", () => {
    const files = parseUnifiedDiff(EDIT + "diff --git a/b b/b\n--- a/b\n+++ b/b\n@@ -1 +1 @@\n-x\n+y\n");
    expect(files.map((f) => f.newPath)).toEqual(["src/app.ts", "b"]);
  });
});

describe("rows", () => {
  it("puts removals beside the additions that follow them", () => {
    const [file] = parseUnifiedDiff(EDIT);
    const rows = splitRows(file!).filter((r) => r.type === "line");
    expect(rows.slice(0, 4).map((r) => [r.left?.text ?? null, r.right?.text ?? null])).toEqual([
      ["const a = 1;", "const a = 1;"],
      ["const total = a + 2;", "const total = a + 3;"],
      [null, "const extra = 4;"],
      ["", ""],
    ]);
    expect(inlineRows(file!).filter((r) => r.type === "hunk")).toHaveLength(2);
  });

  it("cuts a long list and says how much is hidden", () => {
    expect(cutRows([1, 2, 3, 4], 3)).toEqual({ rows: [1, 2, 3], hidden: 1 });
    expect(cutRows([1, 2], 3)).toEqual({ rows: [1, 2], hidden: 0 });
  });

  it("word marks join adjacent changed tokens", () => {
    expect(wordMarks("let x = foo(1)", "let y = foo(2)")).toEqual({ a: [[4, 5], [12, 13]], b: [[4, 5], [12, 13]] });
  });
});
