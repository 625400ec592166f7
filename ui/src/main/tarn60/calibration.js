// Calibration batches of the Tarn60: each batch polls the calibration flags of its keys every
// 100 ms until all of them report calibrated. A batch outlives the page that started it, but
// never a connection: a lost connection, or another model in the slot, ends every batch, so that
// no poll reaches a device that is no longer the keyboard.
import { bus } from '../bus.js';
import { families } from '../models.js';
import { useDeviceStore } from '../stores/device.js';
import { useKeyboardStore } from '../stores/keyboard.js';
import { reportBroken } from '../status.js';

export const CALIBRATION_POLL_MS = 100;

const batches = new Set();

// Ends every batch; keys still waiting lose their calibrating mark, since nothing watches them.
export function stopCalibrationBatches() {
  const refs = batches.size ? useKeyboardStore().keyCalibrateRefs : [];
  for (const b of batches) {
    clearInterval(b.timer);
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
  clearInterval(batch.timer);
  batches.delete(batch);
}

async function tick(batch) {
  const device = useDeviceStore();
  if (!device.connected) return;
  if (!device.is_tarn) {
    stopCalibrationBatches();
    return;
  }
  if (batch.reading) return;
  batch.reading = true;
  let flags;
  try {
    flags = await families.kb.get_key_calibrate_status();
  } catch (e) {
    if (batches.has(batch)) {
      stop(batch);
      reportBroken(e);
    }
    return;
  } finally {
    batch.reading = false;
  }
  if (!batches.has(batch)) return;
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
  const batch = { keys: [...keys], reading: false, timer: null };
  batch.timer = setInterval(() => tick(batch), CALIBRATION_POLL_MS);
  batches.add(batch);
  return batch;
}
