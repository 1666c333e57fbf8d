// Test harness (never shipped): serves the built page on 127.0.0.1 and stands in for the window
// shell. The page's requests arrive as POST /__bridge {cmd, args}; the five commands run through
// `lumaro-cli call COMMAND ARGS_JSON`, while the dialogs, the window title and opening the site
// are answered from what the test queued, so nothing outside the machine is touched.
import { execFile } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";

// The policy the window gives the page, with the loopback bridge as its only connection.
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; connect-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

const COMMANDS = new Set(["inspect_file", "analyze_file", "convert_and_save", "save_template", "open_project_site"]);
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

/** Runs one command the way the window would; resolves the bridge reply {ok} or {error}. */
function runCli(cli, cmd, args) {
  return new Promise((resolve) => {
    execFile(cli, ["call", cmd, JSON.stringify(args)], { maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      const status = error ? error.code : 0;
      if (status === 0) resolve({ ok: JSON.parse(stdout) });
      else if (status === 1) resolve({ error: stdout.trim() });
      else if (status === 2) resolve({ error: stderr.trim() });
      else resolve({ error: `lumaro-cli failed: ${error?.message ?? status} ${stderr}` });
    });
  });
}

/**
 * Starts serving. `askDialog(cmd, args)`, when given, answers the dialogs instead of the queue;
 * `port` 0 (the default) picks a free one.
 */
/** The first chromium on PATH. */
function chromiumOnPath() {
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    for (const folder of (process.env.PATH ?? "").split(path.delimiter)) {
      const candidate = path.join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error("no chromium on PATH");
}

/** Headless chromium as the browser suites start it; `chromium` is playwright-core's. */
export function launchChromium(chromium) {
  const args = ["--headless=new", "--disable-gpu", "--lang=ru-RU", "--font-render-hinting=none"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: chromiumOnPath(), args, headless: true });
}

/**
 * A page of its own context on the harness's start screen, in Russian; every page error and
 * console error, and with `failedRequests` every failed request, is added to `problems`.
 */
export async function openStartPage(browser, harness, { viewport, problems, failedRequests = false }) {
  const context = await browser.newContext({ viewport, locale: "ru-RU" });
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  if (failedRequests) {
    page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
  }
  await page.goto(harness.url);
  await page.locator("section.start").waitFor();
  return page;
}

export async function startHarness({ dist, cli, port = 0, askDialog = null }) {
  const state = {
    /** Answers for the next dialogs, in order: a path, null (cancelled), {error: text}, or a
     *  Promise of one of these, which keeps the dialog open until it settles. */
    dialogAnswers: [],
    /** Answer for open_project_site: {ok: null} or {error: text}. */
    siteAnswer: { ok: null },
    /** Answer for show_saved_file: {ok: null} or {error: text}; the window's own checks of the
     *  path are the real-window test's. */
    showAnswer: { ok: null },
    /** Every request the page made, in order, with its arguments. */
    requests: [],
    titles: [],
  };

  async function answer(cmd, args) {
    if (cmd === "dialog_open" || cmd === "dialog_save") {
      if (askDialog) return { ok: await askDialog(cmd, args) };
      if (state.dialogAnswers.length === 0) return { error: `the test queued no answer for ${cmd}` };
      let next = state.dialogAnswers.shift();
      if (next instanceof Promise) next = await next;
      return next !== null && typeof next === "object" ? next : { ok: next };
    }
    if (cmd === "set_title") {
      state.titles.push(args.title);
      return { ok: null };
    }
    if (cmd === "open_project_site") return state.siteAnswer;
    if (cmd === "show_saved_file") return state.showAnswer;
    if (COMMANDS.has(cmd)) return runCli(cli, cmd, args);
    return { error: `unknown request ${cmd}` };
  }

  const server = http.createServer(async (req, res) => {
    try {
      if (req.method === "POST" && req.url === "/__bridge") {
        // Only the served page may run commands: another site open in the same browser (or one
        // rebinding its name to this address) must not reach the file system through this port.
        const own = `127.0.0.1:${server.address().port}`;
        const origin = req.headers.origin;
        if (
          req.headers.host !== own ||
          (origin !== undefined && origin !== `http://${own}`) ||
          !(req.headers["content-type"] ?? "").startsWith("application/json")
        ) {
          res.writeHead(403, { "Content-Type": "text/plain" });
          res.end("forbidden");
          return;
        }
        let body = "";
        for await (const chunk of req) body += chunk;
        const { cmd, args } = JSON.parse(body);
        state.requests.push({ cmd, args });
        const reply = await answer(cmd, args ?? {});
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify(reply));
        return;
      }
      const url = new URL(req.url, "http://127.0.0.1");
      if (url.pathname === "/favicon.ico") {
        // A browser's own request; the window asks for no icon.
        res.writeHead(204);
        res.end();
        return;
      }
      const name = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
      const file = path.resolve(dist, name);
      if (!file.startsWith(path.resolve(dist) + path.sep)) throw Object.assign(new Error("outside"), { code: "ENOENT" });
      let content = await readFile(file);
      if (name === "index.html") {
        // This harness plays the whole shell: drops and the window title included.
        content = content.toString().replace("<head>", '<head><meta name="lumaro-shell" content="loopback">');
      }
      res.writeHead(200, {
        "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": CONTENT_SECURITY_POLICY,
        "Cache-Control": "no-store",
      });
      res.end(content);
    } catch (error) {
      res.writeHead(error.code === "ENOENT" ? 404 : 500, { "Content-Type": "text/plain" });
      res.end(String(error.message ?? error));
    }
  });

  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    state,
    /** Queues answers for the next dialogs. */
    queueDialogs(...answers) {
      state.dialogAnswers.push(...answers);
    },
    requestsOf(cmd) {
      return state.requests.filter((r) => r.cmd === cmd);
    },
    clear() {
      state.dialogAnswers.length = 0;
      state.requests.length = 0;
      state.titles.length = 0;
      state.siteAnswer = { ok: null };
      state.showAnswer = { ok: null };
    },
    close() {
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
