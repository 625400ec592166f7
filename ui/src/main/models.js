// The five model families: the name a device reports, its command suffix, and one wrapper per
// command of the family. Each wrapper passes its arguments under their keys and hands back the
// answer or the failure unchanged.
import { invoke } from '@desktop';

export const FAMILY_OF_NAME = Object.freeze({
  Quillon: '4k',
  'Quillon SE v2': '3k',
  'Quillon SE v2.1': '21se',
  QuillonV3: 'v3',
  Tarn60: 'kb',
});

const KEYPADS = ['4k', '3k', '21se'];

function command(name, ...keys) {
  if (keys.length === 0) return () => invoke(name);
  return (...values) => invoke(name, Object.fromEntries(keys.map((k, i) => [k, values[i]])));
}

function familyCommands(f) {
  const keypad = KEYPADS.includes(f);
  const c = {
    connect: command(`connect_${f}`),
    get_device_info: command(`get_device_info_${f}`),
    get_device_status: command(`get_device_status_${f}`),
    get_firmware_version: command(`get_firmware_${f}_version`),
    calibration_key: keypad ? command(`calibration_key_${f}`) : command(`calibration_key_${f}`, 'keyIndexs'),
    get_debug_value: command(`get_debug_value_${f}`),
    get_default_key_config: command(`get_default_key_config_${f}`),
    get_key_config: command(`get_key_config_${f}`),
    set_key_config: command(`set_key_config_${f}`, 'config'),
    save_key_config: command(`save_key_config_${f}`),
    get_raw_config: command(`get_raw_config_${f}`),
    check_raw_config: command(`check_raw_config_${f}`, 'config'),
    save_raw_config: command(`save_raw_config_${f}`, 'config'),
  };
  if (keypad) {
    Object.assign(c, {
      get_default_light_config: command(`get_default_light_config_${f}`),
      get_light_config: command(`get_light_config_${f}`),
      set_light_config: command(`set_light_config_${f}`, 'config'),
      save_light_config: command(`save_light_config_${f}`),
    });
  }
  if (['3k', '21se', 'kb'].includes(f)) {
    c.clear_config = command(`clear_config_${f}`);
    c.reset_device = command(`reset_device_${f}`);
  }
  if (['4k', 'v3', 'kb'].includes(f)) c.erase_firmware = command(`erase_firmware_${f}`);
  if (f === 'kb') {
    c.get_keystates = command('get_keystates_kb');
    c.get_key_calibrate_status = command('get_key_calibrate_status_kb');
  }
  return Object.freeze(c);
}

export const families = Object.freeze(
  Object.fromEntries(Object.values(FAMILY_OF_NAME).map((f) => [f, familyCommands(f)])),
);

export function familyOf(deviceName) {
  return Object.hasOwn(FAMILY_OF_NAME, deviceName) ? FAMILY_OF_NAME[deviceName] : null;
}
