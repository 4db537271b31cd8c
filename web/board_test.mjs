// scripts/web --test: the page and a real leaderboard. Starts the native `rovantis serve` on a
// free port of 127.0.0.1 with a SQLite file of its own, plays the countdown in the page with the
// autopilot and `--leaderboard`, and checks that the drive recorded in the browser reached the
// server through the browser's fetch, verified there (the native build replays it) and ranked,
// and that the result screen shows its rank. Everything is bounded in time and stopped at the end.
//   node --experimental-websocket web/board_test.mjs URL OUT_DIR NATIVE_ROVANTIS
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, sleep } from './browser.mjs';

const [url, outDir, native] = process.argv.slice(2);
const SEED = 5;  // a countdown the autopilot wins in about 44 s of game time
let failures = 0, passes = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (ok) ++passes; else ++failures;
}

// The server, up once it prints the address it listens on.
function startServer(dir) {
  return new Promise((resolve) => {
    const p = spawn(native, ['serve', '--listen', '127.0.0.1:0', '--db', 'sqlite:' + join(dir, 'lb.db'), '--workers', '1'],
                    { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => resolve({ p, address: null }), 30000);
    p.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) { clearTimeout(timer); resolve({ p, address: m[1] }); }
    });
    p.on('exit', () => { clearTimeout(timer); resolve({ p, address: null }); });
  });
}

async function board(address) {
  try {
    const r = await fetch(`${address}/api/leaderboard?scene=demo_countDown&seed=${SEED}`);
    return r.ok ? (await r.json()).entries : [];
  } catch { return []; }
}

const dir = mkdtempSync(join(tmpdir(), 'rovantis-board-test-'));
const { p: server, address } = await startServer(dir);
check(address !== null, 'the native leaderboard server starts on 127.0.0.1');
let browser = null;
try {
  if (address) {
    browser = await openBrowser({ width: 960, height: 540, mobile: true });
    const q = ['demo_countDown', '--seed', String(SEED), '--autopilot', '--mute', '--leaderboard', address];
    await browser.goto(url + '?' + q.map(encodeURIComponent).join('&'));
    // The drive takes about 46 s of game time; a slow machine draws fewer frames (up to four
    // steps each), so wait up to five minutes for the server to have it.
    let entries = [];
    const deadline = Date.now() + 300000;
    while (Date.now() < deadline && entries.length === 0) {
      await sleep(2000);
      entries = await board(address);
    }
    check(entries.length === 1, 'the drive played in the browser is on the native server\'s board, verified there' +
      (entries.length ? ` (rank ${entries[0].rank}, ${entries[0].time.toFixed(2)} s)` : ''));
    // The result screen fills in when the answer comes.
    let line = '';
    for (let i = 0; i < 30 && !/rank 1/.test(line); ++i) {
      await sleep(500);
      line = await browser.eval("(Module.boardLine || '')");
    }
    check(/rank 1/.test(line), `the result screen shows the rank ("${line}")`);
    writeFileSync(join(outDir, 'web-result-board.png'), await browser.screenshot());
    const problems = browser.console.filter((l) => /exception|abort|error|not saved/i.test(l));
    check(problems.length === 0, 'no errors on the console' + (problems.length ? ':\n  ' + problems.join('\n  ') : ''));
  }
} finally {
  if (browser) await browser.close();
  server.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
console.log(`${passes} passed, ${failures} failed`);
