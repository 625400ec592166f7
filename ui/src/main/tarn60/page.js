// The routines of the Tarn60 page. The page keeps no configuration of its own: it edits the
// device store's `device_config` (interface units while shown) and the keyboard store's views.
import { reactive } from 'vue';
import { t } from '../../common/i18n.js';
import { errorMessage } from '../../common/errors.js';
import { bus } from '../bus.js';
import { ui } from '../ui.js';
import { families } from '../models.js';
import { needsConfirmation } from '../conversions.js';
import { useMainStore } from '../stores/main.js';
import { useDeviceStore } from '../stores/device.js';
import { Mode, useKeyboardStore } from '../stores/keyboard.js';
import { showLoading, showStatus, reportBroken } from '../status.js';
import { keypadActions } from '../keypad/actions.js';
import { startCalibrationBatch } from './calibration.js';
import { startDevicePoll } from '../poll.js';
import {
  NONE_KEY, SOCD_LIMIT_WARNING, bindingOutcome, isPaired, layerKeys, mostCommonValue, socdPairOutcome,
} from './layout.js';

export const LIVE_POLL_MS = 100;

// The keyboard's one record, as the header actions shared with the keypads describe theirs.
const TARN60_MODEL = Object.freeze({
  test: 'is_tarn',
  family: 'kb',
  records: [{ field: 'device_config', defaults: 'get_default_key_config', set: 'set_key_config', save: 'save_key_config', convert: 'key_config_tarn60' }],
});
export const TRAVEL_FIELDS = ['press_percentage', 'release_percentage', 'dead_zone', 'release_dead_zone'];

const warn = (key) => ui.message?.warning(key === SOCD_LIMIT_WARNING ? key : t(key));
const success = (key) => ui.message?.success(t(key));

