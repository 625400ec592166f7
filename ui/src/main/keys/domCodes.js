// The physical keys of the computer's keyboard (a keyboard event's `code`) and the key codes
// they stand for. Keys missing here are not captured.
import { KeyCode as K } from './keyCodes.js';

const digits = Object.fromEntries(
  ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => [`Digit${d}`, d === '0' ? K.Kb0 : K[`Kb${d}`]]),
);
const letters = Object.fromEntries(
  Array.from({ length: 26 }, (_, i) => String.fromCharCode(65 + i)).map((l) => [`Key${l}`, K[l]]),
);
const functionKeys = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, K[`F${i + 1}`]]));
const numpadDigits = Object.fromEntries(
  ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'].map((d) => [`Numpad${d}`, K[`Kp${d}`]]),
);

// Keypad ( and ) have HID usages but no key code: capture ignores them.
const KEYPAD_PAREN_LEFT = 0xb6;
const KEYPAD_PAREN_RIGHT = 0xb7;

export const DOM_CODE_MAP = Object.freeze({
  AltLeft: K.LAlt,
  AltRight: K.RAlt,
  ArrowDown: K.Down,
  ArrowLeft: K.Left,
  ArrowRight: K.Right,
  ArrowUp: K.Up,
  Backquote: K.Grave,
  Backslash: K.Bslash,
  Backspace: K.BSpace,
  BracketLeft: K.LBracket,
  BracketRight: K.RBracket,
  CapsLock: K.CapsLock,
  Comma: K.Comma,
  ControlLeft: K.LCtrl,
  ControlRight: K.RCtrl,
  Insert: K.Insert,
  Delete: K.Delete,
  ...digits,
  End: K.End,
  Enter: K.Enter,
  Equal: K.Equal,
  Escape: K.Esc,
  ...functionKeys,
  Home: K.Home,
  // the same code as Backslash
  IntlBackslash: K.Bslash,
  ...letters,
  MetaLeft: K.LGui,
  MetaRight: K.RGui,
  Minus: K.Minus,
  NumpadEnter: K.KpEnter,
  PageDown: K.PgDown,
  PageUp: K.PgUp,
  Period: K.Dot,
  Quote: K.Quote,
  Semicolon: K.SColon,
  ShiftLeft: K.LShift,
  ShiftRight: K.RShift,
  Slash: K.Slash,
  Space: K.Space,
  Tab: K.Tab,
  ...numpadDigits,
  NumpadDecimal: K.KpDot,
  NumpadAdd: K.KpPlus,
  NumpadSubtract: K.KpMinus,
  NumpadMultiply: K.KpAsterisk,
  NumpadDivide: K.KpSlash,
  NumpadEqual: K.KpEqual,
  NumpadComma: K.KpComma,
  NumpadParenLeft: KEYPAD_PAREN_LEFT,
  NumpadParenRight: KEYPAD_PAREN_RIGHT,
  IntlRo: K.Intl1,
  // the enumeration's Paste, as the keypads have always received it
  IntlYen: K.Paste,
  IntlHash: K.NonUsHash,
});

export function domCodeToKeyCode(code) {
  return Object.hasOwn(DOM_CODE_MAP, code) ? DOM_CODE_MAP[code] : undefined;
}
