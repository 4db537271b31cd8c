// scripts/web --test: the same runs from the native runner and from the WebAssembly one under
// Node must print the same `--json` (frames, outcomes and their times, scene loads, distances,
// counters, events), all but the two wall-clock figures. Also prints how fast each ran.
//   node web/runner_compare.mjs NATIVE_ROVANTIS out/web-runner/rovantis.js [JOBS]
import { spawn } from 'node:child_process';

const [native, wasm, jobsArg] = process.argv.slice(2);
if (!native || !wasm) {
  console.error('usage: node web/runner_compare.mjs NATIVE_ROVANTIS RUNNER.js [JOBS]');
  process.exit(2);
}
const jobs = Math.max(1, Math.min(8, Number(jobsArg) || 4));

const cases = [];
for (let seed = 1; seed <= 100; ++seed) cases.push(['demo_countDown', '--seed', String(seed), '--autopilot']);
for (let level = 1; level <= 4; ++level) cases.push([`VrekLevel${level}`, '--autopilot']);

// One run, bounded in time: a run that hangs is a failure, not a stuck test.
function run(command, args) {
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const seconds = Number(process.hrtime.bigint() - started) / 1e9;
      resolve({ code, signal, out, err, seconds });
    });
  });
}

const wallOnly = new Set(['wallSeconds', 'framesPerWallSecond']);
// The first place two values part, as a JSON path, or null when they are the same.
function firstDifference(a, b, path = '') {
  if (typeof a !== typeof b || Array.isArray(a) !== Array.isArray(b) || (a === null) !== (b === null))
    return `${path || '/'}: ${JSON.stringify(a)} against ${JSON.stringify(b)}`;
  if (a && typeof a === 'object') {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const k of keys) {
      if (path === '' && wallOnly.has(k)) continue;
      const d = firstDifference(a[k], b[k], `${path}/${k}`);
      if (d) return d;
    }
    return null;
  }
  return Object.is(a, b) ? null : `${path}: ${JSON.stringify(a)} against ${JSON.stringify(b)}`;
}

const results = new Array(cases.length);
let next = 0;
async function worker() {
  while (next < cases.length) {
    const i = next++;
    const args = ['run', ...cases[i], '--json', '--quiet'];
    const [n, w] = [await run(native, args), await run(process.execPath, [wasm, ...args])];
    results[i] = { n, w };
  }
}
await Promise.all(Array.from({ length: jobs }, worker));

let same = 0, differ = 0;
const speed = { native: [], wasm: [] }, wall = { native: 0, wasm: 0 };
let frames = 0;
for (let i = 0; i < cases.length; ++i) {
  const { n, w } = results[i];
  const name = cases[i].join(' ');
  let a, b;
  try {
    if (n.code !== 0) throw new Error(`native exit ${n.code ?? n.signal}: ${n.err.trim()}`);
    if (w.code !== 0) throw new Error(`WebAssembly exit ${w.code ?? w.signal}: ${w.err.trim()}`);
    a = JSON.parse(n.out);
    b = JSON.parse(w.out);
  } catch (e) {
    console.log(`FAIL ${name}: ${e.message}`);
    ++differ;
    continue;
  }
  const d = firstDifference(a, b);
  if (d) {
    console.log(`FAIL ${name}: native and WebAssembly part at ${d}`);
    ++differ;
  } else {
    ++same;
  }
  speed.native.push(a.framesPerWallSecond);
  speed.wasm.push(b.framesPerWallSecond);
  wall.native += n.seconds;
  wall.wasm += w.seconds;
  frames += a.frames;
}
const median = (v) => { const s = [...v].sort((x, y) => x - y); return s[Math.floor(s.length / 2)] ?? 0; };
console.log(`${same} of ${cases.length} runs print the same --json natively and in WebAssembly ` +
            `(countdown seeds 1-100 with the autopilot, VrekLevel1-4)`);
console.log(`speed, frames per wall second (median of the runs' own figure): native ${median(speed.native).toFixed(0)}, ` +
            `WebAssembly under Node ${median(speed.wasm).toFixed(0)} (${(median(speed.native) / Math.max(1, median(speed.wasm))).toFixed(2)}x); ` +
            `whole processes, start-up included: ${(frames / wall.native).toFixed(0)} and ${(frames / wall.wasm).toFixed(0)}`);
console.log(`runner: ${same} passed, ${differ} failed`);
process.exit(differ ? 1 : 0);
