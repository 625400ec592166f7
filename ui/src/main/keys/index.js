// Key codes, the physical-key map, key capture and the key palette for the device pages.
export * from './keyCodes.js';
export * from './domCodes.js';
export * from './capture.js';
export * from './palette.js';
