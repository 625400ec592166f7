// The header at the window's 800 px in every language: the status and the controls on the right
// fit side by side whatever the status says; a status longer than its line goes on over the next
// lines the header band holds, and only one too long for those ends in an ellipsis (it shows
// whole on hover).
import { installKeypadScenario } from './keypad-page-scripts.mjs';
import { messages } from '../../src/common/messages/index.js';

const LANGUAGES = [
  ['en', 'English'],
  ['zh', '简体中文'],
  ['zhHant', '繁體中文'],
  ['ja', '日本語'],
  ['ko', '한국어'],
];

// Where the status and every right-side control sit, and whether their texts are cut.
function headerLayout() {
  const band = document.querySelector('.header').getBoundingClientRect();
  const row = document.querySelector('.header-row').getBoundingClientRect();
  const status = document.querySelector('#msgbox');
  const text = status.querySelector('.status-text');
  const look = getComputedStyle(text);
  const box = status.getBoundingClientRect();
  const lines = text.getBoundingClientRect();
  // near its left end: a toast may cover the middle of the header for a while
  const hovered = document.elementFromPoint(box.left + 8, box.top + box.height / 2);
  const controls = [...document.querySelectorAll('.header-row .right > *')].map((c) => {
    const r = c.getBoundingClientRect();
    const content = c.querySelector('.n-button__content');
    return {
      text: c.innerText.trim(),
      left: r.left,
      right: r.right,
      clipped: content ? content.scrollWidth > content.clientWidth : false,
    };
  });
  return {
    windowWidth: window.innerWidth,
    band: { top: band.top, bottom: band.bottom },
    row: { left: row.left, right: row.right },
    status: {
      text: text.innerText,
      left: box.left,
      right: box.right,
      top: box.top,
      bottom: box.bottom,
      lines: { left: lines.left, right: lines.right, top: lines.top, bottom: lines.bottom },
      // glyphs reaching past a tight line box are no hidden line
      cut: text.scrollWidth > text.clientWidth || text.scrollHeight > text.clientHeight + parseFloat(look.fontSize) / 2,
      // what an ellipsis needs: a block that hides its overflow, on one line or clamped to a few
      ellipsis: look.overflow === 'hidden' && ['block', 'inline-block', 'flow-root', '-webkit-box'].includes(look.display)
        && ((look.textOverflow === 'ellipsis' && look.whiteSpace === 'nowrap') || look.webkitLineClamp !== 'none'),
      hover: hovered?.closest('[title]')?.getAttribute('title') ?? null,
      // what lies under the pointer there, should it be something else
      under: hovered ? `${hovered.tagName.toLowerCase()}.${[...hovered.classList].join('.')}` : null,
    },
    controls,
  };
}

async function checkFits(h, assert, what, expect) {
  // a dialog or toast that is still fading out may lie over the status for a moment
  await h.waitFor(async () => (await h.page.evaluate(headerLayout)).status.hover === expect.status, 'nothing over the status', 2000)
    .catch(() => {});
  const layout = await h.page.evaluate(headerLayout);
  const where = `${what}: ${JSON.stringify(layout)}`;
  assert.deepEqual(layout.controls.map((c) => c.text), expect.controls, `controls of ${where}`);
  const s = layout.status;
  assert.ok(s.left >= layout.row.left, `status starts in the header, ${where}`);
  assert.ok(s.top >= layout.band.top && s.bottom <= layout.band.bottom, `status within the header band, ${where}`);
  const inside = s.lines.left >= s.left && s.lines.right <= s.right && s.lines.top >= s.top && s.lines.bottom <= s.bottom;
  assert.ok(inside, `status text within its box, ${where}`);
  const edge = Math.min(layout.row.right, layout.windowWidth);
  let from = layout.status.right;
  for (const c of layout.controls) {
    assert.ok(c.left >= from, `"${c.text}" clear of what is left of it, ${where}`);
    assert.ok(c.right <= edge + 0.5, `"${c.text}" within the window, ${where}`);
    assert.ok(!c.clipped, `"${c.text}" shown whole, ${where}`);
    from = c.right;
  }
  if (expect.cut !== undefined) assert.equal(layout.status.cut, expect.cut, `status cut, ${where}`);
  if (layout.status.cut) assert.ok(layout.status.ellipsis, `a cut status ends in an ellipsis, ${where}`);
  assert.equal(layout.status.hover, expect.status, `the whole status on hover, ${where}`);
}

const button = (h, text) => h.page.locator('.header-row .right').getByRole('button', { name: text, exact: true });

