// scripts/web --test: the built page in headless Chromium, held like a phone on its side
// (960 x 540, touch). Checks the menu's captions and banner, a tap on "RACE" starting the
// countdown over the road, the removed-ads switch and the sound volume surviving a reload
// (IndexedDB), and reports
// the page's frame time and download size.
//   node --experimental-websocket web/test.mjs URL OUT_DIR
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, sleep } from './browser.mjs';
import { decodePng } from './png.mjs';

const [url, outDir, servedDir] = process.argv.slice(2);
const W = 960, H = 540;
let failures = 0, passes = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (ok) ++passes; else ++failures;
}

const white = (r, g, b) => r > 225 && g > 225 && b > 225;
const yellow = (r, g, b) => r > 230 && g > 180 && g < 220 && b < 50;
const dark = (r, g, b) => r < 60 && g < 60 && b < 60;

mkdirSync(outDir, { recursive: true });
async function shot(browser, name) {
  const png = await browser.screenshot();
  writeFileSync(join(outDir, name), png);
  return decodePng(png);
}
async function started(browser) {
  for (let i = 0; i < 120; ++i) {
    const state = await browser.eval(
      "(typeof Module === 'object' && Module.calledRun ? 'run' : '') + '|' + ((document.getElementById('status') || {}).textContent || '')");
    if (state.startsWith('run')) return true;
    if (state.includes('stopped')) break;
    await sleep(500);
  }
  return false;
}

