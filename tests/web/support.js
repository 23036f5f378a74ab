'use strict';
// What the page's Chromium tests share: the browser, pages that record every
// problem, a static server for the page, the screen as xterm.js holds it,
// the terminal program on a pseudo-terminal, and the figures file.
//
// Environment (set by ctest, see CMakeLists.txt beside this file):
//   PESALIBRA_PAGE         the built page folder (index.html and what it loads)
//   PESALIBRA_NATIVE       the terminal program, built for this machine
//   PESALIBRA_CHROMIUM     the browser
//   PESALIBRA_PYTHON       python3, for native_session.py
//   PESALIBRA_PTYBENCH     the benchmark driver, whose key script is used
//   PESALIBRA_SOURCE_DIR   the source tree (tests/e2e/terminals)
//   PESALIBRA_TEST_OUTPUT  where screenshots and figures go
//   PESALIBRA_RANDOM_BYTES how many random key bytes (default 1 MiB)

const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const pageDir = path.resolve(env('PESALIBRA_PAGE'));
const outputDir = env('PESALIBRA_TEST_OUTPUT');
const pageUrl = `file://${pageDir}/index.html`;
const fileOrigin = `file://${pageDir}/`;
const COLUMNS = 80;
const ROWS = 43;

fs.mkdirSync(outputDir, { recursive: true });

async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pesalibra-chromium-'));
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--no-default-browser-check', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: env('PESALIBRA_CHROMIUM'),
    headless: true,
    args,
    protocolTimeout: 120000,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The page folder over HTTP on the loopback address, as any static server
// gives it.
// Answers a request with the page's file of that name, or 404.
function servePageFile(request, response) {
  const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname)).replace(/^\/+/, '');
  const file = path.join(pageDir, name || 'index.html');
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  if (!file.startsWith(pageDir) || !fs.existsSync(file)) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
}

async function startServer() {
  const server = http.createServer(servePageFile);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// A page that records every console error, uncaught exception, failed
// request and request outside `allowed`.
//   beforeLoad  a function run in the page before its own scripts
//   viewport    puppeteer's viewport (default 1000 x 900)
//   javaScript  false to open it with JavaScript off
//   block       a file name whose request is refused
async function openPage(browser, url, allowed, options = {}) {
  const page = await browser.newPage();
  if (options.beforeLoad) await page.evaluateOnNewDocument(options.beforeLoad);
  if (options.javaScript === false) await page.setJavaScriptEnabled(false);
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  if (options.block) {
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.url().endsWith(`/${options.block}`)) request.abort('blockedbyclient');
      else request.continue();
    });
  }
  page.on('request', (request) => {
    if (!request.url().startsWith(allowed) && !request.url().startsWith('data:')) {
      problems.push(`request outside the page: ${request.url()}`);
    }
  });
  await page.setViewport(options.viewport || { width: 1000, height: 900 });
  await page.goto(url, { waitUntil: 'load' });
  return { page, problems };
}

async function closePage({ page, problems }, expected = []) {
  await page.close();
  assert.deepEqual(problems, expected, 'the page logged problems');
}

// Resolves once xterm.js has taken in everything written so far.
const settle = (page) => page.evaluate(() => new Promise((resolve) => window.pesalibra.terminal.write('', resolve)));

// The module waits for a key with every typed byte taken, and xterm.js has
// drawn what it wrote.
async function waitIdle(page, timeout = 10000) {
  await page.waitForFunction(() => window.pesalibra && window.pesalibra.idle, { timeout, polling: 2 });
  await settle(page);
}

async function waitEnded(page) {
  await page.waitForFunction(() => window.pesalibra.ended, { timeout: 10000, polling: 5 });
  await settle(page);
}

// The page has laid itself out again after a change of the window: two
// animation frames, the first of which runs its layout.
const waitLayout = (page) => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
}));

// The screen as rows of cells: glyph, foreground and background (palette
// index or -1 for the default) and whether any other attribute is set.
function readScreen(page, terminalName = 'terminal') {
  return page.evaluate((name) => {
    const terminal = window.pesalibra[name];
    const buffer = terminal.buffer.active;
    const rows = [];
    for (let y = 0; y < terminal.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      const cells = [];
      for (let x = 0; x < terminal.cols; x++) {
        const cell = line.getCell(x);
        cells.push({
          glyph: cell.getChars() || ' ',
          fg: cell.isFgPalette() ? cell.getFgColor() : cell.isFgDefault() ? -1 : -2,
          bg: cell.isBgPalette() ? cell.getBgColor() : cell.isBgDefault() ? -1 : -2,
          other: Boolean(cell.isBold() || cell.isBlink() || cell.isInverse() || cell.isUnderline() ||
            cell.isDim() || cell.isItalic() || cell.isInvisible()),
        });
      }
      rows.push(cells);
    }
    return { rows, type: buffer.type, cursorX: buffer.cursorX, cursorY: buffer.cursorY };
  }, terminalName);
}

const rowText = (cells) => cells.map((c) => c.glyph).join('');

// The cells where two screens differ, glyph or colour (a blank's foreground
// is not seen, so it is not compared), the first `limit` of them.
function screenDifferences(got, expected, limit = 20) {
  const differences = [];
  for (let y = 0; y < expected.rows.length; y++) {
    for (let x = 0; x < expected.rows[y].length; x++) {
      const a = got.rows[y][x];
      const b = expected.rows[y][x];
      const blank = a.glyph === ' ' && b.glyph === ' ';
      if (a.glyph !== b.glyph || a.bg !== b.bg || (!blank && a.fg !== b.fg)) {
        differences.push(`row ${y + 1} column ${x + 1}: "${a.glyph}" ${a.fg}/${a.bg}, expected "${b.glyph}" ${b.fg}/${b.bg}`);
        if (differences.length >= limit) return differences;
      }
    }
  }
  return differences;
}

