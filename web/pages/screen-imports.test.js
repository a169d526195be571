// The screen modules move between screens through the shell's navigation
// only: no page module (screen or guided page) imports a screen module.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webDir = fileURLToPath(new URL("../", import.meta.url));
const screenModules = ["start", "dashboard", "queue", "runner", "review", "contact"].map((name) =>
  path.join(webDir, "pages", `${name}.js`),
);
const pageDirs = ["pages", "input"].map((dir) => path.join(webDir, dir));

// The module specifiers a source text imports: static imports (with or
// without names, over several lines), re-exports and dynamic imports.
// Comments are left out first.
function importedSpecifiers(source) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const found = [];
  const patterns = [
    /\b(?:import|export)\s[^;'"]*?\bfrom\s*["']([^"']+)["']/g,
    /\bimport\s*["']([^"']+)["']/g,
    /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const pattern of patterns) {
    for (const match of code.matchAll(pattern)) found.push(match[1]);
  }
  return found;
}

function pageModules() {
  return pageDirs.flatMap((dir) =>
    fs
      .readdirSync(dir)
      .filter((name) => name.endsWith(".js") && !name.endsWith(".test.js"))
      .map((name) => path.join(dir, name)),
  );
}

test("the import reader finds every form of import", () => {
  const cases = [
    ['import { a } from "./a.js";', ["./a.js"]],
    ["import {\n  a,\n  b,\n} from '../b.js';", ["../b.js"]],
    ['import c from "./c.js";\nimport * as d from "./d.js";', ["./c.js", "./d.js"]],
    ['export { e } from "./e.js";\nexport * from "./f.js";', ["./e.js", "./f.js"]],
    ['import "./g.js";', ["./g.js"]],
    ['const h = await import("./h.js");', ["./h.js"]],
    ['// import { x } from "./commented.js";\n/* import "./block.js"; */\nconst from = "./not-an-import.js";', []],
  ];
  for (const [source, expected] of cases) assert.deepEqual(importedSpecifiers(source), expected, source);
});

test("no page module imports a screen module", () => {
  const modules = pageModules();
  // The guided pages of both folders are among those read.
  for (const name of ["pages/ports.js", "pages/media.js", "input/keyboard-page.js"]) {
    assert.ok(modules.includes(path.join(webDir, name)), name);
  }
  const offending = [];
  let imports = 0;
  for (const file of modules) {
    for (const specifier of importedSpecifiers(fs.readFileSync(file, "utf8"))) {
      imports += 1;
      const target = path.resolve(path.dirname(file), specifier);
      if (screenModules.includes(target)) offending.push(`${path.relative(webDir, file)} -> ${specifier}`);
    }
  }
  assert.ok(imports > modules.length, "the page modules' imports were read");
  assert.deepEqual(offending, []);
});
