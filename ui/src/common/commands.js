// Wrappers of the application-wide commands; each passes its arguments under their keys and
// hands back the answer or the failure unchanged.
import { invoke } from '@desktop';

export const get_theme = () => invoke('get_theme');
export const get_latest_version = () => invoke('get_latest_version');
export const check_update = (version) => invoke('check_update', { version });
export const open_update_url = (version, str) => invoke('open_update_url', { version, str });
export const device_list = () => invoke('device_list');
export const refresh_devices = () => invoke('refresh_devices');
export const connect_device = (deviceInfo) => invoke('connect_device', { deviceInfo });
export const connect_iap = () => invoke('connect_iap');
export const iap_start = (data) => invoke('iap_start', { data });
export const iap_flush = () => invoke('iap_flush');
export const update_firmware_call = () => invoke('update_firmware_call');
export const gen_preset_kb = (name, config) => invoke('gen_preset_kb', { name, config });
export const load_preset_kb = (config, preset) => invoke('load_preset_kb', { config, preset });
export const save_preset_to_file = (preset) => invoke('save_preset_to_file', { preset });
export const load_preset_from_file = () => invoke('load_preset_from_file');
