import { markRaw } from 'vue';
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
      // an old-bootloader upload runs: from the file's hand-over to the end of the flush
      iap_uploading: false,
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
      app_store: markRaw(settingsFile(SETTINGS_FILE)),
      presets: [],
      device_presets_store: markRaw(settingsFile(PRESETS_FILE)),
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
      await this.app_store.set('language', this.lang);
      await this.app_store.set('bottom_dz_available', this.bottom_dz_available === OnOff.On);
      await this.app_store.save();
      await this.device_presets_store.set('presets', this.presets);
      await this.device_presets_store.save();
    },
    async load() {
      const language = await this.app_store.get('language');
      if (language) this.setLang(language);
      const bottomDz = await this.app_store.get('bottom_dz_available');
      this.bottom_dz_available = bottomDz === true ? OnOff.On : OnOff.Off;
      const presets = await this.device_presets_store.get('presets');
      this.presets = presets === undefined || presets === null ? [] : presets;
    },
  },
});
