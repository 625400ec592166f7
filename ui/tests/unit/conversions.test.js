import { describe, expect, test } from 'vitest';
import { conversions, needsConfirmation } from '../../src/main/conversions.js';
import { OnOff } from '../../src/main/utils.js';

const white = { red: 255, green: 255, blue: 255 };

function tarnState(overrides = {}) {
  const keys = Array.from({ length: 64 }, () => ({ press_percentage: 8, release_percentage: 8, dead_zone: 15, release_dead_zone: 0, rt_enabled: true }));
  return {
    jitters_elimination_time: 15, enable_hs: OnOff.On, key_proof: OnOff.Off, auto_calibration: OnOff.On, hall_filter: 2,
    max_brightness: 75, led_colors: ['#102030'], scod_pairs: [],
    device_config: { keys, jitters_elimination_time: 0, high_reportrate: false, key_proof: true, auto_calibration: false, hall_filter: 0, max_brightness: 0, led_color: white, socd_key_pairs: [] },
    ...overrides,
  };
}

function keypadState(record, light, overrides = {}) {
  return {
    jitters_elimination_time: 2.5, continuous_report: OnOff.On, kalman_filter: OnOff.Off, enable_hs: OnOff.On,
    max_brightness: 75, led_colors: ['#FF8000', 'bad'], low_speed_color: '#00ff00', high_speed_color: '#0000FF',
    change_color_when_pressed: OnOff.On, random_color_mode: OnOff.Off, is_flow_delay: OnOff.On, enable_light: OnOff.On,
    key_config: record, light_config: light, ...overrides,
  };
}

const key = (codes) => ({ press_percentage: 8, release_percentage: 8, dead_zone: 15, key_data: codes });

