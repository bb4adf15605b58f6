import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const PROGRAM = process.env.K31_PROGRAM;
const STARTUP_LINE = /^K31 Netzwerk-Konfigurator läuft unter (http:\/\/127\.0\.0\.1:\d+\/\?t=([0-9a-f]{32}))$/m;
export const API_PATHS = ['/api/load', '/api/save', '/api/ping', '/api/quit'];

// Starts the built program with a stand-in xdg-open first on PATH, so no real browser opens,
// and waits for its start-up line. The page tests then drive their own browser to that address.
export async function startProgram(extraEnv = {}) {
  assert.ok(PROGRAM, 'K31_PROGRAM must name the built k31-netzwerk-konfigurator');
  const binDir = mkdtempSync(join(tmpdir(), 'k31-page-bin-'));
  const opened = join(binDir, 'opened');
  writeFileSync(join(binDir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(binDir, 'xdg-open'), 0o755);
  const child = spawn(PROGRAM, [], {
    env: { ...process.env, ...extraEnv, PATH: `${binDir}:${process.env.PATH}` },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  let stdout = '';
  const match = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no start-up line within 10 s: ${stdout}`)), 10_000);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const found = STARTUP_LINE.exec(stdout);
      if (found) {
        clearTimeout(timer);
        resolve(found);
      }
    });
    child.on('exit', (code) => reject(new Error(`program ended with ${code} before its start-up line`)));
  });
  const url = match[1];
  return {
    url,
    token: match[2],
    origin: new URL(url).origin,
    exited,
    openedFile: opened,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      rmSync(binDir, { recursive: true, force: true });
    },
  };
}

export function launchBrowser() {
  // launch() gives every browser a fresh, throw-away profile directory.
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// Opens the program's page in a context of its own, with load and save answered by the test
// unless `api: false`. Every request the page makes is recorded, and close() fails the test if
// any went elsewhere than the page itself or the four API paths.
export async function openPage(browser, program, options = {}) {
  const { colorScheme = 'light', width = 900, height = 1100, clock = false } = options;
  const context = await browser.newContext({ colorScheme, viewport: { width, height } });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  if (clock) {
    // Time stands still from the first moment of the page, so timers fire only when a test lets them.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  if (options.beforeLoad) await options.beforeLoad(page);
  const api = options.api === false ? null : await stubApi(page, program);
  await page.goto(program.url);
  return {
    page,
    api,
    requests,
    async close() {
      await context.close();
      for (const address of requests) {
        const u = new URL(address);
        const isPage = u.pathname === '/' && u.search === `?t=${program.token}`;
        const isApi = API_PATHS.includes(u.pathname) && u.search === '';
        assert.ok(u.origin === program.origin && (isPage || isApi), `unexpected request ${address}`);
      }
    },
  };
}

// Answers load and save from the test instead of a controller, and records their request bodies.
// A reply is {status, json} or {status, body}; set `hold` to a promise to keep the answer back.
async function stubApi(page, program) {
  const stub = {
    load: { status: 400, json: { error: 'Kein Controller in diesem Test.' } },
    save: { status: 400, json: { error: 'Kein Controller in diesem Test.' } },
    hold: null,
    calls: { load: [], save: [] },
  };
  for (const name of ['load', 'save']) {
    await page.route(`${program.origin}/api/${name}`, async (route) => {
      const request = route.request();
      stub.calls[name].push({ body: request.postData(), headers: await request.allHeaders() });
      const reply = stub[name];
      if (stub.hold) await stub.hold;
      if (reply.json !== undefined) {
        await route.fulfill({ status: reply.status, contentType: 'application/json', body: JSON.stringify(reply.json) + '\n' });
      } else {
        await route.fulfill({ status: reply.status, contentType: 'text/plain', body: reply.body });
      }
    });
  }
  return stub;
}

export function deferred() {
  let release;
  const promise = new Promise((resolve) => (release = resolve));
  return { promise, release };
}

export const STATIC_REPLY = {
  mode: 'static',
  address: '192.168.1.141',
  netmask: '255.255.255.0',
  gateway: '192.168.1.1',
  dns: '8.8.8.8 8.8.4.4',
};

// Connects with a stubbed load answer and waits until the page shows its outcome.
export async function connect(page, api, reply = STATIC_REPLY, host = '192.168.1.141') {
  api.load = { status: 200, json: reply };
  await page.fill('#host', host);
  await page.click('#load');
  await page.waitForSelector('#msg:not(.hidden)');
}

// Everything a check of the form needs, read in one round trip.
export function formState(page) {
  return page.evaluate(() => {
    const ids = ['addr', 'mask', 'gw', 'dns1', 'dns2', 'dns3'];
    const byId = (id) => document.getElementById(id);
    return {
      values: Object.fromEntries(ids.map((id) => [id, byId(id).value])),
      hints: Object.fromEntries(ids.map((id) => [id, byId('h-' + id).textContent])),
      marked: ids.filter((id) => byId(id).classList.contains('bad')),
      errHints: ids.filter((id) => byId('h-' + id).classList.contains('err')),
      disabled: ids.filter((id) => byId(id).disabled),
      mode: document.querySelector('.seg button.on')?.dataset.mode,
      locked: byId('c2').classList.contains('locked'),
      badge: byId('current').textContent,
      msg: { className: byId('msg').className, text: byId('msg').textContent },
      modalOpen: !byId('modal').classList.contains('hidden'),
      preview: byId('preview').textContent,
      previewDns: byId('preview-dns').textContent,
      focus: document.activeElement?.id ?? '',
      host: byId('host').value,
    };
  });
}

export async function fillFields(page, values) {
  for (const [id, value] of Object.entries(values)) await page.fill('#' + id, value);
}
