// Scenarios of the keypad pages and the developer page against the scripted keypads of
// keypad-page-scripts.mjs: the commands each action sends, in order, and what the pages show.
import { installKeypadScenario } from './keypad-page-scripts.mjs';
import { slowLiveReadsFailOnce } from './live-reads.mjs';

const MODELS = [
  { f: '4k', route: '/quillonv2', first: '0', light: true, version: '1.0.5' },
  { f: '3k', route: '/quillonv2se', first: 'h0', light: true, version: '2.0.1' },
  { f: '21se', route: '/quillonv21se', first: 'h0', light: true, version: '2.1.0' },
  { f: 'v3', route: '/quillonv3', first: 'h0', light: false, version: '3.0.0' },
];

const IGNORED = new Set(['refresh_devices', 'device_list']);

// The native calls made from now on: `since()` marks, the returned function lists.
async function since(h) {
  const start = (await h.log()).length;
  return async () => (await h.log()).slice(start).filter((e) => e.kind === 'invoke' && !IGNORED.has(e.name)).map((e) => e.name);
}

async function connect(h, m) {
  await h.page.locator('.connect-button').click();
  await h.waitStatus(`Device connected, firmware version: ${m.version}`);
  await h.page.locator('.key-picture').waitFor();
}

async function selectKey(h, id) {
  await h.page.locator(`.key[data-key-num="${id}"]`).click();
  await h.page.locator(`.key.selected[data-key-num="${id}"]`).waitFor();
}

async function setField(h, cls, text) {
  const input = h.page.locator(`.${cls} input`);
  await input.fill(text);
  await input.press('Tab');
}

async function enterDeveloper(h, m) {
  await h.page.locator('.developer-button').click();
  await h.click('Confirm');
  await h.waitStatus(`Device connected, firmware version: ${m.version}`);
}

// Layout of the texts under `css`: the words that wrap inside themselves, and for each text its
// lines and how far its middle lies from the middle of the input beside it (when there is one).
const textLayout = (h, css) =>
  h.page.evaluate((css) => {
    const lines = (range) => new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    const out = { broken: [], texts: [] };
    for (const el of document.querySelectorAll(css)) {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        for (const m of n.data.matchAll(/\S+/g)) {
          const r = document.createRange();
          r.setStart(n, m.index);
          r.setEnd(n, m.index + m[0].length);
          if (lines(r) > 1) out.broken.push(m[0]);
        }
      }
      const all = document.createRange();
      all.selectNodeContents(el);
      const box = all.getBoundingClientRect();
      const input = el.closest('.n-form-item')?.querySelector('input');
      const i = input?.getBoundingClientRect();
      out.texts.push({ text: el.innerText.trim(), lines: lines(all), offset: i ? Math.abs(box.top + box.height / 2 - (i.top + i.height / 2)) : 0 });
    }
    return out;
  }, css);

const keypad = (name, script, run) => ({ name, script, install: installKeypadScenario, run });

