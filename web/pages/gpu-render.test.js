// The GPU render test's hash, pixel comparison and sampling, and its drawing
// loop against a scripted WebGL2 stand-in (the real context is exercised in
// the browser tests).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  pixelHash,
  hashColour,
  countMismatches,
  allPixels,
  samplePixels,
  framesPerSecond,
  rendererName,
  gpuRenderTest,
} from "./gpu-render.js";

test("pixel hash matches the shader's known values", () => {
  assert.equal(pixelHash(0, 0, 1, 0), 26699);
  assert.deepEqual(hashColour(pixelHash(0, 0, 1, 0)), [75, 104, 0, 255]);
  assert.equal(pixelHash(1, 2, 3, 160), 0x53c16ee3);
  assert.deepEqual(hashColour(pixelHash(1, 2, 3, 160)), [227, 110, 193, 255]);
  // Wraps on 32 bits instead of growing past them.
  const big = pixelHash(511, 511, 0xffffffff, 3);
  assert.ok(Number.isInteger(big) && big >= 0 && big < 2 ** 32);
});

test("sampled pixels follow the generator, a zero start becomes 1", () => {
  assert.deepEqual(samplePixels(512, 3, 2), [[243, 432], [41, 430], [335, 220]]);
  // Seed 0 starts from r = 1: the first step gives 1103515245 + 12345.
  const r1 = (1103515245 + 12345) >>> 0;
  const r2 = (Math.imul(r1, 1103515245) + 12345) >>> 0;
  assert.deepEqual(samplePixels(512, 1, 0), [[r1 % 512, r2 % 512]]);
  assert.equal(samplePixels(512).length, 512);
  assert.ok(samplePixels(64, 100, 9).every(([x, y]) => x >= 0 && x < 64 && y >= 0 && y < 64));
});

test("every pixel is listed row by row", () => {
  assert.deepEqual(allPixels(2), [[0, 0], [1, 0], [0, 1], [1, 1]]);
  assert.equal(allPixels(512).length, 512 * 512);
});

// The bytes a correct GPU reads back for that frame.
function rendered(size, seed, iterations) {
  const pixels = new Uint8Array(size * size * 4);
  for (const [x, y] of allPixels(size)) pixels.set(hashColour(pixelHash(x, y, seed, iterations)), (y * size + x) * 4);
  return pixels;
}

test("mismatches count wrong pixels, and any alpha other than 255", () => {
  const size = 16;
  const every = allPixels(size);
  const good = rendered(size, 7, 5);
  assert.equal(countMismatches(good, size, 7, 5, every), 0);
  // The same image judged against another seed is wrong almost everywhere.
  assert.ok(countMismatches(good, size, 8, 5, every) > 200);

  const cases = [
    ["one red byte off", (p) => (p[(3 * size + 2) * 4] ^= 1), 1],
    ["one blue byte off", (p) => (p[(0 * size + 15) * 4 + 2] ^= 0x80), 1],
    ["two pixels off", (p) => ((p[0] ^= 1), (p[4 * (size * size - 1) + 1] ^= 1)), 2],
    ["alpha not 255 everywhere", (p) => { for (let i = 3; i < p.length; i += 4) p[i] = 254; }, size * size],
  ];
  for (const [name, spoil, expected] of cases) {
    const pixels = good.slice();
    spoil(pixels);
    assert.equal(countMismatches(pixels, size, 7, 5, every), expected, name);
  }
  // Only the listed pixels are checked.
  const pixels = good.slice();
  pixels[(3 * size + 2) * 4] ^= 1;
  assert.equal(countMismatches(pixels, size, 7, 5, [[2, 3]]), 1);
  assert.equal(countMismatches(pixels, size, 7, 5, [[3, 2]]), 0);
});

test("frame rate and renderer name", () => {
  assert.equal(framesPerSecond(360, 6000), 60);
  assert.equal(framesPerSecond(3, 0), 3000);
  assert.equal(framesPerSecond(61, 6012.4), 10);
  assert.equal(rendererName(""), null);
  assert.equal(rendererName(null), null);
  assert.equal(rendererName("x".repeat(130)), "x".repeat(120));
  assert.equal(rendererName("Apple M1"), "Apple M1");
});

// ---- the drawing loop on a scripted WebGL2 context -------------------------

