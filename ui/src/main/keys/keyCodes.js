// The interface's copy of the native key-code enumeration: HID keyboard/keypad usages 0x00 to
// 0xA4, the eight modifiers 0xE0 to 0xE7 and twenty media codes 0xE8 to 0xFB, each with the name
// the pages show on key caps.

const range = (prefix, from, to) => Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${from + i}`);
const letters = Array.from({ length: 26 }, (_, i) => String.fromCharCode(65 + i));

const LOW_NAMES = [
  'None', 'ErrorRollOver', 'PostFail', 'ErrorUndefined',
  ...letters,
  'Kb1', 'Kb2', 'Kb3', 'Kb4', 'Kb5', 'Kb6', 'Kb7', 'Kb8', 'Kb9', 'Kb0',
  'Enter', 'Esc', 'BSpace', 'Tab', 'Space', 'Minus', 'Equal', 'LBracket', 'RBracket', 'Bslash',
  'NonUsHash', 'SColon', 'Quote', 'Grave', 'Comma', 'Dot', 'Slash',
  'CapsLock', ...range('F', 1, 12),
  'PScreen', 'ScrollLock', 'Pause', 'Insert', 'Home', 'PgUp', 'Delete', 'End', 'PgDown',
  'Right', 'Left', 'Down', 'Up',
  'NumLock', 'KpSlash', 'KpAsterisk', 'KpMinus', 'KpPlus', 'KpEnter',
  'Kp1', 'Kp2', 'Kp3', 'Kp4', 'Kp5', 'Kp6', 'Kp7', 'Kp8', 'Kp9', 'Kp0', 'KpDot',
  'NonUsBslash', 'Application', 'Power', 'KpEqual',
  ...range('F', 13, 24),
  'Execute', 'Help', 'Menu', 'Select', 'Stop', 'Again', 'Undo', 'Cut', 'Copy', 'Paste', 'Find',
  'Mute', 'VolUp', 'VolDown', 'LockingCapsLock', 'LockingNumLock', 'LockingScrollLock',
  'KpComma', 'KpEqualSign',
  ...range('Intl', 1, 9),
  ...range('Lang', 1, 9),
  'AltErase', 'SysReq', 'Cancel', 'Clear', 'Prior', 'Return', 'Separator', 'Out', 'Oper',
  'ClearAgain', 'CrSel', 'ExSel',
];

const HIGH_NAMES = [
  'LCtrl', 'LShift', 'LAlt', 'LGui', 'RCtrl', 'RShift', 'RAlt', 'RGui',
  'MediaPlayPause', 'MediaStopCD', 'MediaPreviousSong', 'MediaNextSong', 'MediaEjectCD',
  'MediaVolUp', 'MediaVolDown', 'MediaMute', 'MediaWWW', 'MediaBack', 'MediaForward', 'MediaStop',
  'MediaFind', 'MediaScrollUp', 'MediaScrollDown', 'MediaEdit', 'MediaSleep', 'MediaCoffee',
  'MediaRefresh', 'MediaCalc',
];

const LAST_LOW = 0xa4;
const FIRST_HIGH = 0xe0;

// Value to name, and name to value (`KeyCode.A === 4`).
export const KEY_CODE_NAMES = Object.freeze(
  new Map([
    ...LOW_NAMES.map((name, i) => [i, name]),
    ...HIGH_NAMES.map((name, i) => [FIRST_HIGH + i, name]),
  ]),
);
export const KeyCode = Object.freeze(Object.fromEntries([...KEY_CODE_NAMES].map(([v, n]) => [n, v])));

if (LOW_NAMES.length !== LAST_LOW + 1 || KEY_CODE_NAMES.size !== 193) {
  throw new Error('key-code table out of shape');
}

export function isKeyCode(value) {
  return KEY_CODE_NAMES.has(value);
}

export function keyCodeName(value) {
  return KEY_CODE_NAMES.get(value);
}

export function isModifier(code) {
  return code >= KeyCode.LCtrl && code <= KeyCode.RGui;
}

// The names of the bound codes joined by " + ", or null when nothing is bound.
export function keyCodesText(codes) {
  const names = (codes ?? []).filter((c) => c !== KeyCode.None).map((c) => keyCodeName(c) ?? String(c));
  return names.length ? names.join(' + ') : null;
}
