import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = join(__dirname, "../../src");

function sources(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(entry.name)) out.push(path);
  }
  return out;
}

type FunctionLike = ts.FunctionDeclaration | ts.FunctionExpression | ts.ArrowFunction | ts.MethodDeclaration;
const isFunctionLike = (n: ts.Node): n is FunctionLike =>
  ts.isFunctionDeclaration(n) || ts.isFunctionExpression(n) || ts.isArrowFunction(n) || ts.isMethodDeclaration(n);

/** A component (capitalised) or a hook (`use…`), by its own name or the name it is bound to. */
function rendersOrHooks(fn: FunctionLike): boolean {
  if (ts.isMethodDeclaration(fn)) return false;
  const bound = ts.isVariableDeclaration(fn.parent) ? fn.parent.name : fn.parent?.parent;
  const name =
    fn.name && ts.isIdentifier(fn.name)
      ? fn.name.text
      : bound && ts.isVariableDeclaration(bound) && ts.isIdentifier(bound.name)
        ? bound.name.text
        : bound && ts.isIdentifier(bound)
          ? bound.text
          : "";
  return /^(use[A-Z0-9]|[A-Z])/.test(name);
}

/** Writes to `x.current` made in a component's or hook's own body, not in a callback or effect inside it. */
function refWritesDuringRender(name: string, text: string): string[] {
  const source = ts.createSourceFile(name, text, ts.ScriptTarget.Latest, true);
  const found: string[] = [];
  const visit = (node: ts.Node) => {
    let target: ts.Expression | undefined;
    if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.EqualsToken) target = node.left;
    if (
      (ts.isPrefixUnaryExpression(node) || ts.isPostfixUnaryExpression(node)) &&
      node.operator !== ts.SyntaxKind.ExclamationToken
    )
      target = node.operand;
    if (target && ts.isPropertyAccessExpression(target) && target.name.text === "current") {
      let fn: ts.Node | undefined = node.parent;
      while (fn && !isFunctionLike(fn)) fn = fn.parent;
      if (fn && isFunctionLike(fn) && rendersOrHooks(fn)) {
        const line = source.getLineAndCharacterOfPosition(node.getStart()).line + 1;
        found.push(`${name}:${line}: ${node.getText()}`);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

describe("page code", () => {
  it("writes no ref while a component renders", () => {
    const files = sources(root);
    expect(files.flatMap((file) => refWritesDuringRender(relative(root, file), readFileSync(file, "utf8")))).toEqual(
      [],
    );
  });

  it("the check finds a ref written in a component's body but not one written in its effect", () => {
    const text = [
      "function Probe() {",
      "  const a = useRef(0);",
      "  a.current = 1;",
      "  useEffect(() => { a.current = 2; });",
      "}",
      "export const useProbe = () => { const b = useRef(0); b.current++; };",
    ].join("\n");
    expect(refWritesDuringRender("probe.tsx", text)).toEqual([
      "probe.tsx:3: a.current = 1",
      "probe.tsx:6: b.current++",
    ]);
  });
});
