// The web build's pictures, taken in Debian's headless Chromium at a phone's viewport (390 x 844 CSS
// pixels at pixel ratio 3): node web/screenshots.js [SITE] writes docs/screenshots/web-main-menu.png,
// web-game.png, web-joker-menu.png and web-game-over.png beside the desktop's.
"use strict";

const path = require("path");
const { launch, serve, ROOT, siteFolder } = require("./tests/browser");

const OUT = path.join(ROOT, "docs", "screenshots");
const START = ["until MainMenu 10", "raise OnNewGame", "until Tutorial 30", "raise OnTutorialHintNo", "idle"];

(async () => {
  const server = await serve(process.argv[2] ? path.resolve(process.argv[2]) : siteFolder());
  const browser = await launch({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true,
    isMobile: true });
  const page = browser.page;
  const run = async (...lines) => {
    for (const line of lines) await page.evaluate((text) => window.velmora.script(text), line);
  };
  const dump = async () => JSON.parse(await page.evaluate(() => window.velmora.script("dump")));
  const shoot = (name) => page.screenshot({ path: path.join(OUT, `web-${name}.png`) });
  try {
    await page.goto(server.url + "?script&seed=3&no-sw");
    await page.waitForFunction(() => document.documentElement.dataset.state === "running", null, { timeout: 60000 });
    await run("until MainMenu 10", "wait 1");
    await shoot("main-menu");
    await run(...START.slice(1));
    for (let move = 0; move < 6; move++) {
      const free = (await dump()).board.indexOf(-1);
      await run(`tap ${Math.floor(free / 5)} ${free % 5}`, "idle");
    }
    // The score pop-ups of the last move have gone by then.
    await run("wait 3");
    await shoot("game");
    await run("raise OnJokerMenu", "until JokerMenu 5", "wait 0.5");
    await shoot("joker-menu");
    await run("raise OnJokerMenuCancel", "until HighscoreGame 5");
    for (let move = 0; move < 400; move++) {
      const state = await dump();
      const free = state.board.indexOf(-1);
      if (state.mode === "GameOver" || !state.isRunning || free < 0) break;
      await run(`tap ${Math.floor(free / 5)} ${free % 5}`, "idle");
    }
    await run("until GameOver 60", "wait 2");
    await shoot("game-over");
    console.log(`wrote ${OUT}/web-{main-menu,game,joker-menu,game-over}.png`);
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
