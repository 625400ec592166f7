import { defineStore } from 'pinia';
import { applyLanguage, startLanguage } from '../../common/i18n.js';
import { settingsFile, SETTINGS_FILE, PRESETS_FILE } from '../../common/settings.js';
import { OnOff } from '../utils.js';

export const useMainStore = defineStore('main', {
  state: () => {
    const lang = startLanguage();
    applyLanguage(lang);
    return {
      key_detection_status: false,
      status: undefined,
      status_str: '',
      iap_connected: false,
      version_info: undefined,
      developer_mode: false,
      debug_mode: false,
      can_sync: false,
      latest_firmware_download_url: null,
      loading: false,
      need_check: false,
      device_list: [],
      firmware_versions: {},
      refreshing_device_list: false,
      refreshing_devices: false,
      bottom_dz_available: OnOff.Off,
      lang,
      presets: [],
      current_preset: null,
    };
  },
  actions: {
    setLang(code) {
      if (!applyLanguage(code)) return false;
      this.lang = code;
      return true;
    },
    async save() {
      await appStore.set('language', this.lang);
      await appStore.set('bottom_dz_available', this.bottom_dz_available === OnOff.On);
      await appStore.save();
      await devicePresetsStore.set('presets', this.presets);
      await devicePresetsStore.save();
    },
    async load() {
      const language = await appStore.get('language');
      if (language) this.setLang(language);
      const bottomDz = await appStore.get('bottom_dz_available');
      this.bottom_dz_available = bottomDz === true ? OnOff.On : OnOff.Off;
      const presets = await devicePresetsStore.get('presets');
      this.presets = presets === undefined || presets === null ? [] : presets;
    },
  },
});

// The two settings files; kept outside the reactive state, opened on first use.
export const appStore = settingsFile(SETTINGS_FILE);
export const devicePresetsStore = settingsFile(PRESETS_FILE);
