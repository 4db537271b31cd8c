// Drives Debian's headless Chromium over its DevTools protocol: opens a page, passes on its
// console, taps, evaluates and takes screenshots, as a phone (size, pixel ratio, touch, turned
// either way) or on its side. Used by scripts/web --test (web/test.mjs, web/phone_test.mjs).
// Uses node's own WebSocket where it has one (22, or 20 with --experimental-websocket), else
// Debian's node-ws (found through NODE_PATH=/usr/share/nodejs).
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Chromium from ROVANTIS_CHROMIUM, else the first of its usual names on the path.
export function chromiumPath() {
  if (process.env.ROVANTIS_CHROMIUM) return process.env.ROVANTIS_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser'])
      if (dir && existsSync(join(dir, name))) return join(dir, name);
  throw new Error('no chromium on the path (apt-get install chromium, or set ROVANTIS_CHROMIUM)');
}

// The flags every run here uses: headless, WebGL2 in software, nothing fetched behind our back,
// a new empty profile. The sandbox is only turned off where it cannot work: as root.
export function chromiumFlags(profile) {
  const flags = [
    '--headless=new', '--no-first-run', '--no-default-browser-check', '--disable-quic',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding', `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  return flags;
}

export async function openBrowser({ width = 960, height = 540, mobile = false, scale = 1 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'rovantis-chromium-'));
  const args = [...chromiumFlags(profile), `--window-size=${width},${height}`,
                '--remote-debugging-port=0', 'about:blank'];
  const proc = spawn(chromiumPath(), args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const wsUrl = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('chromium did not start:\n' + text)), 30000);
    proc.stderr.on('data', (d) => {
      text += d;
      const m = text.match(/DevTools listening on (ws:\/\/\S+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    proc.on('exit', (code) => reject(new Error(`chromium exited (${code}):\n` + text)));
  });
  const Socket = globalThis.WebSocket ?? createRequire(import.meta.url)('ws');
  const ws = new Socket(wsUrl);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  let next = 0;
  const pending = new Map();
  const listeners = [];
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id !== undefined && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      if (msg.error) reject(new Error(JSON.stringify(msg.error))); else resolve(msg.result);
    } else if (msg.method) {
      for (const l of listeners) l(msg);
    }
  };
  // Every call answers within 30 s or fails: a test never hangs on a page that went away.
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = ++next;
    const timer = setTimeout(() => { pending.delete(id); reject(new Error(`${method}: no answer in 30 s`)); }, 30000);
    pending.set(id, { resolve: (v) => { clearTimeout(timer); resolve(v); }, reject: (e) => { clearTimeout(timer); reject(e); } });
    ws.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
  });

  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params) => send(method, params, sessionId);
  const console_ = [];
  listeners.push((msg) => {
    if (msg.sessionId !== sessionId) return;
    if (msg.method === 'Runtime.consoleAPICalled') {
      const line = msg.params.args.map((a) => a.value ?? a.description ?? '').join(' ');
      console_.push(line);
      if (process.env.ROVANTIS_WEB_VERBOSE) process.stderr.write(`page: ${line}\n`);
    } else if (msg.method === 'Runtime.exceptionThrown') {
      const d = msg.params.exceptionDetails;
      console_.push('exception: ' + (d.exception?.description ?? d.text));
    }
  });
  await page('Runtime.enable');
  await page('Page.enable');
  const metrics = (w, h) => page('Emulation.setDeviceMetricsOverride', {
    width: w, height: h, deviceScaleFactor: scale, mobile,
    screenOrientation: w > h ? { type: 'landscapePrimary', angle: 90 } : { type: 'portraitPrimary', angle: 0 },
  });
  await metrics(width, height);
  if (mobile) await page('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  await page('Network.enable');

  return {
    console: console_,
    async goto(url) { await page('Page.navigate', { url }); },
    async eval(expression) {
      const r = await page('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
      if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
      return r.result.value;
    },
    async screenshot() {
      const r = await page('Page.captureScreenshot', { format: 'png' });
      return Buffer.from(r.data, 'base64');
    },
    // A finger down and up at a CSS pixel, as a phone's touch screen sends it.
    async tap(x, y) {
      const points = [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }];
      await page('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points });
      await new Promise((r) => setTimeout(r, 80));
      await page('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    },
    // A finger held down until `ms` have passed.
    async hold(x, y, ms) {
      await page('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y, id: 2, radiusX: 4, radiusY: 4, force: 1 }] });
      await new Promise((r) => setTimeout(r, ms));
    },
    async release() { await page('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }); },
    async key(code, key, keyCode) {
      for (const type of ['rawKeyDown', 'keyUp'])
        await page('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: keyCode });
    },
    // The phone turned: the page's viewport changes size, as a rotation does.
    async resize(w, h) { await metrics(w, h); },
    // No network for the page (and its service worker's own fetches fail too when the server
    // is gone); back on with false.
    async offline(on) {
      await page('Network.emulateNetworkConditions', { offline: on, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    },
    async reload() { await page('Page.reload', { ignoreCache: false }); },
    // The Chrome DevTools protocol itself, for what the helpers above do not cover.
    cdp: page,
    onEvent(method, fn) { listeners.push((msg) => { if (msg.sessionId === sessionId && msg.method === method) fn(msg.params); }); },
    async close() {
      try { await send('Browser.close'); } catch { /* gone already */ }
      ws.close();
      proc.kill();
      await sleep(300);
      try { rmSync(profile, { recursive: true, force: true, maxRetries: 5 }); } catch { /* chromium still closing */ }
    },
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
