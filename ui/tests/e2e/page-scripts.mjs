// Runs inside the page before its modules: scripts the stub bridge for one scenario. It must
// be self-contained, since the browser receives it as source text.
export function installScenario({ name, language }) {
  if (language) Object.defineProperty(Navigator.prototype, 'language', { get: () => language });

  const entry = (device_name, firmware_version, product_id, path, serial_number = null) => ({
    path, vendor_id: 0x5d3e, product_id, interface_number: 0, device_name, firmware_version, serial_number,
  });
  const keypad4k = entry('Quillon', '1.0.5', 0xfe07, [47, 100, 101, 118, 47, 104, 105, 100, 114, 97, 119, 48]);
  const tarn60 = entry('Tarn60', '0.9.0', 0xfb01, [47, 100, 101, 118, 47, 104, 105, 100, 114, 97, 119, 49]);
  const oldBoot = entry('Quillon', 'IAP', 0xfe08, [47, 100, 101, 118, 47, 104, 105, 100, 114, 97, 119, 50]);
  const studio = entry('Tarn60', 'IAP', 64000, [47, 100, 101, 118, 47, 104, 105, 100, 114, 97, 119, 51], 'SN0042');

  const color = (red, green, blue) => ({ red, green, blue });
  const key4k = (codes) => ({ press_percentage: 8, release_percentage: 8, dead_zone: 15, key_data: codes });
  const default4kKey = {
    keys: [key4k([29, 0, 0, 0, 0, 0]), key4k([27, 0, 0, 0, 0, 0]), key4k([6, 0, 0, 0, 0, 0]), key4k([25, 0, 0, 0, 0, 0])],
    jitters_elimination_time: 120, continuous_report: false, kalman_filter: true, enable_hs: true,
  };
  const default4kLight = {
    led_colors: [color(255, 255, 255), color(255, 255, 255), color(255, 255, 255), color(255, 255, 255)],
    lighting_mode: 7, lighting_mode_sleep: 0, max_brightness: 50, sleep_time: 120, rainbow_flow_speed: 100,
    color_change_rate: 1, is_flow_delay: true, rainbow_speed: 2, breathing_speed: 8, max_keep_time: 500,
    min_keep_time: 0, breaths_before_color_switch: 3, rain_drop_speed: 2, random_rain_chance: 400,
    tap_to_glow_speed: 10, max_lum_freeze_time: 50, change_color_when_pressed: true, random_color_mode: false,
    speed_light_mode_speed: 2, attenuation_speed: 80, increase_difficulty: 24,
    low_speed_color: color(255, 255, 255), high_speed_color: color(255, 0, 0),
  };
  const tarnKeys = Array.from({ length: 64 }, () => ({
    press_percentage: 16, release_percentage: 16, dead_zone: 30, release_dead_zone: 0, rt_enabled: true,
  }));
  const tarnLayer = Array.from({ length: 64 }, (_, i) => ({ t: 'Keyboard', c: 4 + (i % 30) }));
  const tarnDefault = {
    keys: tarnKeys, normal_layer: tarnLayer, fn_layer: tarnLayer, jitters_elimination_time: 120,
    high_reportrate: true, key_proof: true, auto_calibration: true, hall_filter: 1, max_brightness: 50,
    led_color: color(255, 255, 255), socd_key_pairs: [],
  };

  const healthy = { key: true, light: true, hall: true, enabled: true };
  // A connected Tarn60 with Fn on the normal layer at index 60 and its own Fn layer.
  const tarnNormal = tarnLayer.map((v, i) => (i === 60 ? { t: 'Custom', c: 1 } : v));
  const tarnFn = Array.from({ length: 64 }, (_, i) => ({ t: 'Keyboard', c: 58 + (i % 12) }));
  const flags = (on) => Array.from({ length: 64 }, (_, i) => on.includes(i));
  const tarnPage = (commands = {}) => ({
    commands: {
      device_list: [{ ...tarn60, firmware_version: '1.2.0' }], get_firmware_kb_version: ['1.2.0'], connect_device: true,
      get_device_info_kb: { name: 'Tarn60', version: '1.2.0' },
      get_device_status_kb: { key: true, light: null, hall: true, enabled: true },
      get_key_config_kb: { ...tarnDefault, normal_layer: tarnNormal, fn_layer: tarnFn, socd_key_pairs: [{ key1: 1, key2: 2 }] },
      get_default_key_config_kb: tarnDefault,
      set_key_config_kb: null, save_key_config_kb: null, calibration_key_kb: null,
      get_keystates_kb: Array(64).fill(1),
      get_key_calibrate_status_kb: (_, s) => flags(s.calibrated ?? []),
      get_debug_value_kb: Array.from({ length: 64 }, (_, i) => ({ adc_value: 3000 + i, linear_value: 0, press_percentage: i === 5 ? 100 : 37.5, key_state: i === 5 ? 0 : 1 })),
      ...commands,
    },
  });
  const preset = (id, name, keyCount = 64) => ({
    id, name, device: { device_name: 'Nimbus', serial_number: 'SN1' },
    config: {
      key_layers: [{ keys: Array(64).fill({ t: 'Keyboard', c: 20 }) }, { keys: Array(64).fill({ t: 'Keyboard', c: 21 }) }],
      key_configs: Array(keyCount).fill({ press_percentage: 300, release_percentage: 10, dead_zone: 10, release_dead_zone: 0, rt_enabled: null }),
    },
  });
  // What the native side does with a preset: layers of 64 replace, per-key records only when 64.
  const applyPreset = ({ config, preset: p }) => {
    const [normal, fn] = p.config.key_layers ?? [];
    const out = { ...config };
    if (normal?.keys?.length === 64) out.normal_layer = normal.keys;
    if (fn?.keys?.length === 64) out.fn_layer = fn.keys;
    if (p.config.key_configs?.length === 64) {
      out.keys = p.config.key_configs.map((k) => ({
        press_percentage: k.press_percentage % 256, release_percentage: k.release_percentage % 256,
        dead_zone: k.dead_zone % 256, release_dead_zone: k.release_dead_zone % 256, rt_enabled: k.rt_enabled ?? true,
      }));
    }
    return out;
  };
  const fourKey = (status) => ({
    get_firmware_4k_version: ['1.0.5'],
    get_device_info_4k: { name: 'Quillon', version: '1.0.5' },
    get_device_status_4k: status,
    get_default_key_config_4k: default4kKey,
    get_default_light_config_4k: default4kLight,
    set_key_config_4k: null, save_key_config_4k: null, set_light_config_4k: null, save_light_config_4k: null,
    get_key_config_4k: default4kKey,
    get_light_config_4k: default4kLight,
    connect_device: true,
  });

  const pending = () => {
    let release;
    const promise = new Promise((resolve, reject) => (release = { resolve, reject }));
    return { promise, release };
  };

  const scenarios = {
    'no-device': {},
    'no-device-zh': {},
    'saved-language': { files: { '.settings.dat': { language: 'ko', bottom_dz_available: true } } },
    'unsaved-language': { failStore: 'store file .settings.dat does not hold a JSON object; it is left as it is' },
    'accepted-4k': { commands: { ...fourKey(healthy), device_list: [keypad4k] } },
    'dark-desktop': { commands: { ...fourKey(healthy), get_theme: 'dark', device_list: [keypad4k] } },
    'firmware-notice-dark': {
      commands: {
        ...fourKey(healthy), get_theme: 'dark', device_list: [keypad4k],
        get_device_info_4k: { name: 'Quillon', version: '1.0.4' },
        get_latest_version: () => { throw { type: 'network', data: 'offline' }; },
      },
    },
    'not-accepted': {
      commands: {
        get_firmware_kb_version: ['1.2.0'], get_firmware_4k_version: ['9.9.9'],
        device_list: [tarn60, { ...keypad4k, firmware_version: '0.1.0' }, oldBoot, studio],
      },
    },
    'key-status-false': {
      commands: { ...fourKey({ key: false, light: false, hall: false, enabled: true }), device_list: [keypad4k] },
    },
    'tarn60-status-false': {
      commands: {
        device_list: [{ ...tarn60, firmware_version: '1.2.0' }], get_firmware_kb_version: ['1.2.0'],
        connect_device: true,
        get_device_info_kb: { name: 'Tarn60', version: '1.2.0' },
        get_device_status_kb: { key: false, light: null, hall: false, enabled: true },
        get_default_key_config_kb: tarnDefault, set_key_config_kb: null, save_key_config_kb: null,
        get_key_config_kb: tarnDefault,
      },
    },
    'developer-cbor': {
      commands: {
        device_list: [tarn60], get_firmware_kb_version: ['1.2.0'], connect_device: true,
        get_device_info_kb: { name: 'Tarn60', version: '0.9.0' },
        get_device_status_kb: { key: true, light: null, hall: true, enabled: true },
        get_raw_config_kb: () => { throw { type: 'quillon', data: 'config_cbor_parse_failed' }; },
      },
    },
    'device-vanishes': {
      commands: {
        ...fourKey(healthy),
        device_list: (_, s) => (s.unplugged ? [] : [keypad4k]),
        refresh_devices: (_, s) => s.unplugged === true && !s.noticed && (s.noticed = true),
      },
    },
    'studio-true': { commands: { device_list: [studio], connect_device: true, update_firmware_call: true } },
    'studio-false': { commands: { device_list: [studio], connect_device: true, update_firmware_call: false } },
    'studio-error': {
      commands: {
        device_list: [studio], connect_device: true,
        update_firmware_call: () => { throw { type: 'sorrel_iap', data: '固件校验失败' }; },
      },
    },
    'studio-twice': {
      commands: {
        device_list: [studio], connect_device: true,
        update_firmware_call: (_, s) => {
          s.update = pending();
          return s.update.promise;
        },
      },
    },
    'old-bootloader': { commands: { device_list: [oldBoot], connect_device: true } },
    'startup-failures': {
      failStore: 'store unavailable',
      commands: {
        get_theme: () => { throw 'theme query failed'; },
        get_firmware_3k_version: () => { throw { type: 'io', data: 'broken' }; },
        get_latest_version: () => { throw { type: 'network', data: 'offline' }; },
      },
      window: { setSize: () => { throw 'no size'; } },
    },
    'slow-poll': {
      commands: {
        refresh_devices: () => new Promise((resolve) => setTimeout(() => resolve(false), 1600)),
      },
    },
    'update-offered': {
      commands: {
        get_latest_version: [{ version: '1.3.0', infomation: { notes: '', date: '', platforms: {} } }],
        check_update: true,
      },
    },
    'markup-texts': {
      commands: {
        device_list: [
          { ...keypad4k, device_name: '<img src=x onerror="window.__injected=1">', serial_number: '<b id="bold">SN</b>' },
        ],
        get_firmware_4k_version: ['1.0.5'],
        connect_device: () => { throw { type: 'quillon', data: '<img src=y onerror="window.__injected=2">{e} @:x |' }; },
      },
    },
    'tarn60-page': tarnPage(),
    'tarn60-unsaved-setting': { ...tarnPage(), failStore: 'store file .settings.dat does not hold a JSON object; it is left as it is' },
    'tarn60-sync': tarnPage(),
    'tarn60-defaults': tarnPage(),
    'tarn60-calibration': tarnPage({
      ...fourKey(healthy),
      // the keyboard's slot is empty once another device took its place
      get_key_calibrate_status_kb: (_, s) => {
        if (s.swapped) throw { type: 'device_disconnected' };
        return flags(s.calibrated ?? []);
      },
      refresh_devices: (_, s) => s.swapped === true && !s.noticed && (s.noticed = true),
      device_list: (_, s) => (s.swapped ? [keypad4k] : [{ ...tarn60, firmware_version: '1.2.0' }]),
    }),
    'tarn60-bind': tarnPage(),
    // live values that take 300 ms each, and fail once `failLive` is set
    'tarn60-slow-live': tarnPage({
      get_debug_value_kb: async (_, s) => {
        await new Promise((resolve) => setTimeout(resolve, 300));
        if (s.failLive) throw { type: 'quillon', data: 'read_packet_failed' };
        return Array.from({ length: 64 }, () => ({ adc_value: 3000, linear_value: 0, press_percentage: 37.5, key_state: 1 }));
      },
    }),
    'tarn60-presets': {
      ...tarnPage({
        gen_preset_kb: ({ name, config }) => ({
          id: '6f1c2a9e-4b7d-4e1a-9c3b-2d5e8f7a6b10', name, device: { device_name: 'Tarn60', serial_number: null },
          config: { key_layers: [{ keys: config.normal_layer }, { keys: config.fn_layer }], key_configs: config.keys },
        }),
        load_preset_kb: (args) => applyPreset(args),
        load_preset_from_file: (_, s) => s.fileAnswers.shift() ?? null,
        save_preset_to_file: (_, s) => s.exportAnswers.shift() ?? null,
      }),
      fileAnswers: [null, preset('dup', 'shared'), { type: 'io', data: 'not a preset: missing field `id`' }, preset('dup', 'shared')],
      exportAnswers: [{ type: 'io', data: 'Permission denied (os error 13)' }, null],
      files: { '.device.presets.dat': { presets: [preset('p63', 'short', 63)] } },
    },
    'tarn60-preset-fails': {
      ...tarnPage({
        gen_preset_kb: () => { throw 'invalid args `config` for command `gen_preset_kb`: bad value'; },
        load_preset_kb: () => { throw 'invalid args `config` for command `load_preset_kb`: bad value'; },
      }),
      files: { '.device.presets.dat': { presets: [preset('p', 'one')] } },
    },
    progress: { files: { '.settings.dat': { language: 'ja' } } },
    'progress-late': {
      onEmit: (event, _payload, s) => {
        if (event === 'progress-ready') setTimeout(() => s.fireEvent('progress-close'), 0);
      },
    },
  };
  const script = scenarios[name];
  if (!script) throw new Error(`unknown scenario ${name}`);
  globalThis.__QUILLON_STUB__ = { ...script, fireEvent: (event, payload) => {
    for (const h of [...(globalThis.__QUILLON_STUB__.listeners?.[event] ?? [])]) h({ event, payload });
  } };
}
