// Serves the built page for trying it by hand in any browser, on the real command library:
//   node tests/e2e/serve.mjs --cli build/cli/lumaro-cli [--dist ui/dist] [--port 5180]
// The file dialogs are asked for in this terminal (an empty answer cancels).
import path from "node:path";
import readline from "node:readline/promises";
import { parseArgs } from "node:util";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { values } = parseArgs({
  options: {
    cli: { type: "string", default: path.join(root, "build/cli/lumaro-cli") },
    dist: { type: "string", default: path.join(root, "ui/dist") },
    port: { type: "string", default: "5180" },
  },
});

const terminal = readline.createInterface({ input: process.stdin, output: process.stdout });
const harness = await startHarness({
  dist: values.dist,
  cli: path.resolve(values.cli),
  port: Number(values.port),
  askDialog: async (cmd, args) => {
    const hint = cmd === "dialog_save" ? ` (suggested name ${args.default_name})` : "";
    const answer = (await terminal.question(`${cmd}${hint}: path? `)).trim();
    return answer === "" ? null : path.resolve(answer);
  },
});
console.log(`Lumaro interface at ${harness.url} — Ctrl+C to stop`);
