// The site offline: every file of it is kept in a cache named after this
// version of the site (a digest of its files, written in at build time).
// A new version fills a cache of its own and drops the older ones once it
// takes over; a page is served from the cache first, the network after.
'use strict';
const VERSION = '@SITE_VERSION@';
const FILES = @SITE_FILES@;
const CACHE = 'quasarium-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('quasarium-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  // The address's query (?embed, ?keys=...) names the same page.
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(event.request, { ignoreSearch: true }).then((hit) => hit || fetch(event.request))));
});
