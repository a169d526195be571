// The GPU render test: for a few seconds the page draws, as fast as the
// display allows, an image whose every pixel is an integer hash of its
// coordinates and a per-frame seed, mixed over many rounds by a fragment
// shader. Each frame is read back and compared with the same hash computed
// here on the processor: every pixel of the first and the last frame, a
// pseudo-random sample of the frames between. A wrong pixel means the
// graphics processor computed something wrong under load.
//
// The hash helpers are pure so that they can be checked without a browser;
// `gpuRenderTest` needs a document with WebGL2.
import { registerGpuRenderTest } from "./registry.js";

// One triangle, from the vertex index alone, that covers the whole viewport:
// (-1, -1), (3, -1), (-1, 3).
export const vertexShaderSource = `#version 300 es
void main() {
  int i = gl_VertexID;
  gl_Position = vec4(float(2 * ((i << 1) & 2) - 1), float(2 * (i & 2) - 1), 0.0, 1.0);
}
`;

// Unsigned 32-bit arithmetic wraps in GLSL ES 3.0, exactly as `pixelHash`
// wraps below.
export const fragmentShaderSource = `#version 300 es
precision highp float;
precision highp int;
uniform uint seed;
uniform int iters;
out vec4 color;
void main() {
  uint x = uint(gl_FragCoord.x);
  uint y = uint(gl_FragCoord.y);
  uint h = x * 1973u + y * 9277u + seed * 26699u;
  for (int i = 0; i < iters; i++) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    h = h * 1664525u + 1013904223u;
  }
  color = vec4(float(h & 255u), float((h >> 8) & 255u), float((h >> 16) & 255u), 255.0) / 255.0;
}
`;

// The processor's replica of the fragment shader's hash.
export function pixelHash(x, y, seed, iterations) {
  let h = (Math.imul(x, 1973) + Math.imul(y, 9277) + Math.imul(seed, 26699)) >>> 0;
  for (let i = 0; i < iterations; i += 1) {
    h = (h ^ (h << 13)) >>> 0;
    h = (h ^ (h >>> 17)) >>> 0;
    h = (h ^ (h << 5)) >>> 0;
    h = (Math.imul(h, 1664525) + 1013904223) >>> 0;
  }
  return h;
}

// The colour bytes (red, green, blue, alpha) the shader writes for a hash.
export function hashColour(h) {
  return [h & 255, (h >>> 8) & 255, (h >>> 16) & 255, 255];
}

// How many of the listed [x, y] pixels differ from their expected colour in
// `pixels` (RGBA bytes, rows of `size` pixels, bottom row first as WebGL
// reads them back).
export function countMismatches(pixels, size, seed, iterations, coordinates) {
  let mismatches = 0;
  for (const [x, y] of coordinates) {
    const h = pixelHash(x, y, seed, iterations);
    const i = (y * size + x) * 4;
    if (
      pixels[i] !== (h & 255) ||
      pixels[i + 1] !== ((h >>> 8) & 255) ||
      pixels[i + 2] !== ((h >>> 16) & 255) ||
      pixels[i + 3] !== 255
    ) {
      mismatches += 1;
    }
  }
  return mismatches;
}

// Every pixel, row by row from y = 0, each row from x = 0.
export function allPixels(size) {
  const list = new Array(size * size);
  let k = 0;
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) list[k++] = [x, y];
  }
  return list;
}

// `count` pseudo-random pixels drawn by a linear congruential generator
// started from the seed (a zero start becomes 1).
export function samplePixels(size, count = 512, seed = 0) {
  let r = Math.imul(seed >>> 0, 2654435761) >>> 0;
  if (r === 0) r = 1;
  const list = new Array(count);
  for (let k = 0; k < count; k += 1) {
    r = (Math.imul(r, 1103515245) + 12345) >>> 0;
    const x = r % size;
    r = (Math.imul(r, 1103515245) + 12345) >>> 0;
    const y = r % size;
    list[k] = [x, y];
  }
  return list;
}

