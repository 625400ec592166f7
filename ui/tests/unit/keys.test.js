import { beforeEach, describe, expect, test } from 'vitest';
import { h, nextTick, ref } from 'vue';
import { mount } from '@vue/test-utils';
import { applyLanguage } from '../../src/common/i18n.js';
import { ui } from '../../src/main/ui.js';
import {
  DOM_CODE_MAP, KEY_CODE_NAMES, KeyCode as K, captureKeys, domCodeToKeyCode, isKeyCode, isModifier, keyCodesText,
  keyValuesLabel, paletteLabel, threeKeyRule, threeKeyRuleV3, KEY_PALETTE,
} from '../../src/main/keys/index.js';
import KeyModalV2 from '../../src/main/components/keys/KeyModalV2.vue';
import Key from '../../src/main/components/keys/Key.vue';

let toasts;
beforeEach(() => {
  applyLanguage('en');
  toasts = [];
  ui.message = { error: (text) => toasts.push(text) };
  document.onkeydown = null;
  document.onkeyup = null;
});

// Plays "d:Code" / "u:Code" steps; "close" closes the modal, "disable" turns the enabled state off.
function capture(steps, { accept = threeKeyRule, withEnabled = false } = {}) {
  const shown = ref(false);
  const enabled = withEnabled ? ref(true) : undefined;
  const changes = [];
  let done = 'not ended';
  const prevented = [];
  captureKeys(shown, enabled, accept, (p) => changes.push([...p]), (r) => (done = [...r]));
  const openedShown = shown.value;
  for (const step of steps) {
    if (step === 'close') shown.value = false;
    else if (step === 'disable') enabled.value = false;
    else {
      const [kind, code] = step.split(':');
      const ev = new KeyboardEvent(kind === 'd' ? 'keydown' : 'keyup', { code, cancelable: true });
      document.dispatchEvent(ev);
      prevented.push(ev.defaultPrevented);
    }
  }
  return { done, changes, shown: shown.value, openedShown, prevented, handlers: [document.onkeydown, document.onkeyup] };
}

describe('key capture', () => {
  test.each([
    ['release order', ['d:ControlLeft', 'd:KeyA', 'u:KeyA', 'u:ControlLeft'], [K.A, K.LCtrl]],
    ['no keys after the first release', ['d:KeyA', 'd:KeyS', 'u:KeyA', 'd:KeyB', 'u:KeyB', 'u:KeyS'], [K.A, K.S]],
    ['key repeat takes a key once', ['d:KeyA', 'd:KeyA', 'd:KeyA', 'u:KeyA'], [K.A]],
    ['unmapped and code-less keys change nothing', ['d:PrintScreen', 'd:NumpadParenLeft', 'd:KeyQ', 'u:PrintScreen', 'u:KeyQ'], [K.Q]],
    ['physical-key map', ['d:IntlBackslash', 'd:IntlYen', 'u:IntlYen', 'u:IntlBackslash'], [K.Paste, K.Bslash]],
    ['a fourth ordinary key is refused, modifiers still go', ['d:KeyA', 'd:KeyS', 'd:KeyD', 'd:KeyF', 'd:ShiftLeft', 'u:KeyA', 'u:KeyS', 'u:KeyD', 'u:ShiftLeft'], [K.A, K.S, K.D, K.LShift]],
    ['a closed modal ends with what was pressed', ['d:KeyA', 'd:KeyB', 'close', 'd:KeyC'], [K.A, K.B]],
    ['a closed modal before any key ends empty', ['close', 'd:KeyC'], []],
  ])('%s', (_, steps, result) => {
    const r = capture(steps);
    expect(r.openedShown).toBe(true);
    expect(r.done).toEqual(result);
    expect(r.handlers).toEqual([null, null]);
  });

  test('changes report the growing list, starting empty; the end closes the modal', () => {
    const r = capture(['d:KeyA', 'd:KeyB', 'u:KeyB', 'u:KeyA']);
    expect(r.changes).toEqual([[], [K.A], [K.A, K.B]]);
    expect(r.shown).toBe(false);
  });

  test('the disabled state ends the capture without a result', () => {
    const r = capture(['d:KeyA', 'disable', 'u:KeyA'], { withEnabled: true });
    expect(r.done).toBe('not ended');
    expect(r.handlers).toEqual([null, null]);
    expect(r.shown).toBe(true);
  });

  test('default actions are suppressed for every key while it runs, ignored ones too', () => {
    const r = capture(['d:KeyA', 'd:PrintScreen', 'u:PrintScreen', 'u:KeyA', 'd:KeyB']);
    expect(r.prevented).toEqual([true, true, true, true, false]);
  });

  test('the fourth ordinary key shows the three-key toast and keeps the held ones', () => {
    const r = capture(['d:KeyA', 'd:KeyS', 'd:KeyD', 'd:KeyF']);
    expect(toasts).toEqual(['You can only select up to 3 regular keys']);
    expect(r.changes.at(-1)).toEqual([K.A, K.S, K.D]);
  });

  test.each([
    ['keypads: modifiers do not count', threeKeyRule, [K.LCtrl, K.LShift, K.A, K.B], K.C, true],
    ['keypads: three ordinary held', threeKeyRule, [K.A, K.B, K.C], K.D, false],
    ['keypads: a held code', threeKeyRule, [K.A], K.A, false],
    ['V3: any three held', threeKeyRuleV3, [K.LCtrl, K.LShift, K.A], K.B, false],
    ['V3: a modifier beyond three', threeKeyRuleV3, [K.A, K.B, K.C], K.RAlt, false],
    ['V3: a third of any kind', threeKeyRuleV3, [K.LCtrl, K.A], K.B, true],
  ])('accept rule, %s', (_, rule, held, code, taken) => {
    expect(rule(held, code)).toBe(taken);
  });
});

