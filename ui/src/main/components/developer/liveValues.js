// The developer page's helpers: the live-value poll of the debug views, the key-state words, the
// texts of a live key view and the firmware upload's percentage.
import { onMounted, onUnmounted } from 'vue';
import { useMainStore } from '../../stores/main.js';
import { useDeviceStore } from '../../stores/device.js';
import { reportBroken } from '../../status.js';

export const POLL_MS = 50;
export const KEY_STATE_WORDS = Object.freeze(['pressed', 'released', 'calibrating']);
export const KeyState = Object.freeze({ Pressed: 0, Released: 1, Calibrating: 2 });

// Every 50 ms from mount to unmount, while a device is connected and `wanted()` says so, reads
// the family's live values into `onValues`. A read is started without waiting for the last one;
// a failure ends the connection and leaves the debug view.
export function useLivePoll(onValues, wanted = () => true) {
  const device = useDeviceStore();
  const main = useMainStore();
  let timer = null;
  function tick() {
    if (!device.connected || !wanted()) return;
    const c = device.commands();
    if (!c) return;
    c.get_debug_value().then(onValues, (e) => {
      reportBroken(e);
      main.debug_mode = false;
    });
  }
  onMounted(() => (timer = setInterval(tick, POLL_MS)));
  onUnmounted(() => clearInterval(timer));
}

const HUNDRED = 100;

// The top line of a live key view: the percentage (as percent in mode 0, as millimetres of
// `totalDistance` in mode 1) when it is given and not 0, else the value itself.
export function keyDebugTopText(percentage, mode = 0, totalDistance = 4) {
  if (percentage === undefined || percentage === null) return '';
  if (percentage === 0) return '0';
  const p = percentage / HUNDRED;
  const shown = mode === 1 ? p * totalDistance : p * HUNDRED;
  return shown === HUNDRED ? '100' : shown.toFixed(2);
}

const WRITE_PASS = 1;
const VERIFY_PASS = 2;
const VERIFY_SHARE = 8;

// Percentage of an upload of an n-byte image at the progress event [done, pass]: writing fills
// 0 to 89 %, verifying the rest.
export function uploadPercentage(n, [done, pass]) {
  const whole = n * 1.125;
  let share = 0;
  if (pass === WRITE_PASS) share = done / whole;
  else if (pass === VERIFY_PASS) share = (done / VERIFY_SHARE + n) / whole;
  return Math.ceil(share * HUNDRED);
}
