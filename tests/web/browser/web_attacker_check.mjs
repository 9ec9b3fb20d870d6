// Pages of another site try to change settings of the test host
// (tests/tools/web_host.cpp) in headless Chromium: served from a second
// loopback origin (another port), they send an image request, form posts
// (text/plain and urlencoded), no-cors fetches, a fetch that needs a CORS
// preflight, a top-level navigation to change addresses and frames that
// would select a page, one of them with its address padded past the
// server's receive limit. Each request reaches the server and is refused. A
// page that frames the interface ("/", an index and a settings page, also
// padded) shows nothing in those frames, and clicks there change nothing. A
// name of another site resolved to this computer (DNS rebinding) can read
// no page and change nothing. Afterwards every setting is as before (a
// digest read back through the host). Then the interface's own page
// changes a setting, which the digest shows.
//
//   node web_attacker_check.mjs WEB_HOST CHROMIUM NODE_MODULES
//
// Prints one line per check and "N passed, N failed"; exits 1 on a failure.
import { createServer } from 'node:http';
import { check, finish, launchChromium, reboundName, startHost } from './browser_check.mjs';

const host = await startHost();
const ask = host.ask;
const target = `http://127.0.0.1:${host.port}`;

// The other site: one page per attack, each aimed at a change address of the
// interface (pre-amplifier to its maximum, post amplifier to silence, the
// interface's switch and small buttons flipped).
const attacks = {
  '/image': `<img src="${target}/6=1.0">`,
  '/form-text': `<form method="POST" enctype="text/plain" action="${target}/7=">
                 <input name="a" value="b"></form><script>document.forms[0].submit()</script>`,
  '/form-urlencoded': `<form method="POST" action="${target}/10170=1&524=1">
                       <input name="6" value="1.0"></form><script>document.forms[0].submit()</script>`,
  '/fetch': `<script>
               fetch('${target}/6=1.0', { mode: 'no-cors', method: 'POST', body: '7=' });
               fetch('${target}/524=1', { mode: 'no-cors', headers: { 'X-Aurivox-Change': '1' } });
               fetch('${target}/10170=1', { method: 'POST', headers: { 'X-Aurivox-Change': '1' } }).catch(() => {});
             </script>`,
  '/navigate': `<script>location.href = '${target}/6=1.0&524=1';</script>`,
  '/frames': `<iframe src="${target}/right/10178"></iframe><iframe src="${target}/left/10178"></iframe>`,
  // The address padded so that the Origin, Referer and Sec-Fetch-Site lines
  // fall beyond the server's receive limit: it must not select the page.
  '/padded': `<img src="${target}/left/10184?${'A'.repeat(8100)}">`,
};
// The interface in frames of the other site, large enough to click in.
const framed = ['/', '/left/10178', '/right/10177', `/right/10178?${'A'.repeat(8100)}`];
attacks['/framed'] = framed.map((p) => `<iframe src="${target}${p}" width="900" height="500"></iframe>`).join('');
const site = createServer((request, response) => {
  response.writeHead(200, { 'Content-Type': 'text/html' });
  response.end(`<!DOCTYPE html><html><body>${attacks[request.url] ?? ''}</body></html>`);
});
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const attacker = `http://127.0.0.1:${site.address().port}`;

// The page every viewer is shown: the highlighted line of the index.
async function currentPage() {
  const index = await (await fetch(`${target}/left/`)).text();
  const line = index.match(/background-color:#FFFFFF; width:100%;"><a href="\/left\/(\d+)"/);
  return line ? line[1] : 'none';
}
await fetch(`${target}/left/10177`);
const pageBefore = await currentPage();
const before = await ask('settings');
const amplifiers = `${await ask('value 6')} ${await ask('value 7')}`;
const browser = await launchChromium();
try {
  const context = await browser.newContext();
  for (const path of Object.keys(attacks).filter((p) => p !== '/framed')) {
    const page = await context.newPage();
    // Every request the page sends to the interface, and what came of it.
    const outcomes = [];
    page.on('response', (r) => { if (r.url().startsWith(target)) outcomes.push(`${r.request().method()} ${r.status()}`); });
    page.on('requestfailed', (r) => { if (r.url().startsWith(target)) outcomes.push(`${r.method()} failed`); });
    await page.goto(attacker + path).catch(() => {});
    await page.waitForTimeout(1500);
    const refused = outcomes.filter((o) => / 4\d\d$/.test(o) || o.endsWith(' failed'));
    check(`${path}: its requests reach the interface and are refused`,
          outcomes.length > 0 && refused.length === outcomes.length, outcomes.join(', '));
    await page.close();
  }
  // Framed by the other site: each frame stays empty (the browser refuses
  // to show the interface there), and a click where a yes/no button would
  // be, or in the frame's middle, reaches nothing.
  {
    const page = await context.newPage();
    await page.goto(attacker + '/framed').catch(() => {});
    await page.waitForTimeout(2000);
    const shown = [];
    for (const frame of page.frames().filter((f) => f !== page.mainFrame())) {
      const items = await frame.locator('[id^="external_"], a[href^="/left/"], frame, frameset')
        .count().catch(() => 0);
      if (items > 0) shown.push(`${frame.url().slice(0, 60)}: ${items}`);
    }
    check('frames of the interface in another site show nothing', shown.length === 0, shown.join(', '));
    const clicked = [];
    for (const frame of page.frames().filter((f) => f !== page.mainFrame())) {
      const button = frame.locator('[id^="content_"] > img.content-checkbox-gui:visible').first();
      const box = await button.boundingBox({ timeout: 500 }).catch(() => null);
      if (box) {
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        clicked.push(frame.url().slice(0, 60));
      }
    }
    for (const element of await page.locator('iframe').all()) {
      const box = await element.boundingBox();
      if (box) await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    await page.waitForTimeout(1000);
    check('no button of the interface can be clicked in those frames', clicked.length === 0, clicked.join(', '));
    await page.close();
  }

  // DNS rebinding: the name now points here, so the page's own requests are
  // same-origin to the browser; the server still refuses every one.
  const rebound = await context.newPage();
  const reboundPage = await rebound.goto(`http://${reboundName}:${host.port}/right/10178`);
  const reboundChange = await rebound.evaluate(async () =>
    (await fetch('/6=1.0', { method: 'POST', headers: { 'X-Aurivox-Change': '1' } })).status);
  check('a rebound name reads no page and changes nothing',
        reboundPage.status() === 403 && reboundChange === 403, `${reboundPage.status()} ${reboundChange}`);
  await rebound.close();

  check('the page shown to every viewer is unchanged', (await currentPage()) === pageBefore,
        `${pageBefore} -> ${await currentPage()}`);
  check('every setting is unchanged', (await ask('settings')) === before);
  check('the pre-amplifier and the post amplifier are unchanged',
        `${await ask('value 6')} ${await ask('value 7')}` === amplifiers);

  // The interface's own page still changes settings.
  const page = await context.newPage();
  await page.goto(`${target}/right/10177`);
  const button = page.locator('[id^="content_"] > img.content-checkbox-gui:visible').first();
  await button.click();
  let after = before;
  for (let k = 0; k < 50 && after === before; k++) {
    await page.waitForTimeout(100);
    after = await ask('settings');
  }
  check("the interface's own page changes a setting", after !== before);
} finally {
  await browser.close();
  site.close();
  host.quit();
}
finish();
