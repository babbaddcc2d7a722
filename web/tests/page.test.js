// The page around the program, in Debian's headless Chromium: boot, canvas fit, the WebGL 2 message, the
// test hook's absence, the manifest, and the service worker's offline play and version change. These
// hold for any program the site carries (the game or the empty baseline).
"use strict";

const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { test, describe, before, after } = require("node:test");
const { siteFolder, withBrowser, booted, serve } = require("./browser");
const { stamp } = require("../site");

const site = siteFolder();

// Width and height from a PNG's header.
function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function buildOf(folder) {
  return JSON.parse(fs.readFileSync(path.join(folder, "build.json"), "utf8"));
}

// Runs body(folder, server) on a copy of the site that the body may change, served while it runs.
async function withSiteCopy(body) {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-site-"));
  fs.cpSync(site, copy, { recursive: true });
  const server = await serve(copy);
  try {
    await body(copy, server);
  } finally {
    await server.close();
    fs.rmSync(copy, { recursive: true, force: true });
  }
}

describe("the page", () => {
  let server;
  before(async () => { server = await serve(site); });
  after(async () => { await server.close(); });

  // The canvas covers the viewport with one backing pixel per device pixel, upright and on its side.
  for (const [name, width, height] of [["phone", 390, 844], ["landscape", 844, 390]]) {
    test(`boots and fills a ${name} viewport at pixel ratio 3`, () => withBrowser(
      { viewport: { width, height }, deviceScaleFactor: 3, hasTouch: true, isMobile: true }, async (page, browser) => {
        await page.goto(server.url);
        await booted(page);
        const fit = await page.evaluate(() => {
          const canvas = document.getElementById("canvas");
          const box = canvas.getBoundingClientRect();
          return { css: [box.left, box.top, box.width, box.height], pixels: [canvas.width, canvas.height],
            progress: document.getElementById("bar").getAttribute("aria-valuenow"),
            loadingHidden: document.getElementById("loading").hidden };
        });
        assert.deepEqual(fit.css, [0, 0, width, height]);
        assert.deepEqual(fit.pixels, [width * 3, height * 3]);
        assert.equal(fit.progress, "100");
        assert.equal(fit.loadingHidden, true);
        assert.deepEqual(browser.messages.filter((message) => message.type === "error"), []);
      }));
  }

  test("says plainly that WebGL 2 is missing and downloads nothing more", () => withBrowser(
    { extraFlags: ["--disable-webgl2"] }, async (page) => {
      const wasmBefore = server.stats.byFile["velmora.wasm"] || 0;
      await page.goto(server.url);
      await page.waitForFunction(() => document.documentElement.dataset.state === "error");
      assert.match(await page.textContent("#message"), /needs WebGL 2/);
      assert.equal(server.stats.byFile["velmora.wasm"] || 0, wasmBefore);
    }));

  test("exposes its test hook only when opened with ?script", () => withBrowser({}, async (page) => {
    await page.goto(server.url);
    await booted(page);
    assert.equal(await page.evaluate(() => typeof window.velmora), "undefined");
    await page.goto(server.url + "?script");
    await booted(page);
    assert.equal(await page.evaluate(() => typeof window.velmora.script), "function");
  }));

  test("names itself, its icons, portrait and standalone in its manifest", () => withBrowser({}, async (page) => {
    await page.goto(server.url);
    const href = await page.evaluate(() => document.querySelector("link[rel=manifest]").href);
    const manifest = await (await page.request.get(href)).json();
    assert.equal(manifest.name, "Velmora");
    assert.equal(manifest.display, "standalone");
    assert.equal(manifest.orientation, "portrait");
    for (const icon of manifest.icons) {
      const answer = await page.request.get(new URL(icon.src, href).href);
      assert.equal(answer.status(), 200, icon.src);
      assert.equal(answer.headers()["content-type"], icon.type);
      assert.equal(pngSize(await answer.body()).join("x"), icon.sizes);
    }
    const sizes = manifest.icons.map((icon) => icon.sizes);
    assert.ok(sizes.includes("192x192") && sizes.includes("512x512"), "the installable sizes 192 and 512");
  }));
});

describe("the service worker", () => {
  // Waits until a service worker controls the page and holds only the named build's cache, on the
  // workers' own events (found, state changed, control taken) rather than on time.
  async function cached(page, build) {
    await page.evaluate(async (name) => {
      const registration = await navigator.serviceWorker.ready;
      for (;;) {
        const changed = new Promise((resolve) => {
          navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true });
          registration.addEventListener("updatefound", resolve, { once: true });
          for (const worker of [registration.installing, registration.waiting, registration.active]) {
            if (worker) worker.addEventListener("statechange", resolve, { once: true });
          }
        });
        const keys = await caches.keys();
        if (navigator.serviceWorker.controller && keys.length === 1 && keys[0] === name) return;
        await changed;
      }
    }, "velmora-" + build);
  }

  test("plays offline after one visit", () => withSiteCopy((copy, server) => withBrowser({}, async (page) => {
    await page.goto(server.url);
    await booted(page);
    await cached(page, buildOf(copy).build);
    await server.close();
    // The server is gone: the page, program and data must all come from the cache.
    await page.goto(server.url + "?script");
    await booted(page);
    assert.equal(await page.evaluate(() => typeof window.velmora), "object");
  })));

  test("replaces the cached build with a new one on the next load", () => withSiteCopy((copy, server) =>
    withBrowser({}, async (page) => {
      const first = buildOf(copy).build;
      await page.goto(server.url);
      await booted(page);
      await cached(page, first);

      fs.appendFileSync(path.join(copy, "page.js"), "\n// the next build\n");
      const second = stamp(copy, buildOf(copy).program);
      assert.notEqual(second, first);

      // This load still runs the first build and fetches the second; the next one runs the second.
      await page.reload();
      await booted(page);
      await cached(page, second);
      await page.reload();
      await booted(page);
      const pageScript = await page.evaluate(async () => (await fetch("page.js")).text());
      assert.match(pageScript, /the next build/);
    })));
});