const browser = await openBrowser({ width: W, height: H, mobile: true });
try {
  await browser.goto(url + '?--seed&3');
  check(await started(browser), 'the page starts the game');
  await sleep(2500);  // the banner comes a second after the menu, once loaded
  const menu = await shot(browser, 'web-menu.png');
  check(menu.width === W && menu.height === H, `the screenshot is ${W} x ${H}`);
  // Captions "RUN" left and "RACE" right, white; the banner at the bottom centre.
  check(menu.count(W * 0.1, H * 0.45, W * 0.35, H * 0.65, white) > 200, 'the menu shows "RUN"');
  check(menu.count(W * 0.6, H * 0.45, W * 0.85, H * 0.65, white) > 200, 'the menu shows "RACE"');
  check(menu.count(W * 0.3, H * 0.9, W * 0.7, H, yellow) > 0.3 * (W * 0.4 * H * 0.1), 'the banner shows at the bottom');

  // Frame time: the page's animation frames over two seconds of the menu.
  const frames = await browser.eval(`new Promise((done) => {
    const t = []; let last = performance.now();
    function f(now) { t.push(now - last); last = now; if (t.length < 120) requestAnimationFrame(f); else done(t); }
    requestAnimationFrame(f); })`);
  frames.sort((a, b) => a - b);
  const mean = frames.reduce((a, b) => a + b, 0) / frames.length;
  console.log(`frame time in the page: ${mean.toFixed(1)} ms mean, ${frames[Math.floor(frames.length / 2)].toFixed(1)} median, ` +
              `${frames[Math.floor(frames.length * 0.95)].toFixed(1)} p95 over ${frames.length} animation frames`);

  // A finger on "RACE": the fade, then the countdown over the road.
  await browser.tap(W * 0.72, H * 0.54);
  await sleep(3000);
  const countdown = await shot(browser, 'web-countdown.png');
  const sky = countdown.at(W / 2, 2);
  const sameAsSky = countdown.count(0, H - 60, W, H - 30, (r, g, b) =>
    Math.abs(r - sky[0]) < 8 && Math.abs(g - sky[1]) < 8 && Math.abs(b - sky[2]) < 8);
  check(sameAsSky < W * 30 / 4, 'the countdown shows ground below the sky');
  check(countdown.count(W * 0.6, 0, W, H * 0.25, dark) > 20, 'the countdown shows its clock');
  check(countdown.count(0, H * 0.4, W, H, (r, g, b) => Math.abs(r - g) < 12 && Math.abs(g - b) < 12 && r > 40 && r < 140) > 2000,
        'the road (grey) lies ahead');

  // A thumb on the gas pedal (lower right): the car drives off and the view moves on.
  await browser.hold(W * 0.93, H * 0.83, 3000);
  const drive = await shot(browser, 'web-drive.png');
  await browser.release();
  let moved = 0;
  for (let y = 0; y < H * 0.65; y += 4)
    for (let x = 0; x < W; x += 4) {
      const a = countdown.at(x, y), b = drive.at(x, y);
      if (Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) > 40) ++moved;
    }
  check(moved > (W / 4) * (H * 0.65 / 4) * 0.05, `holding the gas pedal drives on (${moved} sample points changed)`);

  // Back to the menu with Escape, remove ads, and reload: the switch is kept.
  await browser.key('Escape', 'Escape', 27);
  await sleep(2500);
  await browser.tap(96, 40);  // "Remove / restore ads", top left
  await sleep(1500);
  // The sound panel (laid out at 1280 x 720, scaled by the shorter side): master one step down.
  const k = H / 720;
  await browser.tap(W - 83 * k, 136 * k);  // "SOUND", top right
  await sleep(500);
  await browser.tap(W / 2 - 240 * k, H / 2 - 110 * k);  // "-" of Master
  await sleep(300);
  await browser.tap(W / 2, H / 2 + 180 * k);  // "Done"
  await sleep(1500);
  await browser.goto(url + '?--seed&3');
  check(await started(browser), 'the page starts again');
  await sleep(2500);
  const reloaded = await shot(browser, 'web-menu-reloaded.png');
  check(reloaded.count(W * 0.3, H * 0.9, W * 0.7, H, yellow) < 50, 'ads removed before the reload stay removed');
  const prefs = await browser.eval("(() => { try { return FS.readFile('/prefs/prefs.txt', {encoding: 'utf8'}); } catch (e) { return ''; } })()");
  check(/\nSoundMaster=70\n/.test(prefs), 'the sound volume set before the reload is kept');
  await browser.tap(W - 83 * k, 136 * k);  // and back up
  await sleep(500);
  await browser.tap(W / 2 + 240 * k, H / 2 - 110 * k);
  await sleep(300);
  await browser.tap(W / 2, H / 2 + 180 * k);
  await sleep(500);
  await browser.tap(96, 40);  // and back on
  await sleep(500);

  // The phone's back key: from the countdown back to the menu, and the page stays.
  await browser.tap(W * 0.72, H * 0.54);  // "RACE"
  await sleep(3000);
  await browser.eval('window.beforeBack = true; history.back()');
  await sleep(2500);
  const back = await shot(browser, 'web-back.png');
  check(await browser.eval('window.beforeBack === true'), 'the back key keeps the page (not reloaded)');
  check(back.count(W * 0.1, H * 0.45, W * 0.35, H * 0.65, white) > 200 &&
        back.count(W * 0.6, H * 0.45, W * 0.85, H * 0.65, white) > 200,
        'the back key leads from the countdown to the menu');

  // Turned upright: the game redraws at the new size instead of stretching the old picture.
  await browser.resize(H, W);
  await sleep(1500);
  const upright = await shot(browser, 'web-menu-portrait.png');
  const buffer = await browser.eval('[Module.canvas.width, Module.canvas.height]');
  check(upright.width === H && upright.height === W && buffer[0] === H && buffer[1] === W,
        `turned upright, the page and the game's picture are ${H} x ${W} (${buffer.join(' x ')})`);
  check(upright.count(0, W * 0.9, H, W, yellow) > 0.3 * (H * 0.5 * W * 0.1) &&
        upright.count(0, 0, H, W * 0.5, white) > 200,
        'turned upright, the menu shows its captions and the banner');
  await browser.resize(W, H);
  await sleep(1000);

  const problems = browser.console.filter((l) => /exception|abort|error/i.test(l));
  check(problems.length === 0, 'no errors on the console' + (problems.length ? ':\n  ' + problems.join('\n  ') : ''));
  if (servedDir) {
    const files = readdirSync(servedDir).map((f) => [f, statSync(join(servedDir, f)).size]);
    const total = files.reduce((a, [, s]) => a + s, 0);
    console.log(`download: ${(total / 1024).toFixed(0)} KiB (` + files.map(([f, s]) => `${f} ${(s / 1024).toFixed(0)} KiB`).join(', ') + ')');
  }
} finally {
  await browser.close();
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
