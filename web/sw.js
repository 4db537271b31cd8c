// The page's service worker: keeps every file of this build for offline play after the first
// visit. The cache is named after the build; a new build's worker fills its own cache, takes
// over, and deletes the old one. scripts/web fills in the two placeholders.
const CACHE = 'rovantis-{{VERSION}}';
const FILES = {{FILES}};

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Asked of the server again (an unchanged file comes back as a short 304, so a first visit
    // does not download everything twice), never taken unasked from an older build's HTTP cache.
    await cache.addAll(FILES.map((f) => new Request(f, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('rovantis-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

// This build's files from the cache (the page's options are in its query, so the query is
// not part of the key); anything else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const hit = await cache.match(request, { ignoreSearch: true });
    return hit || fetch(request);
  })());
});