describe('key codes', () => {
  test('193 values with their names; modifiers are LCtrl to RGui', () => {
    expect(KEY_CODE_NAMES.size).toBe(193);
    expect([0x00, 0x1e, 0x35, 0x58, 0x64, 0x87, 0x90, 0xa4, 0xe0, 0xe7, 0xe8, 0xfb].map((c) => KEY_CODE_NAMES.get(c))).toEqual([
      'None', 'Kb1', 'Grave', 'KpEnter', 'NonUsBslash', 'Intl1', 'Lang1', 'ExSel', 'LCtrl', 'RGui', 'MediaPlayPause', 'MediaCalc',
    ]);
    expect([0xa5, 0xb6, 0xdf, 0xfc, -1, 1.5].some(isKeyCode)).toBe(false);
    expect([0xdf, 0xe0, 0xe7, 0xe8].map(isModifier)).toEqual([false, true, true, false]);
  });

  test.each([
    [[0, 0, 0], null],
    [[K.LCtrl, 0, K.A], 'LCtrl + A'],
    [[K.Kb1], 'Kb1'],
    [undefined, null],
  ])('keyCodesText(%j) is %j', (codes, text) => expect(keyCodesText(codes)).toBe(text));
});

describe('physical-key map', () => {
  test.each([
    ['KeyA', 0x04], ['KeyZ', 0x1d], ['Digit1', 0x1e], ['Digit0', 0x27], ['Backquote', 0x35], ['ControlLeft', 0xe0],
    ['MetaRight', 0xe7], ['NumpadEnter', 0x58], ['Numpad0', 0x62], ['NumpadDecimal', 0x63], ['F12', 0x45],
    ['IntlBackslash', 0x31], ['IntlYen', 0x7d], ['IntlRo', 0x87], ['IntlHash', 0x32], ['NumpadComma', 0x85],
    ['NumpadEqual', 0x67], ['NumpadParenLeft', 0xb6], ['NumpadParenRight', 0xb7], ['Period', 0x37], ['Escape', 0x29],
    ['PrintScreen', undefined], ['NumLock', undefined], ['F13', undefined], ['ContextMenu', undefined], ['toString', undefined],
  ])('%s -> %s', (code, number) => expect(domCodeToKeyCode(code)).toBe(number));

  test('107 entries, all but the keypad parentheses key codes', () => {
    const entries = Object.entries(DOM_CODE_MAP);
    expect(entries.length).toBe(107);
    expect(entries.filter(([, n]) => !isKeyCode(n)).map(([c]) => c)).toEqual(['NumpadParenLeft', 'NumpadParenRight']);
  });
});

// The text of rendered labels, with a marker for icons.
function labelText(nodes) {
  if (nodes === null) return null;
  const w = mount({ render: () => h('div', nodes) });
  const out = [...w.element.children].map((c) => (c.querySelector('svg') ? `<icon>` : c.textContent));
  w.unmount();
  return out;
}

