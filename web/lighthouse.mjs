// scripts/web --test, the audit: Lighthouse (pinned in web/lighthouse/, installed by scripts/web
// into its cache with npm ci) on the served page, as a phone (its default: a mid-range phone, 4x
// CPU slow-down, a simulated slow 4G link), in Debian's Chromium. Prints the four categories'
// scores and the figures behind performance, and writes them to a JSON file.
//   node web/lighthouse.mjs LIGHTHOUSE_BIN URL OUT.json
// Lighthouse 12 has no installability audit any more: the phone test asks Chromium itself
// (Page.getInstallabilityErrors, which Lighthouse used to read).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromiumFlags, chromiumPath } from './browser.mjs';

const [bin, url, outFile] = process.argv.slice(2);
if (!bin || !url || !outFile) {
  console.error('usage: node web/lighthouse.mjs LIGHTHOUSE_BIN URL OUT.json');
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), 'rovantis-lighthouse-'));
const report = join(work, 'report.json');
// Lighthouse's launcher makes its own empty profile: everything else as the other tests start it.
const flags = chromiumFlags(join(work, 'unused')).filter((f) => !f.startsWith('--user-data-dir'));
const args = [url, '--output=json', `--output-path=${report}`, '--quiet',
              '--only-categories=performance,accessibility,best-practices',
              `--chrome-flags=${flags.join(' ')}`, '--max-wait-for-load=45000'];
const code = await new Promise((resolve) => {
  const child = spawn(bin, args, { stdio: ['ignore', 'inherit', 'inherit'], env: { ...process.env, CHROME_PATH: chromiumPath() } });
  const timer = setTimeout(() => child.kill('SIGKILL'), 180000);
  child.on('close', (c) => { clearTimeout(timer); resolve(c); });
});
let passes = 0, failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} lighthouse: ${what}`);
  if (ok) ++passes; else ++failures;
}
let lhr = null;
try { lhr = JSON.parse(readFileSync(report, 'utf8')); } catch { /* reported below */ }
check(code === 0 && lhr !== null, `Lighthouse ran on ${url}` + (code === 0 ? '' : ` (exit ${code})`));
if (lhr) {
  const score = (c) => lhr.categories[c]?.score === null || lhr.categories[c]?.score === undefined ? null : Math.round(lhr.categories[c].score * 100);
  const audit = (a) => lhr.audits[a] || {};
  const figures = {
    lighthouse: lhr.lighthouseVersion,
    chromium: lhr.environment?.hostUserAgent,
    performance: score('performance'),
    accessibility: score('accessibility'),
    bestPractices: score('best-practices'),
    firstContentfulPaint: audit('first-contentful-paint').displayValue,
    largestContentfulPaint: audit('largest-contentful-paint').displayValue ?? audit('largest-contentful-paint').errorMessage,
    speedIndex: audit('speed-index').displayValue,
    totalBlockingTime: audit('total-blocking-time').displayValue,
    cumulativeLayoutShift: audit('cumulative-layout-shift').displayValue,
    bootupTime: audit('bootup-time').displayValue,
    transferred: audit('total-byte-weight').displayValue,
    failedAudits: Object.values(lhr.audits).filter((a) => a.score !== null && a.score < 0.9 &&
      ['binary', 'numeric', 'metricSavings'].includes(a.scoreDisplayMode)).map((a) => a.id),
  };
  console.log(`lighthouse ${figures.lighthouse}: performance ${figures.performance}, accessibility ${figures.accessibility}, ` +
              `best practices ${figures.bestPractices}; FCP ${figures.firstContentfulPaint}, LCP ${figures.largestContentfulPaint}, ` +
              `speed index ${figures.speedIndex}, TBT ${figures.totalBlockingTime}, CLS ${figures.cumulativeLayoutShift}, ` +
              `script boot-up ${figures.bootupTime}, ${figures.transferred}`);
  if (figures.failedAudits.length) console.log(`lighthouse: below 90: ${figures.failedAudits.join(', ')}`);
  writeFileSync(outFile, JSON.stringify(figures, null, 2) + '\n');
  check(figures.performance !== null && figures.accessibility !== null && figures.bestPractices !== null,
        'every category has a score');
}
rmSync(work, { recursive: true, force: true });
console.log(`lighthouse: ${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
