// The keypad pages' answers to the header's four actions (calibrate, default values, sync, save),
// for a model described by `KEYPAD_MODELS`. Each page registers them while it is mounted.
import { onMounted, onUnmounted } from 'vue';
import { t } from '../../common/i18n.js';
import { errorMessage } from '../../common/errors.js';
import { bus } from '../bus.js';
import { families } from '../models.js';
import { needsConfirmation } from '../conversions.js';
import { useMainStore } from '../stores/main.js';
import { useDeviceStore } from '../stores/device.js';
import { ui } from '../ui.js';
import { showStatus, showLoading, reportBroken } from '../status.js';

// Per model: the store's model test, the command family, the records with their store field,
// default reader, writer, saver and conversion suffix, and the keys the safety check reads.
const keyAndLight = (suffix) => [
  { field: 'key_config', defaults: 'get_default_key_config', set: 'set_key_config', save: 'save_key_config', convert: `key_config_${suffix}` },
  { field: 'light_config', defaults: 'get_default_light_config', set: 'set_light_config', save: 'save_light_config', convert: `light_config_${suffix}` },
];

export const KEYPAD_MODELS = Object.freeze({
  v2: { test: 'is_v2', family: '4k', records: keyAndLight('v2'), checked: (d) => d.key_config.keys },
  v2se: { test: 'is_v2se', family: '3k', records: keyAndLight('v2se'), checked: (d) => d.key_config.keys },
  v21se: { test: 'is_v21se', family: '21se', records: keyAndLight('v21se'), checked: (d) => d.key_config.hall_keys },
  v3: {
    test: 'is_v3',
    family: 'v3',
    records: [{ field: 'device_config', defaults: 'get_default_key_config', set: 'set_key_config', save: 'save_key_config', convert: 'key_config_v3' }],
    checked: (d) => d.device_config.keys,
    calibrateArgs: [null],
  },
});

export function keypadActions(model) {
  const device = useDeviceStore();
  const main = useMainStore();
  const c = families[model.family];
  const ours = () => device[model.test];

  async function calibrate() {
    bus.emit('loading');
    try {
      if (ours()) await c.calibration_key(...(model.calibrateArgs ?? []));
    } catch (e) {
      reportBroken(e);
    }
    bus.emit('loaded');
  }

  async function defaults() {
    bus.emit('loading');
    try {
      if (ours()) {
        for (const r of model.records) {
          device[r.field] = await c[r.defaults]();
          device[`extract_${r.convert}`]();
        }
        showStatus('success', t('reset_success'));
        bus.emit('sync-btn-highlight', { status: true });
      }
    } catch (e) {
      reportBroken(e);
    }
    bus.emit('loaded');
  }

  async function save() {
    bus.emit('loading');
    try {
      if (ours()) {
        for (const r of model.records) await c[r.save]();
        showStatus('success', t('sync_success'));
      }
    } catch (e) {
      reportBroken(e);
    }
    bus.emit('loaded');
  }

  async function sync() {
    showLoading(t('syncing_config'));
    try {
      if (ours()) {
        for (const r of model.records) {
          device[`store_${r.convert}`]();
          await c[r.set](device[r.field]);
        }
        if (needsConfirmation(model.checked(device))) main.need_check = true;
        for (const r of model.records) device[`extract_${r.convert}`]();
        if (main.need_check) {
          showStatus('warning', t('applied_config'));
          ui.message?.warning(t('check_config_msg'));
        } else {
          bus.emit('save-config');
        }
      }
    } catch (e) {
      reportBroken(e);
      showStatus('error', t('sync_error', { e: errorMessage(t, e) }));
    }
    bus.emit('sync-btn-highlight', { status: false });
    bus.emit('loaded');
  }

  return { calibrate, defaults, save, sync };
}

// Registers the handlers while the calling page is mounted.
export function useKeypadActions(model) {
  const a = keypadActions(model);
  const handlers = [
    ['calibration-key', a.calibrate],
    ['get-default-config', a.defaults],
    ['save-config', a.save],
    ['sync-config', a.sync],
  ];
  onMounted(() => handlers.forEach(([event, h]) => bus.on(event, h)));
  onUnmounted(() => handlers.forEach(([event, h]) => bus.off(event, h)));
  return a;
}
