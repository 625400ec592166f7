import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { resetStub, stubState } from '../support/stub-bridge.js';
import { bus } from '../../src/main/bus.js';
import { ui } from '../../src/main/ui.js';
import { applyLanguage } from '../../src/common/i18n.js';
import { conversions } from '../../src/main/conversions.js';
import { useDeviceStore } from '../../src/main/stores/device.js';
import { useMainStore } from '../../src/main/stores/main.js';
import { KeyState, Mode, useKeyboardStore } from '../../src/main/stores/keyboard.js';
import {
  FN_KEY, KEY_WIDTHS, ROW_LENGTHS, SOCD_LIMIT_WARNING, bindingOutcome, depthText, layerKeys, mostCommonValue,
  presetTimestamp, socdPairOutcome, splitIntoRows,
} from '../../src/main/tarn60/layout.js';
import { runningCalibrationBatches, startCalibrationBatch, stopCalibrationBatches } from '../../src/main/tarn60/calibration.js';
import { createPresetManager } from '../../src/main/tarn60/presets.js';

const key = (c) => ({ t: 'Keyboard', c });
const NONE = { t: 'None' };
const invoked = () => stubState().log.filter((e) => e.kind === 'invoke').map((e) => e.name);

describe('key picture', () => {
  test('64 keys in rows of 14, 14, 13, 14 and 9, each row 15 units wide', () => {
    const indices = Array.from({ length: 64 }, (_, i) => i);
    const rows = splitIntoRows(indices, ROW_LENGTHS);
    expect(rows.map((r) => r.length)).toEqual([14, 14, 13, 14, 9]);
    expect(rows.flat()).toEqual(indices);
    expect(rows.map((r) => r.reduce((sum, i) => sum + KEY_WIDTHS[i], 0))).toEqual([15, 15, 15, 15, 15]);
    expect(KEY_WIDTHS[58]).toBe(6.25);
  });
});

describe('mostCommonValue', () => {
  test.each([
    [[10, 20, 20, 10], 10],
    [[20, 10, 10, 20], 20],
    [[7.5, 7.5, 8], 7.5],
    [[1, 2, 3], 3],
    [[5], 5],
    [[3, 4, 4, 3, 5], 3],
  ])('%j gives %s', (list, expected) => expect(mostCommonValue(list)).toBe(expected));
});

test.each([
  [new Date(2025, 2, 7, 9, 5), '2025-3-7-9-5'],
  [new Date(2026, 11, 31, 23, 59), '2026-12-31-23-59'],
  [new Date(2024, 0, 1, 0, 0), '2024-1-1-0-0'],
])('presetTimestamp of %s is %s', (date, expected) => expect(presetTimestamp(date)).toBe(expected));

test('presetTimestamp reads the clock', () => {
  vi.useFakeTimers({ now: new Date(2025, 2, 7, 9, 5, 42) });
  try {
    expect(presetTimestamp()).toBe('2025-3-7-9-5');
  } finally {
    vi.useRealTimers();
  }
});

describe('binding rules', () => {
  test.each([
    [0, FN_KEY, key(4), 'stored'],
    [0, NONE, FN_KEY, 'stored'],
    [0, key(5), FN_KEY, 'stored'],
    [1, key(5), key(4), 'stored'],
    [1, NONE, key(4), 'stored'],
    [1, FN_KEY, key(4), 'fn_lock'],
    [1, FN_KEY, FN_KEY, 'fn_lock'],
    [1, key(5), FN_KEY, 'key_locked'],
    [1, NONE, FN_KEY, 'key_locked'],
    [1, { t: 'Custom', c: 2 }, key(4), 'stored'],
  ])('layer %i, value %j, normal %j: %s', (layer, value, normal, expected) => {
    expect(bindingOutcome(layer, value, normal)).toBe(expected);
  });

  test('the Fn layer shows Fn where the normal layer holds it', () => {
    const normal = [key(4), FN_KEY, key(6)];
    const fn = [key(30), key(31), key(32)];
    expect(layerKeys(1, normal, fn)).toEqual([key(30), FN_KEY, key(32)]);
    expect(layerKeys(0, normal, fn)).toEqual(normal);
  });
});

describe('SOCD pairs', () => {
  test.each([
    [0, [9, 3], { pair: { key1: 3, key2: 9 } }],
    [4, [1, 2], { pair: { key1: 1, key2: 2 } }],
    [5, [1, 2], { warning: SOCD_LIMIT_WARNING }],
    [5, [1], { warning: SOCD_LIMIT_WARNING }],
    [0, [1, 2, 3], { warning: 'socd_max_select' }],
    [0, [1], { warning: 'socd_min_select' }],
    [0, [], { warning: 'socd_min_select' }],
  ])('%i pairs, selected %j', (count, selected, expected) => expect(socdPairOutcome(count, selected)).toEqual(expected));

  test('the limit warning is the literal text', () => expect(SOCD_LIMIT_WARNING).toBe('最多只能有5组SOCD配对'));
});

