// The Tarn60's key picture and the pure rules of its page: rows, widths, bindings on the two
// layers, SOCD pairs, the editor's common value, preset names and the live-depth text.

export const KEY_COUNT = 64;
export const ROW_LENGTHS = Object.freeze([14, 14, 13, 14, 9]);

const width = (index) => {
  if (index === 13 || index === 41) return 2;
  if (index === 14 || index === 27) return 1.5;
  if (index === 28) return 1.75;
  if (index === 40) return 2.25;
  if (index >= 55 && index <= 57) return 1.25;
  if (index === 58) return 6.25;
  return 1;
};
export const KEY_WIDTHS = Object.freeze(Array.from({ length: KEY_COUNT }, (_, i) => width(i)));

// Consecutive slices of `list` with the given lengths.
export function splitIntoRows(list, lengths) {
  const rows = [];
  let start = 0;
  for (const n of lengths) {
    rows.push(list.slice(start, start + n));
    start += n;
  }
  return rows;
}

// The value met most often; among equally frequent values, the one whose last occurrence comes
// latest. Undefined for an empty list.
export function mostCommonValue(list) {
  const counts = new Map();
  let best;
  let bestCount = 0;
  for (const v of list) {
    const n = (counts.get(v) ?? 0) + 1;
    counts.set(v, n);
    if (n >= bestCount) {
      best = v;
      bestCount = n;
    }
  }
  return best;
}

// Local year, month (1 to 12), day, hour and minute without leading zeros, joined by "-".
export function presetTimestamp(date = new Date()) {
  return [date.getFullYear(), date.getMonth() + 1, date.getDate(), date.getHours(), date.getMinutes()].join('-');
}

export const NONE_KEY = Object.freeze({ t: 'None' });
export const FN_KEY = Object.freeze({ t: 'Custom', c: 1 });
export const isFnKey = (value) => value?.t === FN_KEY.t && value?.c === FN_KEY.c;

// What becomes of a value bound on a layer (0 normal, 1 Fn) to a key whose normal-layer value is
// `normalValue`: "stored", or the warning that refuses it.
export function bindingOutcome(layer, value, normalValue) {
  if (layer === 0) return 'stored';
  if (isFnKey(value)) return 'fn_lock';
  if (isFnKey(normalValue)) return 'key_locked';
  return 'stored';
}

// The key values a layer shows: on the Fn layer, a key bound to Fn on the normal layer shows Fn.
export function layerKeys(layer, normalLayer, fnLayer) {
  if (layer === 0) return normalLayer.map((v) => ({ ...v }));
  return fnLayer.map((v, i) => (isFnKey(normalLayer[i]) ? { ...FN_KEY } : { ...v }));
}

export const MAX_SOCD_PAIRS = 5;
// Shown as it stands in every language: no message table has it.
export const SOCD_LIMIT_WARNING = '最多只能有5组SOCD配对';

// A new SOCD pair from the selected key indices (ascending), or the warning that refuses it.
export function socdPairOutcome(pairCount, selected) {
  if (pairCount >= MAX_SOCD_PAIRS) return { warning: SOCD_LIMIT_WARNING };
  if (selected.length > 2) return { warning: 'socd_max_select' };
  if (selected.length < 2) return { warning: 'socd_min_select' };
  return { pair: { key1: Math.min(...selected), key2: Math.max(...selected) } };
}

export const isPaired = (pairs, index) => pairs.some((p) => p.key1 === index || p.key2 === index);

// The depth a live reading shows: percent of travel, or millimetres of `totalDistance`.
export function depthText(percentage, showMode, totalDistance) {
  const d = percentage / 100;
  const value = showMode === 1 ? d * totalDistance : d * 100;
  return value === 100 ? '100' : value.toFixed(2);
}
