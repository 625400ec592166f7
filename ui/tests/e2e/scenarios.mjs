// The scenario table: each scripts the stub bridge (page-scripts.mjs, same name) and checks
// what the page shows and which native calls it made, in which order.

import { tarn60Scenarios } from './tarn60.mjs';

const FIRMWARE_LISTS = [
  'get_firmware_4k_version', 'get_firmware_3k_version', 'get_firmware_21se_version',
  'get_firmware_kb_version', 'get_firmware_v3_version',
];

// The page shown: a model page's route, or the class of any other page.
const route = (h) =>
  h.page.evaluate(() => {
    const page = document.querySelector('#main')?.firstElementChild;
    return page?.dataset.route ?? page?.className ?? '';
  });

async function connectFirst(h) {
  await h.page.locator('.connect-button').first().click();
}

export const scenarios = [
  {
    name: 'no-device',
    async run(h, assert) {
      await h.waitFor(async () => (await h.calls('refresh_devices')).length >= 1, 'the first poll', 3000);
      assert.equal(await h.status(), 'Device not connected');
      await h.page.getByText('Please connect the device first').waitFor();
      const log = await h.log();
      const order = log
        .filter((e) => (e.kind === 'invoke' && e.name !== 'refresh_devices') || (e.kind === 'window' && e.name !== 'onThemeChanged'))
        .map((e) => e.name);
      // the update check runs beside the rest: only its start is ordered
      const rest = order.filter((n) => n !== 'get_latest_version');
      assert.deepEqual(rest, ['get_theme', 'setSize', 'show', ...FIRMWARE_LISTS, 'device_list']);
      assert.ok(order.indexOf('get_latest_version') < order.indexOf('get_theme'));
      const size = (await h.windowOps()).find((e) => e.name === 'setSize');
      assert.deepEqual(size.data, [800, 600]);
      const files = await h.stub(() => globalThis.__QUILLON_STUB__.files);
      assert.deepEqual(files['.settings.dat'], { language: 'en', bottom_dz_available: false });
      assert.deepEqual(files['.device.presets.dat'], { presets: [] });
      const saves = log.filter((e) => e.kind === 'store' && e.name === 'save').map((e) => e.data);
      assert.deepEqual(saves, ['.settings.dat', '.device.presets.dat']);
    },
  },
  {
    name: 'no-device-zh',
    language: 'zh-CN',
    async run(h, assert) {
      await h.waitStatus('设备未连接');
      await h.page.getByText('请先连接设备').waitFor();
      const files = await h.stub(() => globalThis.__QUILLON_STUB__.files);
      assert.equal(files['.settings.dat'].language, 'zh');
    },
  },
  {
    name: 'saved-language',
    language: 'zh-TW',
    async run(h, assert) {
      await h.waitStatus('장치가 연결되지 않음');
      const files = await h.stub(() => globalThis.__QUILLON_STUB__.files);
      assert.deepEqual(files['.settings.dat'], { language: 'ko', bottom_dz_available: true });
      // picking a language rewrites the status and the settings file
      await h.page.locator('.language').click();
      await h.page.getByText('日本語').click();
      await h.waitStatus('デバイスが切断されました');
      await h.waitFor(async () => (await h.stub(() => globalThis.__QUILLON_STUB__.files['.settings.dat'].language)) === 'ja', 'the saved choice');
    },
  },
  {
    // A settings file that is not JSON is left as it is: the language chosen is used, and the
    // user learns that it was not kept.
    name: 'unsaved-language',
    async run(h) {
      await h.page.locator('.language').click();
      await h.page.getByText('日本語').click();
      await h.waitStatus('デバイスが切断されました');
      await h.page.locator('.n-message', { hasText: 'store file .settings.dat does not hold a JSON object; it is left as it is' }).waitFor();
    },
  },
  {
    // The desktop's dark scheme reaches the pages' own colours too, while the browser itself
    // prefers light: the list panel is as dark as the components around it.
    name: 'dark-desktop',
    async run(h, assert) {
      await h.page.locator('.device-list-item').waitFor();
      const look = await h.page.evaluate(() => ({
        prefersDark: matchMedia('(prefers-color-scheme: dark)').matches,
        scheme: document.documentElement.dataset.scheme,
        list: getComputedStyle(document.querySelector('.device-list')).backgroundColor,
      }));
      assert.deepEqual(look, { prefersDark: false, scheme: 'dark', list: 'rgb(36, 36, 36)' });
      await h.shot('dark-desktop');
    },
  },
  {
    // The firmware notice on the dark scheme: both links read against the page (contrast at
    // least 4.5:1); without an update list the first one leads nowhere and opens nothing.
    name: 'firmware-notice-dark',
    async run(h, assert) {
      await connectFirst(h);
      await h.waitStatus('Device version 1.0.4 does not match this program');
      await h.page.locator('.tutorial-link').waitFor();
      const links = await h.page.evaluate(() => {
        const rgba = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
        const luminance = ([r, g, b]) => {
          const lin = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
          return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
        };
        const background = (el) => {
          for (; el; el = el.parentElement) {
            const c = rgba(getComputedStyle(el).backgroundColor);
            if (c.length === 3 || c[3] > 0) return c;
          }
          return [255, 255, 255];
        };
        return [...document.querySelectorAll('.download-link, .tutorial-link')].map((a) => {
          const [l1, l2] = [luminance(rgba(getComputedStyle(a).color)), luminance(background(a))].sort((x, y) => y - x);
          return { target: a.getAttribute('target'), contrast: (l1 + 0.05) / (l2 + 0.05) };
        });
      });
      assert.deepEqual(links.map((l) => l.target), [null, '_blank']);
      for (const l of links) assert.ok(l.contrast >= 4.5, `contrast ${l.contrast.toFixed(2)}`);
      await h.shot('firmware-notice-dark');
    },
  },
  {
    name: 'accepted-4k',
    async run(h, assert) {
      const item = h.page.locator('.device-list-item');
      await item.waitFor();
      assert.equal((await item.locator('.firmware-tag').innerText()).trim(), 'v1.0.5');
      assert.equal(await item.locator('.firmware-tag').getAttribute('data-type'), 'info');
      assert.equal(await item.locator('.serial-tag').count(), 0);
      await connectFirst(h);
      await h.waitStatus('Device connected, firmware version: 1.0.5');
      assert.equal(await route(h), '/quillonv2');
      const names = (await h.log()).filter((e) => e.kind === 'invoke').map((e) => e.name);
      const flow = names.slice(names.indexOf('connect_device'));
      assert.deepEqual(flow.filter((n) => n !== 'refresh_devices'), [
        'connect_device', 'get_device_info_4k', 'get_device_status_4k', 'get_key_config_4k', 'get_light_config_4k',
      ]);
      assert.equal((await h.calls('connect_device'))[0].data.deviceInfo.device_name, 'Quillon');
      // connected: the header offers the keypad's actions
      await h.page.getByRole('button', { name: 'Calibrate Device' }).waitFor();
      await h.page.getByRole('button', { name: 'Sync Config' }).waitFor();
      // Escape returns to the list with the plain status
      await h.page.keyboard.press('Escape');
      await h.page.getByText('Select the device to connect').waitFor();
      assert.equal(await h.status(), 'Device not connected');
    },
  },
  {
    name: 'not-accepted',
    async run(h, assert) {
      const items = h.page.locator('.device-list-item');
      await items.nth(3).waitFor();
      const tarn = items.nth(0);
      assert.equal(await tarn.locator('.firmware-tag').getAttribute('data-type'), 'warning');
      assert.equal(await tarn.locator('.developer-mode-button').innerText(), 'Developer Mode');
      assert.equal(await tarn.locator('.connect-button').count(), 0);
      assert.equal(await items.nth(1).locator('.update-button').innerText(), 'Firmware Update');
      const boot = items.nth(2);
      assert.equal((await boot.locator('.firmware-tag').innerText()).trim(), 'IAP');
      assert.equal(await boot.locator('.firmware-tag').getAttribute('data-type'), 'error');
      assert.equal(await boot.locator('.serial-tag').count(), 0);
      assert.equal(await boot.locator('.upgrade-button').innerText(), 'Continue upgrade');
      assert.equal((await items.nth(3).locator('.serial-tag').innerText()).trim(), 'SN0042');
    },
  },
  {
    name: 'key-status-false',
    async run(h, assert) {
      await h.page.locator('.connect-button').waitFor();
      await connectFirst(h);
      await h.page.getByText('Device not calibrated. Do you want to calibrate?').waitFor();
      const log = (await h.log()).filter((e) => e.kind === 'invoke' && e.name !== 'refresh_devices');
      const names = log.map((e) => e.name);
      const flow = names.slice(names.indexOf('get_device_status_4k') + 1);
      assert.deepEqual(flow, [
        'get_default_key_config_4k', 'set_key_config_4k', 'save_key_config_4k',
        'get_default_light_config_4k', 'set_light_config_4k', 'save_light_config_4k',
        'get_key_config_4k', 'get_light_config_4k',
      ]);
      const written = log.find((e) => e.name === 'set_key_config_4k').data.config;
      assert.equal(written.keys.length, 4);
      assert.deepEqual(written.keys[0].key_data, [29, 0, 0, 0, 0, 0]);
      assert.equal(await route(h), '/quillonv2');
      await h.click('Yes');
    },
  },
  {
    name: 'tarn60-status-false',
    async run(h, assert) {
      await h.page.locator('.connect-button').waitFor();
      await connectFirst(h);
      await h.page.getByText('Device not calibrated.', { exact: true }).waitFor();
      const names = (await h.log()).filter((e) => e.kind === 'invoke').map((e) => e.name);
      assert.ok(names.includes('set_key_config_kb') && names.includes('save_key_config_kb'));
      assert.ok(!names.some((n) => n.includes('light')), 'no light default on the Tarn60');
      const sizes = (await h.windowOps()).filter((e) => e.name === 'setSize').map((e) => e.data);
      assert.deepEqual(sizes.at(-1), [1200, 750]);
      assert.equal(await route(h), '/tarn60');
      await h.page.keyboard.press('Escape');
      await h.page.getByText('Select the device to connect').waitFor();
      const after = (await h.windowOps()).filter((e) => e.name === 'setSize').map((e) => e.data);
      assert.deepEqual(after.at(-1), [800, 600]);
    },
  },
  {
    name: 'developer-cbor',
    async run(h, assert) {
      await h.page.locator('.developer-mode-button').click();
      await h.page.getByText('Are you sure you want to enter Developer Mode?', { exact: false }).waitFor();
      await h.click('Confirm');
      await h.waitStatus('Device connected, firmware version: 0.9.0');
      assert.equal(await route(h), 'page-developersettings');
      assert.equal(await h.page.locator('.raw-config textarea').inputValue(), 'Unsupported configuration, possibly due to firmware mismatch');
      const names = (await h.log()).filter((e) => e.kind === 'invoke').map((e) => e.name);
      assert.ok(!names.includes('set_key_config_kb') && !names.includes('get_key_config_kb'));
      await h.page.getByRole('button', { name: 'Erase Firmware' }).waitFor();
      assert.ok(await h.page.getByRole('button', { name: 'Sync Config' }).isDisabled());
      await h.click('Exit');
      await h.page.getByText('Select the device to connect').waitFor();
      await h.page.locator('.language').waitFor();
    },
  },
  {
    name: 'device-vanishes',
    async run(h, assert) {
      await h.page.locator('.connect-button').waitFor();
      await connectFirst(h);
      await h.waitStatus('Device connected');
      await h.stub(() => (globalThis.__QUILLON_STUB__.unplugged = true));
      await h.waitStatus('Connection error, reason: Device not connected');
      await h.page.getByText('Please connect the device first').waitFor();
      const sizes = (await h.windowOps()).filter((e) => e.name === 'setSize').map((e) => e.data);
      assert.deepEqual(sizes.at(-1), [800, 600]);
    },
  },
  ...[
    ['studio-true', 'Update completed', 'info', 'Device not connected'],
    ['studio-false', 'Update canceled', 'error', 'Device not connected'],
    ['studio-error', null, null, 'Firmware update error, reason: 固件校验失败'],
  ].map(([name, dialog, kind, status]) => ({
    name,
    async run(h, assert) {
      await h.page.locator('.upgrade-button').click();
      await h.waitStatus(status);
      await h.waitFor(async () => (await h.emitted('progress-close')).length === 1, 'progress-close');
      assert.deepEqual(await h.messages(), dialog ? [{ text: dialog, kind }] : []);
      const names = (await h.log()).filter((e) => e.kind === 'invoke').map((e) => e.name);
      assert.ok(names.indexOf('connect_device') < names.indexOf('update_firmware_call'));
      // the link is closed again: a second click starts another update
      await h.page.locator('.upgrade-button').click();
      await h.waitFor(async () => (await h.calls('update_firmware_call')).length === 2, 'a second update');
    },
  })),
  {
    name: 'studio-twice',
    async run(h, assert) {
      await h.page.locator('.upgrade-button').click();
      await h.waitStatus('Firmware Update Mode');
      await h.page.locator('.upgrade-button').click();
      await h.page.waitForTimeout(100);
      assert.equal((await h.calls('connect_device')).length, 1);
      assert.equal((await h.emitted('progress-close')).length, 0);
      await h.stub(() => globalThis.__QUILLON_STUB__.update.release.resolve(true));
      await h.waitFor(async () => (await h.emitted('progress-close')).length === 1, 'progress-close');
    },
  },
  {
    name: 'old-bootloader',
    async run(h, assert) {
      await h.page.locator('.upgrade-button').click();
      await h.waitStatus('Firmware Update Mode');
      assert.equal(await route(h), 'page-developersettings');
      assert.equal((await h.calls('connect_device'))[0].data.deviceInfo.product_id, 0xfe08);
      await h.page.getByRole('button', { name: 'Exit' }).click();
      await h.waitStatus('Device not connected');
    },
  },
  {
    name: 'startup-failures',
    async run(h, assert) {
      await h.waitFor(async () => (await h.calls('refresh_devices')).length >= 2, 'two polls');
      const ops = (await h.windowOps()).map((e) => e.name);
      assert.ok(ops.includes('show'), 'the window is shown');
      const names = (await h.log()).filter((e) => e.kind === 'invoke').map((e) => e.name);
      for (const n of FIRMWARE_LISTS) assert.ok(names.includes(n), n);
      assert.ok(names.includes('device_list'));
      assert.equal(await h.status(), 'Device not connected');
    },
  },
  {
    name: 'slow-poll',
    async run(h, assert) {
      // the second read starts only after a tick that came while the first was still out
      await h.waitFor(async () => (await h.calls('refresh_devices')).length >= 2, 'two polls');
      const max = await h.stub(() => globalThis.__QUILLON_STUB__.maxInFlight.refresh_devices);
      assert.equal(max, 1);
    },
  },
  {
    name: 'update-offered',
    async run(h, assert) {
      await h.waitFor(async () => (await h.calls('open_update_url')).length === 1, 'the update offer');
      const [call] = await h.calls('open_update_url');
      assert.equal(call.data.str, 'Update detected, do you want to download?');
      assert.equal(call.data.version.version, '1.3.0');
      assert.equal((await h.calls('check_update'))[0].data.version.length, 1);
    },
  },
  {
    name: 'markup-texts',
    async run(h, assert) {
      const item = h.page.locator('.device-list-item');
      await item.waitFor();
      await item.getByText('<img src=x onerror="window.__injected=1">').waitFor();
      assert.equal((await item.locator('.serial-tag').innerText()).trim(), '<b id="bold">SN</b>');
      await item.locator('.developer-mode-button').click();
      await h.click('Confirm');
      await h.waitStatus('Connection error, reason: <img src=y onerror="window.__injected=2">{e} @:x |');
      assert.equal(await h.page.locator('img').count(), 0);
      assert.equal(await h.page.locator('#bold').count(), 0);
      assert.equal(await h.page.evaluate(() => window.__injected), undefined);
    },
  },
  {
    name: 'progress',
    page: 'progress.html',
    async run(h, assert) {
      await h.page.getByText('ファームウェアを更新中です').waitFor();
      assert.equal(await h.page.locator('.label2').innerText(), '0%');
      await h.fire('progress-update', 45.5);
      await h.page.locator('.label2', { hasText: '46%' }).waitFor();
      assert.equal((await h.windowOps()).filter((e) => e.name === 'close').length, 0);
      await h.fire('progress-close');
      await h.waitFor(async () => (await h.windowOps()).some((e) => e.name === 'close'), 'the window to close');
    },
  },
  {
    name: 'progress-late',
    page: 'progress.html',
    async run(h, assert) {
      // the update settled before the page listened: the main window answers its ready notice
      await h.waitFor(async () => (await h.windowOps()).some((e) => e.name === 'close'), 'the window to close');
      assert.equal((await h.emitted('progress-ready')).length, 1);
    },
  },
  ...tarn60Scenarios,
];