// A context that "renders" the hash correctly unless told otherwise.
function fakeGl(size, { noDebugInfo = false, compileLog = null, linkFails = false, loseAtFrame = 0, spoil = null } = {}) {
  const listeners = {};
  const gl = {
    VERTEX_SHADER: 1, FRAGMENT_SHADER: 2, COMPILE_STATUS: 3, LINK_STATUS: 4, RENDERER: 5,
    TRIANGLES: 6, RGBA: 7, UNSIGNED_BYTE: 8,
    seed: 0, iters: 0, reads: [], lost: false, viewport: null, options: null,
    createShader: (type) => ({ type }),
    shaderSource() {},
    compileShader() {},
    getShaderParameter: (shader) => !(compileLog !== null && shader.type === 2),
    getShaderInfoLog: () => compileLog,
    deleteShader() {},
    createProgram: () => ({}),
    attachShader() {},
    linkProgram() {},
    getProgramParameter: () => !linkFails,
    useProgram() {},
    createVertexArray: () => ({}),
    bindVertexArray() {},
    setViewport: null,
    getUniformLocation: (_p, name) => name,
    uniform1i(location, value) { if (location === "iters") gl.iters = value; },
    uniform1ui(location, value) { if (location === "seed") gl.seed = value; },
    getExtension: (name) => (name === "WEBGL_debug_renderer_info" && !noDebugInfo ? { UNMASKED_RENDERER_WEBGL: 99 } : null),
    getParameter: (p) => (p === 99 ? "Fake GPU Pro" : p === 5 ? "WebKit WebGL" : null),
    drawArrays() {},
    isContextLost: () => gl.lost,
    readPixels(_x, _y, w, _h, _f, _t, out) {
      if (loseAtFrame && gl.reads.length + 1 === loseAtFrame && !gl.lost) {
        gl.lost = true;
        let prevented = false;
        listeners.webglcontextlost?.({ preventDefault: () => (prevented = true) });
        gl.prevented = prevented;
      }
      if (gl.lost) return; // a lost context leaves the buffer as it was
      gl.reads.push(gl.seed);
      out.set(rendered(w, gl.seed, gl.iters));
      if (spoil) spoil(out, gl.reads.length);
    },
  };
  gl.viewport = (...args) => (gl.setViewport = args);
  const canvas = {
    addEventListener: (type, fn) => (listeners[type] = fn),
    getContext(kind, options) {
      gl.options = options;
      return kind === "webgl2" ? gl : null;
    },
  };
  const stage = { children: [], ownerDocument: { createElement: () => canvas }, append: (c) => stage.children.push(c) };
  return { gl, canvas, stage };
}

let savedFrame;
before(() => {
  savedFrame = globalThis.requestAnimationFrame;
  globalThis.requestAnimationFrame = (cb) => setTimeout(cb, 1);
  globalThis.cancelAnimationFrame = (id) => clearTimeout(id);
});
after(() => {
  globalThis.requestAnimationFrame = savedFrame;
});

test("a correct GPU: every frame checked, first and last fully, no mismatch", async () => {
  const { gl, canvas, stage } = fakeGl(8);
  const progress = [];
  const result = await gpuRenderTest(stage, (fps, frames) => progress.push([fps, frames]), 80, 8, 4);
  assert.deepEqual(Object.keys(result), [
    "frames", "pixelMismatches", "contextLost", "renderer", "fps", "durationMs", "highPerformance",
  ]);
  assert.equal(stage.children[0], canvas);
  assert.equal(canvas.className, "gpucanvas");
  assert.equal(canvas.width, 8);
  assert.deepEqual(gl.options, { powerPreference: "high-performance", antialias: false, preserveDrawingBuffer: true, alpha: false });
  assert.deepEqual(gl.setViewport, [0, 0, 8, 8]);
  assert.equal(gl.iters, 4);
  assert.equal(result.pixelMismatches, 0);
  assert.equal(result.contextLost, false);
  assert.equal(result.renderer, "Fake GPU Pro");
  assert.equal(result.highPerformance, true);
  assert.ok(result.frames >= 3);
  // Seeds run 1, 2, 3, ... one per frame.
  assert.deepEqual(gl.reads, Array.from({ length: result.frames }, (_, i) => i + 1));
  assert.ok(result.durationMs >= 80);
  // fps comes from the unrounded duration: within half a millisecond of durationMs.
  const { frames, durationMs, fps } = result;
  assert.ok(fps >= Math.round((frames * 1000) / (durationMs + 0.5)) && fps <= Math.round((frames * 1000) / (durationMs - 0.5)));
  // Progress every tenth frame, with the frame count.
  assert.deepEqual(progress.map(([, frames]) => frames), progress.map((_, i) => (i + 1) * 10));
});

