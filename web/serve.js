// A small static server for the web build, on loopback: node web/serve.js FOLDER [PORT] [HOST]
// It compresses text and binary program files as a common static server does (Brotli at nginx's
// ngx_brotli default level 6 where the browser accepts it, otherwise gzip at level 6), tells browsers
// to check sw.js and build.json on every load, and counts the bytes it sends (for the benchmark).
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");
const zlib = require("zlib");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".png": "image/png",
  ".toml": "text/plain; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".ttf": "font/ttf",
};
// PNG is compressed already; everything else of ours shrinks.
const COMPRESSED = new Set([".html", ".js", ".json", ".webmanifest", ".wasm", ".data", ".toml", ".css", ".ttf"]);
const ALWAYS_CHECK = new Set(["sw.js", "build.json", "config.toml"]);

// Starts serving FOLDER; resolves with { url, origin, port, close(), stats } once listening.
// encodings: the compressions offered, in order of preference.
function serve(folder, { port = 0, host = "127.0.0.1", encodings = ["br", "gzip"] } = {}) {
  const root = path.resolve(folder);
  const compressed = new Map(); // "encoding file" -> { mtimeMs, body }
  const stats = { requests: 0, bytes: 0, byFile: {}, log: [] };

  const server = http.createServer((request, response) => {
    stats.requests++;
    response.on("finish", () => stats.log.push(`${request.method} ${request.url} ${response.statusCode}`));
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, "http://x").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (pathname.endsWith("/")) pathname += "index.html";
    const file = path.join(root, pathname);
    // Nothing outside the folder, whatever the request's dots and slashes.
    if (file !== root && !file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.stat(file, (error, info) => {
      if (error || !info.isFile()) {
        response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
        return;
      }
      const extension = path.extname(file);
      const relative = path.relative(root, file);
      // Size and time of change, as nginx forms its validator: a revalidation of an unchanged file is a 304.
      const etag = `"${info.size.toString(16)}-${Math.floor(info.mtimeMs).toString(16)}"`;
      const headers = {
        "Content-Type": TYPES[extension] || "application/octet-stream",
        "Cache-Control": ALWAYS_CHECK.has(relative) ? "no-cache" : "max-age=0, must-revalidate",
        "ETag": etag,
        "Vary": "Accept-Encoding",
      };
      if (request.headers["if-none-match"] === etag) {
        response.writeHead(304, headers).end();
        return;
      }
      const accepted = request.headers["accept-encoding"] || "";
      const encoding = encodings.find((name) => new RegExp(`\\b${name}\\b`).test(accepted)) || null;
      const send = (body) => {
        headers["Content-Length"] = body.length;
        response.writeHead(200, headers);
        if (request.method === "HEAD") {
          response.end();
          return;
        }
        stats.bytes += body.length;
        stats.byFile[relative] = (stats.byFile[relative] || 0) + body.length;
        response.end(body);
      };
      fs.readFile(file, (readError, body) => {
        if (readError) {
          response.writeHead(500).end();
          return;
        }
        if (!encoding || !COMPRESSED.has(extension)) {
          send(body);
          return;
        }
        const key = `${encoding} ${file}`;
        const cached = compressed.get(key);
        if (cached && cached.mtimeMs === info.mtimeMs) {
          headers["Content-Encoding"] = encoding;
          send(cached.body);
          return;
        }
        const done = (zipError, zipped) => {
          if (zipError) {
            send(body);
            return;
          }
          compressed.set(key, { mtimeMs: info.mtimeMs, body: zipped });
          headers["Content-Encoding"] = encoding;
          send(zipped);
        };
        if (encoding === "br") {
          zlib.brotliCompress(body, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 6,
            [zlib.constants.BROTLI_PARAM_SIZE_HINT]: body.length } }, done);
        } else {
          zlib.gzip(body, { level: 6 }, done);
        }
      });
    });
  });

  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      const address = server.address();
      resolve({
        url: `http://${host}:${address.port}/`,
        origin: `http://${host}:${address.port}`,
        port: address.port,
        stats,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = { serve };

if (require.main === module) {
  const [folder, port = "8080", host = "127.0.0.1"] = process.argv.slice(2);
  if (!folder) {
    console.error("usage: node web/serve.js FOLDER [PORT] [HOST]");
    process.exit(2);
  }
  serve(folder, { port: Number(port), host }).then((server) => {
    console.log(`serving ${path.resolve(folder)} on ${server.url}`);
  }, (error) => {
    console.error(`cannot serve on ${host}:${port}: ${error.message}`);
    process.exit(1);
  });
}
