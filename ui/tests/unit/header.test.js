import { beforeEach, describe, expect, test, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { resetStub, stubState } from '../support/stub-bridge.js';
import { bus } from '../../src/main/bus.js';
import { useMainStore } from '../../src/main/stores/main.js';
import { useDeviceStore } from '../../src/main/stores/device.js';
import { applyLanguage } from '../../src/common/i18n.js';
import { connectionBroke, timing } from '../../src/main/flows.js';
import { ui } from '../../src/main/ui.js';
import { percentText } from '../../src/progress/progress.js';
import {
  clearConfig, deviceUpdate, eraseFirmware, exitDeveloperMode, saveConfig, syncRawConfig,
} from '../../src/main/headerActions.js';

let events;
beforeEach(() => {
  applyLanguage('en');
  resetStub();
  setActivePinia(createPinia());
  bus.all.clear();
  events = [];
  for (const name of ['header-msg-update', 'header-loading', 'connection-broke', 'save-config']) {
    bus.on(name, (p) => events.push([name, p]));
  }
  bus.on('connection-broke', ({ e }) => connectionBroke(e));
  timing.sleep = async () => {};
  // the erase confirmation answers as the scenario says
  ui.dialog = { warning: (o) => (stubState().confirm ? o.onPositiveClick() : o.onNegativeClick()) };
});

const invoked = () => stubState().log.filter((e) => e.kind === 'invoke').map((e) => e.name);
const chosen = (name) => (useDeviceStore().device_hid_info = { device_name: name, path: [1], product_id: 1, vendor_id: 1 });

describe('header actions', () => {
  test.each([
    ['Quillon', 'erase_firmware_4k'],
    ['Tarn60', 'erase_firmware_kb'],
    ['QuillonV3', 'erase_firmware_v3'],
  ])('erasing %s calls %s and returns to the list', async (name, cmd) => {
    chosen(name);
    stubState().commands[cmd] = null;
    await eraseFirmware();
    expect(invoked()).toEqual([cmd]);
    expect(events).toEqual([
      ['connection-broke', { e: null }],
      ['header-msg-update', { status: 'default', str: 'Device not connected' }],
    ]);
    expect(useDeviceStore().device_hid_info).toBe(null);
  });

  test.each([
    ['Quillon SE v2', ['clear_config_3k', 'reset_device_3k']],
    ['Quillon SE v2.1', ['clear_config_21se', 'reset_device_21se']],
  ])('clearing %s clears, then resets', async (name, cmds) => {
    chosen(name);
    for (const c of cmds) stubState().commands[c] = null;
    await clearConfig();
    expect(invoked()).toEqual(cmds);
  });

  test('a failed clear is a broken connection', async () => {
    chosen('Quillon SE v2');
    stubState().commands.clear_config_3k = () => { throw { type: 'quillon', data: 'device_disconnected' }; };
    await clearConfig();
    expect(invoked()).toEqual(['clear_config_3k']);
    expect(events.at(-1)).toEqual(['header-msg-update', { status: 'error', str: 'Connection error, reason: Device not connected' }]);
  });

  test('a failed raw sync leaves the sync error in the status', async () => {
    chosen('Tarn60');
    useDeviceStore().raw_config = 'bad';
    stubState().commands.save_raw_config_kb = () => { throw { type: 'quillon', data: 'config_data_check_failed, key: hall_filter, data: 9' }; };
    await syncRawConfig();
    expect(events.map(([n]) => n)).toEqual(['header-loading', 'connection-broke', 'header-msg-update', 'header-msg-update']);
    expect(events.at(-1)[1]).toEqual({
      status: 'error', str: 'Configuration sync failed, error reason: config_data_check_failed, key: hall_filter, data: 9',
    });
  });

  test('save clears the confirmation flag', () => {
    useMainStore().need_check = true;
    saveConfig();
    expect(useMainStore().need_check).toBe(false);
    expect(events).toEqual([['save-config', undefined]]);
  });

  test('exit leaves developer mode, or only closes an open old bootloader', () => {
    const main = useMainStore();
    Object.assign(main, { developer_mode: true, iap_connected: true });
    exitDeveloperMode();
    expect([main.developer_mode, main.iap_connected]).toEqual([true, false]);
    exitDeveloperMode();
    expect(main.developer_mode).toBe(false);
    expect(events.map(([n]) => n)).toEqual(['header-msg-update', 'connection-broke', 'header-msg-update']);
  });

  test('firmware update finds the old bootloader already waiting', async () => {
    stubState().commands.connect_iap = null;
    await deviceUpdate();
    expect(useMainStore().iap_connected).toBe(true);
    expect(events.at(-1)).toEqual(['header-msg-update', { status: 'warning', str: 'Firmware Update Mode' }]);
  });

  test('firmware update erases a 4-key keypad after confirmation, then opens its bootloader', async () => {
    chosen('Quillon');
    let iapCalls = 0;
    Object.assign(stubState().commands, {
      connect_iap: () => { if (iapCalls++ === 0) throw { type: 'device_not_found' }; return null; },
      connect_4k: true, get_device_info_4k: { name: 'Quillon', version: '1.0.1' }, erase_firmware_4k: null,
    });
    stubState().confirm = true;
    await deviceUpdate();
    expect(invoked()).toEqual(['connect_iap', 'connect_4k', 'get_device_info_4k', 'erase_firmware_4k', 'connect_iap']);
    expect(useMainStore().iap_connected).toBe(true);
    expect(events.at(-1)).toEqual(['header-msg-update', { status: 'warning', str: 'Firmware Update Mode' }]);
  });

  test.each([
    ['no keypad answers', { connect_4k: false, connect_3k: false, connect_kb: false, connect_21se: false, connect_v3: false }, 'Quillon', 'Connection error, reason: Device not found'],
    ['the chosen entry is no 4-key keypad', { connect_kb: true, connect_4k: false, connect_3k: false, get_device_info_kb: { name: 'Tarn60', version: '1' } }, 'Tarn60', 'This feature is not supported by the device'],
  ])('firmware update stops when %s', async (_, commands, name, status) => {
    chosen(name);
    Object.assign(stubState().commands, { connect_iap: () => { throw { type: 'device_not_found' }; }, ...commands });
    await deviceUpdate();
    expect(events.at(-1)).toEqual(['header-msg-update', { status: 'error', str: status }]);
    expect(invoked()).not.toContain('erase_firmware_4k');
  });

  test('declining the erase leaves the keypad alone', async () => {
    chosen('Quillon');
    Object.assign(stubState().commands, {
      connect_iap: () => { throw { type: 'device_not_found' }; }, connect_4k: true, get_device_info_4k: { name: 'Quillon', version: '1' },
    });
    stubState().confirm = false;
    await deviceUpdate();
    expect(invoked()).not.toContain('erase_firmware_4k');
    expect(events.at(-1)).toEqual(['header-msg-update', { status: 'default', str: 'Device not connected' }]);
  });
});

test.each([
  [0, '0%'],
  [45.5, '46%'],
  [45.4, '45%'],
  [99.5, '100%'],
  [100, '100%'],
])('progress %d reads %s', (p, text) => expect(percentText(p)).toBe(text));
