import { beforeEach, describe, expect, test, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { resetStub, stubState } from '../support/stub-bridge.js';
import { useMainStore } from '../../src/main/stores/main.js';
import { useDeviceStore } from '../../src/main/stores/device.js';
import { applyLanguage, currentLanguage } from '../../src/common/i18n.js';
import { OnOff } from '../../src/main/utils.js';

function freshStores(browserLanguage = 'en-US', script = {}) {
  vi.stubGlobal('navigator', { language: browserLanguage });
  applyLanguage('en');
  resetStub(script);
  setActivePinia(createPinia());
  return { main: useMainStore(), device: useDeviceStore() };
}

const storeWrites = () => stubState().log.filter((e) => e.kind === 'store' && e.name !== 'load').map((e) => [e.name, e.data]);

describe('main store and the settings files', () => {
  test('a zh-CN browser with no settings starts in Simplified Chinese and writes zh', async () => {
    const { main } = freshStores('zh-CN');
    expect(main.lang).toBe('zh');
    await main.load();
    await main.save();
    expect(currentLanguage()).toBe('zh');
    expect(stubState().files['.settings.dat']).toEqual({ language: 'zh', bottom_dz_available: false });
    expect(stubState().files['.device.presets.dat']).toEqual({ presets: [] });
  });

  test('save writes both files one after the other, in order', async () => {
    const { main } = freshStores();
    main.bottom_dz_available = OnOff.On;
    main.presets = [{ id: 'p', name: 'one' }];
    await main.save();
    expect(storeWrites()).toEqual([
      ['set', { path: '.settings.dat', key: 'language', value: 'en' }],
      ['set', { path: '.settings.dat', key: 'bottom_dz_available', value: true }],
      ['save', '.settings.dat'],
      ['set', { path: '.device.presets.dat', key: 'presets', value: [{ id: 'p', name: 'one' }] }],
      ['save', '.device.presets.dat'],
    ]);
  });

  test.each([
    ['a saved language replaces the browser rule', { language: 'ja' }, 'zh-CN', 'ja'],
    ['an unknown saved language keeps the browser rule', { language: 'fr' }, 'zh-CN', 'zh'],
    ['an empty saved language keeps the browser rule', { language: '' }, 'en-US', 'en'],
    ['zh-TW starts in English', {}, 'zh-TW', 'en'],
  ])('%s', async (_, settings, browser, lang) => {
    const { main } = freshStores(browser, { files: { '.settings.dat': settings } });
    await main.load();
    expect(main.lang).toBe(lang);
    expect(currentLanguage()).toBe(lang);
    await main.save();
    expect(stubState().files['.settings.dat'].language).toBe(lang);
  });

  test.each([
    [true, OnOff.On, true],
    [false, OnOff.Off, false],
    [undefined, OnOff.Off, false],
    ['yes', OnOff.Off, false],
  ])('bottom_dz_available %j reads as %i and is written back as %j', async (saved, read, written) => {
    const files = { '.settings.dat': saved === undefined ? {} : { bottom_dz_available: saved } };
    const { main } = freshStores('en-US', { files });
    await main.load();
    expect(main.bottom_dz_available).toBe(read);
    await main.save();
    expect(stubState().files['.settings.dat'].bottom_dz_available).toBe(written);
  });

  test('presets are read as saved, and an absent list reads empty', async () => {
    const preset = { id: 'a', name: 'x', device: { device_name: 'Tarn60', serial_number: null }, config: { key_layers: null, key_configs: null } };
    let { main } = freshStores('en-US', { files: { '.device.presets.dat': { presets: [preset] } } });
    await main.load();
    expect(main.presets).toEqual([preset]);
    ({ main } = freshStores());
    main.presets = [preset];
    await main.load();
    expect(main.presets).toEqual([]);
  });

  test('setLang takes only the five codes', () => {
    const { main } = freshStores();
    expect(main.setLang('ko')).toBe(true);
    expect(main.lang).toBe('ko');
    expect(main.setLang('de')).toBe(false);
    expect(main.lang).toBe('ko');
    expect(currentLanguage()).toBe('ko');
  });

  test('a failing settings store reaches the caller, and a later use opens it again', async () => {
    const { main } = freshStores('en-US', { failStore: 'no data directory' });
    await expect(main.load()).rejects.toBe('no data directory');
    delete stubState().failStore;
    await main.save();
    expect(stubState().files['.settings.dat'].language).toBe('en');
  });
});

describe('device store', () => {
  test.each([
    ['Quillon', 'is_v2', '4k'],
    ['Quillon SE v2', 'is_v2se', '3k'],
    ['Quillon SE v2.1', 'is_v21se', '21se'],
    ['QuillonV3', 'is_v3', 'v3'],
    ['Tarn60', 'is_tarn', 'kb'],
  ])('%s is %s and uses the %s commands', async (name, test_, suffix) => {
    const { device } = freshStores('en-US', {
      commands: {
        [`get_device_info_${suffix}`]: { name, version: '1.0' },
        [`get_device_status_${suffix}`]: { key: true, light: null, hall: true, enabled: true },
        [`get_raw_config_${suffix}`]: '[key]\n',
        [`save_raw_config_${suffix}`]: null,
        [`check_raw_config_${suffix}`]: false,
      },
    });
    device.device_hid_info = { device_name: name };
    const tests = ['is_v2', 'is_v2se', 'is_v21se', 'is_v3', 'is_tarn'].filter((t) => device[t]);
    expect(tests).toEqual([test_]);
    await device.get_info();
    await device.get_status();
    await device.get_config_raw();
    await device.save_config_raw();
    expect(await device.check_config_raw()).toBe(false);
    expect(device.device_info).toEqual({ name, version: '1.0' });
    expect(device.raw_config).toBe('[key]\n');
    const calls = stubState().log.filter((e) => e.kind === 'invoke');
    expect(calls.at(-2)).toEqual({ kind: 'invoke', name: `save_raw_config_${suffix}`, data: { config: '[key]\n' } });
  });

  test('with no model chosen the actions do nothing and the check passes', async () => {
    const { device } = freshStores();
    expect(device.is_v2 || device.is_tarn).toBe(false);
    await device.get_info();
    await device.get_config_raw();
    expect(await device.check_config_raw()).toBe(true);
    device.device_hid_info = { device_name: 'Unknown' };
    await device.get_info();
    expect(device.device_info).toBe(null);
    expect(stubState().log.filter((e) => e.kind === 'invoke')).toEqual([]);
  });

  test('try_connect asks the families in order and reads the first one found', async () => {
    const { device } = freshStores('en-US', {
      commands: {
        connect_4k: false, connect_3k: false, connect_kb: true,
        get_device_info_kb: { name: 'Tarn60', version: '1.2' },
      },
    });
    expect(await device.try_connect()).toBe(true);
    expect(device.device_info).toEqual({ name: 'Tarn60', version: '1.2' });
    expect(device.device_hid_info).toBe(null);
    expect(stubState().log.map((e) => e.name)).toEqual(['connect_4k', 'connect_3k', 'connect_kb', 'get_device_info_kb']);
  });

  test('try_connect answers false when no family finds a device, and passes failures on', async () => {
    const none = Object.fromEntries(['4k', '3k', 'kb', '21se', 'v3'].map((f) => [`connect_${f}`, false]));
    let { device } = freshStores('en-US', { commands: none });
    expect(await device.try_connect()).toBe(false);
    ({ device } = freshStores('en-US', {
      commands: { connect_4k: true, get_device_info_4k: () => { throw { type: 'quillon', data: 'read_packet_failed' }; } },
    }));
    await expect(device.try_connect()).rejects.toEqual({ type: 'quillon', data: 'read_packet_failed' });
  });
});
