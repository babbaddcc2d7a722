// What the browser tests share: Debian's Chromium driven by playwright-core, a fresh profile per browser,
// and the site served on 127.0.0.1 by web/serve.js, stopped again by the test.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const { chromium } = require("playwright-core");
const { serve } = require("../serve");

const ROOT = path.resolve(__dirname, "..", "..");

// The site under test: VELMORA_WEB_SITE, else the game's build, else the empty program's.
function siteFolder() {
  if (process.env.VELMORA_WEB_SITE) return path.resolve(process.env.VELMORA_WEB_SITE);
  for (const candidate of ["build-web/site", "build-web/baseline-site"]) {
    const folder = path.join(ROOT, candidate);
    if (fs.existsSync(path.join(folder, "build.json"))) return folder;
  }
  throw new Error("no web build: run scripts/web.sh --no-serve first");
}

function siteProgram(folder) {
  return JSON.parse(fs.readFileSync(path.join(folder, "build.json"), "utf8")).program;
}

function chromiumPath() {
  if (process.env.VELMORA_CHROMIUM) return process.env.VELMORA_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {
      // not this name
    }
  }
  throw new Error("no chromium on PATH (or set VELMORA_CHROMIUM)");
}

const FLAGS = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
];

// A browser with a profile of its own; `close()` also removes the profile.
// ignoreHTTPSErrors lets this one browser accept a test server's self-signed certificate.
async function launch({ viewport = { width: 390, height: 844 }, deviceScaleFactor = 1, hasTouch = false,
  isMobile = false, extraFlags = [], ignoreHTTPSErrors = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-chromium-"));
  const asRoot = typeof process.getuid === "function" && process.getuid() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    // Chromium's sandbox cannot run as root; everyone else keeps it.
    chromiumSandbox: !asRoot,
    args: [...FLAGS, ...extraFlags],
    viewport, deviceScaleFactor, hasTouch, isMobile, ignoreHTTPSErrors,
  });
  const messages = [];
  const watch = (page) => {
    page.on("console", (message) => messages.push({ type: message.type(), text: message.text() }));
    page.on("pageerror", (error) => messages.push({ type: "error", text: String(error) }));
  };
  context.pages().forEach(watch);
  context.on("page", watch);
  return {
    context,
    messages,
    page: context.pages()[0] || await context.newPage(),
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Runs body(page, browser) in a browser of its own, closed afterwards whatever happens.
async function withBrowser(options, body) {
  const browser = await launch(options);
  try {
    return await body(browser.page, browser);
  } finally {
    await browser.close();
  }
}

// Waits until the page drew its first frame (or showed an error, which fails the wait).
async function booted(page, timeout = 60000) {
  await page.waitForFunction(() => ["running", "error"].includes(document.documentElement.dataset.state),
    null, { timeout });
  const state = await page.evaluate(() => document.documentElement.dataset.state);
  if (state !== "running") {
    throw new Error("the page did not start: " + await page.textContent("#message"));
  }
}

module.exports = { ROOT, FLAGS, siteFolder, siteProgram, launch, withBrowser, booted, serve };
