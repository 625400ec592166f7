// The Tarn60 page's per-key view state. It outlives the page: leaving and coming back finds the
// mode, the selection and the marks as they were.
import { defineStore } from 'pinia';
import { bus } from '../bus.js';
import { families } from '../models.js';
import { KEY_COUNT, NONE_KEY } from '../tarn60/layout.js';

export const KeyState = Object.freeze({ Pressed: 0, Released: 1, Calibrating: 2 });

export const Mode = Object.freeze({ Setting: 0, Bind: 1, Calibrate: 2, Debug: 3, More: 4, Socd: 5 });
const SELECTABLE_MODES = [Mode.Setting, Mode.Calibrate, Mode.Socd];

const perKey = (make) => Array.from({ length: KEY_COUNT }, make);

export const useKeyboardStore = defineStore('keyboard', {
  state: () => ({
    mode: Mode.Setting,
    keyCalibrateRefs: perKey(() => ({ isCalibrated: false, isCalibrating: false })),
    keyDebugRefs: perKey(() => ({ hallValue: 0, hallValuePercentage: 0, isPressed: false })),
    keyVarsRefs: perKey(() => ({ isSelected: false })),
    keySocdRefs: perKey(() => ({ isSocdEnabled: false })),
    showkeys: perKey(() => ({ ...NONE_KEY })),
  }),
  getters: {
    isSelectAble: (s) => SELECTABLE_MODES.includes(s.mode),
    selectedIndices: (s) => s.keyVarsRefs.flatMap((k, i) => (k.isSelected ? [i] : [])),
  },
  actions: {
    selectAllKey(flag) {
      for (const k of this.keyVarsRefs) k.isSelected = flag;
      bus.emit('key-select');
    },
    selectReverse() {
      for (const k of this.keyVarsRefs) k.isSelected = !k.isSelected;
      bus.emit('key-select');
    },
    // Reads what the current mode shows live; a failed read rejects.
    async updateKey() {
      const kb = families.kb;
      if (this.mode === Mode.Calibrate) {
        const states = await kb.get_keystates();
        const flags = await kb.get_key_calibrate_status();
        this.keyCalibrateRefs.forEach((k, i) => {
          k.isCalibrated = flags[i] === true;
          k.isCalibrating = states[i] === KeyState.Calibrating;
        });
      } else if (this.mode === Mode.Debug) {
        this.showDebugValues(await kb.get_debug_value());
      }
    },
    showDebugValues(values) {
      this.keyDebugRefs.forEach((k, i) => {
        const v = values[i];
        if (!v) return;
        k.hallValue = v.adc_value;
        k.hallValuePercentage = v.press_percentage;
        k.isPressed = v.key_state === KeyState.Pressed;
      });
    },
  },
});
