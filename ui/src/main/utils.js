export const OnOff = Object.freeze({ Off: 0, On: 1 });

const COLOR = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

// "#RRGGBB" (the "#" optional, either case) to {red, green, blue}; anything else is black.
export function parseColor(text) {
  const m = typeof text === 'string' ? COLOR.exec(text) : null;
  if (!m) return { red: 0, green: 0, blue: 0 };
  return { red: parseInt(m[1], 16), green: parseInt(m[2], 16), blue: parseInt(m[3], 16) };
}

const hex2 = (v) => Math.round(v).toString(16).toUpperCase().padStart(2, '0');

export function formatColor(color) {
  return `#${hex2(color.red)}${hex2(color.green)}${hex2(color.blue)}`;
}

function sameLists(a, b, same) {
  if (a === b) return true;
  if (!a || !b) return false;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!same(a[i], b[i])) return false;
  return true;
}

export const sameKeyValues = (a, b) => sameLists(a, b, (x, y) => x.t === y.t && x.c === y.c);

export const sameItems = (a, b) => sameLists(a, b, (x, y) => x === y);

// The list with separator(i) between element i and element i + 1.
export function interleave(list, separator) {
  const out = [];
  list.forEach((item, i) => {
    if (i > 0) out.push(separator(i - 1));
    out.push(item);
  });
  return out;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