export function createKeyboardPage() {
  const main = useMainStore();
  const device = useDeviceStore();
  const keyboard = useKeyboardStore();
  const kb = families.kb;
  // saving is the keypads' own: persist the record, report success or the lost connection
  const onSave = keypadActions(TARN60_MODEL).save;

  const state = reactive({
    layer: 0,
    editor: null,
    targets: [],
    keyShowMode: 0,
    totalDistance: 4,
    dragged: null,
    hovered: -1,
  });

  const config = () => device.device_config;
  // the live values of mode 3, read while the page is mounted
  let livePoll = null;

  function showLayer(layer) {
    const c = config();
    if (!c) return;
    keyboard.showkeys = layerKeys(layer, c.normal_layer, c.fn_layer);
  }

  const refreshShownKeys = () => showLayer(keyboard.mode === Mode.Bind ? state.layer : 0);

  function markSocdKeys() {
    keyboard.keySocdRefs.forEach((k, i) => (k.isSocdEnabled = isPaired(device.scod_pairs ?? [], i)));
  }

  function resetKeyView() {
    markSocdKeys();
    refreshShownKeys();
    keyboard.selectAllKey(false);
    state.editor = null;
  }

  async function onModeChange(mode) {
    keyboard.mode = mode;
    try {
      // live values come through the live poll, so that they are never read twice at once
      if (mode === Mode.Debug && livePoll) await livePoll.tick();
      else await keyboard.updateKey();
    } catch (e) {
      // the live poll of mode 3 reports it on its next tick
      console.error('reading the keys failed:', e);
    }
    refreshShownKeys();
  }

  function switchLayer() {
    state.layer = state.layer === 0 ? 1 : 0;
    refreshShownKeys();
  }

  function modifyKey({ index, currentkey } = {}) {
    if (keyboard.mode !== Mode.Bind) return;
    const c = config();
    if (!c || !Number.isInteger(index) || index < 0 || index >= c.normal_layer.length) return;
    const value = currentkey ? { ...currentkey } : { ...NONE_KEY };
    const outcome = bindingOutcome(state.layer, value, c.normal_layer[index]);
    if (outcome !== 'stored') {
      warn(outcome);
      return;
    }
    (state.layer === 0 ? c.normal_layer : c.fn_layer)[index] = value;
    refreshShownKeys();
  }

  function endDrag() {
    if (state.hovered >= 0 && state.dragged) modifyKey({ index: state.hovered, currentkey: state.dragged });
    state.dragged = null;
  }

  function onKeySelect() {
    state.targets = keyboard.selectedIndices;
    const keys = config()?.keys;
    if (state.targets.length === 0 || !keys) {
      state.editor = null;
      return;
    }
    const common = (f) => mostCommonValue(state.targets.map((i) => keys[i][f]));
    state.editor = { ...Object.fromEntries(TRAVEL_FIELDS.map((f) => [f, common(f)])), rt_enabled: true };
  }

  // Every edit copies all four travel values to every target; each key keeps its rapid trigger.
  function applyKeyConfig(record) {
    const keys = config()?.keys;
    if (!record || !keys) return;
    for (const i of state.targets) for (const f of TRAVEL_FIELDS) keys[i][f] = record[f];
  }

  async function calibrateSelectedKeys() {
    const indices = keyboard.selectedIndices;
    if (indices.length === 0) return;
    try {
      await kb.calibration_key(indices);
    } catch (e) {
      reportBroken(e);
      return;
    }
    for (const i of indices) {
      keyboard.keyVarsRefs[i].isSelected = false;
      keyboard.keyCalibrateRefs[i].isCalibrating = true;
      keyboard.keyCalibrateRefs[i].isCalibrated = false;
    }
    startCalibrationBatch(indices);
  }

  function addSocdPair() {
    const outcome = socdPairOutcome(device.scod_pairs.length, keyboard.selectedIndices);
    if (outcome.warning) {
      warn(outcome.warning);
      return;
    }
    const { key1, key2 } = outcome.pair;
    device.scod_pairs.push(outcome.pair);
    for (const i of [key1, key2]) {
      keyboard.keyVarsRefs[i].isSelected = false;
      keyboard.keySocdRefs[i].isSocdEnabled = true;
    }
    success('socd_pair_created');
  }

  function removeSocdPair(position) {
    const pair = device.scod_pairs[position];
    if (!pair) return;
    keyboard.keySocdRefs[pair.key1].isSocdEnabled = false;
    keyboard.keySocdRefs[pair.key2].isSocdEnabled = false;
    device.scod_pairs.splice(position, 1);
    success('socd_pair_removed');
  }

  function clearSocdPairs() {
    for (const p of device.scod_pairs) {
      keyboard.keySocdRefs[p.key1].isSocdEnabled = false;
      keyboard.keySocdRefs[p.key2].isSocdEnabled = false;
    }
    device.scod_pairs = [];
    success('socd_pair_removed');
  }

  async function onDefaultConfig() {
    bus.emit('loading');
    if (device.is_tarn) {
      try {
        device.device_config = await kb.get_default_key_config();
        device.extract_key_config_tarn60();
        resetKeyView();
        showStatus('success', t('reset_success'));
        bus.emit('sync-btn-highlight', { status: true });
      } catch (e) {
        reportBroken(e);
      }
    }
    bus.emit('loaded');
  }

  async function onSync() {
    showLoading(t('syncing_config'));
    if (device.is_tarn && config()) {
      if (needsConfirmation(config().keys, 'tarn60')) main.need_check = true;
      try {
        device.store_key_config_tarn60();
        await kb.set_key_config(config());
        device.extract_key_config_tarn60();
        if (main.need_check) {
          showStatus('warning', t('applied_config'));
          ui.message?.warning(t('check_config_msg'));
        } else {
          bus.emit('save-config');
        }
        resetKeyView();
      } catch (e) {
        reportBroken(e);
        showStatus('error', t('sync_error', { e: errorMessage(t, e) }));
      }
    }
    bus.emit('sync-btn-highlight', { status: false });
    bus.emit('loaded');
  }

  // mode 3 reads the live values; a tick is skipped while the last read is out
  function liveRead() {
    if (!device.connected || keyboard.mode !== Mode.Debug) return undefined;
    return kb.get_debug_value();
  }

  const handlers = {
    'get-default-config': onDefaultConfig,
    'save-config': onSave,
    'sync-config': onSync,
    'key-select': onKeySelect,
    'key-str-modify': modifyKey,
  };

  function mount() {
    state.layer = 0;
    showLayer(0);
    if (device.connected) resetKeyView();
    livePoll = startDevicePoll({
      every: LIVE_POLL_MS,
      read: liveRead,
      show: (values) => keyboard.showDebugValues(values),
      failed: reportBroken,
    });
    for (const [event, handler] of Object.entries(handlers)) bus.on(event, handler);
    // mode 3 shows live values again at once
    if (keyboard.mode === Mode.Debug) livePoll.tick();
  }

  function unmount() {
    livePoll.stop();
    livePoll = null;
    for (const [event, handler] of Object.entries(handlers)) bus.off(event, handler);
  }

  return {
    state, showLayer, refreshShownKeys, markSocdKeys, resetKeyView, onModeChange, switchLayer, modifyKey, endDrag,
    onKeySelect, applyKeyConfig, calibrateSelectedKeys, addSocdPair, removeSocdPair, clearSocdPairs,
    onDefaultConfig, onSync, mount, unmount,
  };
}
