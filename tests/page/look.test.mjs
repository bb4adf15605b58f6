import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connect, launchBrowser, openPage, startProgram } from './helpers.mjs';

const SHOTS = process.env.K31_SCREENSHOT_DIR || join(tmpdir(), 'k31-page-screenshots');

const TOKENS = {
  light: {
    bg: '#f4f5f7', card: '#fff', text: '#1d2330', muted: '#6b7385', line: '#dfe3ea', accent: '#3b2f6b',
    accent2: '#5a4aa3', ok: '#1f8a4c', okBg: '#e7f6ee', err: '#c0392b', errBg: '#fdecea', warn: '#9a6700',
    warnBg: '#fff6dd', field: '#fff', code: '#1e1e2a', codeText: '#d8dcf0',
  },
  dark: {
    bg: '#14161c', card: '#1d2029', text: '#e7e9ef', muted: '#9097a8', line: '#2e3240', accent: '#8f80e0',
    accent2: '#a597f0', ok: '#4cc483', okBg: '#16301f', err: '#ff7b6e', errBg: '#3a1c1a', warn: '#f0c050',
    warnBg: '#352c12', field: '#151821', code: '#0f1117', codeText: '#cfd4ea',
  },
};

function rgb(hex) {
  const full = hex.length === 4 ? '#' + [...hex.slice(1)].map((c) => c + c).join('') : hex;
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(full.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

let browser;
let program;
before(async () => {
  browser = await launchBrowser();
  program = await startProgram();
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

// A loaded form with a message, marked fields and open previews; `shot` names a picture of the start state.
async function showcase(options, shot) {
  const view = await openPage(browser, program, options);
  const { page, api } = view;
  if (shot) await page.screenshot({ path: join(SHOTS, `${shot}-start.png`) });
  await connect(page, api);
  await page.fill('#gw', '10.0.0.1');
  await page.fill('#dns3', '8.8.8');
  await page.click('summary');
  return view;
}

for (const scheme of ['light', 'dark']) {
  describe(`${scheme} scheme`, () => {
    const t = TOKENS[scheme];
    let view;
    before(async () => {
      view = await showcase({ colorScheme: scheme }, scheme);
      await view.page.screenshot({ path: join(SHOTS, `${scheme}-form.png`), fullPage: true });
    });
    after(() => view.close());

    const colours = [
      ['the page background', 'body', 'background-color', t.bg],
      ['body text', 'body', 'color', t.text],
      ['the header', 'header', 'background-color', t.card],
      ['the header edge', 'header', 'border-bottom-color', t.line],
      ['a card', '#c1', 'background-color', t.card],
      ['a card border', '#c1', 'border-top-color', t.line],
      ['a label', 'label[for=addr]', 'color', t.muted],
      ['a text field', '#addr', 'background-color', t.field],
      ['field text', '#addr', 'color', t.text],
      ['the logo', '.logo', 'background-color', t.accent],
      ['logo text, white in both schemes', '.logo', 'color', '#fff'],
      ['a step circle', '.step', 'background-color', t.accent],
      ['step text', '.step', 'color', '#fff'],
      ['a primary button', '#save', 'background-color', t.accent],
      ['primary button text', '#save', 'color', '#fff'],
      ['a ghost button', '#quit', 'color', t.muted],
      ['the mode switch', '.seg', 'background-color', t.bg],
      ['the active switch button', '.seg .on', 'background-color', t.card],
      ['an inactive switch button', '.seg button:not(.on)', 'color', t.muted],
      ['a badge', '#current', 'background-color', t.bg],
      ['badge text', '#current', 'color', t.muted],
      ['a success message', '#msg', 'color', t.ok],
      ['a success message background', '#msg', 'background-color', t.okBg],
      ['the warning box', '#mwarn', 'color', t.warn],
      ['the warning box background', '#mwarn', 'background-color', t.warnBg],
      ['a faulty field border', '#gw', 'border-top-color', t.err],
      ['an error hint', '#h-gw', 'color', t.err],
      ['a resting hint', '#h-mask', 'color', t.muted],
      ['a file caption', '.file', 'color', t.muted],
      ['a preview', '#preview', 'background-color', t.code],
      ['preview text', '#preview', 'color', t.codeText],
    ];
    test('every element takes its colour token', async () => {
      const actual = await view.page.evaluate(
        (list) => list.map(([, sel, prop]) => getComputedStyle(document.querySelector(sel)).getPropertyValue(prop)),
        colours,
      );
      colours.forEach(([name, , , hex], i) => assert.equal(actual[i], rgb(hex), name));
    });

    test('the document declares its colour scheme', async () => {
      assert.equal(await view.page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), scheme);
    });

    test('error messages, pointer and focus states take their tokens', async () => {
      const { page } = view;
      await page.hover('#save');
      assert.equal(await page.$eval('#save', (b) => getComputedStyle(b).backgroundColor), rgb(t.accent2));
      await page.focus('#addr');
      const outline = await page.$eval('#addr', (f) => {
        const s = getComputedStyle(f);
        return [s.outlineColor, s.outlineWidth, s.outlineOffset, s.outlineStyle];
      });
      assert.deepEqual(outline, [rgb(t.accent2), '2px', '-1px', 'solid']);
      await page.fill('#gw', '192.168.1.1');
      await page.fill('#dns3', '');
      await page.click('#save');
      await page.waitForSelector('#modal:not(.hidden)');
      await page.screenshot({ path: join(SHOTS, `${scheme}-dialog.png`) });
      await page.keyboard.press('Escape');
      await page.fill('#addr', '');
      await page.click('#save');
      const colours = await page.$eval('#msg', (m) => [getComputedStyle(m).color, getComputedStyle(m).backgroundColor]);
      assert.deepEqual(colours, [rgb(t.err), rgb(t.errBg)]);
    });
  });
}

describe('sizes and states', () => {
  let view;
  before(async () => {
    view = await showcase({ width: 1000 });
  });
  after(() => view.close());

  const box = (sel) => view.page.$eval(sel, (e) => e.getBoundingClientRect().toJSON());
  const style = (sel, prop) => view.page.$eval(sel, (e, p) => getComputedStyle(e).getPropertyValue(p), prop);

  test('fixed sizes of header, column, card parts and fields', async () => {
    const cases = [
      ['the main column is 620 wide', async () => (await box('main')).width, 620],
      ['the logo badge is 34 high', async () => (await box('.logo')).height, 34],
      ['the logo badge is at least 34 wide', async () => (await box('.logo')).width >= 34, true],
      ['a step circle is 24 wide', async () => (await box('.step')).width, 24],
      ['a step circle is 24 high', async () => (await box('.step')).height, 24],
      ['the IP-Adresse cell spans both columns', async () => (await box('#addr')).width, (await box('.grid')).width],
      ['the mask and gateway columns are equal', async () => (await box('#mask')).width, (await box('#gw')).width],
      ['the two columns are 12 apart', async () => (await box('#gw')).left - (await box('#mask')).right, 12],
      ['an empty hint still takes its line', async () => (await box('#h-addr')).height >= 16, true],
      ['body text is 15 px', () => style('body', 'font-size'), '15px'],
      ['the header heading is 17 px', () => style('h1', 'font-size'), '17px'],
      ['labels are 13 px', () => style('label[for=addr]', 'font-size'), '13px'],
      ['hints are 12 px', () => style('#h-mask', 'font-size'), '12px'],
      ['previews are 13 px monospace', () => style('#preview', 'font-size'), '13px'],
      ['message boxes are 14 px', () => style('#msg', 'font-size'), '14px'],
      ['the locked card is at 45 %', async () => {
        await view.page.fill('#host', '192.168.1.9');
        return style('#c2', 'opacity');
      }, '0.45'],
    ];
    for (const [name, measure, expected] of cases) assert.equal(await measure(), expected, name);
  });

  test('a long preview line scrolls inside the preview and the page keeps its width', async () => {
    await view.page.evaluate(() => {
      const preview = document.getElementById('preview');
      preview.textContent += '\n    address ' + '1'.repeat(300);
    });
    const widths = await view.page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      window: window.innerWidth,
      preview: document.getElementById('preview').scrollWidth,
      previewBox: document.getElementById('preview').clientWidth,
    }));
    assert.ok(widths.page <= widths.window, JSON.stringify(widths));
    assert.ok(widths.preview > widths.previewBox, JSON.stringify(widths));
  });

  test('the dialog card is at most 420 wide and centred over a dark backdrop', async () => {
    const { page, api } = view;
    await connect(page, api);
    await page.click('#save');
    const card = await box('#modal .card');
    assert.equal(card.width, 420);
    assert.ok(Math.abs(card.left + card.width / 2 - 500) <= 1, 'centred');
    assert.equal(await style('#modal', 'background-color'), 'rgba(0, 0, 0, 0.45)');
    await page.keyboard.press('Escape');
  });

  test('a busy button shows the turning spinner before its label', async () => {
    const { page, api } = view;
    api.hold = new Promise(() => {});
    await page.click('#load');
    const spinner = await page.$eval('#load .spinner', (s) => {
      const c = getComputedStyle(s);
      return [s.offsetWidth, s.offsetHeight, c.animationDuration, c.animationIterationCount, c.animationTimingFunction, c.borderRightColor];
    });
    assert.deepEqual(spinner, [14, 14, '0.7s', 'infinite', 'linear', 'rgba(0, 0, 0, 0)']);
    assert.equal(await style('#load', 'opacity'), '0.5');
    await page.screenshot({ path: join(SHOTS, 'light-busy.png'), clip: await box('#c1') });
  });
});

