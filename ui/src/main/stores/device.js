import { defineStore } from 'pinia';
import { OnOff } from '../utils.js';
import { families, familyOf } from '../models.js';
import { conversions } from '../conversions.js';


// The order in which `try_connect` asks the families for a device.
const TRY_CONNECT_ORDER = ['4k', '3k', 'kb', '21se', 'v3'];

export const useDeviceStore = defineStore('device', {
  state: () => ({
    connected: false,
    device_info: null,
    device_status: null,
    device_hid_info: null,
    raw_config: null,
    device_config: null,
    key_config: null,
    light_config: null,
    led_colors: null,
    high_speed_color: null,
    low_speed_color: null,
    max_brightness: 0,
    change_color_when_pressed: OnOff.Off,
    random_color_mode: OnOff.Off,
    is_flow_delay: OnOff.Off,
    enable_hs: OnOff.Off,
    jitters_elimination_time: 0,
    continuous_report: OnOff.Off,
    kalman_filter: OnOff.Off,
    enable_light: OnOff.Off,
    key_proof: OnOff.Off,
    auto_calibration: OnOff.Off,
    hall_filter: 0,
    scod_pairs: [],
  }),
  getters: {
    family: (s) => familyOf(s.device_hid_info?.device_name),
    is_v2: (s) => s.device_hid_info?.device_name === 'Quillon',
    is_v2se: (s) => s.device_hid_info?.device_name === 'Quillon SE v2',
    is_v21se: (s) => s.device_hid_info?.device_name === 'Quillon SE v2.1',
    is_v3: (s) => s.device_hid_info?.device_name === 'QuillonV3',
    is_tarn: (s) => s.device_hid_info?.device_name === 'Tarn60',
  },
  actions: {
    commands() {
      return this.family ? families[this.family] : null;
    },
    async try_connect() {
      for (const f of TRY_CONNECT_ORDER) {
        if (await families[f].connect()) {
          this.device_info = await families[f].get_device_info();
          return true;
        }
      }
      return false;
    },
    async get_info() {
      const c = this.commands();
      if (c) this.device_info = await c.get_device_info();
    },
    async get_status() {
      const c = this.commands();
      if (c) this.device_status = await c.get_device_status();
    },
    async get_config_raw() {
      const c = this.commands();
      if (c) this.raw_config = await c.get_raw_config();
    },
    async save_config_raw() {
      const c = this.commands();
      if (c) await c.save_raw_config(this.raw_config);
    },
    async check_config_raw() {
      const c = this.commands();
      return c ? c.check_raw_config(this.raw_config) : true;
    },
    // What a lost connection forgets; the interface copies keep their values until the next
    // connect overwrites them.
    forget_device() {
      this.connected = false;
      this.device_hid_info = null;
      this.device_info = null;
      this.raw_config = null;
      this.key_config = null;
      this.light_config = null;
    },
    ...Object.fromEntries(
      Object.entries(conversions).map(([name, convert]) => [name, function run() { convert(this); }]),
    ),
  },
});
