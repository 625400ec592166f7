import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));

// The page-side bridge to the native side. Tests and the headless-browser scenarios build
// against a scripted stand-in (mode "e2e", and every Vitest run).
const realBridge = here('../desktop/page/index.js');
const stubBridge = here('./tests/support/stub-bridge.js');

export default defineConfig(({ mode }) => {
  const scripted = mode === 'e2e' || process.env.VITEST;
  if (!scripted && !existsSync(realBridge)) {
    throw new Error(`the page bridge ${realBridge} is missing`);
  }
  return {
    base: './',
    plugins: [vue()],
    // Compile-time switches of Vue and Vue I18n: the interface uses the composition API of
    // Vue I18n only, and no development tools ship.
    define: {
      __VUE_I18N_LEGACY_API__: false,
      __VUE_I18N_FULL_INSTALL__: false,
      __INTLIFY_PROD_DEVTOOLS__: false,
      __VUE_OPTIONS_API__: false,
      __VUE_PROD_DEVTOOLS__: false,
      __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: false,
    },
    resolve: { alias: { '@desktop': scripted ? stubBridge : realBridge } },
    build: {
      outDir: mode === 'e2e' ? here('../build/ui-e2e') : 'dist',
      emptyOutDir: true,
      assetsInlineLimit: 0,
      rolldownOptions: {
        input: { main: here('./index.html'), progress: here('./progress.html') },
        output: {
          // What both pages load goes into one shared module and style sheet.
          codeSplitting: {
            groups: [
              { name: 'shared', minShareCount: 2 },
            ],
          },
        },
      },
    },
    test: {
      environment: 'jsdom',
      include: ['tests/unit/**/*.test.js'],
    },
  };
});