describe('unit conversions around a write', () => {
  test.each([
    ['4-key', 'v2', 75, 38, 76],
    ['SE v2', 'v2se', 75, 38, 76],
    ['SE v2.1', 'v21se', 75, 38, 76],
  ])('%s brightness %i is sent as %i and reads back as %i', (_, model, shown, sent, back) => {
    const s = keypadState({ keys: [key([4])] }, { led_colors: [], max_brightness: 0, low_speed_color: white, high_speed_color: white, lighting_mode: 0 }, { max_brightness: shown });
    conversions[`store_light_config_${model}`](s);
    expect(s.light_config.max_brightness).toBe(sent);
    conversions[`extract_light_config_${model}`](s);
    expect(s.max_brightness).toBe(back);
  });

  test('Tarn60 brightness, debounce, travel and switches', () => {
    const s = tarnState();
    s.device_config.keys[0] = { press_percentage: 1.25, release_percentage: 2.5, dead_zone: 3, release_dead_zone: 0.5, rt_enabled: false };
    conversions.store_key_config_tarn60(s);
    const r = s.device_config;
    expect(r.max_brightness).toBe(37);
    expect(r.jitters_elimination_time).toBe(120);
    expect(r.keys[0]).toEqual({ press_percentage: 2, release_percentage: 5, dead_zone: 6, release_dead_zone: 1, rt_enabled: false });
    expect(r.keys[63].press_percentage).toBe(16);
    expect([r.high_reportrate, r.key_proof, r.auto_calibration, r.hall_filter]).toEqual([true, false, true, 2]);
    expect(r.led_color).toEqual({ red: 16, green: 32, blue: 48 });
    conversions.extract_key_config_tarn60(s);
    expect(s.max_brightness).toBe(74);
    expect(s.jitters_elimination_time).toBe(15);
    expect(r.keys[0].press_percentage).toBe(1);
    expect(r.keys[0].release_percentage).toBe(2.5);
    expect(s.led_colors).toEqual(['#102030']);
    expect(s.enable_hs).toBe(OnOff.On);
  });

  test('keypad bindings are padded to six codes and shown without None', () => {
    const s = keypadState({ keys: [key([4, 5]), key([1, 2, 3, 4, 5, 6, 7])], jitters_elimination_time: 0 }, null);
    conversions.store_key_config_v2(s);
    expect(s.key_config.keys[0].key_data).toEqual([4, 5, 0, 0, 0, 0]);
    expect(s.key_config.keys[1].key_data).toEqual([1, 2, 3, 4, 5, 6]);
    expect(s.key_config.jitters_elimination_time).toBe(20);
    expect([s.key_config.continuous_report, s.key_config.kalman_filter, s.key_config.enable_hs]).toEqual([true, false, true]);
    conversions.extract_key_config_v2(s);
    expect(s.key_config.keys[0].key_data).toEqual([4, 5]);
    expect(s.jitters_elimination_time).toBe(2.5);
  });

  test('SE v2: whole-millisecond debounce, side button, light on or off', () => {
    const s = keypadState({ keys: [key([4, 0, 0, 0, 0, 0])], side_btn: [41], jitters_elimination_time: 0 }, { led_colors: [], lighting_mode: 0, max_brightness: 0 });
    conversions.store_key_config_v2se(s);
    expect(s.key_config.jitters_elimination_time).toBe(3);
    expect(s.key_config.side_btn).toEqual([41, 0, 0, 0, 0, 0]);
    conversions.store_light_config_v2se(s);
    expect(s.light_config.lighting_mode).toBe(3);
    expect(s.light_config.led_colors).toEqual([{ red: 255, green: 128, blue: 0 }, { red: 0, green: 0, blue: 0 }]);
    conversions.extract_key_config_v2se(s);
    expect(s.jitters_elimination_time).toBe(3);
    expect(s.key_config.side_btn).toEqual([41]);
    s.light_config.lighting_mode = 7;
    conversions.extract_light_config_v2se(s);
    expect(s.enable_light).toBe(OnOff.Off);
    expect(s.led_colors).toEqual(['#FF8000', '#000000']);
  });

  test('SE v2.1 converts both key rows', () => {
    const s = keypadState({ hall_keys: [key([4])], normal_keys: [{ key_data: [41, 0, 0, 0, 0, 0] }], jitters_elimination_time: 0 }, null);
    conversions.store_key_config_v21se(s);
    expect(s.key_config.hall_keys[0].key_data).toEqual([4, 0, 0, 0, 0, 0]);
    conversions.extract_key_config_v21se(s);
    expect(s.key_config.normal_keys[0].key_data).toEqual([41]);
  });

  test('4-key light switches and speed colours', () => {
    const s = keypadState(null, { led_colors: [], max_brightness: 0 });
    conversions.store_light_config_v2(s);
    const r = s.light_config;
    expect(r.low_speed_color).toEqual({ red: 0, green: 255, blue: 0 });
    expect([r.change_color_when_pressed, r.random_color_mode, r.is_flow_delay]).toEqual([true, false, true]);
    r.high_speed_color = { red: 255, green: 0, blue: 0 };
    r.random_color_mode = true;
    conversions.extract_light_config_v2(s);
    expect(s.high_speed_color).toBe('#FF0000');
    expect(s.random_color_mode).toBe(OnOff.On);
  });

  test('V3 layers are filled to three values and debounce stays in the record', () => {
    const s = tarnState();
    s.device_config = { ...s.device_config, jitters_elimination_time: 15, layer: [[{ t: 'Keyboard', c: 29 }], [{ t: 'None' }, { t: 'None' }, { t: 'None' }, { t: 'None' }]] };
    conversions.store_key_config_v3(s);
    expect(s.device_config.layer[0]).toEqual([{ t: 'Keyboard', c: 29 }, { t: 'None' }, { t: 'None' }]);
    expect(s.device_config.layer[1]).toHaveLength(4);
    expect(s.device_config.jitters_elimination_time).toBe(15);
    expect(s.device_config.max_brightness).toBe(38);
  });

  const pairs = (n, bad) => Array.from({ length: n }, (_, i) => ({ key1: i === bad ? 64 : i, key2: i + 10 }));
  test.each([
    ['six pairs send the first five', pairs(6), 5],
    ['a bad pair among the first five sends none', pairs(6, 2), 0],
    ['a bad pair in sixth place is only dropped', pairs(6, 5), 5],
    ['a negative index sends none', [{ key1: -1, key2: 3 }], 0],
  ])('SOCD: %s', (_, scod_pairs, count) => {
    const s = tarnState({ scod_pairs });
    conversions.store_key_config_tarn60(s);
    expect(s.device_config.socd_key_pairs).toHaveLength(count);
    if (count) expect(s.device_config.socd_key_pairs[0]).toEqual({ key1: 0, key2: 10 });
  });

  test('a record without a SOCD list keeps none', () => {
    const s = tarnState({ scod_pairs: [{ key1: 1, key2: 2 }] });
    delete s.device_config.socd_key_pairs;
    conversions.store_key_config_tarn60(s);
    expect(s.device_config).not.toHaveProperty('socd_key_pairs');
    conversions.extract_key_config_tarn60(s);
    expect(s.scod_pairs).toEqual([]);
  });
});

describe('safety check of a sync', () => {
  const k = (dead_zone, press_percentage, release_percentage) => ({ dead_zone, press_percentage, release_percentage });
  test.each([
    ['keypad', [k(4, 8, 8)], true],
    ['keypad', [k(5, 3, 3)], false],
    ['keypad', [k(15, 2, 8)], true],
    ['keypad', [k(15, 8, 2)], true],
    ['tarn60', [k(3, 2, 2), k(3, 2, 2)], false],
    ['tarn60', [k(2.5, 2, 2)], true],
    ['tarn60', [k(15, 1.5, 8)], true],
  ])('%s %j needs confirmation: %s', (model, keys, expected) => {
    expect(needsConfirmation(keys, model)).toBe(expected);
  });
});
