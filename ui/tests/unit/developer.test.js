import { describe, expect, test } from 'vitest';
import { mount } from '@vue/test-utils';
import KeyDebug from '../../src/main/components/developer/KeyDebug.vue';
import { firstBinFile, keyDebugTopText, uploadPercentage, uploadProgress } from '../../src/main/components/developer/liveValues.js';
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

  // The events of a whole upload as the old bootloader's client sends them: the bytes done after
  // each 60-byte chunk, a 16-bit count, in pass 1; [0, 1] at the switch; the same in pass 2;
  // and pass 2's count once more after the closing command.
  function uploadEvents(size) {
    const pass = (p) => Array.from({ length: Math.ceil(size / 60) }, (_, i) => [Math.min(60 * (i + 1), size) % 65536, p]);
    return [...pass(1), [0, 1], ...pass(2), [size % 65536, 2]];
  }

  test.each([
    [9000],
    [65500],
    [65536],
    [65560],
    [140000],
  ])('an upload of %i bytes ends with a full bar and never goes back within a pass', (size) => {
    const progress = uploadProgress(size);
    const shown = uploadEvents(size).map((e) => [e, progress(e)]);
    // the last event of pass 1 is the switch
    const written = shown.filter(([[, p]]) => p === 1).slice(0, -1).map(([, percent]) => percent);
    expect(written.at(-1)).toBe(89);
    expect(written).toEqual([...written].sort((a, b) => a - b));
    const verified = shown.filter(([[, p]]) => p === 2).map(([, percent]) => percent);
    expect(verified.at(-1)).toBe(100);
    expect(verified).toEqual([...verified].sort((a, b) => a - b));
  });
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

// Dropped entries as the browser hands them over: files and folders read in batches.
const fileEntry = (name) => ({ isFile: true, isDirectory: false, name, file: (ok) => ok({ name }) });
const folderEntry = (name, children) => ({
  isFile: false,
  isDirectory: true,
  name,
  createReader() {
    const batches = [children.slice(0, 1), children.slice(1), []];
    return { readEntries: (ok) => ok(batches.shift()) };
  },
});
const dropOf = (...entries) => ({ items: entries.map((e) => ({ webkitGetAsEntry: () => e })) });

describe('dropped firmware', () => {
  test.each([
    ['a file', dropOf(fileEntry('fw.bin')), 'fw.bin'],
    ['not a firmware image', dropOf(fileEntry('notes.txt')), null],
    ['a folder, its own files first', dropOf(folderEntry('d', [folderEntry('sub', [fileEntry('deep.bin')]), fileEntry('readme.md'), fileEntry('FW.BIN')])), 'FW.BIN'],
    ['a nested folder', dropOf(folderEntry('d', [folderEntry('sub', [fileEntry('deep.bin')])])), 'deep.bin'],
    ['nothing', { items: [], files: [] }, null],
    ['plain files without entries', { items: [], files: [{ name: 'a.txt' }, { name: 'b.bin' }] }, 'b.bin'],
  ])('%s', async (_, transfer, name) => {
    expect((await firstBinFile(transfer))?.name ?? null).toBe(name);
  });
});