// The live view and a checked raw text end with their connection: after Escape from a debugging
// 4-key keypad the old bootloader still offers "Exit", and the next developer session starts on
// its raw text, unchecked.
const sessionScenario = {
  name: 'developer-state-ends',
  script: 'header',
  install: installKeypadScenario,
  async run(h, assert) {
    const items = h.page.locator('.device-list-item');
    await items.nth(3).waitFor();
    await items.nth(0).locator('.developer-button').click();
    await h.click('Confirm');
    await h.waitStatus('Device connected, firmware version: 1.0.5');
    await h.page.locator('.raw-config textarea').fill('jitters_elimination_time = 20');
    const sync = h.page.getByRole('button', { name: 'Sync Config' });
    await h.waitFor(async () => !(await sync.isDisabled()), 'the checked text');
    await h.click('Debug');
    await h.page.locator('.debug-table tbody tr').nth(3).waitFor();
    await h.page.keyboard.press('Escape');
    await h.page.getByText('Select the device to connect').waitFor();

    await items.nth(3).locator('.upgrade-button').click();
    await h.waitStatus('Firmware Update Mode');
    await h.page.locator('.iap-drop').waitFor();
    assert.deepEqual(await h.page.locator('.header-row .right > *').allInnerTexts(), ['Exit']);
    await h.page.keyboard.press('Escape');
    await h.page.getByText('Select the device to connect').waitFor();

    await items.nth(1).locator('.developer-button').click();
    await h.click('Confirm');
    await h.waitStatus('Device connected, firmware version: 2.0.1');
    await h.page.locator('.raw-config textarea').waitFor();
    assert.equal(await h.page.locator('.debug-table').count(), 0);
    assert.deepEqual(await h.page.locator('.header-row .right > *').allInnerTexts(), ['Debug', 'Reset Device', 'Sync Config', 'Exit']);
    assert.ok(await sync.isDisabled(), 'not before an edit');
  },
};

export const headerScenarios = [sessionScenario, ...LANGUAGES.map(([code, label]) => ({
  name: `header-fits-${code}`,
  script: 'header',
  install: installKeypadScenario,
  async run(h, assert) {
    const m = messages[code];
    const items = h.page.locator('.device-list-item');
    await items.nth(2).waitFor();
    await h.page.locator('.language').click();
    await h.page.locator('.n-base-select-option', { hasText: label }).click();
    await h.waitStatus(m.device_disconnected);
    await checkFits(h, assert, 'idle', { controls: [label], status: m.device_disconnected, cut: false });

    // a failed studio update leaves a long reason in the status
    await items.nth(2).locator('.upgrade-button').click();
    await h.waitStatus(m.update_firmware_error.split('{e}')[0]);
    const failure = await h.status();
    assert.ok(failure.length > 250);
    await checkFits(h, assert, 'idle, long status', { controls: [label], status: failure, cut: true });
    await h.shot(`header-long-status-${code}`);

    // connected after a sync below the thresholds: the save button takes the sync button's place
    await items.nth(0).locator('.connect-button').click();
    await h.page.locator('.key-picture').waitFor();
    await h.page.locator('.key[data-key-num="0"]').click();
    const field = h.page.locator('.trigger-dead_zone input');
    await field.fill('4');
    await field.press('Tab');
    await button(h, m.sync_config).click();
    await h.waitStatus(m.applied_config);
    // a warning to act on reads whole, over two lines if need be
    await checkFits(h, assert, 'connected, to be saved', {
      controls: [m.cali_device, m.default_config, m.save_config], status: m.applied_config, cut: false,
    });
    assert.equal(await h.status(), m.applied_config);
    // the warning's toast lies over the header until it is gone
    await h.page.locator('.n-message').waitFor({ state: 'detached' });
    await h.shot(`header-applied-config-${code}`);
    await h.page.keyboard.press('Escape');

    // developer mode on each keypad: its action, the raw text's sync and exit
    for (const [n, action, version] of [[0, m.erase_firmware, '1.0.5'], [1, m.clear_config, '2.0.1']]) {
      await items.nth(n).locator('.developer-button').click();
      await h.click(m.confirm);
      const connected = m.connected_device.replace('{version}', version);
      await h.waitStatus(connected);
      // the confirmation's mask covers the header until it has faded out
      await h.page.locator('.n-modal-mask').waitFor({ state: 'detached' });
      await checkFits(h, assert, `developer ${version}`, {
        controls: [m.debug_mode, action, m.sync_config, m.exit], status: connected,
      });
      await button(h, m.exit).click();
      await items.nth(2).waitFor();
    }
  },
}))];
