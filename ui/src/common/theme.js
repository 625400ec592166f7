import { darkTheme } from 'naive-ui';

// Light look: Naive UI's light theme with the layout and its header in a soft grey.
export const lightOverrides = {
  Layout: { color: '#F7F7F7', headerColor: '#F7F7F7' },
};

export function themeFor(scheme) {
  return scheme === 'dark'
    ? { theme: darkTheme, overrides: null }
    : { theme: null, overrides: lightOverrides };
}

// The pages' own colours (the variables of base.css) take the same scheme as the components,
// whatever colour scheme the web view itself prefers.
export function markScheme(scheme, root = document.documentElement) {
  root.dataset.scheme = scheme === 'dark' ? 'dark' : 'light';
}