test.each([
  [100, 0, 4, '100'],
  [37.5, 0, 4, '37.50'],
  [50, 1, 4, '2.00'],
  [37.5, 1, 4, '1.50'],
  [0, 0, 4, '0.00'],
  [100, 1, 4, '4.00'],
])('depth of %s in display %i over %s mm reads %s', (pct, mode, total, text) => expect(depthText(pct, mode, total)).toBe(text));

describe('Tarn60 travel conversions', () => {
  const state = (travel) => ({
    device_config: {
      keys: [{ ...travel, rt_enabled: true }], jitters_elimination_time: 0, high_reportrate: true, key_proof: true,
      auto_calibration: true, hall_filter: 1, max_brightness: 0, led_color: { red: 0, green: 0, blue: 0 }, socd_key_pairs: [],
    },
    jitters_elimination_time: 0.5, max_brightness: 55, led_colors: ['#FFFFFF'], enable_hs: 1, key_proof: 1,
    auto_calibration: 1, hall_filter: 1, scod_pairs: [],
  });
  test.each([
    ['a half from the device goes back unchanged', 15, 7.5, 15],
    ['a whole percent doubles', 16, 8, 16],
    ['an odd device value', 31, 15.5, 31],
  ])('%s', (_, deviceValue, shown, back) => {
    const s = state({ press_percentage: deviceValue, release_percentage: deviceValue, dead_zone: deviceValue, release_dead_zone: deviceValue });
    conversions.extract_key_config_tarn60(s);
    expect(s.device_config.keys[0].press_percentage).toBe(shown);
    conversions.store_key_config_tarn60(s);
    expect(s.device_config.keys[0]).toMatchObject({ press_percentage: back, dead_zone: back, release_dead_zone: back });
  });
  test('fractions below a half step are dropped; brightness and debounce round as their rules say', () => {
    const s = state({ press_percentage: 7.74, release_percentage: 0.2, dead_zone: 100, release_dead_zone: 0 });
    conversions.store_key_config_tarn60(s);
    const r = s.device_config;
    expect([r.keys[0].press_percentage, r.keys[0].release_percentage, r.keys[0].dead_zone]).toEqual([15, 0, 200]);
    expect([r.max_brightness, r.jitters_elimination_time]).toEqual([27, 4]);
    conversions.extract_key_config_tarn60(s);
    expect([s.max_brightness, s.jitters_elimination_time]).toEqual([54, 0.5]);
  });
});

describe('keyboard store', () => {
  beforeEach(() => {
    resetStub();
    setActivePinia(createPinia());
    bus.all.clear();
  });

  test('select all, none and reverse each announce the selection', () => {
    const kb = useKeyboardStore();
    const events = [];
    bus.on('key-select', () => events.push(kb.selectedIndices.length));
    kb.selectAllKey(true);
    kb.keyVarsRefs[3].isSelected = false;
    kb.selectReverse();
    expect(kb.selectedIndices).toEqual([3]);
    kb.selectAllKey(false);
    expect(events).toEqual([64, 1, 0]);
  });

  test.each([[0, true], [1, false], [2, true], [3, false], [4, false], [5, true]])('mode %i selectable: %s', (mode, able) => {
    const kb = useKeyboardStore();
    kb.mode = mode;
    expect(kb.isSelectAble).toBe(able);
  });

  test('calibration mode reads the states, then the flags', async () => {
    const states = Array(64).fill(KeyState.Released);
    states[5] = KeyState.Calibrating;
    const flags = Array(64).fill(false);
    flags[2] = true;
    resetStub({ commands: { get_keystates_kb: states, get_key_calibrate_status_kb: flags } });
    const kb = useKeyboardStore();
    kb.mode = Mode.Calibrate;
    await kb.updateKey();
    expect(invoked()).toEqual(['get_keystates_kb', 'get_key_calibrate_status_kb']);
    expect(kb.keyCalibrateRefs[5]).toEqual({ isCalibrated: false, isCalibrating: true });
    expect(kb.keyCalibrateRefs[2]).toEqual({ isCalibrated: true, isCalibrating: false });
  });

  test('debug mode reads live values; other modes read nothing; a failure rejects', async () => {
    const values = Array.from({ length: 64 }, (_, i) => ({ adc_value: 2000 + i, linear_value: 0, press_percentage: i, key_state: i === 7 ? 0 : 1 }));
    resetStub({ commands: { get_debug_value_kb: values } });
    const kb = useKeyboardStore();
    kb.mode = Mode.Bind;
    await kb.updateKey();
    expect(invoked()).toEqual([]);
    kb.mode = Mode.Debug;
    await kb.updateKey();
    expect(kb.keyDebugRefs[7]).toEqual({ hallValue: 2007, hallValuePercentage: 7, isPressed: true });
    expect(kb.keyDebugRefs[8].isPressed).toBe(false);
    stubState().commands.get_debug_value_kb = () => { throw { type: 'quillon', data: 'read_packet_failed' }; };
    await expect(kb.updateKey()).rejects.toEqual({ type: 'quillon', data: 'read_packet_failed' });
  });
});

