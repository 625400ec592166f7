// Select options and cap labels shared by the keypad pages.
import { t } from '../../common/i18n.js';
import { OnOff } from '../utils.js';
import { keyCodesText } from '../keys/keyCodes.js';
import { MANY } from './binding.js';

export const LightingMode = Object.freeze({
  Off: 0, Calibration: 1, Error: 2, Solid: 3, RainbowMode: 4, RainbowFlowMode: 5, PressRadianceMode: 6,
  BreatheGlowMode: 7, BreatheGlowAsyncMode: 8, RainDropMode: 9, TapToGlowMode: 10, SpeedLightMode: 11,
});

export const LIGHTING_MODE_LABELS = Object.freeze({
  Off: 'off', Solid: 'solid', RainbowMode: 'rainbow_gradient_switch', RainbowFlowMode: 'rainbow_flow',
  PressRadianceMode: 'ya-gan-mo-shi', BreatheGlowMode: 'rainbow_breath_sync', BreatheGlowAsyncMode: 'rainbow_breath_switch',
  RainDropMode: 'rain_drop', TapToGlowMode: 'press_and_light', SpeedLightMode: 'speed_press',
});

// The offered modes, in order; Calibration and Error are never offered.
const OFFERED = ['Off', 'Solid', 'RainbowMode', 'RainbowFlowMode', 'PressRadianceMode', 'BreatheGlowMode', 'BreatheGlowAsyncMode', 'RainDropMode', 'TapToGlowMode'];
export const lightingOptions = (withSpeedometer) =>
  [...OFFERED, ...(withSpeedometer ? ['SpeedLightMode'] : [])].map((m) => ({ value: LightingMode[m], label: t(LIGHTING_MODE_LABELS[m]) }));

export const onOffOptions = () => [
  { value: OnOff.On, label: t('on') },
  { value: OnOff.Off, label: t('off') },
];

// A keypad cap: one code by its name, none as "None", more as " ... ".
export const codesCapLabel = (codes) => (codes.length > 1 ? MANY : keyCodesText(codes) ?? t('none'));
// The whole binding for the wide cap, while it has more than one code.
export const codesFullLabel = (codes) => (codes && codes.length > 1 ? keyCodesText(codes) : null);
