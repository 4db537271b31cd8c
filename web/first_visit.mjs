// A first visit as a phone, measured the same way for any build and any server: the bytes the
// browser received (Chromium's encoded sizes, headers included, service worker fetches left
// out), and when the page's first animation frames that ran the game ended, in ms from
// navigation. Used for the figures in docs/web.md.
//   node web/first_visit.mjs URL [RUNS] [fast4g]
// fast4g: over an emulated phone link (9 Mbit/s down, 1.5 up, 60 ms latency).
import { openBrowser, sleep } from './browser.mjs';

const [url, runsArg, link] = process.argv.slice(2);
if (!url) {
  console.error('usage: node web/first_visit.mjs URL [RUNS]');
  process.exit(2);
}
const runs = Math.max(1, Math.min(20, Number(runsArg) || 3));
// Wraps requestAnimationFrame before the page's scripts run: the end of each callback once the
// game has started is the end of one of its frames.
const probe = `(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.__frameEnds = [];
  window.requestAnimationFrame = (cb) => raf((t) => {
    cb(t);
    if (window.Module && Module.calledRun && window.__frameEnds.length < 5) window.__frameEnds.push(performance.now());
  });
})();`;
for (let i = 0; i < runs; ++i) {
  const browser = await openBrowser({ width: 412, height: 915, mobile: true, scale: 2.625 });
  try {
    let bytes = 0;
    await browser.cdp('Page.addScriptToEvaluateOnNewDocument', { source: probe });
    if (link === 'fast4g')
      await browser.cdp('Network.emulateNetworkConditions', { offline: false, latency: 60, downloadThroughput: 9e6 / 8, uploadThroughput: 1.5e6 / 8 });
    browser.onEvent('Network.loadingFinished', (p) => { bytes += p.encodedDataLength; });
    await browser.goto(url);
    let ends = [];
    for (let k = 0; k < 120 && ends.length < 3; ++k) {
      await sleep(250);
      ends = await browser.eval('window.__frameEnds || []');
    }
    await sleep(3000);  // what comes after the first frames (the banner, the worker's copies)
    console.log(`first visit ${i + 1}: ${(bytes / 1024).toFixed(0)} KiB received; first frames end at ` +
                `${ends.map((t) => t.toFixed(0)).join(', ')} ms`);
  } finally {
    await browser.close();
  }
}
