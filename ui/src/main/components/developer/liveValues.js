// The developer page's helpers: the live-value poll of the debug views, the key-state words, the
// texts of a live key view and the firmware upload's percentage.
import { onMounted, onUnmounted } from 'vue';
import { useMainStore } from '../../stores/main.js';
import { useDeviceStore } from '../../stores/device.js';
import { reportBroken } from '../../status.js';
import { startDevicePoll } from '../../poll.js';

export const POLL_MS = 50;
export const KEY_STATE_WORDS = Object.freeze(['pressed', 'released', 'calibrating']);
export const KeyState = Object.freeze({ Pressed: 0, Released: 1, Calibrating: 2 });

// Every 50 ms from mount to unmount, while a device is connected and `wanted()` says so, reads
// the family's live values into `onValues` (skipping a tick while the last read is out); a
// failure ends the connection once and leaves the debug view.
export function useLivePoll(onValues, wanted = () => true) {
  const device = useDeviceStore();
  const main = useMainStore();
  let poll = null;
  function read() {
    if (!device.connected || !wanted()) return undefined;
    const c = device.commands();
    return c?.get_debug_value();
  }
  onMounted(() => {
    poll = startDevicePoll({
      every: POLL_MS,
      read,
      show: onValues,
      failed: (e) => {
        reportBroken(e);
        main.debug_mode = false;
      },
    });
  });
  onUnmounted(() => poll.stop());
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
// The bootloader's offsets are 16 bits wide: the progress events carry the bytes done modulo this.
const COUNT_SPAN = 65536;

// Percentage of an upload of an n-byte image at the progress event [done, pass]: writing fills
// 0 to 89 %, verifying the rest.
export function uploadPercentage(n, [done, pass]) {
  const whole = n * 1.125;
  let share = 0;
  if (pass === WRITE_PASS) share = done / whole;
  else if (pass === VERIFY_PASS) share = (done / VERIFY_SHARE + n) / whole;
  return Math.ceil(share * HUNDRED);
}

// The percentages of one upload of an n-byte image, event by event. Within a pass the bytes done
// only grow, by a chunk at a time, so a count that comes back smaller has wrapped past 65,536
// as long as the unwrapped count still lies within the image; one beyond it is the count
// starting over (the switch from writing to verifying) and is taken as it comes.
export function uploadProgress(n) {
  let pass = null;
  let done = 0;
  return ([count, p]) => {
    if (p !== pass) {
      pass = p;
      done = 0;
    }
    const unwrapped = done + ((((count - done) % COUNT_SPAN) + COUNT_SPAN) % COUNT_SPAN);
    done = unwrapped <= n ? unwrapped : count;
    return uploadPercentage(n, [done, p]);
  };
}

const isBin = (name) => name.toLowerCase().endsWith('.bin');

function entryFile(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

function folderEntries(folder) {
  const reader = folder.createReader();
  const all = [];
  return new Promise((resolve, reject) => {
    const more = () => reader.readEntries((batch) => {
      if (batch.length === 0) resolve(all);
      else {
        all.push(...batch);
        more();
      }
    }, reject);
    more();
  });
}

// The first .bin file of what was dropped: a file, or one found in a dropped folder (its files
// before its subfolders, in the order the browser lists them). Null when there is none.
export async function firstBinFile(dataTransfer) {
  const entries = [...(dataTransfer?.items ?? [])].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) {
    return [...(dataTransfer?.files ?? [])].find((f) => isBin(f.name)) ?? null;
  }
  const queue = [...entries];
  while (queue.length) {
    const entry = queue.shift();
    if (entry.isFile && isBin(entry.name)) return entryFile(entry);
    if (entry.isDirectory) queue.push(...(await folderEntries(entry)));
  }
  return null;
}
