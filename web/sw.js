// The page's service worker: after the first visit every file of the build comes from the cache, so the
// game plays offline. The build writes its hash and file list in here; a new build is therefore a new
// worker, which the browser installs on the next load, and which drops the older builds' caches.
"use strict";

const BUILD = "@VELMORA_BUILD@";
const FILES = ["@VELMORA_FILES@"];
const CACHE = "velmora-" + BUILD;

self.addEventListener("install", function (event) {
  // Revalidated, not fetched again: the page has just downloaded the same files.
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES.map(function (file) { return new Request(file, { cache: "no-cache" }); }))
      // The deployment's settings too, for offline play; they are read from the network first later.
      .then(function () { return cache.add(new Request("config.toml", { cache: "no-cache" })).catch(function () {}); });
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.startsWith("velmora-") && name !== CACHE;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

// Files of this build: from the cache (the page is one file whatever its query, such as ?script).
// Anything else, the deployment's config.toml say, goes to the network first and falls back to a copy.
self.addEventListener("fetch", function (event) {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
  let path = url.pathname.startsWith(scope.pathname) ? url.pathname.slice(scope.pathname.length) : null;
  if (path === "") path = "index.html";
  if (path !== null && FILES.includes(path)) {
    event.respondWith(caches.open(CACHE).then(function (cache) {
      return cache.match(path).then(function (hit) { return hit || fetch(request); });
    }));
    return;
  }
  event.respondWith(fetch(request).then(function (response) {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then(function (cache) { cache.put(request, copy); });
    }
    return response;
  }, function () {
    return caches.open(CACHE).then(function (cache) { return cache.match(request); }).then(function (hit) {
      return hit || Response.error();
    });
  }));
});
