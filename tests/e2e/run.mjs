// Browser end-to-end tests of the interface on the real command library.
//   node tests/e2e/run.mjs --cli build/cli/lumaro-cli [--dist ui/dist] [--artifacts tests/artifacts]
//                          [--site-url URL the page was built with] [--version V it was built with]
//                          [--suite wizard|access]
// Drives Debian's chromium (found on PATH) headless through playwright-core; the page is served
// by harness.mjs, whose commands run through lumaro-cli.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { values } = parseArgs({
  options: {
    cli: { type: "string" },
    dist: { type: "string", default: path.join(root, "ui/dist") },
    artifacts: { type: "string", default: path.join(root, "tests/artifacts") },
    "site-url": { type: "string", default: "https://lumaro.example.org/" },
    // Which file of tests: the whole wizard, or what keyboard and screen-reader users get.
    suite: { type: "string", default: "wizard" },
    // Without it, ui/package.json's version, which a test keeps equal to the build's.
    version: {
      type: "string",
      default: JSON.parse(readFileSync(path.join(root, "ui/package.json"), "utf8")).version,
    },
  },
});
if (!values.cli || !existsSync(values.cli)) {
  console.error(`run.mjs: --cli must name the built lumaro-cli (got ${values.cli ?? "nothing"})`);
  process.exit(2);
}
if (!existsSync(path.join(values.dist, "index.html"))) {
  console.error(`run.mjs: ${values.dist} holds no built page; build ui first`);
  process.exit(2);
}
process.env.LUMARO_E2E_CLI = path.resolve(values.cli);
process.env.LUMARO_E2E_DIST = path.resolve(values.dist);
process.env.LUMARO_E2E_ARTIFACTS = path.resolve(values.artifacts);
process.env.LUMARO_E2E_SITE_HOST = new URL(values["site-url"]).hostname;
process.env.LUMARO_E2E_VERSION = values.version;

if (!["wizard", "access"].includes(values.suite)) {
  console.error(`run.mjs: --suite must be wizard or access (got ${values.suite})`);
  process.exit(2);
}
await import(`./${values.suite}.e2e.mjs`);
