// The game on the page, driven the way the desktop tests drive it: the desktop's script commands through
// velmora.script(line) (the page with ?script), and real pointer events from Chromium's mouse and touch
// emulation. They run when the site holds the game; on the empty baseline program they are skipped.
"use strict";

const assert = require("node:assert/strict");
const { test, describe, before, after } = require("node:test");
const { siteFolder, siteProgram, withBrowser, booted, serve } = require("./browser");

const site = siteFolder();
const skip = siteProgram(site) === "game" ? false : "the site holds the empty baseline program, not the game";

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const LANDSCAPE = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
// The same phone drawn at one pixel per CSS pixel, for the long tests: software WebGL draws a third of
// the pixels nine times faster, and the game's layout is the same.
const SMALL_PHONE = { ...PHONE, deviceScaleFactor: 1 };
const START = ["until MainMenu 10", "raise OnNewGame", "until Tutorial 30", "raise OnTutorialHintNo", "idle"];

async function run(page, lines) {
  let printed = "";
  for (const line of lines) printed += await page.evaluate((text) => window.velmora.script(text), line);
  return printed;
}

async function dump(page) {
  return JSON.parse(await run(page, ["dump"]));
}

const occupied = (state) => state.board.filter((building) => building !== -1).length;
const emptyTiles = (state) => state.board.flatMap((building, index) =>
  building === -1 ? [[Math.floor(index / 5), index % 5]] : []);

// A button's or tile's rectangle in CSS pixels of the page, from the game's own layout.
async function locate(page, name) {
  const rect = JSON.parse(await run(page, [`locate ${name}`]));
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  return { x: rect.x / ratio, y: rect.y / ratio, width: rect.width / ratio, height: rect.height / ratio };
}

// Waits until every write of the saved game so far has reached IndexedDB (a frame first, so that the
// last save has been seen).
async function kept(page) {
  await run(page, ["wait 0.1"]);
  await page.waitForFunction(() => {
    const storage = window.velmora.storage();
    return storage.persistent && storage.writes > 0 && !storage.busy;
  });
}

let server;

// Runs body(page, browser) on the booted game (seed 3, script commands on) in a browser of its own.
function playing(options, body) {
  return withBrowser(options, async (page, browser) => {
    await page.goto(server.url + "?script&seed=3");
    await booted(page);
    await body(page, browser);
  });
}

