// The highscore upload from the page to the reference server on another origin (CORS): the game's own
// upload at game over through Fetch, and the server's preflight and answers as the browser sees them.
// The server is the project's own (tools/highscore-server), started here on 127.0.0.1:4433 (the port
// the game always uses) with a self-signed certificate that only this test's browser accepts.
"use strict";

const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawn, execFileSync } = require("child_process");
const { test, describe, before, after } = require("node:test");
const { ROOT, siteFolder, siteProgram, withBrowser, booted, serve } = require("./browser");

const site = siteFolder();
const CREDENTIAL = "player:correct horse";
const UPLOAD_URL = "https://127.0.0.1:4433/velmora/highscore/";
const START = ["until MainMenu 10", "raise OnNewGame", "until Tutorial 30", "raise OnTutorialHintNo", "idle"];

function serverProgram() {
  const candidates = [process.env.VELMORA_HIGHSCORE_SERVER,
    path.join(ROOT, "build-test/tools/highscore-server/velmora-highscore-server"),
    path.join(ROOT, "build/tools/highscore-server/velmora-highscore-server")].filter(Boolean);
  return candidates.find((file) => fs.existsSync(file));
}

function skipReason() {
  if (siteProgram(site) !== "game") return "the site holds the empty baseline program, not the game";
  const program = serverProgram();
  if (!program) return "no highscore server built (build-test/ or VELMORA_HIGHSCORE_SERVER)";
  const help = execFileSync(program, ["--help"], { encoding: "utf8" });
  if (!help.includes("--allow-origin")) return "this highscore server has no --allow-origin yet";
  return false;
}

// The server on 127.0.0.1:4433 allowing the given origins; resolves once it listens.
async function startServer(folder, origins) {
  const child = spawn(serverProgram(), ["--listen", "127.0.0.1:4433", "--cert", path.join(folder, "cert.pem"),
    "--key", path.join(folder, "key.pem"), "--db", path.join(folder, `scores-${Date.now()}.sqlite`),
    ...origins.flatMap((origin) => ["--allow-origin", origin])],
  { env: { ...process.env, VELMORA_HIGHSCORE_CREDENTIAL: CREDENTIAL }, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  await new Promise((resolve, reject) => {
    const look = (chunk) => {
      log += chunk;
      if (log.includes("listening on")) resolve();
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => reject(new Error(`the highscore server ended (${code}): ${log}`)));
  });
  return {
    stop: () => new Promise((resolve) => {
      child.removeAllListeners("exit");
      child.on("exit", resolve);
      child.kill("SIGTERM");
    }),
  };
}

describe("the highscore upload across origins", { skip: skipReason() }, () => {
  let folder;
  let copy;
  let pages;
  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-upload-"));
    execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
      "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
      "-keyout", path.join(folder, "key.pem"), "-out", path.join(folder, "cert.pem")], { stdio: "ignore" });
    // The page's deployment settings point at the server, as a deployment's config.toml would.
    copy = path.join(folder, "site");
    fs.cpSync(site, copy, { recursive: true });
    fs.writeFileSync(path.join(copy, "config.toml"),
      `[highscore]\nhost = "127.0.0.1"\ncredential = "${CREDENTIAL}"\n`);
    pages = await serve(copy);
  });
  after(async () => {
    if (pages) await pages.close();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  // The browser trusts the test's certificate only in this context.
  const BROWSER = { ignoreHTTPSErrors: true };

  test("the game's upload at game over is stored and its rank read back by the page", async () => {
    const server = await startServer(folder, [pages.origin]);
    try {
      await withBrowser(BROWSER, async (page, browser) => {
        await page.goto(pages.url + "?script&seed=3");
        await booted(page);
        const run = async (line) => page.evaluate((text) => window.velmora.script(text), line);
        for (const line of START) await run(line);
        const free = JSON.parse(await run("dump")).board.indexOf(-1);
        await run(`tap ${Math.floor(free / 5)} ${free % 5}`);
        await run("idle");
        await run("raise OnGameOver");
        await run("until GameOver 30");
        // The answer arrives in the browser's own time: frames run until the rank is stored.
        let state;
        for (let second = 0; second < 20; second++) {
          state = JSON.parse(await run("dump"));
          if (state.highscoreSubmitted) break;
          await run("wait 1");
        }
        assert.equal(state.highscoreSubmitted, true, JSON.stringify(state));
        assert.equal(state.highscoreRank, 1);
        assert.equal(state.highscoreValue, state.populationScore);
        assert.deepEqual(browser.messages.filter((message) => message.type === "error"), []);
      });
    } finally {
      await server.stop();
    }
  });

  // The same request from the page's script, with and without the page's origin on the server's list.
  for (const allowed of [true, false]) {
    test(`a page ${allowed ? "on" : "off"} the server's list ${allowed ? "reads" : "cannot read"} the answer`, async () => {
      const server = await startServer(folder, allowed ? [pages.origin] : ["https://play.example.org"]);
      try {
        await withBrowser(BROWSER, async (page) => {
          await page.goto(pages.url + "?no-sw");
          const answer = await page.evaluate(async ({ url, credential }) => {
            try {
              const response = await fetch(url, { method: "PUT", body: "Android,120,3",
                headers: { Authorization: "Basic " + btoa(credential) } });
              return { status: response.status, body: await response.text() };
            } catch (error) {
              return { refused: String(error) };
            }
          }, { url: UPLOAD_URL, credential: CREDENTIAL });
          if (allowed) {
            // A page reads an answer only when it carried the page's origin (the browser hides the header
            // itself): the status and the rank in the body are the proof.
            assert.equal(answer.status, 200, JSON.stringify(answer));
            assert.match(answer.body, /\d/);
          } else {
            assert.match(answer.refused, /TypeError/);
          }
        });
      } finally {
        await server.stop();
      }
    });
  }
});
