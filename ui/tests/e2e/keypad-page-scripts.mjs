// Runs inside the page before its modules: scripts the stub bridge with one keypad of each model
// for the keypad and developer scenarios. Self-contained: the browser receives it as source text.
export function installKeypadScenario({ name }) {
  const path = (n) => [47, 100, 101, 118, 47, 104, 105, 100, 114, 97, 119, 48 + n];
  const entry = (device_name, firmware_version, product_id, n) => ({
    path: path(n), vendor_id: 0x5d3e, product_id, interface_number: 0, device_name, firmware_version, serial_number: null,
  });
  const white = { red: 255, green: 255, blue: 255 };
  const six = (c) => [c, 0, 0, 0, 0, 0];
  const hallKey = (press, dz, c) => ({ press_percentage: press, release_percentage: press, dead_zone: dz, key_data: six(c) });

  // Per family: the list entry, the records a connect reads, and the defaults.
  const models = {
    '4k': {
      entry: entry('Quillon', '1.0.5', 0xfe07, 0),
      key: { keys: [hallKey(8, 15, 29), hallKey(8, 15, 27), hallKey(8, 15, 6), hallKey(8, 15, 25)], jitters_elimination_time: 120, continuous_report: false, kalman_filter: true, enable_hs: true },
      light: {
        led_colors: [white, white, white, white], lighting_mode: 7, lighting_mode_sleep: 0, max_brightness: 50, sleep_time: 120,
        rainbow_flow_speed: 100, color_change_rate: 1, is_flow_delay: true, rainbow_speed: 2, breathing_speed: 8, max_keep_time: 500,
        min_keep_time: 0, breaths_before_color_switch: 3, rain_drop_speed: 2, random_rain_chance: 400, tap_to_glow_speed: 10,
        max_lum_freeze_time: 50, change_color_when_pressed: true, random_color_mode: false, speed_light_mode_speed: 2,
        attenuation_speed: 80, increase_difficulty: 24, low_speed_color: white, high_speed_color: { red: 255, green: 0, blue: 0 },
      },
      live: () => [0, 1, 2, 3].map((i) => ({ adc_value: 30000 + i, linear_value: 1000 * i, press_percentage: i === 3 ? null : 10 * i, key_state: i === 0 ? 0 : 1 })),
    },
    '3k': {
      entry: entry('Quillon SE v2', '2.0.1', 0xfe10, 1),
      key: { keys: [hallKey(10, 20, 29), hallKey(10, 20, 27), hallKey(10, 20, 6)], side_btn: six(41), jitters_elimination_time: 15, continuous_report: false, kalman_filter: true },
      light: { led_colors: [white, white, white], lighting_mode: 3, max_brightness: 50, sleep_time: 120 },
      live: () => ({ key: [0, 1, 2].map((i) => ({ adc_value: 100 + i, linear_value: i, press_percentage: 0, key_state: 1 })), btn: 0 }),
    },
    '21se': {
      entry: entry('Quillon SE v2.1', '2.1.0', 0xfe11, 2),
      key: {
        hall_keys: [hallKey(10, 20, 29), hallKey(10, 20, 27), hallKey(10, 20, 6)],
        normal_keys: [{ key_data: six(41) }, { key_data: six(67) }, { key_data: six(68) }],
        jitters_elimination_time: 120, continuous_report: false, kalman_filter: true,
      },
      light: { led_colors: [white, white, white], lighting_mode: 3, max_brightness: 50, sleep_time: 120 },
      live: () => ({ keys: [0, 1, 2].map((i) => ({ adc_value: 200 + i, linear_value: i, press_percentage: 5, key_state: 2 })), btns: [0, 1, 2] }),
    },
    v3: {
      entry: entry('QuillonV3', '3.0.0', 0xfe12, 3),
      device: {
        keys: Array.from({ length: 7 }, () => ({ press_percentage: 8, release_percentage: 8, dead_zone: 15, release_dead_zone: 0, rt_enabled: true })),
        layer: [29, 27, 6, 25, 20, 26, 8].map((c) => [{ t: 'Keyboard', c }, { t: 'None' }, { t: 'None' }]).concat([[{ t: 'Media', c: 205 }, { t: 'None' }, { t: 'None' }]]),
        jitters_elimination_time: 15, high_reportrate: true, key_proof: true, auto_calibration: true, hall_filter: 1,
        max_brightness: 30, led_color: white, socd_key_pairs: [{ key1: 1, key2: 2 }], led_mode: 3, sleep_timeout: 120,
      },
      live: () => Array.from({ length: 8 }, (_, i) => ({ adc_value: 1000 + i, linear_value: i, press_percentage: i === 1 ? 45.5 : i === 7 ? null : 0, key_state: i === 1 ? 0 : 1 })),
    },
  };

  const failing = (s) => {
    if (s.failSet) throw { type: 'quillon', data: 'read_packet_failed' };
    return null;
  };
  const familyCommands = (f) => {
    const m = models[f];
    const c = {
      [`get_firmware_${f}_version`]: [m.entry.firmware_version],
      [`get_device_info_${f}`]: { name: m.entry.device_name, version: m.entry.firmware_version },
      [`get_device_status_${f}`]: { key: true, light: f === 'v3' ? null : true, hall: true, enabled: true },
      [`calibration_key_${f}`]: null,
      [`set_key_config_${f}`]: (_, s) => failing(s),
      [`save_key_config_${f}`]: null,
      [`get_debug_value_${f}`]: async (_, s) => {
        if (s.slowLive) await new Promise((resolve) => setTimeout(resolve, s.slowLive));
        if (s.failLive) throw { type: 'quillon', data: 'read_packet_failed' };
        return m.live();
      },
      [`get_raw_config_${f}`]: `# ${m.entry.device_name}\njitters_elimination_time = 15\n`,
      [`check_raw_config_${f}`]: ({ config }) => !config.includes('broken'),
      [`save_raw_config_${f}`]: null,
    };
    if (m.device) {
      c[`get_key_config_${f}`] = m.device;
      c[`get_default_key_config_${f}`] = m.device;
    } else {
      Object.assign(c, {
        [`get_key_config_${f}`]: m.key,
        [`get_light_config_${f}`]: m.light,
        [`get_default_key_config_${f}`]: m.key,
        [`get_default_light_config_${f}`]: m.light,
        [`set_light_config_${f}`]: null,
        [`save_light_config_${f}`]: null,
      });
    }
    return c;
  };

  const family = name.split(':')[1];
  const pending = () => {
    let release;
    const promise = new Promise((resolve, reject) => (release = { resolve, reject }));
    return { promise, release };
  };
  let commands;
  if (family) {
    commands = { ...familyCommands(family), device_list: (_, s) => (s.unplugged ? [] : [models[family].entry]), connect_device: true,
      refresh_devices: (_, s) => s.unplugged === true && !s.noticed && (s.noticed = true),
    };
  } else if (name === 'iap') {
    commands = {
      device_list: [entry('Quillon', 'IAP', 0xfe08, 4)],
      connect_device: true,
      iap_start: ({ data }) => (data.length > 512 ? data.length : 0),
      iap_flush: (_, s) => {
        s.flush = pending();
        return s.flush.promise;
      },
    };
  } else if (name === 'header') {
    // The 4-key and SE v2 keypads, a studio bootloader whose update fails with a long text and
    // the old bootloader.
    commands = {
      ...familyCommands('4k'),
      ...familyCommands('3k'),
      device_list: [
        models['4k'].entry, models['3k'].entry, { ...entry('Tarn60', 'IAP', 64000, 5), serial_number: 'SN0042' },
        entry('Quillon', 'IAP', 0xfe08, 4),
      ],
      connect_device: true,
      update_firmware_call: () => {
        throw { type: 'sorrel_iap', data: `flash write refused at 0x08004000: ${'the bootloader answered an unexpected status '.repeat(6).trim()}` };
      },
    };
  } else {
    throw new Error(`unknown keypad scenario ${name}`);
  }
  globalThis.__QUILLON_STUB__ = {
    commands,
    fireEvent: (event, payload) => {
      for (const h of [...(globalThis.__QUILLON_STUB__.listeners?.[event] ?? [])]) h({ event, payload });
    },
  };
}
