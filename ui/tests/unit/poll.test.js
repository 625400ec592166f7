import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { defineComponent } from 'vue';
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { resetStub, stubState } from '../support/stub-bridge.js';
import { bus } from '../../src/main/bus.js';
import { useDeviceStore } from '../../src/main/stores/device.js';
import { useMainStore } from '../../src/main/stores/main.js';
import { Mode, useKeyboardStore } from '../../src/main/stores/keyboard.js';
import { useLivePoll } from '../../src/main/components/developer/liveValues.js';
import { createKeyboardPage } from '../../src/main/tarn60/page.js';
import { startCalibrationBatch, stopCalibrationBatches } from '../../src/main/tarn60/calibration.js';

const SLOW_MS = 300;
const FAILURE = { type: 'quillon', data: 'read_packet_failed' };
const liveValues = (adc) => Array.from({ length: 64 }, () => ({ adc_value: adc, linear_value: 1, press_percentage: 0, key_state: 1 }));
let developerShown = null;

// Each periodic read, started over a connected device of its model; the function it returns
// ends it as leaving the view does. `shown` tells whether the view took the answer `late`.
const polls = [
  {
    name: 'the developer live view',
    device: 'Quillon',
    command: 'get_debug_value_4k',
    answer: liveValues(1).slice(0, 4),
    late: liveValues(7).slice(0, 4),
    start() {
      useMainStore().debug_mode = true;
      developerShown = null;
      const w = mount(defineComponent({ setup: () => useLivePoll((v) => (developerShown = v)), render: () => null }));
      return () => w.unmount();
    },
    shown: () => developerShown?.[0].adc_value === 7,
  },
  {
    name: 'the Tarn60 live view',
    device: 'Tarn60',
    command: 'get_debug_value_kb',
    answer: liveValues(1),
    late: liveValues(7),
    start() {
      useKeyboardStore().mode = Mode.Debug;
      const page = createKeyboardPage();
      page.mount();
      return () => page.unmount();
    },
    shown: () => useKeyboardStore().keyDebugRefs[0].hallValue === 7,
  },
  {
    name: 'a Tarn60 calibration batch',
    device: 'Tarn60',
    command: 'get_key_calibrate_status_kb',
    answer: Array(64).fill(false),
    late: Array(64).fill(true),
    start() {
      startCalibrationBatch([1]);
      return stopCalibrationBatches;
    },
    shown: () => useKeyboardStore().keyCalibrateRefs[1].isCalibrated,
  },
];

describe('periodic device reads on a device answering in 300 ms', () => {
  let broken;
  let stop;
  beforeEach(() => {
    vi.useFakeTimers();
    setActivePinia(createPinia());
    bus.all.clear();
    broken = [];
    bus.on('connection-broke', ({ e }) => broken.push(e));
  });
  afterEach(() => {
    stop?.();
    stop = null;
    vi.useRealTimers();
  });

  // Reads are served one after the other, as the native side serves one device.
  function slowDevice(p) {
    let slot = Promise.resolve();
    const serve = async (s) => {
      await new Promise((resolve) => setTimeout(resolve, SLOW_MS));
      if (s.failing) throw FAILURE;
      return s.answer ?? p.answer;
    };
    resetStub({
      commands: {
        [p.command]: (_, s) => {
          const answer = slot.then(() => serve(s));
          slot = answer.catch(() => {});
          return answer;
        },
      },
    });
    const device = useDeviceStore();
    device.connected = true;
    device.device_hid_info = { device_name: p.device };
  }
  const reads = (p) => stubState().log.filter((e) => e.kind === 'invoke' && e.name === p.command).length;

  test.each(polls)('$name keeps one read out at a time and reports a failure once', async (p) => {
    slowDevice(p);
    stop = p.start();
    await vi.advanceTimersByTimeAsync(5000);
    expect(stubState().maxInFlight[p.command]).toBe(1);
    expect(reads(p)).toBeGreaterThanOrEqual(10);

    stubState().failing = true;
    await vi.advanceTimersByTimeAsync(2000);
    expect(broken).toEqual([FAILURE]);
    const after = reads(p);
    await vi.advanceTimersByTimeAsync(1000);
    expect(reads(p)).toBe(after);
  });

  test.each(polls)('$name hands a read that answers after the view was left to nobody', async (p) => {
    slowDevice(p);
    stop = p.start();
    for (let waited = 0; !stubState().inFlight[p.command]; waited += 10) {
      expect(waited).toBeLessThan(5000);
      await vi.advanceTimersByTimeAsync(10);
    }
    stubState().answer = p.late;
    stop();
    stop = null;
    const after = reads(p);
    await vi.advanceTimersByTimeAsync(2 * SLOW_MS);
    expect(stubState().inFlight[p.command]).toBe(0);
    expect(p.shown()).toBe(false);
    expect(reads(p)).toBe(after);
  });
});
