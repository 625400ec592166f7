// Moves values between the device store's interface copies and the configuration records sent to
// the native side. `store*` turns interface units into record units (just before a write),
// `extract*` turns them back (after a read or a write). `s` is the device store's state.
import { OnOff, parseColor, formatColor } from './utils.js';

const onOff = (flag) => (flag === true ? OnOff.On : OnOff.Off);
const isOn = (value) => value === OnOff.On;
const roundHalfUp = (x) => Math.floor(x + 0.5);

// Key combinations of the keypads: the pages see only bound codes, the records hold six.
const BINDING_LENGTH = 6;
const boundCodes = (codes) => (codes ?? []).filter((c) => c !== 0);
function sixCodes(codes) {
  const out = (codes ?? []).slice(0, BINDING_LENGTH);
  while (out.length < BINDING_LENGTH) out.push(0);
  return out;
}
const storeBindings = (keys) => keys?.forEach((k) => (k.key_data = sixCodes(k.key_data)));
const extractBindings = (keys) => keys?.forEach((k) => (k.key_data = boundCodes(k.key_data)));

function storeColors(s, record) {
  record.led_colors = (s.led_colors ?? []).map(parseColor);
}
function extractColors(s, record) {
  s.led_colors = (record.led_colors ?? []).map(formatColor);
}

function storeKeypadSwitches(s, record) {
  record.continuous_report = isOn(s.continuous_report);
  record.kalman_filter = isOn(s.kalman_filter);
}
function extractKeypadSwitches(s, record) {
  s.continuous_report = onOff(record.continuous_report);
  s.kalman_filter = onOff(record.kalman_filter);
}

const MAX_SOCD_PAIRS = 5;
const KEY_INDEX_MAX = 63;
function storeSocd(s, record) {
  if (!Array.isArray(record.socd_key_pairs)) return;
  const pairs = (s.scod_pairs ?? []).slice(0, MAX_SOCD_PAIRS);
  const inRange = (k) => Number.isInteger(k) && k >= 0 && k <= KEY_INDEX_MAX;
  record.socd_key_pairs = pairs.every((p) => inRange(p.key1) && inRange(p.key2))
    ? pairs.map((p) => ({ key1: p.key1, key2: p.key2 }))
    : [];
}
function extractSocd(s, record) {
  s.scod_pairs = (record.socd_key_pairs ?? []).map((p) => ({ key1: p.key1, key2: p.key2 }));
}

function storeBoardSwitches(s, record) {
  record.high_reportrate = isOn(s.enable_hs);
  record.key_proof = isOn(s.key_proof);
  record.auto_calibration = isOn(s.auto_calibration);
  record.hall_filter = s.hall_filter;
}
function extractBoardSwitches(s, record) {
  s.enable_hs = onOff(record.high_reportrate);
  s.key_proof = onOff(record.key_proof);
  s.auto_calibration = onOff(record.auto_calibration);
  s.hall_filter = record.hall_filter;
}

// 4-key keypad
export function store_key_config_v2(s) {
  const r = s.key_config;
  r.jitters_elimination_time = roundHalfUp(s.jitters_elimination_time * 8);
  storeKeypadSwitches(s, r);
  r.enable_hs = isOn(s.enable_hs);
  storeBindings(r.keys);
}
export function extract_key_config_v2(s) {
  const r = s.key_config;
  s.jitters_elimination_time = r.jitters_elimination_time / 8;
  extractKeypadSwitches(s, r);
  s.enable_hs = onOff(r.enable_hs);
  extractBindings(r.keys);
}
export function store_light_config_v2(s) {
  const r = s.light_config;
  storeColors(s, r);
  r.max_brightness = roundHalfUp(s.max_brightness / 2);
  r.low_speed_color = parseColor(s.low_speed_color);
  r.high_speed_color = parseColor(s.high_speed_color);
  r.change_color_when_pressed = isOn(s.change_color_when_pressed);
  r.random_color_mode = isOn(s.random_color_mode);
  r.is_flow_delay = isOn(s.is_flow_delay);
}
export function extract_light_config_v2(s) {
  const r = s.light_config;
  extractColors(s, r);
  s.max_brightness = r.max_brightness * 2;
  s.low_speed_color = formatColor(r.low_speed_color);
  s.high_speed_color = formatColor(r.high_speed_color);
  s.change_color_when_pressed = onOff(r.change_color_when_pressed);
  s.random_color_mode = onOff(r.random_color_mode);
  s.is_flow_delay = onOff(r.is_flow_delay);
}

