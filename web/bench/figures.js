// The web build's figures against the empty SDL2 + WebGL 2 program, in one run of the same headless
// Chromium: node web/bench/figures.js [GAME_SITE] [BASELINE_SITE] [--seconds S] [--gzip]
//   first frame   time from navigation to the first drawn frame (the game: its main menu)
//   frame         median of the frames' work (the program's own timing of a frame) and of the intervals
//                 between frames, over S seconds (default 5; the game: a game in play)
//   first visit   bytes the server sent until the service worker held the build, compressed as served
//                 (web/serve.js: Brotli; --gzip: gzip only, as a server without Brotli sends them)
// Each program is loaded into a fresh profile, so every visit is a first visit. Prints one JSON line a
// program, then the ratios to the baseline beside the targets (2x, 3x, 8 MB).
"use strict";

const fs = require("fs");
const path = require("path");
const { launch, serve, ROOT } = require("../tests/browser");

const argv = process.argv.slice(2);
const secondsAt = argv.indexOf("--seconds");
const seconds = secondsAt >= 0 ? Number(argv.splice(secondsAt, 2)[1]) : 5;
const gzipAt = argv.indexOf("--gzip");
const encodings = gzipAt >= 0 ? (argv.splice(gzipAt, 1), ["gzip"]) : undefined;
const gameSite = path.resolve(argv[0] || path.join(ROOT, "build-web/site"));
const baselineSite = path.resolve(argv[1] || path.join(ROOT, "build-web/baseline-site"));
const START = ["until MainMenu 10", "raise OnNewGame", "until Tutorial 30", "raise OnTutorialHintNo", "idle"];

function median(values) {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function measure(site) {
  const program = JSON.parse(fs.readFileSync(path.join(site, "build.json"), "utf8")).program;
  const server = await serve(site, { encodings });
  // A static server compresses ahead of time (or keeps what it compressed): the files are compressed
  // once before the visit, and those requests are not counted.
  for (const file of fs.readdirSync(site)) {
    await fetch(server.url + encodeURIComponent(file), { headers: { "Accept-Encoding": "br, gzip" } })
      .then((answer) => answer.arrayBuffer());
  }
  server.stats.bytes = 0;
  for (const file of Object.keys(server.stats.byFile)) delete server.stats.byFile[file];
  const browser = await launch({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true });
  const page = browser.page;
  try {
    await page.goto(server.url + "?script&seed=3");
    await page.waitForFunction(() => window.velmora && window.velmora.firstFrame() !== null, null, { timeout: 120000 });
    if (program === "game") {
      // The first frame of the main menu, not of the loading picture before it.
      await page.evaluate(() => window.velmora.script("until MainMenu 10"));
    }
    // The game marks its first drawn main-menu frame; the empty program's first frame is its only kind.
    const mark = program === "game" ? "velmora-main-menu" : "velmora-first-frame";
    const firstFrame = await page.evaluate((name) => {
      const marks = performance.getEntriesByName(name);
      return marks.length ? marks[0].startTime : null;
    }, mark);
    if (firstFrame === null) throw new Error(`${site}: the page made no ${mark} mark`);
    await page.waitForFunction(async () => (await navigator.serviceWorker.ready) && (await caches.keys()).length === 1,
      null, { timeout: 60000 });
    const firstVisitBytes = server.stats.bytes;
    const byFile = { ...server.stats.byFile };

    if (program === "game") {
      for (const line of START) await page.evaluate((text) => window.velmora.script(text), line);
    }
    const from = (await page.evaluate(() => window.velmora.frames())).length;
    if (program === "game") {
      // A game in play: taps over the board while the frames are counted.
      const end = Date.now() + seconds * 1000;
      for (let i = 0; Date.now() < end; i++) {
        await page.evaluate((text) => window.velmora.script(text), `tap ${i % 5} ${Math.floor(i / 5) % 5}`);
        await page.evaluate(() => window.velmora.script("idle"));
      }
    } else {
      await page.waitForTimeout(seconds * 1000);
    }
    const frames = (await page.evaluate(() => window.velmora.frames())).slice(from);
    const intervals = frames.slice(1).map((frame, i) => frame.at - frames[i].at);
    return {
      program, firstFrameMs: Math.round(firstFrame), frames: frames.length,
      medianFrameWorkMs: Number(median(frames.map((frame) => frame.work)).toFixed(3)),
      medianFrameIntervalMs: Number(median(intervals).toFixed(3)),
      firstVisitBytes, byFile,
    };
  } finally {
    await browser.close();
    await server.close();
  }
}

(async () => {
  const results = {};
  for (const site of [baselineSite, gameSite]) {
    if (!fs.existsSync(path.join(site, "build.json"))) {
      console.error(`${site}: no build (scripts/web.sh --no-serve)`);
      continue;
    }
    const result = await measure(site);
    results[result.program] = result;
    console.log(JSON.stringify(result));
  }
  const { game, baseline } = results;
  if (game && baseline) {
    const ratio = (a, b) => (a / b).toFixed(2);
    console.log(`first frame ${game.firstFrameMs} ms = ${ratio(game.firstFrameMs, baseline.firstFrameMs)}x the empty page (target <= 2x)`);
    console.log(`median frame work ${game.medianFrameWorkMs} ms = ${ratio(game.medianFrameWorkMs, baseline.medianFrameWorkMs)}x, ` +
      `interval ${game.medianFrameIntervalMs} ms = ${ratio(game.medianFrameIntervalMs, baseline.medianFrameIntervalMs)}x (target <= 3x)`);
    console.log(`first visit ${(game.firstVisitBytes / 1e6).toFixed(2)} MB compressed (target <= 8 MB)`);
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
