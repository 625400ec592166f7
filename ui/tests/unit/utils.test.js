import { expect, test } from 'vitest';
import { formatColor, interleave, parseColor, sameItems, sameKeyValues } from '../../src/main/utils.js';

test.each([
  ['ff8000', { red: 255, green: 128, blue: 0 }],
  ['#0a0B0c', { red: 10, green: 11, blue: 12 }],
  ['#FF80', { red: 0, green: 0, blue: 0 }],
  ['#ff80000', { red: 0, green: 0, blue: 0 }],
  ['#gg0000', { red: 0, green: 0, blue: 0 }],
  [null, { red: 0, green: 0, blue: 0 }],
])('parseColor(%j)', (text, color) => expect(parseColor(text)).toEqual(color));

test.each([
  [{ red: 255, green: 128, blue: 0 }, '#FF8000'],
  [{ red: 1.4, green: 9.6, blue: 254.5 }, '#010AFF'],
])('formatColor(%j)', (color, text) => expect(formatColor(color)).toBe(text));

const kv = (t, c) => ({ t, c });
test.each([
  [[kv('Keyboard', 4)], [kv('Keyboard', 4)], true],
  [[kv('Keyboard', 4)], [kv('Keyboard', 5)], false],
  [[kv('Keyboard', 4)], [kv('Media', 4)], false],
  [[kv('None')], [kv('None')], true],
  [[kv('None')], [], false],
  [null, [], false],
  [undefined, undefined, true],
])('sameKeyValues(%j, %j) is %s', (a, b, same) => expect(sameKeyValues(a, b)).toBe(same));

test('sameItems compares element by element', () => {
  const path = [47, 100, 101];
  expect(sameItems(path, path)).toBe(true);
  expect(sameItems(path, [47, 100, 101])).toBe(true);
  expect(sameItems(path, [47, 100])).toBe(false);
  expect(sameItems(path, ['47', 100, 101])).toBe(false);
  expect(sameItems(path, null)).toBe(false);
});

test('interleave puts separator(i) between elements i and i + 1', () => {
  expect(interleave(['a', 'b', 'c'], (i) => `|${i}`)).toEqual(['a', '|0', 'b', '|1', 'c']);
  expect(interleave([], () => '|')).toEqual([]);
  expect(interleave(['a'], () => '|')).toEqual(['a']);
});