describe('calibration batches', () => {
  let broken;
  beforeEach(() => {
    vi.useFakeTimers();
    resetStub();
    setActivePinia(createPinia());
    bus.all.clear();
    broken = [];
    bus.on('connection-broke', ({ e }) => broken.push(e));
    const device = useDeviceStore();
    device.connected = true;
    device.device_hid_info = { device_name: 'Tarn60' };
  });
  afterEach(() => {
    stopCalibrationBatches();
    vi.useRealTimers();
  });

  const flagsWith = (...on) => Array.from({ length: 64 }, (_, i) => on.includes(i));
  const polls = () => invoked().filter((n) => n === 'get_key_calibrate_status_kb').length;

  test('polls every 100 ms and stops once every key of the batch is calibrated', async () => {
    const script = [flagsWith(), flagsWith(3), flagsWith(3, 5)];
    stubState().commands.get_key_calibrate_status_kb = () => script.shift() ?? flagsWith(3, 5);
    const kb = useKeyboardStore();
    startCalibrationBatch([3, 5]);
    await vi.advanceTimersByTimeAsync(100);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(kb.keyCalibrateRefs[3]).toEqual({ isCalibrated: true, isCalibrating: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(kb.keyCalibrateRefs[5].isCalibrated).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls()).toBe(3);
    expect(runningCalibrationBatches()).toBe(0);
  });

  test('ticks without a connection do nothing; a failed read stops the batch and reports it', async () => {
    const device = useDeviceStore();
    device.connected = false;
    stubState().commands.get_key_calibrate_status_kb = () => { throw { type: 'quillon', data: 'device_disconnected' }; };
    startCalibrationBatch([1]);
    await vi.advanceTimersByTimeAsync(500);
    expect(polls()).toBe(0);
    device.connected = true;
    await vi.advanceTimersByTimeAsync(500);
    expect(polls()).toBe(1);
    expect(broken).toEqual([{ type: 'quillon', data: 'device_disconnected' }]);
  });

  test('a lost connection ends every batch: no poll reaches the next device', async () => {
    stubState().commands.get_key_calibrate_status_kb = flagsWith();
    useKeyboardStore().keyCalibrateRefs[1].isCalibrating = true;
    startCalibrationBatch([1]);
    startCalibrationBatch([2]);
    await vi.advanceTimersByTimeAsync(100);
    expect(polls()).toBe(2);
    bus.emit('connection-broke', { e: null });
    expect(runningCalibrationBatches()).toBe(0);
    expect(useKeyboardStore().keyCalibrateRefs[1].isCalibrating).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls()).toBe(2);
  });

  test('another model in the slot ends the batch without calling the keyboard', async () => {
    stubState().commands.get_key_calibrate_status_kb = flagsWith();
    startCalibrationBatch([1]);
    useDeviceStore().device_hid_info = { device_name: 'Quillon' };
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls()).toBe(0);
    expect(runningCalibrationBatches()).toBe(0);
    expect(broken).toEqual([]);
  });
});

