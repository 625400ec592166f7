import { describe, expect, test } from 'vitest';
import { mount } from '@vue/test-utils';
import KeyDebug from '../../src/main/components/developer/KeyDebug.vue';
import { keyDebugTopText, uploadPercentage } from '../../src/main/components/developer/liveValues.js';
import { snapToStep } from '../../src/main/components/NumberField.vue';

describe('live key view', () => {
  test.each([
    [{ hallValuePercentage: null, hallValue: 812 }, '', '812', false],
    [{ hallValuePercentage: 0, hallValue: 0 }, '0', '0', false],
    [{ hallValuePercentage: 100, hallValue: 40000 }, '100', '40000', false],
    [{ hallValuePercentage: 45.5, hallValue: 20000, isPressed: true }, '45.50', '20000', true],
    [{ hallValuePercentage: 50, keyShowMode: 1 }, '2.00', '0', false],
    [{ hallValuePercentage: 50, keyShowMode: 1, totalDistance: 3.5 }, '1.75', '0', false],
    [{}, '', '0', false],
  ])('%j', (props, top, bottom, pressed) => {
    const w = mount(KeyDebug, { props });
    expect(w.find('.key-debug-top').text()).toBe(top);
    expect(w.find('.key-debug-bottom').text()).toBe(bottom);
    expect(w.find('.key-debug').classes('pressed')).toBe(pressed);
    expect(w.find('.key-debug-bar').exists()).toBe(props.keyShowMode === 1);
    w.unmount();
  });

  test('the travel bar fills to the percentage', () => {
    const w = mount(KeyDebug, { props: { keyShowMode: 1, hallValuePercentage: 30 } });
    expect(w.find('.key-debug-fill').attributes('style')).toContain('height: 30%');
    w.unmount();
  });

  test('mode 1 at full travel of 100 mm reads "100"', () => {
    expect(keyDebugTopText(100, 1, 100)).toBe('100');
  });
});

describe('upload percentage', () => {
  test.each([
    [9000, [4500, 1], 45],
    [9000, [9000, 1], 89],
    [9000, [0, 2], 89],
    [9000, [9000, 2], 100],
    [9000, [1, 1], 1],
    [9000, [0, 1], 0],
    [9000, [4500, 0], 0],
    [9000, [4500, 3], 0],
  ])('image %i at %j is %i %%', (n, event, percent) => expect(uploadPercentage(n, event)).toBe(percent));
});

describe('number inputs keep values the device takes', () => {
  test.each([
    [12.4, { min: 1, max: 100 }, 12],
    [12.5, { min: 1, max: 100 }, 13],
    [0, { min: 1, max: 100 }, 1],
    [250, { min: 1, max: 100 }, 100],
    [7.3, { min: 0, max: 50, step: 0.5 }, 7.5],
    [7.2, { min: 0, max: 50, step: 0.5 }, 7],
    [-3, { min: 0, max: 65535 }, 0],
    [59.6, { min: 1, max: 60 }, 60],
  ])('%d within %j gives %d', (v, limits, out) => expect(snapToStep(v, limits)).toBe(out));
});
