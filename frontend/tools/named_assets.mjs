// The files the front end asks for by an absolute path of the page ("/image-scenes/…"),
// outside what the bundler links itself. Every one must be in the build, since a path
// the program does not hold is answered with index.html instead of an error.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";

const kAssetPath = String.raw`\/[A-Za-z0-9_.\/-]*(?:\$\{[^}]*\}[A-Za-z0-9_.\/-]*)*\.(?:webp|png|jpe?g|gif|svg|ico|js|css|woff2?|json)`;
// A quoted or backquoted path, and src="…" / href="…" in the page itself.
const kInSource = new RegExp(String.raw`["'\x60](${kAssetPath})["'\x60]`, "g");
const kSourceFile = /\.(?:tsx?|css)$/;
const kTestFile = /\.test\.tsx?$|\/test_setup\.ts$|\/test\//;

function sourceFiles(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name))
    .filter((file) => kSourceFile.test(file) && !kTestFile.test(file));
}

// A path with ${…} in it is built at run time; it stands for the paths that match it.
function patternOf(path) {
  const escaped = path.split(/\$\{[^}]*\}/).map((part) => part.replace(/[.*+?^$()|[\]\\]/g, "\\$&"));
  return new RegExp(`^${escaped.join("[^/]+")}$`);
}

// root: the front end's folder. built: the paths the code makes at run time (the scene
// previews). Returns the paths, sorted, or the templates no built path matches.
export function namedAssetPaths(root, built) {
  const fixed = new Set();
  const templates = [];
  const files = [join(root, "index.html"), ...sourceFiles(join(root, "src"))];
  for (const file of files) {
    for (const [, path] of readFileSync(file, "utf8").matchAll(kInSource)) {
      if (path.includes("${")) templates.push({ path, file: relative(root, file) });
      else fixed.add(path);
    }
  }
  const unmatched = templates.filter(({ path }) => !built.some((b) => patternOf(path).test(b)));
  for (const path of built) fixed.add(path);
  return { paths: [...fixed].sort(), unmatched };
}

// A line for each named path that the folder (a build's output, or public/; relative
// to root) does not hold.
export function missingAssets(root, built, folder) {
  const { paths, unmatched } = namedAssetPaths(root, built);
  return [
    ...unmatched.map(({ path, file }) => `${file} builds ${path} at run time, but no list of the paths it makes was given`),
    ...paths.filter((path) => !existsSync(resolve(root, folder, `.${path}`))).map((path) => `${path} is named by the front end but missing from ${folder}`),
  ];
}
