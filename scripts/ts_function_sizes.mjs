// Prints "path<TAB>name<TAB>first line<TAB>last line" for every function of the
// page's sources given as arguments (declarations, methods, and arrow or
// function expressions given a name by a variable, property or export), read
// with the TypeScript compiler's own parser. Used by scripts/check_sizes.py.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join } from "node:path";

const require = createRequire(join(process.env.TOLVEX_FRONTEND_DIR ?? join(import.meta.dirname, "../frontend"), "package.json"));
const ts = require("typescript");

function nameOf(node) {
  if (node.name && ts.isIdentifier(node.name)) return node.name.text;
  if (node.name && (ts.isStringLiteral(node.name) || ts.isPrivateIdentifier(node.name))) return node.name.text;
  const parent = node.parent;
  if (parent && ts.isVariableDeclaration(parent) && ts.isIdentifier(parent.name)) return parent.name.text;
  if (parent && ts.isPropertyAssignment(parent) && ts.isIdentifier(parent.name)) return parent.name.text;
  if (parent && ts.isExportAssignment(parent)) return "default";
  // A function handed to a call (a store's `create((set) => …)`, `memo(…)`, `forwardRef(…)`)
  // takes the name of what the call is assigned to.
  if (parent && ts.isCallExpression(parent)) {
    const holder = parent.parent;
    if (holder && ts.isVariableDeclaration(holder) && ts.isIdentifier(holder.name)) return holder.name.text;
  }
  return null;
}

for (const file of process.argv.slice(2)) {
  const text = readFileSync(file, "utf8");
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const visit = (node) => {
    if (ts.isFunctionDeclaration(node) || ts.isMethodDeclaration(node) || ts.isArrowFunction(node) || ts.isFunctionExpression(node) || ts.isGetAccessor(node) || ts.isSetAccessor(node) || ts.isConstructorDeclaration(node)) {
      const name = ts.isConstructorDeclaration(node) ? "constructor" : nameOf(node);
      if (name && node.body) {
        const first = source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
        const last = source.getLineAndCharacterOfPosition(node.end).line + 1;
        console.log(`${file}\t${name}\t${first}\t${last}`);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
}
