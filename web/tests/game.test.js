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
const START = ["until MainMenu 10", "raise OnNewGame", "until Tutorial 30", "raise OnTutorialHintNo", "idle"];

async function run(page, lines) {
  let printed = "";
  for (const line of lines) printed += await page.evaluate((text) => window.velmora.script(text), line);
  return printed;
}

async function dump(page) {
  return JSON.parse(await run(page, ["dump"]));
}

// A button's rectangle in CSS pixels of the page, from the game's own layout.
async function locate(page, name) {
  const rect = JSON.parse(await run(page, [`locate ${name}`]));
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  return { x: rect.x / ratio, y: rect.y / ratio, width: rect.width / ratio, height: rect.height / ratio };
}

// Runs body(page, browser) on the booted game (seed 3, script commands on) in a browser of its own.
function playing(options, body) {
  return withBrowser(options, async (page, browser) => {
    await page.goto(server.url + "?script&seed=3");
    await booted(page);
    await body(page, browser);
  });
}

let server;
describe("the game in the browser", { skip }, () => {
  before(async () => { server = await serve(site); });
  after(async () => { if (server) await server.close(); });

  test("boots to the main menu", () => playing(PHONE, async (page) => {
    await run(page, ["until MainMenu 10"]);
    assert.equal((await dump(page)).mode, "MainMenu");
  }));

  // The drawn button takes a real press: the mouse, and a finger under touch emulation.
  for (const pointer of ["mouse", "touch"]) {
    test(`starts a new game from a ${pointer} press on the drawn button`, () => playing(PHONE, async (page) => {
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

  test("places buildings and merges three of a kind", () => playing(PHONE, async (page) => {
    await run(page, START);
    const empty = await dump(page);
    assert.ok(empty.board.every((building) => building === -1));
    // With seed 3 the third tap puts a house beside two houses: the three merge into one.
    await run(page, ["tap 0 4", "idle", "tap 1 2", "idle"]);
    const two = await dump(page);
    assert.equal(two.board.filter((building) => building !== -1).length, 2);
    await run(page, ["tap 2 1", "idle"]);
    const merged = await dump(page);
    assert.equal(merged.board.filter((building) => building !== -1).length, 1);
    assert.ok(merged.highestBuilding > two.highestBuilding);
    assert.ok(merged.populationScore > two.populationScore);
  }));

  test("opens the joker menu and leaves it with the browser's back", () => playing(PHONE, async (page) => {
    await run(page, START);
    await run(page, ["raise OnJokerMenu", "until JokerMenu 5"]);
    assert.equal((await dump(page)).mode, "JokerMenu");
    // The back gesture pops the page's own history entry, which the page hands on as the escape key.
    await page.goBack({ waitUntil: "commit" });
    await run(page, ["wait 1"]);
    assert.notEqual((await dump(page)).mode, "JokerMenu");
  }));

  test("continues the same game after a reload", () => playing(PHONE, async (page) => {
    await run(page, START);
    await run(page, ["tap 0 4", "idle", "tap 1 2", "idle", "tap 3 3", "idle"]);
    const saved = await dump(page);
    await page.reload();
    await booted(page);
    await run(page, ["until MainMenu 10", "click Continue", "idle"]);
    const restored = await dump(page);
    for (const key of ["board", "queue", "populationScore", "currentJokerPoints", "jokerPointLimit",
      "currentJokerCards", "highestBuilding"]) {
      assert.deepEqual(restored[key], saved[key], key);
    }
  }));

  // The board's corners and every button of the main menu and the joker menu lie inside the viewport, in
  // both orientations, and a finger on one of them presses it.
  for (const [name, options] of [["phone", PHONE], ["landscape", LANDSCAPE]]) {
    test(`keeps the board and every button in view on a ${name} viewport`, () => playing(options, async (page) => {
      const { width, height } = options.viewport;
      const inside = (rect, label) => {
        assert.ok(rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= width && rect.y + rect.height <= height,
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

  test("plays a whole scripted game to game over without a console error", () => playing(PHONE, async (page, browser) => {
    await run(page, START);
    for (let pass = 0; pass < 8 && (await dump(page)).mode !== "GameOver"; pass++) {
      for (let x = 0; x < 5; x++) {
        for (let y = 0; y < 5; y++) await run(page, [`tap ${x} ${y}`, "idle"]);
      }
    }
    await run(page, ["until GameOver 60"]);
    assert.equal((await dump(page)).mode, "GameOver");
    assert.deepEqual(browser.messages.filter((message) => message.type === "error"), []);
  }));

  // Needs the reference server's --allow-origin and the Fetch client, both part of the source changes.
  test.todo("uploads the score to the reference server across origins (CORS from the page's origin)");
});