// SE v2 keypad: debounce in whole milliseconds, lighting on or off.
const LIGHTING_SOLID = 3;
const LIGHTING_OFF = 0;
export function store_key_config_v2se(s) {
  const r = s.key_config;
  r.jitters_elimination_time = roundHalfUp(s.jitters_elimination_time);
  storeKeypadSwitches(s, r);
  storeBindings(r.keys);
  r.side_btn = sixCodes(r.side_btn);
}
export function extract_key_config_v2se(s) {
  const r = s.key_config;
  s.jitters_elimination_time = r.jitters_elimination_time;
  extractKeypadSwitches(s, r);
  extractBindings(r.keys);
  r.side_btn = boundCodes(r.side_btn);
}
export function store_light_config_v2se(s) {
  const r = s.light_config;
  storeColors(s, r);
  r.max_brightness = roundHalfUp(s.max_brightness / 2);
  r.lighting_mode = isOn(s.enable_light) ? LIGHTING_SOLID : LIGHTING_OFF;
}
export function extract_light_config_v2se(s) {
  const r = s.light_config;
  extractColors(s, r);
  s.max_brightness = r.max_brightness * 2;
  s.enable_light = r.lighting_mode === LIGHTING_SOLID ? OnOff.On : OnOff.Off;
}

// SE v2.1 keypad
export function store_key_config_v21se(s) {
  const r = s.key_config;
  r.jitters_elimination_time = roundHalfUp(s.jitters_elimination_time * 8);
  storeKeypadSwitches(s, r);
  storeBindings(r.hall_keys);
  storeBindings(r.normal_keys);
}
export function extract_key_config_v21se(s) {
  const r = s.key_config;
  s.jitters_elimination_time = r.jitters_elimination_time / 8;
  extractKeypadSwitches(s, r);
  extractBindings(r.hall_keys);
  extractBindings(r.normal_keys);
}
export function store_light_config_v21se(s) {
  const r = s.light_config;
  storeColors(s, r);
  r.max_brightness = roundHalfUp(s.max_brightness / 2);
}
export function extract_light_config_v21se(s) {
  const r = s.light_config;
  extractColors(s, r);
  s.max_brightness = r.max_brightness * 2;
}

// V3 keypad: the page edits debounce and travel in the record itself.
const V3_LAYER_DEPTH = 3;
export function store_key_config_v3(s) {
  const r = s.device_config;
  storeBoardSwitches(s, r);
  r.max_brightness = roundHalfUp(s.max_brightness / 2);
  r.led_color = parseColor(s.led_colors?.[0]);
  for (const entry of r.layer ?? []) {
    while (entry.length < V3_LAYER_DEPTH) entry.push({ t: 'None' });
  }
  storeSocd(s, r);
}
export function extract_key_config_v3(s) {
  const r = s.device_config;
  extractBoardSwitches(s, r);
  s.max_brightness = r.max_brightness * 2;
  s.led_colors = [formatColor(r.led_color)];
  extractSocd(s, r);
}

// Tarn60: travel values in half percent, debounce in eighths of a millisecond.
const TARN60_KEYS = 64;
const TRAVEL_FIELDS = ['press_percentage', 'release_percentage', 'dead_zone', 'release_dead_zone'];
export function store_key_config_tarn60(s) {
  const r = s.device_config;
  r.jitters_elimination_time = roundHalfUp(s.jitters_elimination_time * 8);
  storeBoardSwitches(s, r);
  r.max_brightness = Math.floor(s.max_brightness / 2);
  r.led_color = parseColor(s.led_colors?.[0]);
  for (const key of r.keys.slice(0, TARN60_KEYS)) {
    for (const f of TRAVEL_FIELDS) key[f] = Math.floor(key[f] * 2);
  }
  storeSocd(s, r);
}
export function extract_key_config_tarn60(s) {
  const r = s.device_config;
  s.jitters_elimination_time = r.jitters_elimination_time / 8;
  extractBoardSwitches(s, r);
  s.max_brightness = r.max_brightness * 2;
  s.led_colors = [formatColor(r.led_color)];
  for (const key of r.keys.slice(0, TARN60_KEYS)) {
    for (const f of TRAVEL_FIELDS) key[f] = key[f] / 2;
  }
  extractSocd(s, r);
}

// Whether a sync wrote values low enough that the user must confirm before the device keeps
// them. The keypads are tested in record units after the write, the Tarn60 in interface units
// before its conversion.
const KEYPAD_LIMITS = { dead_zone: 5, press_percentage: 3, release_percentage: 3 };
const TARN60_LIMITS = { dead_zone: 3, press_percentage: 2, release_percentage: 2 };
export function needsConfirmation(keys, model) {
  const limits = model === 'tarn60' ? TARN60_LIMITS : KEYPAD_LIMITS;
  return (keys ?? []).some((k) => Object.entries(limits).some(([f, min]) => k[f] < min));
}

export const conversions = {
  store_key_config_v2, extract_key_config_v2, store_light_config_v2, extract_light_config_v2,
  store_key_config_v2se, extract_key_config_v2se, store_light_config_v2se, extract_light_config_v2se,
  store_key_config_v21se, extract_key_config_v21se, store_light_config_v21se, extract_light_config_v21se,
  store_key_config_v3, extract_key_config_v3, store_key_config_tarn60, extract_key_config_tarn60,
};