describe('labels', () => {
  const kb = (c) => ({ t: 'Keyboard', c });
  test.each([
    [kb(125), 'IntlYen'], [kb(4), 'A'], [kb(39), '0'], [kb(49), '\\'], [kb(224), 'LCtrl'], [kb(182), 'Num ('],
    [{ t: 'Custom', c: 2 }, 'Win Lock'], [{ t: 'Mouse', c: 3 }, 'Mouse M'], [kb(231), ''], [kb(0), ''], [{ t: 'None' }, ''],
  ])('paletteLabel(%j) is %j', (value, label) => expect(paletteLabel(value)).toBe(label));

  test('icon labels are components', () => {
    expect(typeof paletteLabel(kb(80))).toBe('object');
    expect(typeof paletteLabel({ t: 'Media', c: 205 })).toBe('object');
  });

  test.each([
    [[{ t: 'None' }, { t: 'None' }], null],
    [[], null],
    [[kb(224), kb(4)], ['LCtrl', ' + ', 'A']],
    [[kb(231), { t: 'None' }, kb(5)], ['', ' + ', 'B']],
    [[{ t: 'Media', c: 233 }, kb(4)], ['<icon>', ' + ', 'A']],
  ])('keyValuesLabel(%j)', (values, text) => expect(labelText(keyValuesLabel(values))).toEqual(text));

  test('the palette: group sizes, no right GUI, no None', () => {
    expect(KEY_PALETTE.map((g) => [g.type, g.keys.length])).toEqual([
      ['BasicKeys', 48], ['ExtendedKeys', 58], ['FunctionKeys', 2], ['MediaKeys', 7], ['MouseKeys', 3],
    ]);
    const all = KEY_PALETTE.flatMap((g) => g.keys.map((e) => e.code));
    expect(all.some((v) => v.t === 'None' || (v.t === 'Keyboard' && v.c === 231))).toBe(false);
  });
});

describe('binding modal with palette', () => {
  const kb = (c) => ({ t: 'Keyboard', c });

  test('preselects the bound values and confirms in palette order', async () => {
    let left = 'not left';
    let entered = 0;
    const w = mount(KeyModalV2, {
      props: { show: true, currkey: [kb(224), kb(4)], leaveFunc: (v) => (left = v), enterSelection: () => entered++ },
      attachTo: document.body,
    });
    document.body.querySelector('.custom-key-button').click();
    await nextTick();
    expect(entered).toBe(1);
    const picked = () => [...document.body.querySelectorAll('.key-select.picked')].map((e) => e.textContent);
    expect(picked()).toEqual(['A', 'LCtrl']);
    document.body.querySelector('.confirm-button').click();
    await nextTick();
    expect(left).toEqual([kb(4), kb(224)]);
    expect(w.emitted('update:show')).toEqual([[false]]);
    w.unmount();
  });

  test('a flipped entry is picked; the backdrop leaves without a result', async () => {
    const calls = [];
    const w = mount(KeyModalV2, { props: { show: true, currkey: [], leaveFunc: (...a) => calls.push(a) }, attachTo: document.body });
    document.body.querySelector('.custom-key-button').click();
    await nextTick();
    document.body.querySelectorAll('.key-select')[1].click();
    await nextTick();
    document.body.querySelector('.confirm-button').click();
    await w.setProps({ show: true });
    document.body.querySelector('.key-modal-backdrop').click();
    await nextTick();
    expect(calls).toEqual([[[kb(5)]], []]);
    // the backdrop left palette mode: the capture card is back
    await w.setProps({ show: true });
    expect(document.body.querySelector('.custom-key-button')).not.toBeNull();
    w.unmount();
  });
});

describe('key cap', () => {
  test('a click reaches onClick with keyNum after 100 ms, not the page', async () => {
    const got = [];
    let bubbled = 0;
    const w = mount({ render: () => h('div', { onClick: () => bubbled++ }, [h(Key, { keyNum: 3, onClick: (n) => got.push(n) }, () => 'A')]) });
    await w.find('.key').trigger('click');
    expect(got).toEqual([]);
    await new Promise((r) => setTimeout(r, 120));
    expect(got).toEqual([3]);
    expect(bubbled).toBe(0);
    w.unmount();
  });
});