test("wrong pixels are counted on full and sampled frames", async () => {
  // Spoil pixel (0, 0) of the first frame (fully checked) and alpha of the whole second frame.
  const { stage } = fakeGl(8, {
    spoil: (out, frame) => {
      if (frame === 1) out[0] ^= 1;
      if (frame === 2) for (let i = 3; i < out.length; i += 4) out[i] = 0;
    },
  });
  const result = await gpuRenderTest(stage, null, 30, 8, 2);
  assert.equal(result.pixelMismatches, 1 + 512);
});

test("a spoiled pixel counts exactly where its frame is checked", async (t) => {
  // A clock that moves 10 ms with every read-back: with 30 ms to run, the
  // loop draws exactly four frames, seeds 1 to 4: the first and the last
  // checked fully, the two between at their sampled positions.
  let clock = 0;
  t.mock.method(performance, "now", () => clock);
  // Large enough that a sample of 512 positions leaves most pixels out.
  const size = 64;
  const sampledIn = (seed) => samplePixels(size, 512, seed);
  const at = (list, [x, y]) => list.filter(([px, py]) => px === x && py === y).length;
  const middle = sampledIn(2)[0];
  // A pixel that no sampled frame looks at, nor the last frame's sample.
  const unsampled = allPixels(size).find((p) => [2, 3, 4].every((seed) => at(sampledIn(seed), p) === 0));
  const cases = [
    ["first frame, any pixel", 1, [5, 60], 1],
    ["middle frame, a sampled position", 2, middle, at(sampledIn(2), middle)],
    ["middle frame, a position outside its sample", 2, unsampled, 0],
    ["last frame only, a position no sample covers", 4, unsampled, 1],
    ["last frame only, alpha not 255 everywhere", 4, null, size * size],
  ];
  for (const [name, spoiledFrame, pixel, expected] of cases) {
    clock = 0;
    const { gl, stage } = fakeGl(size, {
      spoil: (out, frame) => {
        clock += 10;
        if (frame !== spoiledFrame) return;
        if (pixel === null) for (let i = 3; i < out.length; i += 4) out[i] = 254;
        else out[(pixel[1] * size + pixel[0]) * 4 + 1] ^= 0x10;
      },
    });
    const result = await gpuRenderTest(stage, null, 30, size, 2);
    assert.deepEqual(gl.reads, [1, 2, 3, 4], name);
    assert.equal(result.frames, 4, name);
    assert.equal(result.pixelMismatches, expected, name);
  }
});

test("a context lost mid-way ends the loop without the final full check", async () => {
  const { gl, stage } = fakeGl(8, { loseAtFrame: 4 });
  const result = await gpuRenderTest(stage, null, 5000, 8, 2);
  assert.equal(gl.prevented, true);
  assert.equal(result.contextLost, true);
  // Frames 1 to 3 were read back; the lost fourth is neither counted nor compared.
  assert.equal(result.frames, 3);
  assert.equal(result.pixelMismatches, 0);
  assert.deepEqual(gl.reads, [1, 2, 3]);
  assert.ok(result.durationMs < 5000);
});

test("no WebGL2 answers null; shader and link failures throw their texts", async () => {
  const none = fakeGl(8);
  none.canvas.getContext = () => null;
  assert.equal(await gpuRenderTest(none.stage, null, 10, 8, 1), null);

  const badShader = fakeGl(8, { compileLog: "ERROR: 0:3: " + "y".repeat(200) });
  await assert.rejects(gpuRenderTest(badShader.stage, null, 10, 8, 1), {
    message: "shader: " + ("ERROR: 0:3: " + "y".repeat(200)).slice(0, 120),
  });
  const badLink = fakeGl(8, { linkFails: true });
  await assert.rejects(gpuRenderTest(badLink.stage, null, 10, 8, 1), { message: "link" });
});

test("without the debug extension the standard renderer name is used", async () => {
  const { stage } = fakeGl(4, { noDebugInfo: true });
  const result = await gpuRenderTest(stage, null, 5, 4, 1);
  assert.equal(result.renderer, "WebKit WebGL");
});
