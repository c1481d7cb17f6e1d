import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

// The build's output folder is chosen by the caller (the CMake build passes --outDir), so
// several build trees never share one dist folder.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1024,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