describe('presets', () => {
  const config = () => ({
    keys: Array.from({ length: 64 }, () => ({ press_percentage: 8, release_percentage: 8, dead_zone: 15, release_dead_zone: 0, rt_enabled: true })),
    normal_layer: Array.from({ length: 64 }, () => key(4)), fn_layer: Array.from({ length: 64 }, () => key(5)),
    jitters_elimination_time: 120, high_reportrate: true, key_proof: true, auto_calibration: true, hall_filter: 1,
    max_brightness: 50, led_color: { red: 255, green: 255, blue: 255 }, socd_key_pairs: [],
  });
  const preset = (id, name = id) => ({ id, name, device: { device_name: 'Tarn60', serial_number: null }, config: { key_layers: null, key_configs: null } });
  let errors;
  let applied;
  let pm;

  beforeEach(() => {
    applyLanguage('en');
    resetStub();
    setActivePinia(createPinia());
    bus.all.clear();
    errors = [];
    ui.message = { error: (text) => errors.push(text), warning: () => {}, success: () => {} };
    applied = 0;
    const device = useDeviceStore();
    device.device_hid_info = { device_name: 'Tarn60' };
    device.device_config = config();
    device.jitters_elimination_time = 15;
    device.max_brightness = 100;
    device.led_colors = ['#FFFFFF'];
    pm = createPresetManager({ afterApply: () => applied++ });
  });
  afterEach(() => (ui.message = null));

  const presetsFile = () => stubState().files['.device.presets.dat']?.presets;

  test('making one sends device units, keeps interface units and saves the list', async () => {
    vi.useFakeTimers({ now: new Date(2025, 2, 7, 9, 5), toFake: ['Date'] });
    stubState().commands.gen_preset_kb = ({ name, config: c }) => ({ ...preset('new', name), sent: c.keys[0].press_percentage });
    await useMainStore().load();
    await pm.onPresetGen();
    vi.useRealTimers();
    const main = useMainStore();
    expect(main.presets).toHaveLength(1);
    expect(main.presets[0].name).toBe('preset-2025-3-7-9-5');
    expect(main.presets[0].sent).toBe(16);
    expect(useDeviceStore().device_config.keys[0].press_percentage).toBe(8);
    expect(presetsFile()).toHaveLength(1);
  });

  test('a failed command leaves the list and the configuration in interface units', async () => {
    stubState().commands.gen_preset_kb = () => { throw 'invalid args'; };
    stubState().commands.load_preset_kb = () => { throw 'invalid args'; };
    const main = useMainStore();
    main.presets = [preset('a')];
    await pm.onPresetGen();
    await pm.onPresetSelect(0);
    expect(main.presets).toHaveLength(1);
    expect(useDeviceStore().device_config.keys[0]).toMatchObject({ press_percentage: 8, dead_zone: 15 });
    expect(useDeviceStore().jitters_elimination_time).toBe(15);
    expect(errors).toEqual(['invalid args', 'invalid args']);
  });

  test('applying takes the answer, converts it and closes the manager; a preset under renaming is not applied', async () => {
    stubState().commands.load_preset_kb = ({ config: c }) => ({ ...c, keys: c.keys.map((k) => ({ ...k, press_percentage: 44 })) });
    const main = useMainStore();
    main.presets = [preset('a'), preset('b')];
    pm.onPresetClick();
    pm.onPresetRename(0);
    await pm.onPresetSelect(0);
    expect(invoked()).toEqual([]);
    expect(pm.manager.open).toBe(true);
    await pm.onPresetSelect(1);
    expect(main.current_preset.id).toBe('b');
    expect(useDeviceStore().device_config.keys[0].press_percentage).toBe(22);
    expect(applied).toBe(1);
    expect(pm.manager.open).toBe(false);
  });

  test('renaming: duplicate ids both take the name; an empty name keeps the old one', async () => {
    const main = useMainStore();
    main.presets = [preset('x', 'one'), preset('x', 'one'), preset('y', 'two')];
    pm.onPresetRename(1);
    expect(pm.manager.newName).toBe('one');
    pm.manager.newName = 'renamed';
    await pm.onPresetRenameDone();
    expect(main.presets.map((p) => p.name)).toEqual(['renamed', 'renamed', 'two']);
    pm.onPresetRename(2);
    pm.manager.newName = '';
    await pm.onPresetRenameDone();
    expect(main.presets[2].name).toBe('two');
    expect(pm.manager).toMatchObject({ renaming: null, newName: '' });
    await pm.onPresetDelete(0);
    expect(presetsFile().map((p) => p.name)).toEqual(['renamed', 'two']);
  });

  test.each([
    ['a cancelled dialog', null, 0, []],
    ['a record', preset('imported'), 1, []],
    ['an error object', { type: 'io', data: 'not a preset file' }, 0, ['not a preset file']],
  ])('import answering %s', async (_, answer, added, shown) => {
    stubState().commands.load_preset_from_file = answer;
    await pm.onPresetImport();
    expect(useMainStore().presets).toHaveLength(added);
    expect(errors).toEqual(shown);
  });

  test.each([
    ['null', null, []],
    ['an error object', { type: 'io', data: 'Permission denied' }, ['Permission denied']],
  ])('export answering %s', async (_, answer, shown) => {
    stubState().commands.save_preset_to_file = answer;
    useMainStore().presets = [preset('a')];
    await pm.onPresetExport(0);
    expect(stubState().log.find((e) => e.name === 'save_preset_to_file').data.preset.id).toBe('a');
    expect(errors).toEqual(shown);
  });
});
