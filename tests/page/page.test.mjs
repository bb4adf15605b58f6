import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  STATIC_REPLY,
  connect,
  deferred,
  fillFields,
  formState,
  launchBrowser,
  openPage,
  startProgram,
} from './helpers.mjs';

const FIXED_LINES = '# ETHERNET\nauto eth0\nallow-hotplug eth0\n';
const SOUND = { addr: '192.168.1.50', mask: '255.255.255.0', gw: '192.168.1.1', dns1: '', dns2: '', dns3: '' };

let browser;
let program;
let view;

before(async () => {
  browser = await launchBrowser();
  program = await startProgram();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

async function open(options) {
  view = await openPage(browser, program, options);
  return view;
}
afterEach(async () => {
  await view?.close();
  view = null;
});

describe('start', () => {
  test('the page opens with its documented start state', async () => {
    const { page } = await open();
    const state = await formState(page);
    assert.equal(await page.title(), 'K31 Netzwerk-Konfigurator');
    assert.equal(state.focus, 'host');
    assert.equal(state.msg.className, 'msg hidden');
    assert.equal(state.locked, true);
    assert.equal(state.mode, 'static');
    assert.equal(state.values.mask, '255.255.255.0');
    assert.equal(await page.isChecked('#reboot'), true);
    assert.equal(state.modalOpen, false);
    assert.equal(await page.locator('details').getAttribute('open'), null);
    assert.equal(state.preview, FIXED_LINES + 'iface eth0 inet static\n    netmask 255.255.255.0');
    assert.equal(state.previewDns, '# keine Änderung');
    assert.deepEqual(state.hints, { addr: '', mask: 'auch /24 möglich', gw: '', dns1: '', dns2: '', dns3: '' });
    assert.deepEqual(state.marked, []);
    assert.equal(state.badge, '');
    // Headless Chromium asks for no site icon either way; a window with a tab would without this link.
    assert.equal(await page.getAttribute('link[rel=icon]', 'href'), 'data:,');
  });

  test('every label focuses its own field', async () => {
    const { page, api } = await open();
    await connect(page, api);
    const labels = {
      host: 'Aktuelle IP-Adresse des Controllers',
      addr: 'IP-Adresse',
      mask: 'Netzmaske',
      gw: 'Standard-Gateway',
      dns1: 'DNS 1',
      dns2: 'DNS 2',
      dns3: 'DNS 3',
    };
    for (const [id, text] of Object.entries(labels)) {
      await page.click(`label[for="${id}"]`);
      assert.equal(await page.evaluate(() => document.activeElement.id), id, text);
      assert.equal(await page.textContent(`label[for="${id}"]`), text);
    }
    await page.click('label.check', { position: { x: 120, y: 8 } });
    assert.equal(await page.isChecked('#reboot'), false, 'a click on the check row text toggles the box');
  });
});

describe('load', () => {
  test('a static reply fills the form, opens card 2 and moves the focus to the address', async () => {
    const { page, api } = await open();
    await connect(page, api, STATIC_REPLY, '  192.168.1.141 ');
    const state = await formState(page);
    assert.equal(api.calls.load[0].body, '{"conn":{"host":"192.168.1.141"}}');
    assert.equal(api.calls.load[0].headers['x-token'], program.token);
    assert.equal(api.calls.load[0].headers['content-type'], 'application/json');
    assert.deepEqual(state.values, {
      addr: '192.168.1.141', mask: '255.255.255.0', gw: '192.168.1.1', dns1: '8.8.8.8', dns2: '8.8.4.4', dns3: '',
    });
    assert.equal(state.locked, false);
    assert.equal(state.badge, 'Aktuell: Statisch 192.168.1.141');
    assert.deepEqual(state.msg, { className: 'msg ok', text: 'Verbunden mit 192.168.1.141. Aktuelle Einstellungen wurden geladen.' });
    assert.equal(state.focus, 'addr');
    assert.equal(state.previewDns, '# domain / search bleiben unverändert\nnameserver 8.8.8.8\nnameserver 8.8.4.4');
  });

  test('a DHCP reply without netmask keeps the mask, shows three of four DNS servers and saves only those', async () => {
    const { page, api } = await open();
    await connect(page, api, { ...STATIC_REPLY, netmask: '255.255.0.0' });
    await connect(page, api, { mode: 'dhcp', address: '', netmask: '', gateway: '', dns: ' 1.1.1.1  2.2.2.2\t3.3.3.3 4.4.4.4 ' });
    const state = await formState(page);
    assert.equal(state.mode, 'dhcp');
    assert.equal(state.badge, 'Aktuell: DHCP');
    assert.deepEqual(state.values, { addr: '', mask: '255.255.0.0', gw: '', dns1: '1.1.1.1', dns2: '2.2.2.2', dns3: '3.3.3.3' });
    assert.deepEqual(state.disabled, ['addr', 'mask', 'gw']);
    api.save = { status: 200, json: { unchanged: true, backup: '', rebooting: false } };
    await page.click('#save');
    await page.click('#confirm');
    await page.waitForSelector('#msg.info');
    assert.equal(JSON.parse(api.calls.save[0].body).settings.dns, '1.1.1.1 2.2.2.2 3.3.3.3');
  });

  test('an empty host field is refused without a request', async () => {
    const { page, api } = await open();
    await page.fill('#host', '   ');
    await page.click('#load');
    const state = await formState(page);
    assert.deepEqual(state.msg, { className: 'msg err', text: 'Bitte die aktuelle IP-Adresse des Controllers eingeben.' });
    assert.equal(state.focus, 'host');
    assert.equal(api.calls.load.length, 0);
  });

  const failures = [
    { name: 'the program error text, several lines shown as lines', reply: { status: 400, json: { error: 'Zeile eins.\nZeile zwei.' } }, text: 'Zeile eins.\nZeile zwei.' },
    { name: 'a body that is not JSON', reply: { status: 400, body: 'kaputt' }, text: 'Keine gültige Antwort vom Programm.' },
    { name: 'an error reply without error text', reply: { status: 500, json: {} }, text: 'Unbekannter Fehler' },
    { name: 'an error reply with an empty error text', reply: { status: 400, json: { error: '' } }, text: 'Unbekannter Fehler' },
  ];
  for (const { name, reply, text } of failures) {
    test(`a failed load shows ${name} and changes nothing else`, async () => {
      const { page, api } = await open();
      await connect(page, api);
      await page.fill('#addr', '192.168.1.77');
      api.load = reply;
      await page.click('#load');
      await page.waitForSelector('#msg.err');
      const state = await formState(page);
      assert.equal(state.msg.text, text);
      assert.equal(await page.innerText('#msg'), text, 'rendered with its line breaks');
      assert.equal(state.values.addr, '192.168.1.77');
      assert.equal(state.locked, false);
      assert.equal(state.badge, 'Aktuell: Statisch 192.168.1.141');
    });
  }

  test('the program refuses a wrong token and the page says it got no valid answer', async () => {
    const { page } = await open();
    await page.unroute(`${program.origin}/api/load`);
    await page.route(`${program.origin}/api/load`, (route) =>
      route.continue({ headers: { ...route.request().headers(), 'x-token': '0'.repeat(32) } }),
    );
    const refusal = page.waitForResponse(`${program.origin}/api/load`);
    await page.fill('#host', '192.168.1.141');
    await page.press('#host', 'Enter');
    const response = await refusal;
    assert.equal(response.status(), 403);
    assert.equal(await response.text(), 'forbidden\n');
    await page.waitForSelector('#msg.err');
    assert.equal(await page.textContent('#msg'), 'Keine gültige Antwort vom Programm.');
    assert.equal((await formState(page)).locked, true);
  });
});

describe('live checks', () => {
  const cases = [
    { name: 'sound static entries', fields: {}, errors: {} },
    { name: 'leading zeros pass the page', fields: { addr: '192.168.001.050' }, errors: {} },
    { name: 'white space around values is ignored', fields: { addr: ' 192.168.1.50 ', gw: ' 192.168.1.1 ' }, errors: {} },
    { name: 'a part above 255', fields: { addr: '192.168.1.256' }, errors: { addr: 'Ungültige IP-Adresse' } },
    { name: 'three parts', fields: { addr: '192.168.1' }, errors: { addr: 'Ungültige IP-Adresse' } },
    { name: 'a four-digit part', fields: { addr: '192.168.1.0050' }, errors: { addr: 'Ungültige IP-Adresse' } },
    { name: 'the network address', fields: { addr: '192.168.1.0', gw: '' }, errors: { addr: 'Netz- oder Broadcast-Adresse ist nicht erlaubt' } },
    { name: 'the broadcast address', fields: { addr: '192.168.1.255', gw: '' }, errors: { addr: 'Netz- oder Broadcast-Adresse ist nicht erlaubt' } },
    { name: 'the network address with prefix 31', fields: { addr: '192.168.1.0', mask: '/31', gw: '' }, errors: {} },
    { name: 'the broadcast address with prefix 32', fields: { addr: '192.168.1.255', mask: '32', gw: '' }, errors: {} },
    { name: '0.0.0.0 is no device address rather than a network address', fields: { addr: '0.0.0.0', gw: '' }, errors: { addr: 'Keine gültige Geräteadresse' } },
    { name: 'loopback', fields: { addr: '127.0.0.1', gw: '' }, errors: { addr: 'Keine gültige Geräteadresse' } },
    { name: 'the lowest multicast address', fields: { addr: '224.0.0.1', gw: '' }, errors: { addr: 'Keine gültige Geräteadresse' } },
    { name: 'the highest multicast address', fields: { addr: '239.255.255.255', mask: '/32', gw: '' }, errors: { addr: 'Keine gültige Geräteadresse' } },
    { name: 'the first address after multicast', fields: { addr: '240.0.0.1', gw: '' }, errors: {} },
    { name: 'a non-contiguous mask', fields: { mask: '255.255.0.255' }, errors: { mask: 'Ungültige Netzmaske' } },
    { name: 'prefix 0', fields: { mask: '/0' }, errors: { mask: 'Ungültige Netzmaske' } },
    { name: 'prefix 33', fields: { mask: '33' }, errors: { mask: 'Ungültige Netzmaske' } },
    { name: 'a three-digit prefix', fields: { mask: '/024' }, errors: { mask: 'Ungültige Netzmaske' } },
    { name: 'a bad mask skips the network checks', fields: { addr: '192.168.1.0', mask: 'x', gw: '10.0.0.1' }, errors: { mask: 'Ungültige Netzmaske' } },
    { name: 'a gateway that is no address', fields: { gw: '192.168.1' }, errors: { gw: 'Ungültiges Gateway' } },
    { name: 'a gateway outside the network', fields: { gw: '10.0.0.1' }, errors: { gw: 'Liegt nicht im Netz 192.168.1.0/24' } },
    { name: 'a gateway outside a /20 network', fields: { addr: '172.16.5.9', mask: '/20', gw: '172.16.16.1' }, errors: { gw: 'Liegt nicht im Netz 172.16.0.0/20' } },
    { name: 'the gateway equal to the address', fields: { gw: '192.168.1.50' }, errors: { gw: 'Darf nicht gleich der IP-Adresse sein' } },
    { name: 'sound DNS servers', fields: { dns1: '8.8.8.8', dns2: ' 1.1.1.1 ', dns3: '9.9.9.9' }, errors: {} },
    { name: 'two DNS servers split by a space', fields: { dns1: '8.8.8.8 8.8.4.4' }, errors: { dns1: 'Ungültige DNS-Adresse' } },
    { name: 'two DNS servers split by a comma', fields: { dns3: '8.8.8.8,8.8.4.4' }, errors: { dns3: 'Ungültige DNS-Adresse' } },
    { name: 'faults in several fields at once', fields: { addr: '1.2.3', gw: 'x', dns2: 'y' }, errors: { addr: 'Ungültige IP-Adresse', gw: 'Ungültiges Gateway', dns2: 'Ungültige DNS-Adresse' } },
    { name: 'an empty address is never marked', fields: { addr: '' }, errors: {} },
  ];

  // One loaded page serves the whole table: every case writes all six fields.
  let shared;
  before(async () => {
    shared = await openPage(browser, program);
    await connect(shared.page, shared.api);
  });
  after(() => shared.close());

  for (const { name, fields, errors } of cases) {
    test(`static mode: ${name}`, async () => {
      const { page } = shared;
      await fillFields(page, { ...SOUND, ...fields });
      const state = await formState(page);
      const expectedHints = { addr: '', mask: 'auch /24 möglich', gw: '', dns1: '', dns2: '', dns3: '', ...errors };
      assert.deepEqual(state.hints, expectedHints);
      assert.deepEqual(state.marked, Object.keys(errors).sort(byField));
      assert.deepEqual(state.errHints, Object.keys(errors).sort(byField));
    });
  }

  test('a faulty value is marked while it is typed and unmarked when the field is emptied', async () => {
    const { page } = shared;
    await fillFields(page, { ...SOUND, addr: '' });
    await page.focus('#addr');
    const seen = [];
    for (const key of '192.168.1.0') {
      await page.keyboard.type(key);
      const state = await formState(page);
      seen.push(state.hints.addr);
    }
    assert.equal(seen[0], 'Ungültige IP-Adresse', 'after the first digit');
    assert.equal(seen.at(-1), 'Netz- oder Broadcast-Adresse ist nicht erlaubt');
    await page.keyboard.type('5');
    assert.deepEqual((await formState(page)).marked, []);
    await page.fill('#addr', '1.2');
    assert.deepEqual((await formState(page)).marked, ['addr']);
    await page.fill('#addr', '');
    const state = await formState(page);
    assert.deepEqual(state.marked, []);
    assert.equal(state.hints.addr, '');
  });

  const masks = [
    { typed: '/24', shown: '255.255.255.0', fault: false },
    { typed: '24', shown: '255.255.255.0', fault: false },
    { typed: ' /16 ', shown: '255.255.0.0', fault: false },
    { typed: '/32', shown: '255.255.255.255', fault: false },
    { typed: '/0', shown: '0.0.0.0', fault: true },
    { typed: '33', shown: '33', fault: true },
    { typed: '/024', shown: '/024', fault: true },
    { typed: '255.255.0.255', shown: '255.255.0.255', fault: true },
  ];
  for (const { typed, shown, fault } of masks) {
    test(`netmask typed as "${typed}" is used as ${shown} and shown so after leaving the field`, async () => {
      const { page } = shared;
      await fillFields(page, { ...SOUND, gw: '' });
      await page.fill('#mask', typed);
      let state = await formState(page);
      assert.equal(state.values.mask, typed, 'the field keeps what is typed until it loses focus');
      assert.ok(state.preview.endsWith(`    netmask ${shown}`), state.preview);
      assert.equal(state.hints.mask, fault ? 'Ungültige Netzmaske' : 'auch /24 möglich');
      await page.press('#mask', 'Tab');
      state = await formState(page);
      assert.equal(state.values.mask, shown);
      assert.deepEqual(state.marked, fault ? ['mask'] : []);
      if (!fault) {
        await page.click('#save');
        assert.equal(await page.textContent('#summary tr:nth-child(4) td:nth-child(2)'), shown);
        await page.keyboard.press('Escape');
      }
    });
  }
});

describe('mode switch and previews', () => {
  test('DHCP disables and unmarks the static fields, comments them in the preview and lets a save pass', async () => {
    const { page, api } = await open();
    await connect(page, api);
    await fillFields(page, { addr: '1.2.3', mask: '/24', gw: 'x', dns1: '9.9.9.9', dns2: '' });
    await page.click('.seg button[data-mode="dhcp"]');
    let state = await formState(page);
    assert.equal(state.mode, 'dhcp');
    assert.deepEqual(state.disabled, ['addr', 'mask', 'gw']);
    assert.deepEqual(state.marked, []);
    assert.equal(state.hints.mask, 'auch /24 möglich');
    assert.equal(
      state.preview,
      FIXED_LINES + 'iface eth0 inet dhcp\n#    address 1.2.3\n#    netmask 255.255.255.0\n#    gateway x',
    );
    assert.equal(state.previewDns, '# domain / search bleiben unverändert\nnameserver 9.9.9.9');
    await page.click('#save');
    assert.equal((await formState(page)).modalOpen, true);
    await page.keyboard.press('Escape');
    await page.click('.seg button[data-mode="static"]');
    state = await formState(page);
    assert.deepEqual(state.disabled, []);
    assert.deepEqual(state.marked, ['addr', 'gw']);
  });

  test('the configuration preview leaves out empty values and shows tabs as four spaces', async () => {
    const { page, api } = await open();
    await connect(page, api);
    await fillFields(page, { addr: ' 10.1.2.3 ', gw: '' });
    assert.equal((await formState(page)).preview, FIXED_LINES + 'iface eth0 inet static\n    address 10.1.2.3\n    netmask 255.255.255.0');
    await page.fill('#gw', 'a\tb');
    assert.ok((await formState(page)).preview.endsWith('\n    gateway a    b'));
  });
});

describe('save request', () => {
  const refusals = [
    { name: 'an empty address', fields: { addr: '' }, flagged: ['addr'] },
    { name: 'an emptied netmask', fields: { mask: '' }, flagged: ['mask'] },
    { name: 'a faulty gateway', fields: { gw: '10.0.0.1' }, flagged: ['gw'] },
    { name: 'a faulty DNS server in DHCP mode', fields: { dns2: '8.8.8' }, dhcp: true, flagged: ['dns2'] },
  ];
  for (const { name, fields, dhcp, flagged } of refusals) {
    test(`Speichern with ${name} is refused and opens no dialog`, async () => {
      const { page, api } = await open();
      await connect(page, api);
      await fillFields(page, { ...SOUND, ...fields });
      if (dhcp) await page.click('.seg button[data-mode="dhcp"]');
      await page.click('#save');
      const state = await formState(page);
      assert.deepEqual(state.msg, { className: 'msg err', text: 'Bitte die markierten Felder korrigieren.' });
      assert.equal(state.modalOpen, false);
      assert.deepEqual(state.marked, flagged);
      for (const id of flagged) if (!fields[id]) assert.equal(state.hints[id], 'Pflichtfeld');
    });
  }

  const summaries = [
    {
      name: 'static with gateway and restart',
      fields: { addr: ' 192.168.1.50 ', mask: '/16', gw: '192.168.1.1', dns1: '8.8.8.8', dns2: '', dns3: '1.1.1.1' },
      rows: [['Controller', '192.168.1.141'], ['Modus', 'Statisch'], ['IP-Adresse', '192.168.1.50'], ['Netzmaske', '255.255.0.0'], ['Gateway', '192.168.1.1'], ['DNS-Server', '8.8.8.8, 1.1.1.1']],
      warning: 'Der Controller wird neu gestartet und ist kurz nicht erreichbar.',
    },
    {
      name: 'static without gateway and without restart',
      fields: { gw: '', dns1: '', dns2: '' },
      noReboot: true,
      rows: [['Controller', '192.168.1.141'], ['Modus', 'Statisch'], ['IP-Adresse', '192.168.1.141'], ['Netzmaske', '255.255.255.0'], ['Gateway', '–'], ['DNS-Server', 'unverändert']],
      warning: 'Die Änderung wird erst nach einem Neustart wirksam.\nOhne Gateway ist der Controller nur im lokalen Netz erreichbar.',
    },
    {
      name: 'DHCP',
      fields: {},
      dhcp: true,
      rows: [['Controller', '192.168.1.141'], ['Modus', 'DHCP'], ['DNS-Server', '8.8.8.8, 8.8.4.4']],
      warning: 'Der Controller wird neu gestartet und ist kurz nicht erreichbar.\nDie neue IP-Adresse vergibt dann der DHCP-Server/Router.',
    },
  ];
  for (const { name, fields, noReboot, dhcp, rows, warning } of summaries) {
    test(`the dialog summarises ${name}`, async () => {
      const { page, api } = await open();
      await connect(page, api);
      await fillFields(page, fields);
      if (noReboot) await page.uncheck('#reboot');
      if (dhcp) await page.click('.seg button[data-mode="dhcp"]');
      await page.click('#save');
      const shown = await page.$$eval('#summary tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
      assert.deepEqual(shown, rows);
      assert.equal(await page.textContent('#mwarn'), warning);
      assert.equal(await page.innerText('#mwarn'), warning, 'each warning on a line of its own');
      const state = await formState(page);
      assert.equal(state.modalOpen, true);
      assert.equal(state.focus, 'confirm');
    });
  }

  test('values reach the dialog as plain text', async () => {
    const { page, api } = await open();
    await connect(page, api, { ...STATIC_REPLY, dns: '' }, '<b>x</b>');
    await page.click('#save');
    assert.equal(await page.textContent('#summary tr:first-child td:nth-child(2)'), '<b>x</b>');
    assert.equal(await page.locator('#summary b').count(), 0);
  });

  test('Escape and Abbrechen close the dialog without a request; the backdrop does not', async () => {
    const { page, api } = await open();
    await connect(page, api);
    for (const close of [() => page.keyboard.press('Escape'), () => page.click('#cancel')]) {
      await page.click('#save');
      assert.equal((await formState(page)).modalOpen, true);
      await close();
      assert.equal((await formState(page)).modalOpen, false);
    }
    await page.click('#save');
    await page.mouse.click(5, 5);
    assert.equal((await formState(page)).modalOpen, true);
    assert.equal(api.calls.save.length, 0);
  });
});

describe('save flow', () => {
  const replies = [
    {
      name: 'static with restart: backups line by line, next address into the host field',
      reply: { unchanged: false, backup: '/boot/Tevrane/Network/config.bak\n/boot/Tevrane/Network/dns.bak', rebooting: true },
      text: 'Einstellungen gespeichert.\nSicherung: /boot/Tevrane/Network/config.bak\n/boot/Tevrane/Network/dns.bak\n\nNach dem Neustart (ca. 1–2 Minuten) ist der Controller unter 192.168.1.50 erreichbar.',
      host: '192.168.1.50',
    },
    {
      name: 'static without restart leaves the host field alone',
      noReboot: true,
      reply: { unchanged: false, backup: '/boot/Tevrane/Network/config.bak', rebooting: false },
      text: 'Einstellungen gespeichert.\nSicherung: /boot/Tevrane/Network/config.bak\n\nNach dem nächsten Neustart ist der Controller unter 192.168.1.50 erreichbar.',
      host: '192.168.1.141',
    },
    {
      name: 'DHCP with an empty backup text',
      dhcp: true,
      reply: { unchanged: false, backup: '', rebooting: true },
      text: 'Einstellungen gespeichert.\nSicherung: –\n\nDie neue IP-Adresse bitte im DHCP-Server/Router nachsehen.',
      host: '192.168.1.141',
    },
  ];
  for (const { name, reply, text, host, noReboot, dhcp } of replies) {
    test(`a successful save, ${name}, locks card 2`, async () => {
      const { page, api } = await open();
      await connect(page, api);
      await fillFields(page, { addr: ' 192.168.1.50 ', mask: '/24', gw: '192.168.1.1', dns1: '9.9.9.9', dns2: '', dns3: ' 1.1.1.1' });
      if (noReboot) await page.uncheck('#reboot');
      if (dhcp) await page.click('.seg button[data-mode="dhcp"]');
      api.save = { status: 200, json: reply };
      await page.click('#save');
      await page.click('#confirm');
      await page.waitForSelector('#msg.ok');
      const sent = api.calls.save[0];
      assert.equal(
        sent.body,
        `{"conn":{"host":"192.168.1.141"},"reboot":${!noReboot},"settings":{"mode":"${dhcp ? 'dhcp' : 'static'}",` +
          '"address":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","dns":"9.9.9.9 1.1.1.1"}}',
      );
      assert.equal(sent.headers['x-token'], program.token);
      const state = await formState(page);
      assert.equal(state.msg.text, text);
      assert.equal(await page.innerText('#msg'), text, 'rendered line by line');
      assert.equal(state.host, host);
      assert.equal(state.locked, true);
      assert.equal(state.badge, '');
      await page.click('#load');
      await page.waitForSelector('#c2:not(.locked)');
      assert.equal(JSON.parse(api.calls.load.at(-1).body).conn.host, host);
    });
  }

  test('an unchanged reply informs and leaves card 2 open for the same controller', async () => {
    const { page, api } = await open();
    await connect(page, api);
    api.save = { status: 200, json: { unchanged: true, backup: '', rebooting: false } };
    await page.click('#save');
    await page.click('#confirm');
    await page.waitForSelector('#msg.info');
    let state = await formState(page);
    assert.equal(state.msg.text, 'Keine Änderung nötig – der Controller ist bereits so eingestellt.');
    assert.equal(state.locked, false);
    assert.equal(state.badge, 'Aktuell: Statisch 192.168.1.141');
    await page.fill('#dns1', '1.1.1.1');
    await page.click('#save');
    await page.click('#confirm');
    await page.waitForFunction(() => document.getElementById('save').textContent === 'Speichern');
    assert.equal(JSON.parse(api.calls.save[1].body).conn.host, '192.168.1.141');
  });

  test('a refused save shows every line of the program text and keeps the form', async () => {
    const { page, api } = await open();
    await connect(page, api);
    await page.fill('#addr', '192.168.001.050');
    const error = 'Ungültige IP-Adresse: "192.168.001.050"\nUngültiges Gateway: "x"';
    api.save = { status: 400, json: { error } };
    await page.click('#save');
    await page.click('#confirm');
    await page.waitForSelector('#msg.err');
    const state = await formState(page);
    assert.equal(state.msg.text, error);
    assert.equal(await page.innerText('#msg'), error);
    assert.equal(state.locked, false);
    assert.equal(state.values.addr, '192.168.001.050');
  });
});

describe('card 2 and busy state', () => {
  test('editing the host locks card 2 until the next successful load, even with the old address typed back', async () => {
    const { page, api } = await open();
    await connect(page, api);
    await page.fill('#host', '192.168.1.14');
    let state = await formState(page);
    assert.equal(state.locked, true);
    assert.equal(state.badge, '');
    await page.fill('#host', '192.168.1.141');
    assert.equal((await formState(page)).locked, true);
    const dhcp = await page.locator('.seg button[data-mode="dhcp"]').boundingBox();
    await page.mouse.click(dhcp.x + dhcp.width / 2, dhcp.y + dhcp.height / 2);
    const save = await page.locator('#save').boundingBox();
    await page.mouse.click(save.x + save.width / 2, save.y + save.height / 2);
    state = await formState(page);
    assert.equal(state.mode, 'static', 'clicks on the locked card do nothing');
    assert.equal(state.modalOpen, false);
    await page.click('#load');
    await page.waitForSelector('#c2:not(.locked)');
    assert.equal((await formState(page)).badge, 'Aktuell: Statisch 192.168.1.141');
  });

  test('while a load is under way its button spins and a second load or a save does nothing', async () => {
    const { page, api } = await open();
    await connect(page, api);
    const gate = deferred();
    api.hold = gate.promise;
    await page.click('#load');
    await page.waitForFunction(() => document.getElementById('load').disabled);
    const during = await page.evaluate(() => ({
      load: document.getElementById('load').innerHTML,
      saveDisabled: document.getElementById('save').disabled,
      quitDisabled: document.getElementById('quit').disabled,
    }));
    assert.equal(during.load, '<span class="spinner"></span>Verbinde …');
    assert.equal(during.saveDisabled, true);
    assert.equal(during.quitDisabled, false);
    await page.press('#host', 'Enter');
    await page.locator('#save').click({ force: true });
    await page.waitForTimeout(200);
    assert.equal(api.calls.load.length, 2);
    assert.equal((await formState(page)).modalOpen, false);
    gate.release();
    await page.waitForFunction(() => !document.getElementById('load').disabled);
    assert.equal(await page.textContent('#load'), 'Verbinden');
    assert.equal(api.calls.load.length, 2);
  });

  test('while a save is under way Speichern spins with its own label', async () => {
    const { page, api } = await open();
    await connect(page, api);
    const gate = deferred();
    api.hold = gate.promise;
    api.save = { status: 200, json: { unchanged: true, backup: '', rebooting: false } };
    await page.click('#save');
    await page.click('#confirm');
    await page.waitForFunction(() => document.getElementById('save').disabled);
    assert.equal(await page.innerHTML('#save'), '<span class="spinner"></span>Speichere …');
    assert.equal(await page.isDisabled('#load'), true);
    gate.release();
    await page.waitForSelector('#msg.info');
    assert.equal(await page.textContent('#save'), 'Speichern');
    assert.equal(await page.isEnabled('#load'), true);
  });
});

describe('keep-alive', () => {
  test('the page pings the program every 30 s and a failed ping shows nothing', async () => {
    const pings = [];
    const { page } = await open({ clock: true });
    page.on('response', async (response) => {
      if (new URL(response.url()).pathname === '/api/ping') pings.push({ status: response.status(), body: await response.text() });
    });
    const pingsAfter = async (ms, count) => {
      await page.clock.runFor(ms);
      await page.waitForTimeout(300);
      assert.equal(pings.length, count, `pings after another ${ms} ms`);
    };
    await pingsAfter(29_999, 0);
    await pingsAfter(1, 1);
    assert.deepEqual(pings[0], { status: 200, body: '"ok"\n' });
    await pingsAfter(29_999, 1);
    await pingsAfter(1, 2);
    await page.route(`${program.origin}/api/ping`, (route) => route.abort());
    const failed = page.waitForEvent('requestfailed');
    await page.clock.runFor(30_000);
    assert.equal(new URL((await failed).url()).pathname, '/api/ping');
    await page.waitForTimeout(300);
    assert.equal((await formState(page)).msg.className, 'msg hidden');
  });
});

describe('quit', () => {
  const QUIT_TEXT = 'Das Programm wurde beendet. Dieses Fenster kann geschlossen werden.';
  const pageBody = (page) =>
    page.evaluate(() => ({
      html: document.body.innerHTML,
      cardWidth: document.querySelector('main .card')?.getBoundingClientRect().width,
    }));

  test('Beenden ends the program and leaves a single card in place of the page', async () => {
    const own = await startProgram();
    try {
      view = await openPage(browser, own);
      await view.page.click('#quit');
      await view.page.waitForSelector('main > .card');
      const body = await pageBody(view.page);
      assert.equal(body.html, `<main><div class="card">${QUIT_TEXT}</div></main>`);
      assert.ok(body.cardWidth > 500, 'styled as the main column card');
      assert.equal(await own.exited, 0);
    } finally {
      await own.stop();
    }
  });

  test('after the program ended, Verbinden shows the browser error and Beenden still replaces the page', async () => {
    const own = await startProgram();
    try {
      view = await openPage(browser, own);
      await view.page.unroute(`${own.origin}/api/load`);
      await fetch(`${own.origin}/api/quit`, { method: 'POST', headers: { 'X-Token': own.token }, body: '{}' });
      assert.equal(await own.exited, 0);
      await view.page.fill('#host', '192.168.1.141');
      await view.page.click('#load');
      await view.page.waitForSelector('#msg.err');
      const text = await view.page.textContent('#msg');
      assert.ok(text.length > 0 && text !== 'Keine gültige Antwort vom Programm.', text);
      assert.equal(await view.page.textContent('#load'), 'Verbinden');
      await view.page.click('#quit');
      await view.page.waitForSelector('main > .card');
      assert.equal((await pageBody(view.page)).html, `<main><div class="card">${QUIT_TEXT}</div></main>`);
    } finally {
      await own.stop();
    }
  });
});

function byField(a, b) {
  const order = ['addr', 'mask', 'gw', 'dns1', 'dns2', 'dns3'];
  return order.indexOf(a) - order.indexOf(b);
}
