// Scenarios of the Tarn60 page against the stub bridge: the key picture and its modes, sync and
// defaults, calibration polling, bindings by click and by drag, presets.

import { slowLiveReadsFailOnce } from './live-reads.mjs';

const invokes = async (h) => (await h.log()).filter((e) => e.kind === 'invoke' && e.name !== 'refresh_devices' && e.name !== 'device_list');
const named = async (h, name) => (await invokes(h)).filter((e) => e.name === name);
const key = (h, i) => h.page.locator(`.tarn-key[data-index="${i}"]`);
const mode = (h, n) => h.page.locator(`.mode-${n}`).click();
const toast = (h, text) => h.page.locator('.n-message', { hasText: text }).first().waitFor();

// Connects the scripted Tarn60 and waits for its page at the window size the page asks for.
async function openTarn60(h) {
  await h.page.locator('.connect-button').click();
  await h.page.locator('.page-keyboard').waitFor();
  const sizes = (await h.windowOps()).filter((e) => e.name === 'setSize').map((e) => e.data);
  await h.page.setViewportSize({ width: sizes.at(-1)[0], height: sizes.at(-1)[1] });
}

async function selectKeys(h, indices) {
  for (const i of indices) await key(h, i).click();
}

export const tarn60Scenarios = [
  {
    name: 'tarn60-page',
    async run(h, assert) {
      await openTarn60(h);
      assert.deepEqual(h.page.viewportSize(), { width: 1200, height: 750 });
      const widths = await h.page.locator('.key-row').evaluateAll((rows) =>
        rows.map((r) => [r.children.length, [...r.children].reduce((sum, k) => sum + k.getBoundingClientRect().width + 4, 0)]));
      assert.deepEqual(widths.map(([n]) => n), [14, 14, 13, 14, 9]);
      for (const [, w] of widths) assert.ok(Math.abs(w - 825) < 1, `row width ${w}`);
      // mode 0 shows travel values in interface units
      assert.equal((await key(h, 0).innerText()).replace(/\s+/g, ' ').trim(), '15 8 ↓ 8 ↑');
      await mode(h, 2);
      await mode(h, 1);
      assert.equal((await key(h, 60).innerText()).trim(), 'Fn');
      await h.page.locator('.switch-layer').click();
      assert.equal((await key(h, 60).innerText()).trim(), 'Fn');
      assert.equal((await key(h, 0).innerText()).trim(), 'F1');
      await mode(h, 3);
      await h.page.locator('.tarn-key[data-index="5"] .depth', { hasText: '100' }).waitFor();
      assert.equal(await key(h, 6).locator('.depth').innerText(), '37.50');
      await h.page.getByText('Travel mode', { exact: true }).click();
      assert.equal(await key(h, 6).locator('.depth').innerText(), '1.50');
      await mode(h, 5);
      assert.equal((await h.page.locator('.socd-pair').innerText()).trim(), '按键 1 ↔ 按键 2');
      await mode(h, 4);
      assert.equal(await h.page.locator('.key-picture').count(), 0);
      await h.page.locator('.config-kb').waitFor();
      // the bottom dead zone setting is saved at once and shows its field at once
      await h.page.locator('.bottom-dz-field').click();
      await h.page.locator('.n-base-select-option', { hasText: /^On$/ }).click();
      await h.waitFor(async () => (await h.stub(() => globalThis.__QUILLON_STUB__.files['.settings.dat'].bottom_dz_available)) === true, 'the saved setting');
      await mode(h, 0);
      await selectKeys(h, [0, 1, 2]);
      await h.page.locator('.bottom-dead-zone-field').waitFor();
    },
  },
  {
    // A settings file the store cannot keep: the bottom dead zone setting still applies, and
    // the user learns that the next start will not find it.
    name: 'tarn60-unsaved-setting',
    async run(h) {
      await openTarn60(h);
      await mode(h, 4);
      await h.page.locator('.bottom-dz-field').click();
      await h.page.locator('.n-base-select-option', { hasText: /^On$/ }).click();
      await toast(h, 'store file .settings.dat does not hold a JSON object; it is left as it is');
      await mode(h, 0);
      await selectKeys(h, [0]);
      await h.page.locator('.bottom-dead-zone-field').waitFor();
    },
  },
  {
    name: 'tarn60-screenshot',
    script: 'tarn60-page',
    async run(h) {
      await openTarn60(h);
      await selectKeys(h, [16, 17, 18]);
      await h.page.locator('.press-field').waitFor();
      await h.shot('tarn60-1200x750');
    },
  },
  {
    name: 'tarn60-sync',
    async run(h, assert) {
      await openTarn60(h);
      const field = async (cls, value) => {
        const input = h.page.locator(`.${cls} input`);
        await input.fill(String(value));
        await input.blur();
      };
      // keys 1 and 2 at press 20: 8, 20, 20, 8 shows the later of the tied values
      await selectKeys(h, [1, 2]);
      await field('press-field', 20);
      await h.click('Unselect all');
      await selectKeys(h, [0, 1, 2, 3]);
      assert.equal(await h.page.locator('.press-field input').inputValue(), '8');
      // at the thresholds: dead zone 3, press and release 2 persist at once
      await field('dead-zone-field', 3);
      await field('press-field', 2);
      await field('release-field', 2);
      await h.click('Sync Config');
      await h.waitStatus('Configuration synchronized successfully');
      const [first] = await named(h, 'set_key_config_kb');
      const sent = first.data.config.keys;
      assert.deepEqual(sent.slice(0, 5).map((k) => [k.dead_zone, k.press_percentage, k.release_percentage, k.rt_enabled]),
        [[6, 4, 4, true], [6, 4, 4, true], [6, 4, 4, true], [6, 4, 4, true], [30, 16, 16, true]]);
      assert.equal((await named(h, 'save_key_config_kb')).length, 1);
      // back in interface units, selection cleared
      assert.equal((await key(h, 0).innerText()).replace(/\s+/g, ' ').trim(), '3 2 ↓ 2 ↑');
      assert.equal(await h.page.locator('.key-tile.selected').count(), 0);
      // below the threshold: applied, not saved, until the user saves
      await selectKeys(h, [7]);
      await field('dead-zone-field', 2);
      await h.click('Sync Config');
      await h.waitStatus('Configuration applied. Please verify and save.');
      await toast(h, 'If the device is abnormal, please reconnect the device');
      assert.equal((await named(h, 'set_key_config_kb')).at(-1).data.config.keys[7].dead_zone, 4);
      assert.equal((await named(h, 'save_key_config_kb')).length, 1);
      await h.click('Save Configuration');
      await h.waitStatus('Configuration synchronized successfully');
      assert.equal((await named(h, 'save_key_config_kb')).length, 2);
      await h.page.getByRole('button', { name: 'Sync Config' }).waitFor();
      // a failed write reports the lost connection, then the sync error
      await h.stub(() => (globalThis.__QUILLON_STUB__.commands.set_key_config_kb = () => { throw { type: 'quillon', data: 'read_packet_failed' }; }));
      await h.click('Sync Config');
      await h.waitStatus('Configuration sync failed, error reason: Failed to read packet');
      await h.page.getByText('Select the device to connect').waitFor();
    },
  },
  {
    name: 'tarn60-defaults',
    async run(h, assert) {
      await openTarn60(h);
      await mode(h, 5);
      assert.equal(await h.page.locator('.key-socd.paired').count(), 2);
      // a paired key is never selected by a click; three and one selected keys are refused
      await selectKeys(h, [1]);
      assert.equal(await h.page.locator('.key-tile.selected').count(), 0);
      await selectKeys(h, [10, 11, 12]);
      await h.click('Add SOCD pair').catch(() => h.page.locator('.picture-footer button').nth(3).click());
      await toast(h, 'Maximum two keys can be selected');
      await selectKeys(h, [12]);
      await h.page.locator('.picture-footer button').nth(3).click();
      assert.equal((await h.page.locator('.socd-pair').allInnerTexts()).map((x) => x.trim()).at(-1), '按键 10 ↔ 按键 11');
      await toast(h, 'SOCD pair created');
      for (const [a, b] of [[20, 21], [22, 23], [24, 25]]) {
        await selectKeys(h, [a, b]);
        await h.page.locator('.picture-footer button').nth(3).click();
      }
      assert.equal(await h.page.locator('.socd-pair').count(), 5);
      await selectKeys(h, [30, 31]);
      await h.page.locator('.picture-footer button').nth(3).click();
      await toast(h, '最多只能有5组SOCD配对');
      assert.equal(await h.page.locator('.socd-pair').count(), 5);
      // closing a tag unmarks its keys
      await h.page.locator('.socd-pair').first().locator('.n-base-close').click();
      assert.equal(await h.page.locator('.socd-pair').count(), 4);
      assert.equal(await key(h, 1).locator('.paired').count(), 0);
      // defaults: read, converted, shown; nothing written
      await h.click('Default Values');
      await h.waitStatus('Default values retrieved, sync to apply changes');
      await h.page.locator('.socd-none').waitFor();
      assert.equal(await h.page.locator('.key-socd.paired').count(), 0);
      await mode(h, 0);
      assert.equal((await key(h, 0).innerText()).replace(/\s+/g, ' ').trim(), '15 8 ↓ 8 ↑');
      assert.equal((await named(h, 'set_key_config_kb')).length, 0);
      await h.page.locator('.n-button--primary-type', { hasText: 'Sync Config' }).waitFor();
    },
  },
  {
    name: 'tarn60-calibration',
    clock: true,
    async run(h, assert) {
      await openTarn60(h);
      await mode(h, 2);
      // no key selected: nothing happens
      await h.click('Calibrate selected keys');
      assert.equal((await named(h, 'calibration_key_kb')).length, 0);
      await selectKeys(h, [3, 5]);
      await h.page.clock.pauseAt(Date.now() + 3600_000);
      const polls = async () => (await named(h, 'get_key_calibrate_status_kb')).length;
      const before = await polls();
      await h.click('Calibrate selected keys');
      await h.waitFor(async () => (await named(h, 'calibration_key_kb')).length === 1, 'the calibration call');
      assert.deepEqual((await named(h, 'calibration_key_kb'))[0].data, { keyIndexs: [3, 5] });
      await h.page.locator('.key-calibrate.calibrating').nth(1).waitFor();
      await h.page.clock.runFor(100);
      await h.waitFor(async () => (await polls()) === before + 1, 'the first poll');
      await h.stub(() => (globalThis.__QUILLON_STUB__.calibrated = [3]));
      await h.page.clock.runFor(100);
      await h.page.locator('.tarn-key[data-index="3"] .calibrated').waitFor();
      assert.equal(await key(h, 5).locator('.calibrating').count(), 1);
      await h.stub(() => (globalThis.__QUILLON_STUB__.calibrated = [3, 5]));
      await h.page.clock.runFor(100);
      await h.page.locator('.tarn-key[data-index="5"] .calibrated').waitFor();
      const done = await polls();
      await h.page.clock.runFor(1000);
      assert.equal(await polls(), done, 'the batch stopped once both keys were calibrated');

      // a batch still running when the keyboard goes away is stopped: the keypad that comes
      // next is never asked for the keyboard's flags
      await h.stub(() => (globalThis.__QUILLON_STUB__.calibrated = []));
      await selectKeys(h, [7]);
      await h.click('Calibrate selected keys');
      await h.waitFor(async () => (await named(h, 'calibration_key_kb')).length === 2, 'the second calibration call');
      await h.page.clock.runFor(100);
      await h.stub(() => (globalThis.__QUILLON_STUB__.swapped = true));
      await h.page.clock.runFor(1000);
      await h.page.getByText('Select the device to connect').waitFor();
      const stopped = await polls();
      await h.page.locator('.connect-button').click();
      await h.waitStatus('Device connected, firmware version: 1.0.5');
      await h.page.clock.runFor(1000);
      assert.equal(await polls(), stopped, 'no keyboard poll after the connection broke');
      assert.equal(await h.status(), 'Device connected, firmware version: 1.0.5');
    },
  },
  {
    name: 'tarn60-slow-live',
    async run(h, assert) {
      await openTarn60(h);
      await mode(h, 3);
      await slowLiveReadsFailOnce(h, assert, 'get_debug_value_kb');
    },
  },
  {
    name: 'tarn60-bind',
    async run(h, assert) {
      await openTarn60(h);
      await mode(h, 1);
      const option = (label) => h.page.locator('.key-option', { hasText: new RegExp(`^${label}$`) }).first();
      const drag = async (label, target) => {
        // the palette's sections slide open and shut: start once nothing in it moves (a busy
        // machine can still be sliding one section shut after the entry itself looks still)
        await h.page.waitForFunction(() =>
          [...document.querySelectorAll('.n-collapse')].every((c) => c.getAnimations({ subtree: true }).length === 0));
        await option(label).hover();
        const from = await option(label).boundingBox();
        await h.page.mouse.move(from.x + 20, from.y + 20);
        await h.page.mouse.down();
        await h.page.mouse.move(from.x + 30, from.y + 30, { steps: 3 });
        await h.page.locator('.drag-float').waitFor();
        if (typeof target === 'number') {
          const to = await key(h, target).boundingBox();
          await h.page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 5 });
        } else {
          await h.page.mouse.move(target.x, target.y, { steps: 5 });
        }
        await h.page.mouse.up();
        await h.page.locator('.drag-float').waitFor({ state: 'detached' });
      };
      await drag('Q', 0);
      assert.equal((await key(h, 0).innerText()).trim(), 'Q');
      // a mouse-up outside every key binds nothing and still ends the drag
      await drag('W', { x: 1150, y: 700 });
      assert.equal((await key(h, 1).innerText()).trim(), 'B');
      // the Fn layer: Fn itself is refused; the key holding Fn on the normal layer is locked
      await h.page.locator('.switch-layer').click();
      await h.page.locator('.n-collapse-item__header', { hasText: 'Custom Functions' }).click();
      await drag('Fn', 3);
      await toast(h, 'The Fn key is only allowed to be placed on the key layer');
      await h.page.locator('.n-collapse-item__header', { hasText: 'Basic Characters' }).click();
      await drag('E', 60);
      await toast(h, 'This key is locked');
      await drag('E', 2);
      assert.equal((await key(h, 2).innerText()).trim(), 'E');
      // clearing through the bubble sets None on the shown layer
      await key(h, 2).click();
      await h.click('确定');
      assert.equal((await key(h, 2).innerText()).trim(), '');
      // removing Fn from the normal layer unlocks the key on the Fn layer
      await h.page.locator('.switch-layer').click();
      await key(h, 60).click();
      await h.page.getByRole('button', { name: '确定' }).last().click();
      await h.page.locator('.switch-layer').click();
      assert.equal((await key(h, 60).innerText()).trim(), 'F1');
      await h.click('Sync Config');
      await h.waitStatus('Configuration synchronized successfully');
      const config = (await named(h, 'set_key_config_kb'))[0].data.config;
      assert.deepEqual([config.normal_layer[0], config.normal_layer[60], config.fn_layer[2], config.fn_layer[3]],
        [{ t: 'Keyboard', c: 20 }, { t: 'None' }, { t: 'None' }, { t: 'Keyboard', c: 61 }]);
    },
  },
  {
    name: 'tarn60-presets',
    async run(h, assert) {
      await openTarn60(h);
      const entries = h.page.locator('.preset-entry');
      const names = async () => (await h.page.locator('.preset-name').allInnerTexts()).map((x) => x.trim());
      const saved = () => h.stub(() => globalThis.__QUILLON_STUB__.files['.device.presets.dat'].presets);
      await h.page.locator('.preset-card').click();
      await entries.first().waitFor();
      assert.equal((await entries.first().locator('.preset-device').innerText()).trim(), 'Nimbus');
      // make: named from the clock, sent in device units, appended and saved
      await h.click('Save current preset');
      await h.waitFor(async () => (await saved()).length === 2, 'the saved list');
      const [gen] = await named(h, 'gen_preset_kb');
      assert.match(gen.data.name, /^preset-\d{4}-\d{1,2}-\d{1,2}-\d{1,2}-\d{1,2}$/);
      assert.equal(gen.data.config.keys[0].press_percentage, 16);
      // import: a cancelled dialog, a record, an error shown, the same record again
      await h.click('Import preset');
      await h.page.waitForTimeout(100);
      assert.equal((await saved()).length, 2);
      await h.click('Import preset');
      await h.waitFor(async () => (await saved()).length === 3, 'the imported record');
      await h.click('Import preset');
      await toast(h, 'not a preset: missing field `id`');
      await h.click('Import preset');
      await h.waitFor(async () => (await saved()).length === 4, 'the second import');
      assert.deepEqual((await saved()).slice(2).map((p) => p.id), ['dup', 'dup']);
      // rename one of two with the same id: both change; an empty name changes nothing
      await entries.nth(2).getByRole('button', { name: 'Rename' }).click();
      assert.equal(await h.page.locator('.rename-field').count(), 2, 'both entries of the id are under renaming');
      await h.page.locator('.rename-field input').first().fill('both');
      await h.page.getByRole('button', { name: 'Confirm' }).first().click();
      assert.deepEqual((await names()).slice(2), ['both', 'both']);
      await entries.nth(0).getByRole('button', { name: 'Rename' }).click();
      await h.page.locator('.rename-field input').fill('');
      await h.click('Confirm');
      assert.equal((await names())[0], 'short');
      // export: an error is shown, a cancelled dialog is silent
      await entries.nth(0).getByRole('button', { name: 'Export' }).click();
      await toast(h, 'Permission denied (os error 13)');
      await entries.nth(0).getByRole('button', { name: 'Export' }).click();
      assert.equal((await named(h, 'save_preset_to_file')).length, 2);
      assert.equal((await named(h, 'load_preset_kb')).length, 0, 'buttons do not apply the entry');
      // delete the last one
      await entries.nth(3).getByRole('button', { name: 'Delete' }).click();
      assert.equal((await saved()).length, 3);
      // apply the preset of 63 key settings: layers change, travel stays, nothing written yet
      await entries.nth(0).click();
      await h.page.locator('.preset-manager').waitFor({ state: 'detached' });
      const [load] = await named(h, 'load_preset_kb');
      assert.equal(load.data.config.keys[0].dead_zone, 30);
      assert.equal((await key(h, 0).innerText()).replace(/\s+/g, ' ').trim(), '15 8 ↓ 8 ↑');
      assert.equal((await named(h, 'set_key_config_kb')).length, 0);
      await mode(h, 1);
      assert.equal((await key(h, 0).innerText()).trim(), 'Q');
      // apply a full preset: 300 becomes 44 on the device, 22 on the page; null rapid trigger is on
      await h.page.locator('.preset-card').click();
      await entries.nth(2).click();
      await mode(h, 0);
      assert.equal((await key(h, 0).innerText()).replace(/\s+/g, ' ').trim(), '5 22 ↓ 5 ↑');
    },
  },
  {
    name: 'tarn60-preset-fails',
    async run(h, assert) {
      await openTarn60(h);
      await h.page.locator('.preset-card').click();
      await h.click('Save current preset');
      await toast(h, 'invalid args `config` for command `gen_preset_kb`: bad value');
      assert.equal(await h.page.locator('.preset-entry').count(), 1);
      await h.page.locator('.preset-entry').first().click();
      await toast(h, 'invalid args `config` for command `load_preset_kb`: bad value');
      await h.page.locator('.preset-manager').waitFor({ state: 'detached' });
      assert.equal((await key(h, 0).innerText()).replace(/\s+/g, ' ').trim(), '15 8 ↓ 8 ↑');
      await h.click('Sync Config');
      await h.waitStatus('Configuration synchronized successfully');
      const [sent] = await named(h, 'set_key_config_kb');
      assert.equal(sent.data.config.keys[0].dead_zone, 30, 'converted once: the failures left interface units');
      assert.equal(sent.data.config.jitters_elimination_time, 120);
      assert.equal(sent.data.config.max_brightness, 50);
    },
  },
  {
    name: 'tarn60-revisit',
    script: 'tarn60-sync',
    async run(h, assert) {
      await openTarn60(h);
      await mode(h, 2);
      await selectKeys(h, [9]);
      await h.page.keyboard.press('Escape');
      await h.page.getByText('Select the device to connect').waitFor();
      await openTarn60(h);
      // the keyboard store kept the mode; arriving connected clears the selection
      await h.page.locator('.key-calibrate').first().waitFor();
      assert.equal(await h.page.locator('.key-tile.selected').count(), 0);
      await h.click('Sync Config');
      await h.waitStatus('Configuration synchronized successfully');
      await h.page.waitForTimeout(200);
      const sets = await named(h, 'set_key_config_kb');
      assert.equal(sets.length, 1, 'one sync per click however often the page was shown');
      assert.equal(sets[0].data.config.keys[0].dead_zone, 30);
      assert.equal((await named(h, 'save_key_config_kb')).length, 1);
    },
  },
];
