// The key palette: the key values a binding modal offers for picking, in five groups, with their
// labels (a text, or an icon drawn at size 20), and the two label lookups of the pages.
import { h, markRaw } from 'vue';
import { NIcon } from 'naive-ui';
import {
  ArrowBack, ArrowDown, ArrowForward, ArrowUp, Play, PlayBack, PlayForward, Stop, VolumeHigh, VolumeLow, VolumeMute,
} from '@vicons/ionicons5';

const ICON_SIZE = 20;

// An icon label: a tiny component, so that every use draws its own copy.
const icon = (glyph) => markRaw({ name: `Icon${glyph.name ?? ''}`, render: () => h(NIcon, { size: ICON_SIZE }, () => h(glyph)) });

const keyboard = (c) => ({ t: 'Keyboard', c });
const entry = (key, code) => ({ key, code });

const LETTERS = Array.from({ length: 26 }, (_, i) => entry(String.fromCharCode(65 + i), keyboard(4 + i)));
const DIGITS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'].map((d, i) => entry(d, keyboard(30 + i)));
const SYMBOLS = ['-', '=', '[', ']', '\\', '#', ';', "'", '`', ',', '.', '/'].map((s, i) => entry(s, keyboard(45 + i)));

const numbered = (prefix, from, to, firstCode) =>
  Array.from({ length: to - from + 1 }, (_, i) => entry(`${prefix}${from + i}`, keyboard(firstCode + i)));

const EXTENDED = [
  ['Esc', 41], ['Enter', 40], ['Caps', 57], ['Backspace', 42], ['Tab', 43], ['Space', 44], ['Ins', 73],
  ['Home', 74], ['PgUp', 75], ['PgDn', 78], ['Del', 76], ['End', 77], ['LCtrl', 224], ['LShift', 225],
  ['LAlt', 226], ['Meta', 227], ['RCtrl', 228], ['RShift', 229], ['RAlt', 230], ['PScreen', 70],
].map(([k, c]) => entry(k, keyboard(c)));
const ARROWS = [[ArrowBack, 80], [ArrowDown, 81], [ArrowUp, 82], [ArrowForward, 79]].map(([g, c]) => entry(icon(g), keyboard(c)));
const NUMPAD = [
  ['Num /', 84], ['Num *', 85], ['Num -', 86], ['Num +', 87], ['Num Enter', 88],
  ...Array.from({ length: 9 }, (_, i) => [`Num ${i + 1}`, 89 + i]),
  ['Num 0', 98], ['Num .', 99], ['Num =', 103], ['Num ,', 133], ['Num (', 182], ['Num )', 183],
  ['IntlRo', 135], ['IntlYen', 125],
].map(([k, c]) => entry(k, keyboard(c)));

export const KEY_PALETTE = Object.freeze([
  { type: 'BasicKeys', keys: [...LETTERS, ...DIGITS, ...SYMBOLS] },
  { type: 'ExtendedKeys', keys: [...EXTENDED, ...ARROWS, ...numbered('F', 1, 12, 58), ...NUMPAD] },
  { type: 'FunctionKeys', keys: [entry('Fn', { t: 'Custom', c: 1 }), entry('Win Lock', { t: 'Custom', c: 2 })] },
  {
    type: 'MediaKeys',
    keys: [[PlayForward, 181], [PlayBack, 182], [Stop, 183], [Play, 205], [VolumeMute, 226], [VolumeHigh, 233], [VolumeLow, 234]]
      .map(([g, c]) => entry(icon(g), { t: 'Media', c })),
  },
  { type: 'MouseKeys', keys: [entry('Mouse L', { t: 'Mouse', c: 1 }), entry('Mouse R', { t: 'Mouse', c: 2 }), entry('Mouse M', { t: 'Mouse', c: 3 })] },
]);

export const sameKeyValue = (a, b) => a?.t === b?.t && a?.c === b?.c;

// The label of the first palette entry holding this key value; '' when none does.
export function paletteLabel(value, palette = KEY_PALETTE) {
  for (const group of palette) {
    const found = group.keys.find((e) => sameKeyValue(e.code, value));
    if (found) return found.key;
  }
  return '';
}

// Draws a label: a text as it is, an icon as its component.
export const renderLabel = (label) => (typeof label === 'string' ? label : h(label));

const SEPARATOR = ' + ';

// The labels of the values that are not of kind "None", each and each separator an element of
// its own; null when no such value is left.
export function keyValuesLabel(values) {
  const bound = (values ?? []).filter((v) => v?.t !== 'None');
  if (bound.length === 0) return null;
  const out = [];
  bound.forEach((v, i) => {
    if (i > 0) out.push(h('span', { class: 'key-label-separator' }, SEPARATOR));
    out.push(h('span', { class: 'key-label' }, [renderLabel(paletteLabel(v))]));
  });
  return out;
}

// A component that draws `keyValuesLabel` (or nothing), for templates.
export const KeyValuesLabel = markRaw({
  name: 'KeyValuesLabel',
  props: { values: { type: Array, default: null } },
  setup: (props) => () => keyValuesLabel(props.values),
});
