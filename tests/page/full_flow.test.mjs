import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startProgram } from './helpers.mjs';

const CONTROLLER = process.env.K31_CONTROLLER;
const NETNS = process.env.K31_NETNS || 'k31ctl';
const absent = !CONTROLLER || !existsSync(CONTROLLER);

const controller = (...args) => execFileSync(CONTROLLER, args, { encoding: 'utf8' }).trim();
const hostFile = (name) => readFileSync(controller('path', name), 'utf8');

function insideTestNamespace() {
  try {
    return execFileSync('ip', ['netns', 'identify', String(process.pid)], { encoding: 'utf8' }).trim() === NETNS;
  } catch {
    return false;
  }
}

// The eth0 address as the controller's file holds it, so the test follows whatever the fixture says.
function eth0Address(config) {
  const stanza = config.split(/\n(?=\S)/).find((block) => /^iface eth0 inet/m.test(block));
  return /^\s+address\s+(\S+)/m.exec(stanza ?? '')?.[1];
}

const skip = absent && 'tests/controller is not in this tree';

test('the page loads the settings, saves a new address with restart and the controller holds the new files', { skip }, async () => {
  assert.ok(insideTestNamespace(), `run inside the test namespace: ip netns exec ${NETNS} (scripts/test.sh does)`);
  controller('reset');
  const account = Object.fromEntries(controller('account').split('\n').map((line) => line.split(/=(.*)/s, 2)));
  // A home of its own, so the host-key store starts empty and nothing of the user's is touched.
  const home = mkdtempSync(join(tmpdir(), 'k31-page-home-'));
  const program = await startProgram({ ...account, HOME: home, XDG_CONFIG_HOME: join(home, '.config') });
  const browser = await launchBrowser();
  const view = await openPage(browser, program, { api: false });
  try {
    await connectChangeAndSave(view.page);
  } finally {
    await view.close();
    await browser.close();
    await program.stop();
    rmSync(home, { recursive: true, force: true });
    controller('reset');
  }
});

async function connectChangeAndSave(page) {
  const configBefore = hostFile('config');
  const dnsBefore = hostFile('dns');
  const present = eth0Address(configBefore);
  assert.ok(present, 'the fixture has an eth0 address');

  await page.fill('#host', '127.0.0.1');
  await page.click('#load');
  await page.waitForSelector('#msg:not(.hidden)', { timeout: 30_000 });
  assert.equal(await page.textContent('#msg'), 'Verbunden mit 127.0.0.1. Aktuelle Einstellungen wurden geladen.');
  assert.equal(await page.inputValue('#addr'), present);
  assert.equal(await page.textContent('#current'), `Aktuell: Statisch ${present}`);

  const parts = present.split('.');
  parts[3] = parts[3] === '77' ? '78' : '77';
  const next = parts.join('.');
  await page.fill('#addr', next);
  await page.fill('#dns1', '9.9.9.9');
  await page.fill('#dns2', '');
  await page.fill('#dns3', '');
  await page.click('#save');
  await page.click('#confirm');
  await page.waitForSelector('#msg.ok, #msg.err', { timeout: 60_000 });
  const text = await page.textContent('#msg');
  const shown = /^Einstellungen gespeichert\.\nSicherung: (\S+)\n(\S+)\n\nNach dem Neustart \(ca\. 1–2 Minuten\) ist der Controller unter (\S+) erreichbar\.$/.exec(text);
  assert.ok(shown, text);
  const [, configBackup, dnsBackup, shownAddress] = shown;
  assert.equal(shownAddress, next);
  assert.equal(await page.inputValue('#host'), next);
  assert.equal(await page.getAttribute('#c2', 'class'), 'card locked');

  assert.match(configBackup, /^\/boot\/Tevrane\/Network\/config\.bak_\d{8}_\d{6}$/);
  assert.equal(dnsBackup, configBackup.replace('/config.', '/dns.'));
  const chroot = controller('path', 'chroot');
  assert.equal(readFileSync(join(chroot, configBackup), 'utf8'), configBefore);
  assert.equal(readFileSync(join(chroot, dnsBackup), 'utf8'), dnsBefore);
  assert.equal(eth0Address(hostFile('config')), next);
  assert.match(hostFile('dns'), /^nameserver 9\.9\.9\.9$/m);
  assert.doesNotMatch(hostFile('dns'), /^nameserver (?!9\.9\.9\.9$)/m);

  const rebootLog = controller('path', 'reboot-log');
  for (let waited = 0; waited < 10_000 && !(existsSync(rebootLog) && readFileSync(rebootLog, 'utf8')); waited += 250) {
    await page.waitForTimeout(250);
  }
  assert.ok(existsSync(rebootLog) && readFileSync(rebootLog, 'utf8').length > 0, 'the controller was asked to restart');
}
