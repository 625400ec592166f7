// Records a key combination from the document's key events while a binding modal is open. One
// capture runs at a time: it owns the document's single key-down and key-up handler slots.
import { t } from '../../common/i18n.js';
import { ui } from '../ui.js';
import { isKeyCode, isModifier } from './keyCodes.js';
import { domCodeToKeyCode } from './domCodes.js';

// `shown`: the modal's two-way show state (a ref); `enabled`: an optional ref that ends the
// capture without result once false; `accept(held, code)`: whether a new code is taken;
// `onChange(pressed)`: the growing list of taken codes; `onDone(result)`: the keys in the order
// they were released, or what was taken before the modal was closed.
export function captureKeys(shown, enabled, accept, onChange, onDone) {
  const pressed = [];
  const held = [];
  const released = [];

  const detach = () => {
    document.onkeydown = null;
    document.onkeyup = null;
  };
  // Shared by both handlers: true when the event ended the capture.
  const ended = () => {
    if (enabled && !enabled.value) {
      detach();
      return true;
    }
    if (!shown.value) {
      detach();
      onDone(pressed);
      return true;
    }
    return false;
  };
  const codeOf = (event) => {
    const code = domCodeToKeyCode(event.code);
    return code !== undefined && isKeyCode(code) ? code : undefined;
  };

  function keyUp(event) {
    if (ended()) return;
    event.preventDefault();
    document.onkeydown = null;
    const code = codeOf(event);
    const at = held.indexOf(code);
    if (code === undefined || at < 0) return;
    held.splice(at, 1);
    released.push(code);
    if (held.length === 0) {
      document.onkeyup = null;
      shown.value = false;
      onDone(released);
    }
  }

  function keyDown(event) {
    if (ended()) return;
    event.preventDefault();
    const code = codeOf(event);
    if (code === undefined || !accept(held, code)) return;
    pressed.push(code);
    held.push(code);
    onChange(pressed);
    document.onkeyup = keyUp;
  }

  onChange(pressed);
  shown.value = true;
  document.onkeydown = keyDown;
}

const ORDINARY_KEYS = 3;

function refuseFourth() {
  ui.message?.error(t('most_3_key_error'));
  return false;
}

// The keypads' rule: any modifier, and at most three ordinary keys; a held key is not taken
// again (key repeat).
export function threeKeyRule(held, code) {
  if (held.includes(code)) return false;
  if (isModifier(code)) return true;
  if (held.filter((c) => !isModifier(c)).length < ORDINARY_KEYS) return true;
  return refuseFourth();
}

// The V3 keypad's rule: at most three keys of any kind, since its record holds three values a
// key and refuses a longer entry; a held key is not taken again (key repeat).
export function threeKeyRuleV3(held, code) {
  if (held.includes(code)) return false;
  if (held.length < ORDINARY_KEYS) return true;
  return refuseFourth();
}
