// Puts the page around a built program: node web/site.js PROGRAM_FOLDER SITE_FOLDER [NAME]
// Copies the page, manifest and program files (velmora.js, .wasm, .data), draws the icons, and writes
// build.json (the build's hash, its files and their sizes) and sw.js (the service worker with that hash
// and file list). NAME ("game" or "baseline") tells the tests which program the site holds.
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");

const WEB = __dirname;
const PAGE_FILES = ["index.html", "page.js", "manifest.webmanifest", "config.toml"];
const PROGRAM_FILES = ["velmora.js", "velmora.wasm", "velmora.data"];

function assemble(programFolder, site, name = "game") {
  fs.rmSync(site, { recursive: true, force: true });
  fs.mkdirSync(site, { recursive: true });
  for (const file of PAGE_FILES) fs.copyFileSync(path.join(WEB, file), path.join(site, file));
  execFileSync("python3", [path.join(WEB, "make-icons.py"), site], { stdio: "inherit" });
  for (const file of PROGRAM_FILES) {
    const from = path.join(programFolder, file);
    if (fs.existsSync(from)) fs.copyFileSync(from, path.join(site, file));
  }
  if (!fs.existsSync(path.join(site, "velmora.js"))) throw new Error(`${programFolder} holds no velmora.js`);
  return stamp(site, name);
}

// (Re)writes build.json and sw.js for the files now in SITE; returns the build's hash.
function stamp(site, name) {
  // config.toml belongs to the deployment, not the build: the worker fetches it from the network first
  // (and keeps a copy for offline play), so that a changed one counts at once.
  const files = fs.readdirSync(site).filter((file) => !["sw.js", "build.json", "config.toml"].includes(file) &&
    fs.statSync(path.join(site, file)).isFile()).sort();
  // The version is a hash of the files: any changed file makes a new service worker.
  const hash = crypto.createHash("sha256");
  const sizes = {};
  for (const file of files) {
    const body = fs.readFileSync(path.join(site, file));
    hash.update(file).update("\0").update(crypto.createHash("sha256").update(body).digest());
    sizes[file] = body.length;
  }
  const build = hash.digest("hex").slice(0, 16);
  fs.writeFileSync(path.join(site, "build.json"), JSON.stringify({ build, program: name, files: sizes }, null, 1));
  const worker = fs.readFileSync(path.join(WEB, "sw.js"), "utf8")
    .replace("@VELMORA_BUILD@", build)
    .replace('["@VELMORA_FILES@"]', JSON.stringify([...files, "build.json"]));
  fs.writeFileSync(path.join(site, "sw.js"), worker);
  return build;
}

module.exports = { assemble, stamp };

if (require.main === module) {
  const [programFolder, site, name] = process.argv.slice(2);
  if (!programFolder || !site) {
    console.error("usage: node web/site.js PROGRAM_FOLDER SITE_FOLDER [game|baseline]");
    process.exit(2);
  }
  console.log(`${site}: build ${assemble(programFolder, site, name)}`);
}
