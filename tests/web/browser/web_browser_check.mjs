// Drives the settings pages in headless Chromium against the test host
// (tests/tools/web_host.cpp): both frames load, a yes/no box changes its
// style on a click and keeps it across a reload, a slider drag reaches the
// engine, an index link loads both frames, and a setting text that carries
// markup and script shows as text and runs nothing.
//
//   node web_browser_check.mjs WEB_HOST CHROMIUM NODE_MODULES
//
// Prints one line per check and "N passed, N failed"; exits 1 on a failure.
import { check, finish, launchChromium, startHost } from './browser_check.mjs';

const host = await startHost();
const ask = host.ask;
const base = `http://127.0.0.1:${host.port}`;

// A script-injecting text in the RDS PS text (id 2218), set through the protocol.
const injected = `<img src=x onerror="window.injected=1"><script>window.injected=2</script>'"`;
await fetch(`${base}/2218=${encodeURIComponent(injected)}`, { method: 'POST', headers: { 'X-Aurivox-Change': '1' } });

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await page.goto(`${base}/`);
  const left = () => page.frame({ name: 'left' });
  const right = () => page.frame({ name: 'right' });
  await right().waitForSelector('[id^="external_"]', { state: 'attached', timeout: 20000 });
  check('both frames load', (await left().locator('a').count()) > 1 &&
                            (await right().locator('[id^="external_"]').count()) > 0);

  // A yes/no box: its background names "on" or "off".
  const button = right().locator('[id^="content_"] > img.content-checkbox-gui:visible').first();
  const content = await button.evaluate((e) => e.closest('[id^="content_"]').id);
  const id = content.replace('content_', '');
  const bg = right().locator(`#bg_${id}`);
  const before = await bg.getAttribute('src');
  await button.click();
  await right().waitForFunction(([i, b]) => document.getElementById('bg_' + i).getAttribute('src') !== b,
                                [id, before], { timeout: 5000 }).catch(() => {});
  const after = await bg.getAttribute('src');
  check('a click on a yes/no box changes its style', after !== before, `${before} -> ${after}`);
  await right().evaluate(() => location.reload());
  await right().waitForSelector(`#bg_${id}`, { state: 'attached', timeout: 20000 });
  check('a reload shows the new state', (await right().locator(`#bg_${id}`).getAttribute('src')) === after);
  await right().locator(`#content_${id} > img`).click({ timeout: 5000 }).catch(() => {});
  // The answer to that click rewrites the items it touches, sliders among
  // them: wait for it before taking hold of one.
  await right().waitForFunction(([i, b]) => {
    const e = document.getElementById('bg_' + i);
    return e && e.getAttribute('src') === b;
  }, [id, before], { timeout: 5000 }).catch(() => {});

  // A slider: drag it and read the engine's value back through the host.
  const capture = right().locator('img.content-slider-capture:visible').first();
  const sliderId = (await capture.getAttribute('id')).replace('slider_', '');
  const engineBefore = await ask(`value ${sliderId}`);
  // An item rewritten by an answer has no box until it is laid out again.
  let box = null;
  for (let k = 0; k < 50 && !box; k++) {
    await capture.waitFor({ state: 'visible', timeout: 10000 });
    box = await capture.boundingBox();
    if (!box) await new Promise((r) => setTimeout(r, 100));
  }
  await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2, { steps: 8 });
  await page.mouse.up();
  let engineAfter = engineBefore;
  for (let k = 0; k < 50 && engineAfter === engineBefore; k++) {
    await new Promise((r) => setTimeout(r, 100));
    engineAfter = await ask(`value ${sliderId}`);
  }
  check('dragging a slider changes the engine value', engineAfter !== engineBefore && engineAfter !== 'none',
        `${engineBefore} -> ${engineAfter}`);

  // An index link loads both frames with its page.
  const link = left().locator('a:visible').nth(2);
  const href = await link.getAttribute('href');
  const target = href.replace('/left/', '');
  await link.click();
  await page.waitForFunction((t) => {
    const f = (n) => window.frames[n] && window.frames[n].location.pathname;
    return f('left') === '/left/' + t && f('right') === '/right/' + t;
  }, target, { timeout: 10000 }).catch(() => {});
  check('an index link loads both frames', right().url().endsWith(`/right/${target}`) &&
                                           left().url().endsWith(`/left/${target}`), `${left().url()} ${right().url()}`);

  // The page that holds the RDS PS text.
  await page.goto(`${base}/right/10246`);
  await page.waitForSelector('#slider_2218', { state: 'attached', timeout: 10000 }).catch(() => {});
  const shown = await page.locator('#slider_2218').inputValue().catch(() => null);
  const ran = await page.evaluate(() => window.injected);
  check('a script-injecting text shows as text', shown !== null && shown.includes('<script>window.injected=2</script>'),
        String(shown));
  check('a script-injecting text runs nothing', ran === undefined && dialogs.length === 0, `${ran} ${dialogs}`);
} finally {
  await browser.close();
  host.quit();
}
finish();
