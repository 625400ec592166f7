// Runs a key capture for a binding modal: holds the modal's state, keeps the window's F5 and
// Escape shortcuts off while it runs, and hands the captured codes on, highest first.
import { ref } from 'vue';
import { captureKeys } from '../keys/capture.js';
import { useMainStore } from '../stores/main.js';

export function useBindingCapture(rule) {
  const main = useMainStore();
  const show = ref(false);
  const pressed = ref([]);
  const active = ref(false);

  // `onDone(codes)` receives the capture's codes sorted highest first. `withActive` lets the
  // page end the capture without a result (the V3 page does, when its modal turns to the palette).
  function start(onDone, { withActive = false } = {}) {
    main.key_detection_status = true;
    active.value = true;
    captureKeys(show, withActive ? active : undefined, rule, (codes) => (pressed.value = [...codes]), (codes) => {
      main.key_detection_status = false;
      active.value = false;
      onDone([...codes].sort((a, b) => b - a));
    });
  }

  // Ends a capture without a result.
  function stop() {
    active.value = false;
    main.key_detection_status = false;
  }

  return { show, pressed, active, start, stop };
}

// The label a keypad key cap shows: one code by its name, more as " ... ".
export const MANY = ' ... ';

// "Apply to all keys": the selected hall key's three trigger values go to the other hall keys.
export function applyTriggersToAll(keys, from) {
  for (const k of keys) {
    if (k === from) continue;
    k.dead_zone = from.dead_zone;
    k.press_percentage = from.press_percentage;
    k.release_percentage = from.release_percentage;
  }
}
