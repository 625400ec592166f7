// Calibration batches of the Tarn60: each batch polls the calibration flags of its keys every
// 100 ms (skipping a tick while its last read is out) until all of them report calibrated. A
// batch outlives the page that started it, but never a connection: a lost connection, or another
// model in the slot, ends every batch, so that no poll reaches a device that is no longer the
// keyboard.
import { bus } from '../bus.js';
import { families } from '../models.js';
import { useDeviceStore } from '../stores/device.js';
import { useKeyboardStore } from '../stores/keyboard.js';
import { reportBroken } from '../status.js';
import { startDevicePoll } from '../poll.js';

export const CALIBRATION_POLL_MS = 100;

const batches = new Set();

// Ends every batch; keys still waiting lose their calibrating mark, since nothing watches them.
export function stopCalibrationBatches() {
  const refs = batches.size ? useKeyboardStore().keyCalibrateRefs : [];
  for (const b of batches) {
    b.poll.stop();
    for (const i of b.keys) refs[i].isCalibrating = false;
  }
  batches.clear();
}

export const runningCalibrationBatches = () => batches.size;

function watchConnection() {
  if (bus.all.get('connection-broke')?.includes(stopCalibrationBatches)) return;
  bus.on('connection-broke', stopCalibrationBatches);
}

function stop(batch) {
  batch.poll.stop();
  batches.delete(batch);
}

// The flags of every key, or nothing while there is no keyboard to ask.
function read() {
  const device = useDeviceStore();
  if (!device.connected) return undefined;
  if (!device.is_tarn) {
    stopCalibrationBatches();
    return undefined;
  }
  return families.kb.get_key_calibrate_status();
}

function show(batch, flags) {
  const refs = useKeyboardStore().keyCalibrateRefs;
  for (const i of batch.keys) {
    if (flags[i] === true) {
      refs[i].isCalibrated = true;
      refs[i].isCalibrating = false;
    }
  }
  if (batch.keys.every((i) => flags[i] === true)) stop(batch);
}

// Starts polling the flags of `keys` (indices); the keys are already marked as calibrating.
export function startCalibrationBatch(keys) {
  watchConnection();
  const batch = { keys: [...keys], poll: null };
  batch.poll = startDevicePoll({
    every: CALIBRATION_POLL_MS,
    read,
    show: (flags) => show(batch, flags),
    failed: (e) => {
      batches.delete(batch);
      reportBroken(e);
    },
  });
  batches.add(batch);
  return batch;
}
