// The page around the program, in Debian's headless Chromium: boot, canvas fit, the WebGL 2 message, the
// test hook's absence, the manifest, and the service worker's offline play and version change. These
// hold for any program the site carries (the game or the empty baseline).
"use strict";

const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { test, describe, before, after } = require("node:test");
const { siteFolder, launch, booted, serve } = require("./browser");
const { stamp } = require("../site");

const site = siteFolder();

// Width and height from a PNG's header.
function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function copySite() {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-site-"));
  fs.cpSync(site, copy, { recursive: true });
  return copy;
}

describe("the page", () => {
  let server;
  before(async () => { server = await serve(site); });
  after(async () => { await server.close(); });

  // The canvas covers the viewport with one backing pixel per device pixel, upright and on its side.
  for (const [name, width, height] of [["phone", 390, 844], ["landscape", 844, 390]]) {
    test(`boots and fills a ${name} viewport at pixel ratio 3`, async () => {
      const browser = await launch({ viewport: { width, height }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
      try {
        await browser.page.goto(server.url);
        await booted(browser.page);
        const fit = await browser.page.evaluate(() => {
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
        const errors = browser.messages.filter((message) => message.type === "error");
        assert.deepEqual(errors, []);
      } finally {
        await browser.close();
      }
    });
  }

  test("says plainly that WebGL 2 is missing and downloads nothing more", async () => {
    const browser = await launch({ extraFlags: ["--disable-webgl2"] });
    const before = { ...server.stats.byFile };
    try {
      await browser.page.goto(server.url);
      await browser.page.waitForFunction(() => document.documentElement.dataset.state === "error");
      assert.match(await browser.page.textContent("#message"), /needs WebGL 2/);
      assert.equal(server.stats.byFile["velmora.wasm"] || 0, before["velmora.wasm"] || 0);
    } finally {
      await browser.close();
    }
  });

  test("exposes its test hook only when opened with ?script", async () => {
    const browser = await launch();
    try {
      await browser.page.goto(server.url);
      await booted(browser.page);
      assert.equal(await browser.page.evaluate(() => typeof window.velmora), "undefined");
      await browser.page.goto(server.url + "?script");
      await booted(browser.page);
      assert.equal(await browser.page.evaluate(() => typeof window.velmora.script), "function");
    } finally {
      await browser.close();
    }
  });

  test("names itself, its icons, portrait and standalone in its manifest", async () => {
    const browser = await launch();
    try {
      await browser.page.goto(server.url);
      const href = await browser.page.evaluate(() => document.querySelector("link[rel=manifest]").href);
      const manifest = await (await browser.page.request.get(href)).json();
      assert.equal(manifest.name, "Velmora");
      assert.equal(manifest.display, "standalone");
      assert.equal(manifest.orientation, "portrait");
      assert.ok(manifest.icons.length >= 2);
      for (const icon of manifest.icons) {
        const answer = await browser.page.request.get(new URL(icon.src, href).href);
        assert.equal(answer.status(), 200, icon.src);
        assert.equal(answer.headers()["content-type"], icon.type);
        assert.equal(pngSize(await answer.body()).join("x"), icon.sizes);
      }
      const sizes = manifest.icons.map((icon) => Number(icon.sizes.split("x")[0]));
      assert.ok(sizes.includes(192) && sizes.includes(512), "installable sizes 192 and 512");
    } finally {
      await browser.close();
    }
  });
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

  test("plays offline after one visit", async () => {
    const copy = copySite();
    const server = await serve(copy);
    const browser = await launch();
    try {
      const build = JSON.parse(fs.readFileSync(path.join(copy, "build.json"), "utf8")).build;
      await browser.page.goto(server.url);
      await booted(browser.page);
      await browser.page.reload();
      await cached(browser.page, build);
      await server.close();
      // The server is gone: the page, program and data must all come from the cache.
      await browser.page.goto(server.url + "?script");
      await booted(browser.page);
      assert.equal(await browser.page.evaluate(() => typeof window.velmora), "object");
    } finally {
      await browser.close();
      await server.close();
      fs.rmSync(copy, { recursive: true, force: true });
    }
  });

  test("replaces the cached build with a new one on the next load", async () => {
    const copy = copySite();
    const server = await serve(copy);
    const browser = await launch();
    try {
      const first = JSON.parse(fs.readFileSync(path.join(copy, "build.json"), "utf8")).build;
      await browser.page.goto(server.url);
      await booted(browser.page);
      await cached(browser.page, first);

      fs.appendFileSync(path.join(copy, "page.js"), "\n// the next build\n");
      const second = stamp(copy, JSON.parse(fs.readFileSync(path.join(copy, "build.json"), "utf8")).program);
      assert.notEqual(second, first);

      await browser.page.reload();
      await booted(browser.page);
      await cached(browser.page, second);
      await browser.page.reload();
      await booted(browser.page);
      const pageScript = await browser.page.evaluate(async () => (await fetch("page.js")).text());
      assert.match(pageScript, /the next build/);
    } finally {
      await browser.close();
      await server.close();
      fs.rmSync(copy, { recursive: true, force: true });
    }
  });
});
