// scripts/web --test, the phone: the served page in headless Chromium as a phone of 412 x 915
// CSS pixels at a pixel ratio of 2.625 with touch, upright and on its side. The menu laid out
// for each, a tap starting a mode, the gas pedal driving; then the network cut (the server
// stopped and the page offline) and a reload: the game still starts from the service worker's
// copy and the preferences are still there; the back key returns to the menu. Also measures what
// the first visit transfers, when the menu's first frames come, and the frame function's own
// time in the page (the menu, and the countdown with the autopilot), whose frames must read
// nothing back from the GPU.
//   node web/phone_test.mjs OUT_WEB_DIR SCREENSHOT_DIR [FIGURES.json]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, existsSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, sleep } from './browser.mjs';
import { decodePng } from './png.mjs';

const [servedDir, outDir, figuresFile] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const CSS_W = 412, CSS_H = 915, DPR = 2.625;
let failures = 0, passes = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} phone: ${what}`);
  if (ok) ++passes; else ++failures;
}
const figures = {};

// --- the server, ours, started and stopped here --------------------------------------------
const work = mkdtempSync(join(tmpdir(), 'rovantis-phone-'));
const bytesLog = join(work, 'bytes.log');
function startServer(port = 0) {
  const portFile = join(work, `port-${Date.now()}`);
  const proc = spawn('python3', [join(here, 'serve.py'), '--dir', servedDir, '--port', String(port),
                                 '--quiet', '--port-file', portFile, '--bytes-log', bytesLog],
                     { stdio: ['ignore', 'ignore', 'inherit'] });
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      if (existsSync(portFile)) return resolve({ proc, port: Number(readFileSync(portFile, 'utf8')) });
      if (proc.exitCode !== null || Date.now() - started > 15000) return reject(new Error('the server did not start'));
      setTimeout(poll, 50);
    };
    poll();
  });
}
const sent = () => existsSync(bytesLog)
  ? readFileSync(bytesLog, 'utf8').trim().split('\n').filter(Boolean).map((l) => { const [f, n, c] = l.split(' '); return { f, n: Number(n), c }; })
  : [];

// --- what the screen shows -----------------------------------------------------------------
const white = (r, g, b) => r > 225 && g > 225 && b > 225;
const yellow = (r, g, b) => r > 230 && g > 180 && g < 220 && b < 50;
// The two mode selectors: the dark blue "RUN" pillar and the dark red "RACE" one.
const runBlue = (r, g, b) => b > 55 && b < 95 && r < 45 && g < 50 && b - r > 25;
const raceRed = (r, g, b) => r > 55 && r < 90 && g < 40 && b < 40 && r - g > 25;

mkdirSync(outDir, { recursive: true });
async function shot(browser, name) {
  const png = await browser.screenshot();
  writeFileSync(join(outDir, name), png);
  return decodePng(png);
}
// The pillars in the middle band of the screen (the switches up top are dark blue too).
function pillars(img) {
  const band = [0, img.height * 0.2, img.width, img.height * 0.75];
  return { run: img.find(...band, runBlue), race: img.find(...band, raceRed) };
}
async function framesDrawn(browser, n, seconds = 30) {
  for (let i = 0; i < seconds * 4; ++i) {
    // A page in the middle of loading may not answer yet: ask again.
    const k = await browser.eval("typeof Module === 'object' && Module.frameEndsAt ? Module.frameEndsAt.length : 0").catch(() => 0);
    if (k >= n) return true;
    await sleep(250);
  }
  return false;
}
// Screenshots until `ok` holds of one (or the time is up): a loaded machine draws slowly, and
// the fades take a second of game time each.
async function shotUntil(browser, name, ok, seconds = 15) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    // A page still settling after a navigation may refuse a screenshot for a moment.
    const img = await shot(browser, name).catch((e) => { if (Date.now() > until) throw e; return null; });
    if (img && (ok(img) || Date.now() > until)) return img;
    await sleep(500);
  }
}
const menuShown = (img) => { const p = pillars(img); return p.run.n > 20000 && p.race.n > 20000; };
const menuGone = (img) => pillars(img).race.n < 10000;
// The countdown: no pillar, sky (blue) above, the grey road over a tenth of the screen below.
function countdownSeen(img) {
  const sky = img.at(img.width / 2, img.height * 0.1);
  const road = img.count(0, img.height * 0.4, img.width, img.height,
    (r, g, b) => Math.abs(r - g) < 12 && Math.abs(g - b) < 12 && r > 40 && r < 140);
  const left = pillars(img).race.n;
  return { ok: left < 10000 && sky[2] > sky[0] + 30 && road > img.width * img.height * 0.1, left, sky, road };
}
const pct = (v, p) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };
// The frame function's own time over `seconds`, and how many WebGL calls in that time read
// something back from the GPU process: each waits there for all the work before it (the last
// frame's drawing, in software), so a frame that makes one waits for the one before.
const READ_BACKS = ['getParameter', 'getError', 'readPixels', 'getBufferSubData', 'getProgramParameter',
                    'getShaderParameter', 'getUniformLocation', 'getAttribLocation', 'checkFramebufferStatus',
                    'clientWaitSync', 'finish'];
async function frameCost(browser, seconds) {
  await browser.eval(`(() => {
    const P = WebGL2RenderingContext.prototype;
    if (!P.rvCounted) {
      P.rvCounted = true;
      for (const m of ${JSON.stringify(READ_BACKS)}) {
        const call = P[m];
        P[m] = function (...a) { (window.rvReadBacks ||= {})[m] = (window.rvReadBacks[m] || 0) + 1; return call.apply(this, a); };
      }
    }
    window.rvReadBacks = {};
    Module.frameMs.length = 0;
  })()`);
  await sleep(seconds * 1000);
  const t = await browser.eval('Module.frameMs.slice()');
  const reads = await browser.eval('window.rvReadBacks');
  return { p50: pct(t, 0.5), p95: pct(t, 0.95), frames: t.length, reads };
}
const readBacks = (r) => Object.entries(r || {}).map(([m, n]) => `${m} ${n}`).join(', ') || 'none';

let server = await startServer();
const url = `http://127.0.0.1:${server.port}/`;
const browser = await openBrowser({ width: CSS_W, height: CSS_H, mobile: true, scale: DPR });
try {
  // First visit, upright.
  await browser.goto(url);
  check(await framesDrawn(browser, 3), 'the page starts the game');
  const ends = await browser.eval('Module.frameEndsAt.slice(0, 3)');
  figures.firstFrameMs = ends[0];
  figures.thirdFrameMs = ends[2];
  console.log(`first visit: the menu's first frame ends ${ends[0].toFixed(0)} ms after navigation, the third ${ends[2].toFixed(0)} ms`);
  // The service worker has kept every file once it is ready.
  const cached = await browser.eval(`(async () => {
    const reg = await navigator.serviceWorker.ready;
    for (let i = 0; i < 100 && !navigator.serviceWorker.controller; ++i) await new Promise((r) => setTimeout(r, 100));
    const names = await caches.keys();
    const files = names.length ? (await (await caches.open(names[0])).keys()).map((r) => new URL(r.url).pathname) : [];
    return { names, files, active: !!reg.active };
  })()`);
  check(cached.active && cached.names.length === 1 && cached.files.length >= 8,
        `the service worker keeps the page for offline play (${cached.names.join(', ')}: ${cached.files.length} files)`);
  const visit = sent();
  const total = visit.reduce((a, s) => a + s.n, 0);
  figures.firstVisitBytes = total;
  figures.firstVisitFiles = visit.map((s) => `${s.f} ${s.n} (${s.c})`);
  console.log(`first visit transferred ${(total / 1024).toFixed(0)} KiB in ${visit.length} files: ` +
              visit.map((s) => `${s.f} ${(s.n / 1024).toFixed(0)} KiB ${s.c}`).join(', '));
  check(visit.some((s) => s.f === 'rovantis.wasm.br' && s.c === 'br'), 'the WebAssembly goes out Brotli-compressed');
  check(total <= 2 * 1024 * 1024, `a first visit transfers at most 2 MiB (${(total / 1024).toFixed(0)} KiB)`);
  const manifest = await browser.cdp('Page.getAppManifest');
  const installErrors = await browser.cdp('Page.getInstallabilityErrors');
  check(manifest.url.endsWith('manifest.webmanifest') && (manifest.errors || []).length === 0, 'the manifest is found and parses');
  check(installErrors.installabilityErrors.length === 0,
        'Chromium finds the page installable' + installErrors.installabilityErrors.map((e) => ` (${e.errorId})`).join(''));

  // The banner comes a second of game time after the menu; the game steps at most four fixed
  // steps a drawn frame, so on a slow machine that second takes longer.
  const bannerShown = (img) => img.count(0, img.height * 0.9, img.width, img.height, yellow) > img.width * img.height * 0.01;
  await sleep(2500);
  const upright = await shotUntil(browser, 'phone-menu-portrait.png', (img) => menuShown(img) && bannerShown(img));
  const buffer = await browser.eval('[Module.canvas.width, Module.canvas.height, devicePixelRatio]');
  check(Math.abs(buffer[0] - CSS_W * DPR) <= 1 && Math.abs(buffer[1] - CSS_H * DPR) <= 1,
        `upright, the game draws every device pixel (${buffer[0]} x ${buffer[1]} at ${buffer[2]})`);
  let p = pillars(upright);
  check(p.run.n > 20000 && p.race.n > 20000 && p.run.x < upright.width / 2 && p.race.x > upright.width / 2,
        'upright, the menu shows both modes side by side');
  check(bannerShown(upright), 'upright, the banner shows at the bottom');
  figures.menuFrame = await frameCost(browser, 3);

  // On its side.
  await browser.resize(CSS_H, CSS_W);
  await sleep(1500);
  const side = await shot(browser, 'phone-menu-landscape.png');
  const sideBuffer = await browser.eval('[Module.canvas.width, Module.canvas.height]');
  p = pillars(side);
  check(Math.abs(sideBuffer[0] - CSS_H * DPR) <= 1 && Math.abs(sideBuffer[1] - CSS_W * DPR) <= 1 &&
        p.run.n > 10000 && p.race.n > 10000 && p.run.x < side.width / 2 && p.race.x > side.width / 2,
        `on its side, the menu is laid out again (${sideBuffer.join(' x ')})`);

  // Upright again: a tap on "RACE" starts the countdown, the gas pedal drives.
  await browser.resize(CSS_W, CSS_H);
  await sleep(1500);
  p = pillars(await shot(browser, 'phone-menu-portrait-again.png'));
  await browser.tap(p.race.x / DPR, p.race.y / DPR);
  await sleep(1500);
  const countdown = await shotUntil(browser, 'phone-countdown.png', (img) => countdownSeen(img).ok);
  const seen = countdownSeen(countdown);
  check(seen.ok, `a tap on "RACE" starts the countdown: sky above, the grey road ahead ` +
                 `(pillar ${seen.left}, sky ${seen.sky}, road ${seen.road})`);
  // The gas pedal is the lower right zone.
  await browser.hold(CSS_W * 0.9, CSS_H * 0.88, 3000);
  const drive = await shot(browser, 'phone-drive.png');
  await browser.release();
  let moved = 0, samples = 0;
  for (let y = 0; y < drive.height * 0.6; y += 8)
    for (let x = 0; x < drive.width; x += 8) {
      const a = countdown.at(x, y), b = drive.at(x, y);
      ++samples;
      if (Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) > 40) ++moved;
    }
  check(moved > samples * 0.05, `holding the gas pedal drives on (${moved} of ${samples} sample points changed)`);

  // The back key from the countdown leads to the menu.
  await browser.eval('window.beforeBack = true; history.back()');
  await sleep(1500);
  p = pillars(await shotUntil(browser, 'phone-back.png', menuShown));
  check(await browser.eval('window.beforeBack === true') && p.run.n > 20000 && p.race.n > 20000,
        'the back key leads from the countdown to the menu, and the page stays');

  // A preference: ads removed ("Remove / restore ads", top left).
  await browser.tap(CSS_W * 0.12, CSS_H * 0.025);
  await sleep(1500);  // the switch is saved at once; the banner goes at the next start

  // Cut the network: the server gone, the page offline. Reload: it starts from the worker's copy.
  server.proc.kill();
  await new Promise((r) => server.proc.once('exit', r));
  await browser.offline(true);
  const before = sent().length;
  await browser.goto(url).catch(() => {});  // the answer may be lost in the navigation
  await sleep(1000);
  check(await framesDrawn(browser, 3), 'with no network, a reload still starts the game');
  const offline = await shotUntil(browser, 'phone-offline.png', menuShown);
  await sleep(2000);  // a banner would show by now
  p = pillars(offline);
  check(p.run.n > 20000 && p.race.n > 20000, 'offline, the menu shows both modes');
  check(offline.count(0, offline.height * 0.9, offline.width, offline.height, yellow) < 100,
        'offline, the preferences are still there (ads stay removed)');
  check(sent().length === before, 'offline, nothing was asked of the server');
  // Offline too, a mode starts and the back key returns.
  await browser.tap(p.race.x / DPR, p.race.y / DPR);
  await sleep(1500);
  const offRace = await shotUntil(browser, 'phone-offline-countdown.png', (img) => countdownSeen(img).ok);
  await browser.eval('window.beforeBack = true; history.back()');
  await sleep(1500);
  const offBack = pillars(await shotUntil(browser, 'phone-offline-back.png', menuShown));
  const offLeft = pillars(offRace).race.n;
  check(countdownSeen(offRace).ok && offBack.race.n > 20000 && await browser.eval('window.beforeBack === true'),
        `offline, a tap starts the countdown and the back key returns to the menu (${offLeft}, ${offBack.race.n})`);
  await browser.tap(CSS_W * 0.12, CSS_H * 0.025);  // ads back on, as a player would leave it
  await sleep(800);

  // The frame function's own time with the autopilot driving the countdown (the same scene the
  // native window is measured on), back online.
  await browser.offline(false);
  server = await startServer();
  await browser.goto(`http://127.0.0.1:${server.port}/?demo_countDown&--autopilot&--seed&1`);
  if (await framesDrawn(browser, 10)) {
    await sleep(4000);
    figures.countdownFrame = await frameCost(browser, 10);
  }
  console.log(`frame function in the page: menu p50 ${figures.menuFrame.p50.toFixed(1)} ms, p95 ${figures.menuFrame.p95.toFixed(1)} ms ` +
              `(${figures.menuFrame.frames} frames); countdown with the autopilot p50 ${figures.countdownFrame?.p50.toFixed(1)} ms, ` +
              `p95 ${figures.countdownFrame?.p95.toFixed(1)} ms (${figures.countdownFrame?.frames} frames)`);

  check(figures.menuFrame.frames > 0 && Object.keys(figures.menuFrame.reads).length === 0,
        `the menu's frames read nothing back from the GPU (${readBacks(figures.menuFrame.reads)} in ${figures.menuFrame.frames} frames)`);
  check(figures.countdownFrame?.frames > 0 && Object.keys(figures.countdownFrame.reads).length === 0,
        `the countdown's frames read nothing back from the GPU (${readBacks(figures.countdownFrame?.reads)} in ${figures.countdownFrame?.frames} frames)`);

  const problems = browser.console.filter((l) => /exception|abort|error/i.test(l));
  check(problems.length === 0, 'no errors on the console' + (problems.length ? ':\n  ' + problems.join('\n  ') : ''));
} finally {
  await browser.close();
  server.proc.kill();
  rmSync(work, { recursive: true, force: true });
}
if (figuresFile) writeFileSync(figuresFile, JSON.stringify(figures, null, 2) + '\n');
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
