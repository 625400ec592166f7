import { invoke } from './desktop.js';

async function outcome(promise) {
  try {
    return { resolved: true, value: await promise };
  } catch (e) {
    return { resolved: false, value: e };
  }
}

async function run() {
  const results = {};
  results.firmware = await outcome(invoke('get_firmware_21se_version', {}));
  results.unknown = await outcome(invoke('get_firmware_21se_versio', {}));
  results.window = await outcome(invoke('calling_window'));
  results.disconnected = await outcome(invoke('empty_slot'));
  results.missing = await outcome(invoke('check_update', {}));
  results.check = await outcome(invoke('check_update', { version: [] }));
  await invoke('report', results);
}

run().catch((e) => invoke('report', { error: String(e) }));