export const keypadScenarios = [
  // Each model's sync: above the thresholds it saves at once; below, it waits for "Save
  // Configuration"; a failing device ends the connection and then shows the sync error.
  ...MODELS.map((m) => keypad(`sync-${m.f}`, `keypad:${m.f}`, async (h, assert) => {
    const sets = m.light ? [`set_key_config_${m.f}`, `set_light_config_${m.f}`] : [`set_key_config_${m.f}`];
    const saves = m.light ? [`save_key_config_${m.f}`, `save_light_config_${m.f}`] : [`save_key_config_${m.f}`];
    await connect(h, m);
    await h.shot(`page-${m.f}`);

    let calls = await since(h);
    await h.click('Sync Config');
    await h.waitStatus('Configuration synchronized successfully');
    assert.deepEqual(await calls(), [...sets, ...saves], 'above the thresholds');

    await selectKey(h, m.first);
    await setField(h, 'trigger-dead_zone', '4');
    calls = await since(h);
    await h.click('Sync Config');
    await h.waitStatus('Configuration applied. Please verify and save.');
    await h.page.getByText('If the device is abnormal, please reconnect the device').waitFor();
    assert.deepEqual(await calls(), sets, 'below the thresholds');
    const sent = (await h.calls(`set_key_config_${m.f}`)).at(-1).data.config;
    const firstKey = m.f === '21se' ? sent.hall_keys[0] : sent.keys[0];
    assert.equal(firstKey.dead_zone, 4);
    calls = await since(h);
    await h.click('Save Configuration');
    await h.waitStatus('Configuration synchronized successfully');
    assert.deepEqual(await calls(), saves, 'saved on request');

    await h.stub(() => (globalThis.__QUILLON_STUB__.failSet = true));
    calls = await since(h);
    await h.click('Sync Config');
    await h.waitStatus('Configuration sync failed, error reason: Failed to read packet');
    assert.deepEqual(await calls(), [`set_key_config_${m.f}`], 'a failing device');
    assert.match(await h.page.locator('#msgbox').getAttribute('class'), /n-button--error-type/);
    await h.page.getByText('Select the device to connect').waitFor();
    const sizes = (await h.windowOps()).filter((e) => e.name === 'setSize').map((e) => e.data);
    assert.deepEqual(sizes.at(-1), [800, 600]);
  })),

  // Default values are read and shown, not written; calibration sends its one command.
  ...MODELS.map((m) => keypad(`defaults-${m.f}`, `keypad:${m.f}`, async (h, assert) => {
    await connect(h, m);
    await setField(h, 'debounce', '20');
    let calls = await since(h);
    await h.click('Default Values');
    await h.waitStatus('Default values retrieved, sync to apply changes');
    assert.deepEqual(await calls(), m.light ? [`get_default_key_config_${m.f}`, `get_default_light_config_${m.f}`] : [`get_default_key_config_${m.f}`]);
    assert.equal(await h.page.locator('.debounce input').inputValue(), '15');
    calls = await since(h);
    await h.click('Calibrate Device');
    await h.waitFor(async () => (await calls()).length === 1, 'the calibration');
    assert.deepEqual(await calls(), [`calibration_key_${m.f}`]);
    const [cal] = (await h.calls(`calibration_key_${m.f}`));
    assert.deepEqual(cal.data, m.f === 'v3' ? { keyIndexs: null } : undefined);
  })),

  // Inputs keep the device's whole steps: an emptied per-key value, a fraction, a too-high
  // brightness and a half-millisecond debounce never reach the device as such.
  keypad('inputs-4k', 'keypad:4k', async (h, assert) => {
    const m = MODELS[0];
    await connect(h, m);
    await selectKey(h, '0');
    // each label of the per-key panel is one line, level with its input
    const panel = await textLayout(h, '.trigger-panel .n-form-item-label');
    for (const t of panel.texts) assert.ok(t.lines === 1 && t.offset <= 2, JSON.stringify(t));
    await setField(h, 'trigger-dead_zone', '');
    assert.equal(await h.page.locator('.trigger-dead_zone input').inputValue(), '15');
    await setField(h, 'trigger-press_percentage', '7.6');
    await setField(h, 'trigger-release_percentage', '250');
    await setField(h, 'debounce', '7.3');
    await setField(h, 'sleep-time', '');
    await h.click('Sync Config');
    await h.waitStatus('Configuration synchronized successfully');
    const key = (await h.calls('set_key_config_4k'))[0].data.config;
    assert.deepEqual([key.keys[0].dead_zone, key.keys[0].press_percentage, key.keys[0].release_percentage], [15, 8, 100]);
    assert.equal(key.jitters_elimination_time, 60);
    assert.equal((await h.calls('set_light_config_4k'))[0].data.config.sleep_time, 120);
  }),

  // Capturing a combination on the 4-key page: release order sorted highest first, the wide cap.
  keypad('capture-4k', 'keypad:4k', async (h, assert) => {
    await connect(h, MODELS[0]);
    await selectKey(h, '0');
    await h.page.locator('.key[data-key-num="0"]').click();
    await h.page.getByText('Press the key you want to set on the keyboard', { exact: false }).waitFor();
    for (const k of ['ShiftLeft', 'KeyZ']) await h.page.keyboard.down(k);
    await h.page.locator('.key-modal-pressed', { hasText: 'LShift + Z' }).waitFor();
    await h.shot('capture-4k-modal');
    await h.page.keyboard.up('KeyZ');
    await h.page.keyboard.up('ShiftLeft');
    await h.page.locator('.key-full', { hasText: 'LShift + Z' }).waitFor();
    assert.equal((await h.page.locator('.key[data-key-num="0"]').innerText()).trim(), '...');
    // closed beside the card, the capture ends empty at the next key: here that clears the binding
    await selectKey(h, '1');
    await h.page.locator('.key[data-key-num="1"]').click();
    await h.page.locator('.key-modal').waitFor();
    await h.page.locator('.key-modal-backdrop').click({ position: { x: 5, y: 5 } });
    await h.page.keyboard.press('KeyQ');
    await h.page.locator('.key[data-key-num="1"]', { hasText: 'None' }).waitFor();
    await h.click('Sync Config');
    await h.waitStatus('Configuration synchronized successfully');
    const keys = (await h.calls('set_key_config_4k'))[0].data.config.keys;
    assert.deepEqual(keys.map((k) => k.key_data), [[225, 29, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [6, 0, 0, 0, 0, 0], [25, 0, 0, 0, 0, 0]]);
    // the shortcuts are back: Escape leaves the page
    await h.page.keyboard.press('Escape');
    await h.page.getByText('Select the device to connect').waitFor();
  }),

  // The 4-key lighting tab views a mode without choosing it, and starts afresh each time.
  keypad('lighting-4k', 'keypad:4k', async (h, assert) => {
    await connect(h, MODELS[0]);
    await selectKey(h, '0');
    await h.click('Lighting Configuration');
    const pickers = h.page.getByText(/^Color \(K\d\)$/);
    await pickers.nth(3).waitFor();
    assert.equal(await pickers.count(), 4);
    // the menu breaks its lines between words only
    const menuText = await textLayout(h, '.mode-menu-item');
    assert.deepEqual(menuText.broken, []);
    await h.page.locator('.mode-menu').getByText('Raindrop Mode').click();
    await h.page.getByText('Raindrop Chance').waitFor();
    await h.waitFor(async () => (await pickers.count()) === 0, 'the colours folded away');
    await h.shot('lighting-4k-raindrop');
    await h.page.locator('.mode-menu').getByText('Speedometer').click();
    await h.page.getByText('High-Speed Color').waitFor();
    assert.equal(await pickers.count(), 4);
    // the speedometer's own parameters follow the colours and the brightness, difficulty last
    const labels = async () => (await h.page.locator('.color-setting .n-form-item-label').allInnerTexts()).map((l) => l.trim());
    const speedometer = ['Color (K1)', 'Color (K2)', 'Color (K3)', 'Color (K4)', 'Maximum Brightness', 'High-Speed Color', 'Low-Speed Color', 'Speedometer Difficulty'];
    await h.waitFor(async () => (await labels()).length === speedometer.length, 'the raindrop sliders folded away');
    assert.deepEqual(await labels(), speedometer);
    await h.click('Back');
    await h.page.locator('.key-picture').waitFor();
    assert.equal(await h.page.locator('.key.selected').count(), 0);
    await h.click('Lighting Configuration');
    await h.page.getByText('Color (K1)').waitFor();
    await h.click('Sync Config');
    await h.waitStatus('Configuration synchronized successfully');
    const light = (await h.calls('set_light_config_4k'))[0].data.config;
    assert.deepEqual([light.lighting_mode, light.max_brightness, light.random_rain_chance], [7, 50, 400]);
  }),

  // A device lost in the middle of a capture takes the capture with it: the window's shortcuts
  // work again on the device list.
  keypad('unplugged-capturing-4k', 'keypad:4k', async (h) => {
    await connect(h, MODELS[0]);
    await selectKey(h, '0');
    await h.page.locator('.key[data-key-num="0"]').click();
    await h.page.locator('.key-modal').waitFor();
    await h.stub(() => (globalThis.__QUILLON_STUB__.unplugged = true));
    await h.waitStatus('Connection error, reason: Device not connected');
    await h.page.locator('.key-modal').waitFor({ state: 'detached' });
    await h.page.keyboard.press('Escape');
    await h.waitFor(async () => (await h.status()) === 'Device not connected', 'the plain status after Escape', 2000);
  }),

  // SE v2: the side button is bound by a second click; an empty capture keeps its binding.
  keypad('side-button-3k', 'keypad:3k', async (h, assert) => {
    await connect(h, MODELS[1]);
    await selectKey(h, 'side');
    await h.page.getByText('Click again to bind the key').waitFor();
    await h.page.getByText('Please select a key first').waitFor();
    await h.page.locator('.key[data-key-num="side"]').click();
    await h.page.locator('.key-modal').waitFor();
    await h.page.locator('.key-modal-backdrop').click({ position: { x: 5, y: 5 } });
    await h.page.keyboard.press('KeyQ');
    assert.equal((await h.page.locator('.key[data-key-num="side"]').innerText()).trim(), 'Esc');
    await h.click('Sync Config');
    await h.waitStatus('Configuration synchronized successfully');
    assert.deepEqual((await h.calls('set_key_config_3k'))[0].data.config.side_btn, [41, 0, 0, 0, 0, 0]);
  }),

  // V3: picks from the palette, at most three, in palette order; the fields without a control
  // come back unchanged.
  keypad('palette-v3', 'keypad:v3', async (h, assert) => {
    await connect(h, MODELS[3]);
    await selectKey(h, 'h0');
    await h.page.locator('.key[data-key-num="h0"]').click();
    await h.click('Custom key');
    await h.page.getByText('Please select a key').waitFor();
    // picking holds off the window's shortcuts: Escape does not leave the page
    await h.page.keyboard.press('Escape');
    const entry = (label) => h.page.locator('.key-select', { hasText: new RegExp(`^${label}$`) }).first();
    assert.deepEqual(await h.page.locator('.key-select.picked').allInnerTexts(), ['Z']);
    await entry('B').click();
    await entry('A').click();
    await entry('C').click();
    await h.page.getByText('You can only select up to 3 regular keys').waitFor();
    await h.shot('palette-v3-open');
    await h.click('Confirm');
    await h.page.locator('.key-full').waitFor();
    // the labels read as one line, spaced as the other pages space them
    assert.equal((await h.page.locator('.key-full').innerText()).trim(), 'A + B + Z');
    await h.click('Sync Config');
    await h.waitStatus('Configuration synchronized successfully');
    const sent = (await h.calls('set_key_config_v3'))[0].data.config;
    assert.deepEqual(sent.layer[0], [4, 5, 29].map((c) => ({ t: 'Keyboard', c })));
    assert.deepEqual(sent.layer[7], [{ t: 'Media', c: 205 }, { t: 'None' }, { t: 'None' }]);
    assert.deepEqual(sent.socd_key_pairs, [{ key1: 1, key2: 2 }]);
    assert.deepEqual([sent.high_reportrate, sent.auto_calibration, sent.max_brightness], [true, true, 30]);
    await h.page.keyboard.press('Escape');
    await h.page.getByText('Select the device to connect').waitFor();
  }),

  // Developer mode: the raw text is checked on every edit and saved; the live view polls every
  // 50 ms while shown and stops when it hides.
  ...MODELS.map((m) => keypad(`developer-${m.f}`, `keypad:${m.f}`, async (h, assert) => {
    await enterDeveloper(h, m);
    const text = h.page.locator('.raw-config textarea');
    await text.waitFor();
    const sync = h.page.getByRole('button', { name: 'Sync Config' });
    assert.ok(await sync.isDisabled(), 'not before an edit');
    await text.fill('jitters_elimination_time = 15 broken');
    await h.waitFor(async () => (await h.calls(`check_raw_config_${m.f}`)).length >= 1, 'the check');
    assert.ok(await sync.isDisabled());
    await h.page.locator('.raw-config.n-input--error-status').waitFor();
    await text.fill('jitters_elimination_time = 20');
    await h.waitFor(async () => !(await sync.isDisabled()), 'the save button');
    await sync.click();
    await h.waitStatus('Configuration synchronized successfully');
    assert.deepEqual((await h.calls(`save_raw_config_${m.f}`)).map((c) => c.data), [{ config: 'jitters_elimination_time = 20' }]);

    await h.click('Debug');
    const polls = async () => (await h.calls(`get_debug_value_${m.f}`)).length;
    await h.waitFor(async () => (await polls()) >= 4, 'live reads');
    if (m.f === 'v3') {
      await h.page.locator('.debug-v3 .key-debug').nth(7).waitFor();
      assert.equal(await h.page.locator('.key-debug').count(), 8);
      assert.equal(await h.page.locator('.key-debug-top').nth(1).innerText(), '45.50');
      assert.equal(await h.page.locator('.key-debug.pressed').count(), 1);
    } else {
      const rows = { '4k': 4, '3k': 3, '21se': 3 }[m.f];
      await h.page.locator('.debug-table tbody tr').nth(rows - 1).waitFor();
      assert.equal(await h.page.locator('.debug-table tbody tr').count(), rows);
      const side = { '4k': null, '3k': '侧键状态：Pressed', '21se': '侧键状态：Pressed, Released, Calibrating' }[m.f];
      assert.equal(await h.page.locator('.debug-sides').count(), side ? 1 : 0);
      if (side) assert.equal((await h.page.locator('.debug-sides').innerText()).trim(), side);
    }
    await h.shot(`developer-debug-${m.f}`);
    await h.click('Exit');
    await text.waitFor();
    const stopped = await polls();
    await h.page.waitForTimeout(250);
    assert.ok((await polls()) <= stopped + 1, 'polling stops with the view');
  })),

  // Slow live reads are never more than one out; a failing one ends the connection once and
  // leaves the debug view.
  keypad('debug-failure-3k', 'keypad:3k', async (h, assert) => {
    await enterDeveloper(h, MODELS[1]);
    await h.stub(() => (globalThis.__QUILLON_STUB__.slowLive = 300));
    await h.click('Debug');
    await h.page.locator('.debug-table tbody tr').nth(2).waitFor();
    await slowLiveReadsFailOnce(h, assert, 'get_debug_value_3k');
    assert.equal(await h.stub(() => document.querySelectorAll('.debug-table').length), 0);
  }),

  // The old bootloader's upload: a refused image, then one written and verified with progress.
  keypad('upload-old-bootloader', 'iap', async (h, assert) => {
    await h.page.locator('.upgrade-button').click();
    await h.waitStatus('Firmware Update Mode');
    const input = h.page.locator('.iap-input');
    await input.setInputFiles({ name: 'small.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(512, 1) });
    await h.page.getByText('Firmware file mismatch, please check').waitFor();
    assert.equal((await h.calls('iap_flush')).length, 0);
    await h.page.getByText('Click or drag firmware file here').waitFor();

    await input.setInputFiles({ name: 'firmware.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(9000, 7) });
    await h.waitFor(async () => (await h.calls('iap_flush')).length === 1, 'the flush');
    assert.equal((await h.calls('iap_start')).at(-1).data.data.length, 9000);
    assert.equal(await h.page.getByText('Click or drag firmware file here').count(), 0);
    const percent = () => h.page.evaluate(() => document.querySelector('.iap-file .n-progress')?.getAttribute('aria-valuenow'));
    await h.fire('iap_process', [4500, 1]);
    await h.waitFor(async () => (await percent()) === '45', '45 %');
    await h.page.waitForTimeout(400);
    await h.shot('upload-old-bootloader-progress');
    await h.fire('iap_process', [9000, 2]);
    await h.waitFor(async () => (await percent()) === '100', '100 %');
    await h.stub(() => globalThis.__QUILLON_STUB__.flush.release.resolve(null));
    await h.page.getByText('Firmware uploaded successfully, device restarted').waitFor();
    await h.waitStatus('Device not connected');
    await h.page.getByText('Select the device to connect').waitFor();
    const sizes = (await h.windowOps()).filter((e) => e.name === 'setSize').map((e) => e.data);
    assert.deepEqual(sizes.at(-1), [800, 600]);
  }),
];