describe("the game in the browser", { skip }, () => {
  before(async () => { server = await serve(site); });
  after(async () => { if (server) await server.close(); });

  test("boots to the main menu", () => playing(PHONE, async (page) => {
    await run(page, ["until MainMenu 10"]);
    assert.equal((await dump(page)).mode, "MainMenu");
    // The game marks its first drawn main-menu frame for the figures.
    assert.equal(await page.evaluate(() => performance.getEntriesByName("velmora-main-menu").length), 1);
  }));

  // The drawn button takes a real press: the mouse, and a finger under touch emulation.
  for (const pointer of ["mouse", "touch"]) {
    test(`starts a new game from a ${pointer} press on the drawn button`, () => playing(SMALL_PHONE, async (page) => {
      await run(page, ["until MainMenu 10"]);
      const button = await locate(page, "NewGame");
      const x = button.x + button.width / 2;
      const y = button.y + button.height / 2;
      if (pointer === "mouse") await page.mouse.click(x, y);
      else await page.touchscreen.tap(x, y);
      await run(page, ["until Tutorial 30"]);
      assert.equal((await dump(page)).mode, "Tutorial");
    }));
  }

  test("places the queue's head where a finger taps, and merges three of a kind", () => playing(SMALL_PHONE, async (page) => {
    await run(page, START);
    let merged = false;
    for (let move = 0; move < 25 && !merged; move++) {
      const before = await dump(page);
      const free = emptyTiles(before);
      if (free.length === 0 || before.mode !== "HighscoreGame") break;
      const [x, y] = free[move % free.length];
      // A real touch on the tile the game says is there.
      const tile = await locate(page, `tile ${x} ${y}`);
      await page.touchscreen.tap(tile.x + tile.width / 2, tile.y + tile.height / 2);
      await run(page, ["wait 0.1", "idle"]);
      const after = await dump(page);
      assert.notEqual(after.board[x * 5 + y], -1, `tile ${x} ${y} stays empty after a tap`);
      assert.deepEqual(after.queue.slice(0, 2), before.queue.slice(1, 3), "the queue moves up by one");
      assert.ok(after.populationScore > before.populationScore);
      if (occupied(after) <= occupied(before)) {
        // The placed building and its neighbours of the same kind became one building of the next kind.
        merged = true;
        assert.ok(after.board[x * 5 + y] > before.queue[0], JSON.stringify({ before, after }));
      } else {
        assert.equal(after.board[x * 5 + y], before.queue[0]);
      }
    }
    assert.ok(merged, "no merge in 25 moves");
  }));

  test("opens the joker menu from its drawn button and closes it with Cancel", () => playing(SMALL_PHONE, async (page) => {
    await run(page, START);
    const joker = await locate(page, "Joker");
    await page.mouse.click(joker.x + joker.width / 2, joker.y + joker.height / 2);
    await run(page, ["until JokerMenu 5"]);
    const cancel = await locate(page, "Cancel");
    await page.mouse.click(cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
    await run(page, ["until HighscoreGame 5"]);
  }));

  // The back gesture pops the page's own history entry, which the page hands on as the escape key: in a
  // game that pauses it for the main menu, as escape does on the desktop.
  test("leaves a game for the main menu with the browser's back", () => playing(SMALL_PHONE, async (page) => {
    await run(page, START);
    await page.goBack({ waitUntil: "commit" });
    await run(page, ["until MainMenu 30"]);
    // The page kept its own entry for the next back.
    await page.goBack({ waitUntil: "commit" });
    await run(page, ["wait 0.5"]);
    assert.equal((await dump(page)).mode, "MainMenu");
    assert.match(page.url(), /\?script/);
  }));

  // The same board, queue, scores and joker state after a reload, and after the tab is closed and a new
  // one opened.
  for (const how of ["reload", "new tab"]) {
    test(`continues the same game after a ${how}`, () => playing(SMALL_PHONE, async (page, browser) => {
      await run(page, START);
      for (const [x, y] of emptyTiles(await dump(page)).slice(0, 3)) await run(page, [`tap ${x} ${y}`, "idle"]);
      const saved = await dump(page);
      await kept(page);
      let next = page;
      if (how === "reload") {
        await page.reload();
      } else {
        await page.close();
        next = await browser.context.newPage();
        await next.goto(server.url + "?script&seed=4");
      }
      await booted(next);
      await run(next, ["until MainMenu 10", "click Continue", "idle"]);
      const restored = await dump(next);
      for (const key of ["board", "queue", "populationScore", "currentJokerPoints", "jokerPointLimit",
        "currentJokerCards", "highestBuilding"]) {
        assert.deepEqual(restored[key], saved[key], key);
      }
    }));
  }

  // The board's corners and every button of the main menu and the joker menu lie inside the viewport, in
  // both orientations, and a finger on one of them presses it.
  for (const [name, options] of [["phone", PHONE], ["landscape", LANDSCAPE]]) {
    test(`keeps the board and every button in view on a ${name} viewport`, () => playing(options, async (page) => {
      const { width, height } = options.viewport;
      const inside = (rect, label) => {
        assert.ok(rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0 &&
          rect.x + rect.width <= width && rect.y + rect.height <= height,
        `${label} ${JSON.stringify(rect)} lies outside ${width}x${height}`);
      };
      await run(page, ["until MainMenu 10"]);
      for (const button of ["NewGame", "Continue", "Sound"]) inside(await locate(page, button), button);
      await run(page, START.slice(1));
      for (const [x, y] of [[0, 0], [4, 0], [0, 4], [4, 4]]) {
        inside(await locate(page, `tile ${x} ${y}`), `tile ${x} ${y}`);
      }
      await run(page, ["raise OnJokerMenu", "until JokerMenu 5"]);
      for (const button of ["JokerBuilding0", "JokerBuilding4", "Cancel"]) {
        inside(await locate(page, button), button);
      }
      const cancel = await locate(page, "Cancel");
      await page.touchscreen.tap(cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
      await run(page, ["wait 1"]);
      assert.notEqual((await dump(page)).mode, "JokerMenu");
    }));
  }

  test("plays a whole game to game over with touch and no console error", () => playing(SMALL_PHONE, async (page, browser) => {
    await run(page, START);
    for (let move = 0; move < 400; move++) {
      const state = await dump(page);
      const free = emptyTiles(state);
      if (state.mode === "GameOver" || !state.isRunning || free.length === 0) break;
      const [x, y] = free[0];
      const tile = await locate(page, `tile ${x} ${y}`);
      await page.touchscreen.tap(tile.x + tile.width / 2, tile.y + tile.height / 2);
      await run(page, ["wait 0.1", "idle"]);
    }
    await run(page, ["until GameOver 60"]);
    assert.equal((await dump(page)).mode, "GameOver");
    assert.deepEqual(browser.messages.filter((message) => message.type === "error"), []);
  }));

  // A private window that refuses IndexedDB: one warning, a game that plays, and nothing kept.
  test("plays without keeping anything where IndexedDB is refused", () => withBrowser(SMALL_PHONE, async (page, browser) => {
    await page.addInitScript(() => {
      indexedDB.open = function () {
        const request = {};
        setTimeout(() => {
          request.error = new DOMException("refused in this window", "InvalidStateError");
          if (request.onerror) request.onerror(new Event("error"));
        });
        return request;
      };
    });
    await page.goto(server.url + "?script&seed=3");
    await booted(page);
    await run(page, START);
    const [x, y] = emptyTiles(await dump(page))[0];
    await run(page, [`tap ${x} ${y}`, "idle", "wait 0.5"]);
    assert.notEqual((await dump(page)).board[x * 5 + y], -1);
    assert.equal((await page.evaluate(() => window.velmora.storage())).persistent, false);
    const warnings = browser.messages.filter((message) => /keeps no saved game/.test(message.text));
    assert.equal(warnings.length, 1, JSON.stringify(browser.messages));
    assert.deepEqual(browser.messages.filter((message) => message.type === "error"), []);
    await page.reload();
    await booted(page);
    await run(page, ["until MainMenu 10", "click Continue", "wait 1"]);
    assert.equal((await dump(page)).mode, "MainMenu", "a saved game to continue");
  }));

  // Browsers play no sound before a gesture: the game opens its Web Audio context at start without an
  // error, and the context runs once a finger has touched the page. (Headless Chromium lets a context run
  // without a gesture, so the wait before it cannot be seen here.)
  test("opens its sound without an error and plays it after the first tap", () => playing(SMALL_PHONE, async (page, browser) => {
    await run(page, ["until MainMenu 10"]);
    assert.ok(await page.evaluate(() => Boolean(window.AL && AL.currentCtx && AL.currentCtx.audioCtx)));
    assert.deepEqual(browser.messages.filter((message) => message.type === "error"), []);
    const button = await locate(page, "NewGame");
    await page.touchscreen.tap(button.x + button.width / 2, button.y + button.height / 2);
    await page.waitForFunction(() => AL.currentCtx.audioCtx.state === "running");
    await run(page, ["until Tutorial 30"]);
  }));
});
