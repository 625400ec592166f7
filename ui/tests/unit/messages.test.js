import { afterEach, describe, expect, test } from 'vitest';
import { createI18n } from 'vue-i18n';
import { messages, languageCodes } from '../../src/common/messages/index.js';
import { applyLanguage, i18n, startLanguage, t } from '../../src/common/i18n.js';
import { errorMessage } from '../../src/common/errors.js';

const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const values = { e: 'E-VALUE', version: 'V-VALUE', num: 'N-VALUE' };
const fill = (text) => text.replace(/\{(\w+)\}/g, (_, name) => values[name]);

afterEach(() => applyLanguage('en'));

describe('message tables', () => {
  test('five languages in the selector order of the settings file', () => {
    expect(languageCodes).toEqual(['zh', 'en', 'ja', 'ko', 'zhHant']);
  });

  test('every language has the same keys in the same order', () => {
    const keys = Object.keys(messages.en);
    expect(keys).toHaveLength(216);
    for (const code of languageCodes) expect(Object.keys(messages[code]), code).toEqual(keys);
  });

  test('every key has the same placeholders in every language and only e, version and num', () => {
    const withPlaceholders = Object.entries(messages.en).filter(([, text]) => placeholders(text).length);
    expect(Object.fromEntries(withPlaceholders.map(([k, text]) => [k, placeholders(text)]))).toEqual({
      connected_device: ['version'], bad_firmware_version: ['version'], connection_broke: ['e'], unknown_device_e: ['e'],
      cali_failed: ['e'], reset_failed: ['e'], sync_error: ['e'], update_firmware_error: ['e'], led_color_num: ['num'],
    });
    for (const code of languageCodes) {
      for (const [key, text] of Object.entries(messages[code])) {
        expect(placeholders(text), `${code} ${key}`).toEqual(placeholders(messages.en[key]));
        expect(text.trim(), `${code} ${key} is empty`).not.toBe('');
      }
    }
  });

  test('every message compiles and shows as written, placeholders filled', () => {
    for (const code of languageCodes) {
      applyLanguage(code);
      for (const [key, text] of Object.entries(messages[code])) {
        expect(t(key, values), `${code} ${key}`).toBe(fill(text));
      }
    }
  });

  test.each([
    'not a key',
    'unexcepted_response, packet_id: 3',
    'config_data_check_failed, key: keys.0.dead_zone, data: 300',
    'a.b.c',
    'brace {e} text',
    'linked @:connect text',
    'plural one | two',
    '1.2.0',
    '在校准轴体时出错',
  ])('an unknown key %j is returned unchanged in every language', (text) => {
    for (const code of languageCodes) {
      applyLanguage(code);
      expect(t(text)).toBe(text);
      expect(t(text, values)).toBe(text);
    }
  });

  test('keys that are device names or carry spaces and hyphens resolve', () => {
    expect(t('Quillon')).toBe('Quillon V2');
    expect(t('Quillon SE v2')).toBe('Quillon SE v2');
    expect(t('select-device')).toBe('Select the device to connect');
    expect(t('BasicKeys')).toBe('Basic Characters');
  });

  test('a key missing from the current language falls back to zh, then to the key', () => {
    const local = createI18n({
      legacy: false, locale: 'en', fallbackLocale: 'zh', missingWarn: false, fallbackWarn: false,
      messages: { zh: { only_zh: '只有中文' }, en: {} },
    });
    expect(local.global.t('only_zh')).toBe('只有中文');
    expect(local.global.t('nowhere')).toBe('nowhere');
    expect(i18n.global.fallbackLocale.value).toBe('zh');
  });
});

describe('language at start', () => {
  test.each([
    ['zh-CN', 'zh'],
    ['zh-TW', 'en'],
    ['zh', 'en'],
    ['en-US', 'en'],
    [undefined, 'en'],
  ])('browser language %j starts in %j', (browser, code) => expect(startLanguage(browser)).toBe(code));

  test('only the five codes are applied', () => {
    expect(applyLanguage('fr')).toBe(false);
    expect(applyLanguage('')).toBe(false);
    expect(applyLanguage('zhHant')).toBe(true);
    expect(t('device_disconnected')).toBe('設備未連接');
  });
});

describe('errorMessage', () => {
  test.each([
    [{ type: 'device_disconnected' }, 'Device not connected'],
    [{ type: 'device_not_found' }, 'Device not found'],
    [{ type: 'invalid_firmware' }, 'Invalid firmware'],
    [{ type: 'quillon', data: 'device_disconnected' }, 'Device not connected'],
    [{ type: 'quillon', data: 'invalid_packet' }, 'Unknown packet format'],
    [{ type: 'quillon', data: 'config_cbor_parse_failed' }, 'Failed to parse configuration data'],
    [{ type: 'quillon', data: 'read_packet_failed' }, 'Failed to read packet'],
    [{ type: 'iap', data: 'device_disconnected' }, 'Device not connected'],
    [{ type: 'iap', data: 'no_firmware_data' }, 'No firmware data'],
    [{ type: 'quillon', data: 'empty_config' }, 'empty_config'],
    [{ type: 'quillon', data: 'unexcepted_response, packet_id: 3' }, 'unexcepted_response, packet_id: 3'],
    [{ type: 'quillon', data: 'config_data_check_failed, key: led_mode, data: 12' }, 'config_data_check_failed, key: led_mode, data: 12'],
    [{ type: 'network', data: 'operation timed out' }, 'operation timed out'],
    [{ type: 'quillon', data: '' }, 'quillon'],
    ['invalid args `deviceInfo` for command `connect_device`: missing field', 'invalid args `deviceInfo` for command `connect_device`: missing field'],
    [{ code: 7 }, '{"code":7}'],
    [null, 'null'],
  ])('%j reads %j', (failure, text) => {
    expect(errorMessage(t, failure)).toBe(text);
  });

  test('translated in the current language inside "connection_broke"', () => {
    applyLanguage('zh');
    const e = errorMessage(t, { type: 'quillon', data: 'device_disconnected' });
    expect(t('connection_broke', { e })).toBe('连接出错，错误原因：设备未连接');
    applyLanguage('en');
    expect(t('connection_broke', { e: errorMessage(t, { type: 'device_disconnected' }) })).toBe(
      'Connection error, reason: Device not connected',
    );
  });

  test('a placeholder-looking error text is inserted as written', () => {
    const e = errorMessage(t, { type: 'io', data: '{e} @:connect | x' });
    expect(t('connection_broke', { e })).toBe('Connection error, reason: {e} @:connect | x');
  });
});
