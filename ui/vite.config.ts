import { readFileSync } from "node:fs";
import { defineConfig } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";

// The project site and the release are fixed when the page is built; the desktop build passes
// its own values. Without one (npm run dev), package.json's version, which a test keeps equal
// to the build's.
const siteUrl = process.env.LUMARO_PROJECT_SITE_URL || "https://lumaro.example.org/";
const packageVersion = (
  JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string }
).version;
const version = process.env.LUMARO_VERSION || packageVersion;

export default defineConfig({
  plugins: [svelte()],
  define: {
    __LUMARO_SITE_URL__: JSON.stringify(siteUrl),
    __LUMARO_VERSION__: JSON.stringify(version),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The desktop executable embeds exactly index.html, one script and one style sheet.
    assetsInlineLimit: 100_000_000,
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
    // The palette test reads the style sheet's text.
    css: { include: [/app\.css/] },
  },
});
