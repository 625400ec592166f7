import { beforeEach, describe, expect, test, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { fire, resetStub, stubState } from '../support/stub-bridge.js';
import { bus } from '../../src/main/bus.js';
import { router } from '../../src/main/router.js';
import { useMainStore } from '../../src/main/stores/main.js';
import { useDeviceStore } from '../../src/main/stores/device.js';
import { applyLanguage } from '../../src/common/i18n.js';
import {
  answerProgressWindows, connectFlow, connectionBroke, continueUpgradeAction, refreshDeviceList,
} from '../../src/main/flows.js';

const entry = { path: [1, 2, 3], vendor_id: 0x5d3e, product_id: 0xfe07, interface_number: 0, device_name: 'Quillon', firmware_version: '1.0.5', serial_number: null };
let statuses;

beforeEach(() => {
  applyLanguage('en');
  resetStub();
  setActivePinia(createPinia());
  bus.all.clear();
  statuses = [];
  bus.on('header-msg-update', (p) => statuses.push(p));
  bus.on('connection-broke', ({ e }) => connectionBroke(e));
});

const invoked = () => stubState().log.filter((e) => e.kind === 'invoke').map((e) => e.name);

describe('connection-broke', () => {
  test('resets exactly the connection fields and returns to the list at 800 x 600', async () => {
    const main = useMainStore();
    const device = useDeviceStore();
    await router.push('/quillonv2');
    Object.assign(device, {
      connected: true, device_hid_info: entry, device_info: { name: 'Quillon', version: '1' },
      device_status: { key: true }, raw_config: 'x', key_config: { keys: [] }, light_config: { led_colors: [] },
      device_config: { keys: [] }, led_colors: ['#FFFFFF'], max_brightness: 40, scod_pairs: [{ key1: 1, key2: 2 }],
    });
    Object.assign(main, { iap_connected: true, developer_mode: true, debug_mode: true, need_check: true, can_sync: true, lang: 'en' });
    await connectionBroke({ type: 'quillon', data: 'device_disconnected' });
    expect(statuses).toEqual([{ status: 'error', str: 'Connection error, reason: Device not connected' }]);
    expect(device.$state).toMatchObject({
      connected: false, device_hid_info: null, device_info: null, raw_config: null, key_config: null, light_config: null,
      device_status: { key: true }, device_config: { keys: [] }, led_colors: ['#FFFFFF'], max_brightness: 40,
      scod_pairs: [{ key1: 1, key2: 2 }],
    });
    expect(main.$state).toMatchObject({ iap_connected: false, developer_mode: false, debug_mode: false, need_check: true, can_sync: false });
    expect(router.currentRoute.value.path).toBe('/');
    expect(stubState().log.filter((e) => e.kind === 'window')).toEqual([{ kind: 'window', name: 'setSize', data: [800, 600] }]);
  });

  test('without an error it shows nothing', async () => {
    await connectionBroke(null);
    expect(statuses).toEqual([]);
  });
});

describe('device-list refresh', () => {
  test('two refreshes in quick succession read the list once', async () => {
    let answer;
    stubState().commands.device_list = () => new Promise((resolve) => (answer = resolve));
    const first = refreshDeviceList();
    const second = refreshDeviceList();
    await second;
    answer([entry]);
    await first;
    expect(invoked()).toEqual(['device_list']);
    expect(useMainStore().device_list).toEqual([entry]);
    expect(useMainStore().refreshing_device_list).toBe(false);
  });

  test.each([
    ['same path', [entry], false],
    ['other path', [{ ...entry, path: [1, 2, 4] }], true],
    ['other product', [{ ...entry, product_id: 0xfe17 }], true],
    ['empty list', [], true],
  ])('a chosen device with the %s is %s gone', async (_, list, gone) => {
    stubState().commands.device_list = list;
    useDeviceStore().device_hid_info = entry;
    await refreshDeviceList();
    expect(statuses).toEqual(gone ? [{ status: 'error', str: 'Connection error, reason: Device not connected' }] : []);
  });

  test('a failing list shows nothing and frees the guard', async () => {
    stubState().commands.device_list = () => { throw 'gone'; };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await refreshDeviceList();
    expect(statuses).toEqual([]);
    expect(useMainStore().refreshing_device_list).toBe(false);
  });
});

describe('connect flow', () => {
  const healthy = { key: true, light: true, hall: true, enabled: true };

  test('the firmware check uses the version the device reports, not the list entry', async () => {
    Object.assign(stubState().commands, {
      connect_device: true,
      get_device_info_4k: { name: 'Quillon', version: '1.0.4' },
      get_device_status_4k: healthy,
    });
    useMainStore().firmware_versions = { Quillon: ['1.0.5'] };
    await connectFlow(entry);
    expect(statuses.at(-1)).toEqual({
      status: 'error', str: 'Device version 1.0.4 does not match this program, please update the firmware',
    });
    expect(router.currentRoute.value.path).toBe('/firmware-update');
    expect(useDeviceStore().device_hid_info).toEqual(entry);
    expect(useDeviceStore().connected).toBe(false);
    expect(invoked()).toEqual(['connect_device', 'get_device_info_4k', 'get_device_status_4k']);
  });

  test('a name of no family is an unsupported device, even after another device was read', async () => {
    stubState().commands.connect_device = true;
    useDeviceStore().device_info = { name: 'Quillon', version: '1.0.5' };
    await connectFlow({ ...entry, device_name: 'Quillon Pro' });
    expect(statuses.at(-1)).toEqual({ status: 'error', str: 'Unsupported device' });
    expect(invoked()).toEqual(['connect_device']);
  });

  test('connect_device answering false reports the device as not found', async () => {
    stubState().commands.connect_device = false;
    await connectFlow(entry);
    expect(statuses).toEqual([{ status: 'error', str: 'Connection error, reason: Device not found' }]);
  });

  test('a failing command ends in connection-broke with its text', async () => {
    Object.assign(stubState().commands, {
      connect_device: true,
      get_device_info_4k: () => { throw { type: 'quillon', data: 'unexcepted_response, packet_id: 3' }; },
    });
    useDeviceStore().connected = true;
    await connectFlow(entry);
    expect(statuses.at(-1)).toEqual({ status: 'error', str: 'Connection error, reason: unexcepted_response, packet_id: 3' });
    expect(useDeviceStore().device_hid_info).toBe(null);
  });
});

describe('progress window', () => {
  test('a progress page that shows up after its update settled is told to close', async () => {
    const unlisten = await answerProgressWindows();
    fire('progress-ready');
    await Promise.resolve();
    expect(stubState().log.filter((e) => e.kind === 'emit').map((e) => e.name)).toEqual(['progress-close']);
    unlisten();
  });

  test('while the update runs its page is left open, and closed once it settles', async () => {
    const unlisten = await answerProgressWindows();
    let settle;
    Object.assign(stubState().commands, {
      connect_device: true,
      update_firmware_call: () => new Promise((resolve, reject) => (settle = reject)),
    });
    const update = continueUpgradeAction({ ...entry, product_id: 64000, device_name: 'Tarn60', firmware_version: 'IAP', serial_number: 'SN' });
    await vi.waitFor(() => expect(settle).toBeTypeOf('function'));
    fire('progress-ready');
    await Promise.resolve();
    const emitted = () => stubState().log.filter((e) => e.kind === 'emit').map((e) => e.name);
    expect(emitted()).toEqual([]);
    expect(useMainStore().iap_connected).toBe(true);
    settle({ type: 'invalid_firmware' });
    await update;
    expect(emitted()).toEqual(['progress-close']);
    expect(statuses.at(-1)).toEqual({ status: 'error', str: 'Firmware update error, reason: Invalid firmware' });
    expect(useMainStore().iap_connected).toBe(false);
    unlisten();
  });
});
