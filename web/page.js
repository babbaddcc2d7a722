// Loads the program on the page: checks for WebGL 2, shows the download's progress, sizes the canvas at the
// device's pixel ratio, installs the service worker, and, only when the page is opened with ?script,
// exposes `velmora` for tests and the benchmark (script lines, frame times).
"use strict";

(function () {
  const canvas = document.getElementById("canvas");
  const loading = document.getElementById("loading");
  const bar = document.getElementById("bar");
  const message = document.getElementById("message");
  const params = new URLSearchParams(location.search);
  const scripted = params.has("script");
  const root = document.documentElement;

  function setState(state, text) {
    // The state on the root element lets a test wait for boot without any API of the page's.
    root.dataset.state = state;
    if (text !== undefined) message.textContent = text;
    loading.hidden = state === "running";
  }

  function fail(text) {
    setState("error", text);
    bar.hidden = true;
    console.error(text);
  }

  if (!document.createElement("canvas").getContext("webgl2")) {
    fail("Velmora needs WebGL 2, which this browser does not offer or has turned off. " +
         "Try a current Chrome, Firefox, Edge or Safari, with hardware acceleration on.");
    return;
  }

  if ("serviceWorker" in navigator && !params.has("no-sw")) {
    // The browser does not look for a new worker on every load by itself: ask, so that a new build is
    // fetched now and served from the next load on.
    navigator.serviceWorker.register("sw.js", { updateViaCache: "none" }).then(function (registration) {
      return registration.update();
    }).catch(function (error) {
      // Without it the game still plays; it just needs the network on the next visit.
      console.warn("the service worker was not installed: " + error);
    });
  }

  // Progress over the program and its data, in bytes as they arrive.
  const progress = { wasm: [0, 0], data: [0, 0] };
  function showProgress() {
    const done = progress.wasm[0] + progress.data[0];
    const total = progress.wasm[1] + progress.data[1];
    const percent = total > 0 ? Math.min(100, Math.round((100 * done) / total)) : 0;
    bar.firstElementChild.style.width = percent + "%";
    bar.setAttribute("aria-valuenow", String(percent));
  }

  // The canvas backing store follows its CSS size at the device's pixel ratio.
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.floor(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.floor(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
  }
  fitCanvas();
  window.addEventListener("resize", fitCanvas);

  // Frame times reported by the program (milliseconds of work per frame) and the first drawn frame.
  const frames = [];
  let firstFrame = null;
  const pendingScripts = [];

  // The page's query becomes the program's arguments: ?seed=3&trace is --seed 3 --trace. ?script turns
  // on the program's script hook (--script); no-sw is the page's own.
  const programArguments = [];
  params.forEach(function (value, key) {
    if (key === "no-sw" || !/^[a-z][a-z-]*$/.test(key)) return;
    programArguments.push("--" + key);
    if (value !== "") programArguments.push(value);
  });

  const Module = {
    canvas: canvas,
    arguments: programArguments,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    setStatus: function (text) {
      const match = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || "");
      if (match) {
        progress.data = [Number(match[1]), Number(match[2])];
        showProgress();
      }
    },
    instantiateWasm: function (imports, receive) {
      instantiate(imports).then(function (result) {
        receive(result.instance, result.module);
      }, function (error) {
        fail("The game could not be loaded: " + error);
      });
      return {};
    },
    onAbort: function (what) { fail("The game stopped: " + what); },
    velmoraFrame: function (milliseconds) {
      if (firstFrame === null) {
        firstFrame = performance.now();
        performance.mark("velmora-first-frame");
        setState("running");
        trapBack();
      }
      if (scripted) {
        frames.push({ work: milliseconds, at: performance.now() });
        if (frames.length > 100000) frames.splice(0, frames.length - 100000);
      }
    },
    // The program hands back what a script line printed (phase of the web build's script hook).
    velmoraScriptDone: function (output, error) {
      const pending = pendingScripts.shift();
      if (!pending) return;
      if (error) pending.reject(new Error(output));
      else pending.resolve(output);
    },
  };
  window.Module = Module;

  // The browser's back (the phone's back gesture) is the game's escape key: the page keeps one history
  // entry of its own above the visit, and each back that pops it goes to the game as escape and puts it
  // back.
  function trapBack() {
    history.pushState({ velmora: true }, "");
    window.addEventListener("popstate", function () {
      if (typeof Module._velmora_escape === "function") Module._velmora_escape();
      history.pushState({ velmora: true }, "");
    });
  }

  // Streams the program while counting its bytes, and compiles it as it arrives.
  function instantiate(imports) {
    return fetch("velmora.wasm", { credentials: "same-origin" }).then(function (response) {
      if (!response.ok) throw new Error("velmora.wasm: HTTP " + response.status);
      const length = Number(response.headers.get("Content-Length")) || 0;
      // A compressed answer's length counts compressed bytes: the uncompressed size comes from build.json.
      progress.wasm = [0, expectedWasmSize || length];
      const reader = response.body.getReader();
      const counted = new ReadableStream({
        pull: function (controller) {
          return reader.read().then(function (chunk) {
            if (chunk.done) {
              controller.close();
              return;
            }
            progress.wasm[0] += chunk.value.byteLength;
            showProgress();
            controller.enqueue(chunk.value);
          });
        },
      });
      const streamed = new Response(counted, { headers: { "Content-Type": "application/wasm" } });
      return WebAssembly.instantiateStreaming(streamed, imports);
    });
  }

  if (scripted) {
    window.velmora = {
      // Runs one line of the desktop's --script commands; resolves with what it printed.
      script: function (line) {
        if (typeof Module._velmora_script !== "function") {
          return Promise.reject(new Error("this program has no script commands"));
        }
        return new Promise(function (resolve, reject) {
          pendingScripts.push({ resolve: resolve, reject: reject });
          const size = Module.lengthBytesUTF8(line) + 1;
          const pointer = Module._malloc(size);
          Module.stringToUTF8(line, pointer, size);
          Module._velmora_script(pointer);
          Module._free(pointer);
        });
      },
      frames: function () { return frames.slice(); },
      // Writes of the saved game that reached IndexedDB, and whether one is under way.
      storage: function () {
        return { writes: Module.velmoraWrites || 0, busy: !!(Module.velmoraSyncing || Module.velmoraSyncAgain),
          persistent: !!Module.velmoraPersistent };
      },
      firstFrame: function () { return firstFrame; },
    };
  }

  let expectedWasmSize = 0;
  setState("loading");
  fetch("build.json", { cache: "no-cache" })
    .then(function (response) { return response.ok ? response.json() : {}; })
    .catch(function () { return {}; })
    .then(function (build) {
      const files = (build && build.files) || {};
      expectedWasmSize = files["velmora.wasm"] || 0;
      progress.data[1] = files["velmora.data"] || 0;
      const script = document.createElement("script");
      script.src = "velmora.js";
      script.onerror = function () { fail("The game could not be loaded: velmora.js is missing."); };
      document.body.appendChild(script);
    });
})();