// ANSI palette index to PC colour: the red and blue bits change places.
const pcColour = (ansi) => (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2);

// The terminal program on a pseudo-terminal (native_session.py).
function runNative(mode, columns, rows, extra = []) {
  const out = path.join(outputDir, `native-${mode}.json`);
  execFileSync(env('PESALIBRA_PYTHON'), [path.join(__dirname, 'native_session.py'), '--program', env('PESALIBRA_NATIVE'),
    '--cols', String(columns), '--rows', String(rows), '--out', out, mode, ...extra], { stdio: 'inherit' });
  const result = JSON.parse(fs.readFileSync(out, 'utf8'));
  result.output = Buffer.from(result.output, 'base64');
  return result;
}

// A second terminal in the page, of the page's make, for showing the
// program's own bytes: window.pesalibra[name].
const openSecondTerminal = (page, name, columns, rows) => page.evaluate((n, c, r) => {
  const element = document.createElement('div');
  document.body.appendChild(element);
  const terminal = new window.Terminal({ cols: c, rows: r, scrollback: 0 });
  terminal.open(element);
  window.pesalibra[n] = terminal;
}, name, columns, rows);

const writeSecondTerminal = (page, name, bytes) => page.evaluate((n, b) => new Promise((resolve) => {
  window.pesalibra[n].write(new Uint8Array(b), resolve);
}), name, Array.from(bytes));

// The test's own recorder, between the module and the page (run before the
// page's scripts): it wraps the host the page hands the module, keeps a copy
// of every byte the module hands over, as it was at that moment, and the
// chunks themselves, to tell afterwards whether any was a view of the
// module's memory (which the module overwrites while xterm.js may not have
// read it yet).
function recordHost() {
  const recorder = { written: [], handed: [], memories: [] };
  window.testRecorder = recorder;
  let factory;
  Object.defineProperty(window, 'createPesalibra', {
    configurable: true,
    get: () => factory,
    set: (real) => {
      factory = (options) => {
        const host = options.pesalibraHost;
        const wrapped = Object.create(host);
        for (const name of ['write', 'frame']) {
          wrapped[name] = (bytes) => {
            recorder.written.push(Uint8Array.from(bytes));
            recorder.handed.push(bytes);
            return host[name](bytes);
          };
        }
        const run = real({ ...options, pesalibraHost: wrapped });
        run.then((module) => recorder.memories.push(module.HEAPU8.buffer));
        return run;
      };
    },
  });
}

// Every byte the test's recorder saw the module hand over, and how many of
// those chunks were views of the module's memory.
async function written(page) {
  const { bytes, views } = await page.evaluate(() => {
    const recorder = window.testRecorder;
    return {
      bytes: Array.from(recorder.written.flatMap((chunk) => Array.from(chunk))),
      views: recorder.handed.filter((chunk) => recorder.memories.includes(chunk.buffer)).length,
    };
  });
  assert.equal(views, 0, 'chunks handed over as views of the module\'s memory');
  return Buffer.from(bytes);
}

// Bytes typed so far (?record).
const typedCount = (page) => page.evaluate(() => window.pesalibra.typedLog.reduce((sum, c) => sum + c.length, 0));

// A clock the test holds still: performance.now() stops where freeze() was
// called (and goes on at release()), so no pending sequence times out while
// the test types.
function installTestClock() {
  const real = performance.now.bind(performance);
  let frozenAt = null;
  window.testClock = {
    freeze: () => { frozenAt = real(); },
    release: () => { frozenAt = null; },
  };
  performance.now = () => (frozenAt === null ? real() : frozenAt);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const round = (value) => Math.round(value * 1000) / 1000;

// figures.json in the output folder, shared by the test files.
function saveFigures(figures) {
  const file = path.join(outputDir, 'figures.json');
  let all = {};
  try {
    all = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (error) {
    all = {};
  }
  Object.assign(all, figures);
  fs.writeFileSync(file, `${JSON.stringify(all, null, 2)}\n`);
  console.log('figures:', JSON.stringify(figures, null, 2));
}

// One browser and one static server for a test file, started before its
// first test and closed after its last; `beforeClose` adds the file's
// figures. The returned object's browser and server are set once started.
function useBrowserAndServer(before, after, figures, beforeClose = () => {}) {
  const shared = { browser: undefined, server: undefined };
  let closeBrowser;
  before(async () => {
    ({ browser: shared.browser, close: closeBrowser } = await launchBrowser());
    shared.server = await startServer();
  });
  after(async () => {
    if (closeBrowser) await closeBrowser();
    if (shared.server) shared.server.close();
    beforeClose(figures);
    saveFigures(figures);
  });
  return shared;
}

const screenshot = (page, name, options = {}) => page.screenshot({ path: path.join(outputDir, name), ...options });

module.exports = {
  env, pageDir, outputDir, pageUrl, fileOrigin, COLUMNS, ROWS,
  launchBrowser, startServer, openPage, closePage, settle, waitIdle, waitEnded, waitLayout,
  readScreen, rowText, screenDifferences, pcColour, runNative, openSecondTerminal, writeSecondTerminal,
  recordHost, written, typedCount, installTestClock, median, round, saveFigures, screenshot, useBrowserAndServer, servePageFile,
};
