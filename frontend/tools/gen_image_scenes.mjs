// Draws the preview of every image scene of "Create Image" and writes it as
// public/image-scenes/<id>.webp. The pictures are simple figures in the scene's two
// colours on a clear ground, so the gradient the picker puts behind them shows through.
//
//   node tools/gen_image_scenes.mjs           (run again after changing a scene's colours)
//   node tools/gen_image_scenes.mjs --check   (lists the previews that differ from it)
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { encodeWebpLossless } from "./webp_lossless.mjs";

const kRoot = join(dirname(fileURLToPath(import.meta.url)), "..");
export const kScenesSource = join(kRoot, "src/composer/image_scenes.ts");
export const kOutputFolder = join(kRoot, "public/image-scenes");
export const kWidth = 240;
export const kHeight = 180;
const kSamples = 3; // per axis, for smooth edges

// The scenes as image_scenes.ts lists them: scene("id", "title", "r,g,b", "r,g,b", ...).
export function readScenes(source) {
  const scenes = [...source.matchAll(/scene\("([a-z0-9-]+)", "[^"]*", "(\d+,\d+,\d+)", "(\d+,\d+,\d+)"/g)].map((m) => ({
    id: m[1],
    from: m[2].split(",").map(Number),
    to: m[3].split(",").map(Number),
  }));
  if (scenes.length === 0) throw new Error(`no scenes found in ${kScenesSource}`);
  return scenes;
}

const inCircle = (x, y, cx, cy, r) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const inEllipse = (x, y, cx, cy, rx, ry) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const white = [255, 255, 255];

// Layers from the back, each a colour and an opacity at one point, or null where absent.
function layersAt(scene, x, y) {
  const kind = scene.id.split("-")[0];
  const layers = [];
  if (kind === "style" && Math.floor((x + y) / 22) % 2 === 0) layers.push([white, 0.16]);
  if (kind === "showcase") {
    const inCard = x > 44 && x < 196 && y > 14 && y < 178;
    const inInner = x > 50 && x < 190 && y > 20 && y < 178;
    if (inCard && !inInner) layers.push([white, 0.55]);
  }
  if (inCircle(x, y, 120, 76, 64)) layers.push([white, 0.2]);
  const figure = mix(scene.from, scene.to, y / kHeight);
  if (inCircle(x, y, 120, 70, 30) || inEllipse(x, y, 120, 182, 72, 66)) layers.push([mix(figure, white, 0.15), 0.92]);
  if (inCircle(x, y, 108, 64, 5) && kind === "portrait") layers.push([white, 0.5]);
  return layers;
}

// Straight-alpha RGBA of one scene's preview.
export function drawScene(scene) {
  const rgba = new Uint8Array(kWidth * kHeight * 4);
  for (let py = 0; py < kHeight; py += 1) {
    for (let px = 0; px < kWidth; px += 1) {
      // Premultiplied sums over the samples of this pixel.
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < kSamples; sy += 1) {
        for (let sx = 0; sx < kSamples; sx += 1) {
          let colour = [0, 0, 0];
          let alpha = 0;
          for (const [c, a] of layersAt(scene, px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples)) {
            colour = colour.map((v, i) => c[i] * a + v * (1 - a));
            alpha = a + alpha * (1 - a);
          }
          for (let i = 0; i < 3; i += 1) sum[i] += colour[i];
          sum[3] += alpha;
        }
      }
      const at = (py * kWidth + px) * 4;
      const alpha = sum[3] / kSamples ** 2;
      if (alpha === 0) continue; // clear pixels stay all zero
      for (let i = 0; i < 3; i += 1) rgba[at + i] = Math.round(sum[i] / kSamples ** 2 / alpha);
      rgba[at + 3] = Math.round(alpha * 255);
    }
  }
  return rgba;
}

export function sceneWebp(scene) {
  return encodeWebpLossless(kWidth, kHeight, drawScene(scene));
}

const previewFile = (scene) => join(kOutputFolder, `${scene.id}.webp`);

// The ids (of those given, else of all scenes) whose shipped preview is not what this
// script draws.
export function stalePreviews(ids) {
  const scenes = readScenes(readFileSync(kScenesSource, "utf8")).filter((scene) => !ids || ids.includes(scene.id));
  return scenes.filter((scene) => !existsSync(previewFile(scene)) || !readFileSync(previewFile(scene)).equals(Buffer.from(sceneWebp(scene)))).map((scene) => scene.id);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv[2] === "--check") {
    const stale = stalePreviews();
    for (const id of stale) console.log(`${id}.webp differs from what the script draws`);
    process.exit(stale.length === 0 ? 0 : 1);
  }
  mkdirSync(kOutputFolder, { recursive: true });
  for (const scene of readScenes(readFileSync(kScenesSource, "utf8"))) writeFileSync(previewFile(scene), sceneWebp(scene));
}
