import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { isRecord } from "./values.js";

const webDir = fileURLToPath(new URL("../", import.meta.url));

test("isRecord: a JSON object, not null and not a list", () => {
  const cases = [
    [{}, true],
    [{ usbDevices: 1 }, true],
    [Object.create(null), true],
    [null, false],
    [undefined, false],
    [[], false],
    [[{}], false],
    ["{}", false],
    [0, false],
    [true, false],
  ];
  for (const [value, expected] of cases) assert.equal(isRecord(value), expected, JSON.stringify(value));
});

// The page's modules, without their tests.
function pageModules(dir = webDir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return pageModules(full);
    return entry.name.endsWith(".js") && !entry.name.endsWith(".test.js") ? [full] : [];
  });
}

// `x !== null && typeof x === "object" && !Array.isArray(x)`, with any name,
// and its negation `x === null || typeof x !== "object" || Array.isArray(x)`.
const ownCopy = new RegExp(
  [
    /([\w$.?]+)\s*!==\s*null\s*&&\s*typeof\s+\1\s*===\s*["']object["']\s*&&\s*!\s*Array\.isArray\(\s*\1\s*\)/.source,
    /([\w$.?]+)\s*===\s*null\s*\|\|\s*typeof\s+\2\s*!==\s*["']object["']\s*\|\|\s*Array\.isArray\(\s*\2\s*\)/.source,
  ].join("|"),
);

test("the JSON-object check is written once, in values.js", () => {
  assert.ok(ownCopy.test('const ok = (value) => value !== null && typeof value === "object" && !Array.isArray(value);'));
  assert.ok(ownCopy.test("a.b !== null&&typeof a.b === 'object' && ! Array.isArray( a.b )"));
  assert.ok(!ownCopy.test('value !== null && typeof other === "object" && !Array.isArray(value)'));
  assert.ok(ownCopy.test('if (m === null || typeof m !== "object" || Array.isArray(m)) return;'));
  assert.ok(!ownCopy.test('m === null || typeof n !== "object" || Array.isArray(m)'));
  const modules = pageModules();
  assert.ok(modules.includes(path.join(webDir, "pages", "ports.js")));
  const copies = modules
    .filter((file) => file !== path.join(webDir, "engine", "values.js"))
    .filter((file) => ownCopy.test(fs.readFileSync(file, "utf8")))
    .map((file) => path.relative(webDir, file));
  assert.deepEqual(copies, []);
});
