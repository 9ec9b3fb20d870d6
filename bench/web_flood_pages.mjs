// Loads the interface into headless Chromium a number of times and counts
// the loads whose frameset, index and settings page all arrive (within 10 s
// each): run it while bench/web_flood_bench floods the same server.
//
//   build/tests/web_host &                                    (prints "port N")
//   build/bench/web_flood_bench --port N --flood-only 90 --rate 15000 &
//   node bench/web_flood_pages.mjs N 15 build-node/node_modules [/usr/bin/chromium]
//
// NODE_MODULES holds playwright-core (./test.sh installs it into build-node).
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const [port, loads = '15', modules, browserPath = '/usr/bin/chromium'] = process.argv.slice(2);
const { chromium } = createRequire(resolve(modules) + '/')('playwright-core');
const browser = await chromium.launch({ executablePath: browserPath, headless: true,
                                        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
let whole = 0;
const times = [];
try {
  for (let k = 0; k < Number(loads); k++) {
    const page = await browser.newPage();
    const started = Date.now();
    try {
      await page.goto(`http://127.0.0.1:${port}/`, { timeout: 10000 });
      await page.frame({ name: 'right' }).waitForSelector('[id^="external_"]', { state: 'attached', timeout: 10000 });
      await page.frame({ name: 'left' }).waitForSelector('a', { state: 'attached', timeout: 10000 });
      whole++;
      times.push(Date.now() - started);
    } catch {
      // A frame that never arrived: the load counts as lost.
    }
    await page.close();
  }
} finally {
  await browser.close();
}
times.sort((a, b) => a - b);
const median = times.length ? times[Math.floor(times.length / 2)] : 0;
console.log(`${whole} of ${loads} page loads whole (median ${median} ms)`);
