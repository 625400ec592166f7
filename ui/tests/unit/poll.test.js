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

// Each periodic read, started over a connected device of its model; the function it returns
// ends it as leaving the view does.
const polls = [
  {
    name: 'the developer live view',
    device: 'Quillon',
    command: 'get_debug_value_4k',
    answer: Array.from({ length: 4 }, () => ({ adc_value: 1, linear_value: 1, press_percentage: 0, key_state: 1 })),
    start() {
      useMainStore().debug_mode = true;
      const w = mount(defineComponent({ setup: () => useLivePoll(() => {}), render: () => null }));
      return () => w.unmount();
    },
  },
  {
    name: 'the Tarn60 live view',
    device: 'Tarn60',
    command: 'get_debug_value_kb',
    answer: Array.from({ length: 64 }, () => ({ adc_value: 1, linear_value: 1, press_percentage: 0, key_state: 1 })),
    start() {
      useKeyboardStore().mode = Mode.Debug;
      const page = createKeyboardPage();
      page.mount();
      return () => page.unmount();
    },
  },
  {
    name: 'a Tarn60 calibration batch',
    device: 'Tarn60',
    command: 'get_key_calibrate_status_kb',
    answer: Array(64).fill(false),
    start() {
      startCalibrationBatch([1]);
      return stopCalibrationBatches;
    },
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
      return p.answer;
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
});