// Frames per second over a span, as a whole number.
export function framesPerSecond(frames, elapsedMs) {
  return Math.round((frames * 1000) / Math.max(1, elapsedMs));
}

// The renderer's name as the result keeps it: text, at most 120 characters,
// null when empty.
export function rendererName(value) {
  if (value === null || value === undefined) return null;
  const text = String(value).slice(0, 120);
  return text === "" ? null : text;
}

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const log = String(gl.getShaderInfoLog(shader) ?? "");
    gl.deleteShader(shader);
    throw new Error(`shader: ${log.slice(0, 120)}`);
  }
  return shader;
}

function readRenderer(gl) {
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  const value = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  return rendererName(value);
}

// The next animation frame, but never later than 250 ms from now (a hidden
// or throttled page must not stall the test).
function nextFrame() {
  return new Promise((resolve) => {
    let frameId = null;
    const timer = setTimeout(() => {
      if (frameId !== null) globalThis.cancelAnimationFrame?.(frameId);
      resolve();
    }, 250);
    if (typeof globalThis.requestAnimationFrame === "function") {
      frameId = globalThis.requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      });
    }
  });
}

// Draws and checks frames on a canvas appended to `stage` for `duration` ms.
// Answers the render result, or null when the engine offers no WebGL2.
// onProgress(fps, frames) is called every tenth frame.
export async function gpuRenderTest(stage, onProgress, duration = 6000, size = 512, iterations = 160) {
  const canvas = stage.ownerDocument.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  canvas.className = "gpucanvas";
  stage.append(canvas);

  const gl = canvas.getContext("webgl2", {
    powerPreference: "high-performance",
    antialias: false,
    preserveDrawingBuffer: true,
    alpha: false,
  });
  if (!gl) return null;

  let lost = false;
  canvas.addEventListener("webglcontextlost", (event) => {
    event.preventDefault();
    lost = true;
  });
  const isLost = () => lost || gl.isContextLost();

  const program = gl.createProgram();
  gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, vertexShaderSource));
  gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, fragmentShaderSource));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error("link");

  gl.useProgram(program);
  gl.bindVertexArray(gl.createVertexArray());
  gl.viewport(0, 0, size, size);
  gl.uniform1i(gl.getUniformLocation(program, "iters"), iterations);
  const seedLocation = gl.getUniformLocation(program, "seed");
  const renderer = readRenderer(gl);

  const pixels = new Uint8Array(size * size * 4);
  const everyPixel = allPixels(size);
  let frames = 0;
  let mismatches = 0;
  const start = performance.now();

  const drawFrame = (seed, full) => {
    gl.uniform1ui(seedLocation, seed);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.readPixels(0, 0, size, size, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    // A context lost before the read-back leaves the previous frame in the
    // buffer: comparing it would count a loss as wrong pixels.
    if (isLost()) return;
    frames += 1;
    mismatches += countMismatches(pixels, size, seed, iterations, full ? everyPixel : samplePixels(size, 512, seed));
  };

  drawFrame(1, true);
  while (!isLost() && performance.now() - start < duration) {
    await nextFrame();
    drawFrame(frames + 1, false);
    if (!isLost() && frames % 10 === 0 && typeof onProgress === "function") {
      onProgress(framesPerSecond(frames, performance.now() - start), frames);
    }
  }
  if (!isLost()) drawFrame(frames + 1, true);
  const elapsed = performance.now() - start;

  return {
    frames,
    pixelMismatches: mismatches,
    contextLost: isLost(),
    renderer,
    fps: framesPerSecond(frames, elapsed),
    durationMs: Math.round(elapsed),
    highPerformance: true,
  };
}

// The runner hands a progress callback that takes { frames, fps }.
registerGpuRenderTest((stage, onProgress) =>
  gpuRenderTest(stage, (fps, frames) => {
    if (typeof onProgress === "function") onProgress({ frames, fps });
  }),
);