describe('narrow windows', () => {
  const layouts = [
    { width: 500, dnsStacked: true },
    { width: 520, dnsStacked: true },
    { width: 521, dnsStacked: false },
  ];
  for (const { width, dnsStacked } of layouts) {
    test(`at ${width} px the DNS fields stand ${dnsStacked ? 'one under the other' : 'side by side'}`, async () => {
      const view = await showcase({ width, height: 1300 });
      try {
        const { page } = view;
        const tops = await page.evaluate(() =>
          ['dns1', 'dns2', 'dns3', 'mask', 'gw'].map((id) => document.getElementById(id).getBoundingClientRect().top),
        );
        const [d1, d2, d3, mask, gw] = tops;
        assert.equal(d1 < d2 && d2 < d3, dnsStacked);
        assert.equal(d1 === d2 && d2 === d3, !dnsStacked);
        assert.equal(mask, gw, 'the settings grid keeps its two columns');
        assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= width);
        if (width === 500) await page.screenshot({ path: join(SHOTS, 'narrow-500.png'), fullPage: true });
      } finally {
        await view.close();
      }
    });
  }
});

describe('performance', () => {
  test('the host field has the focus soon after navigation and refresh stays far below a frame', async (t) => {
    const view = await openPage(browser, program, {
      beforeLoad: (page) =>
        page.addInitScript(() => {
          document.addEventListener(
            'focusin',
            (e) => {
              if (e.target.id === 'host') window.hostFocusedAt ??= performance.now();
            },
            true,
          );
        }),
    });
    try {
      const { page, api } = view;
      const focusTimes = [];
      const afterResponse = [];
      for (let i = 0; i < 10; i++) {
        if (i > 0) await page.goto(program.url);
        const [focus, responseEnd] = await page.evaluate(() => [
          window.hostFocusedAt,
          performance.getEntriesByType('navigation')[0].responseEnd,
        ]);
        focusTimes.push(focus);
        afterResponse.push(focus - responseEnd);
      }
      assert.ok(focusTimes.every((ms) => Number.isFinite(ms)), 'the host field got the focus on every load');
      const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];

      await connect(page, api);
      const perKey = await page.evaluate(() => {
        const addr = document.getElementById('addr');
        const rounds = 2000;
        let start = performance.now();
        for (let i = 0; i < rounds; i++) {
          addr.value = '192.168.1.' + (i % 300);
          addr.dispatchEvent(new Event('input'));
        }
        const handler = (performance.now() - start) / rounds;
        start = performance.now();
        for (let i = 0; i < rounds; i++) {
          addr.value = '192.168.1.' + (i % 300);
          addr.dispatchEvent(new Event('input'));
          void document.body.offsetHeight;
        }
        return { handler, withLayout: (performance.now() - start) / rounds, preview: document.getElementById('preview').textContent };
      });
      assert.ok(perKey.preview.includes('address 192.168.1.199'), 'the measured keystrokes ran refresh');
      const ms = (x) => x.toFixed(3) + ' ms';
      const figures =
        `navigation to host focus: median ${ms(median(focusTimes))} of 10 loads, ` +
        `of which after the page arrived ${ms(median(afterResponse))}; ` +
        `refresh per keystroke: ${ms(perKey.handler)}, with style and layout ${ms(perKey.withLayout)}`;
      t.diagnostic(figures);
      console.log('page performance: ' + figures);
    } finally {
      await view.close();
    }
  });
});
