// What the browser checks share: the command line (WEB_HOST CHROMIUM
// NODE_MODULES, where NODE_MODULES holds playwright-core, which test.sh
// installs into build-node/node_modules), one line per check, the test host
// (tests/tools/web_host.cpp) with its commands, and Chromium as this machine
// runs it headless.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';

const [hostPath, browserPath, modules] = process.argv.slice(2);
let passed = 0, failed = 0;

export function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok' : 'FAILED'}: ${name}${ok || !detail ? '' : ' - ' + detail}`);
}

// Prints "N passed, N failed" and ends the process (exit code 1 on a failure).
export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

// The test host: its port, `ask(command)` for one answer line, `quit()`.
export async function startHost() {
  const host = spawn(hostPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: host.stdout });
  const pending = [];
  lines.on('line', (line) => { const r = pending.shift(); if (r) r(line); });
  const ask = (command) => new Promise((resolve) => { pending.push(resolve); host.stdin.write(command + '\n'); });
  const port = Number((await new Promise((resolve) => pending.push(resolve))).replace('port ', ''));
  return { port, ask, quit: () => host.stdin.end('quit\n') };
}

// Resolved to 127.0.0.1 by the browser that `launchChromium` starts.
export const reboundName = 'rebound.test';

export function launchChromium() {
  const { chromium } = createRequire(modules + '/')('playwright-core');
  return chromium.launch({
    executablePath: browserPath, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync',
           // A name of another site that points at this computer, as DNS rebinding makes one.
           `--host-resolver-rules=MAP ${reboundName} 127.0.0.1`] });
}
