'use strict';
// The page in headless Chromium: the form typed with key events, compared
// with the terminal program on a pseudo-terminal, fed a megabyte of random
// key bytes, opened from the file system and from a static server. Every
// page of the run must log no console error and throw no uncaught exception,
// and request nothing beyond the page's own files.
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
const { test, before, after } = require('node:test');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const cp437 = require('./cp437.js');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const pageDir = env('PESALIBRA_PAGE');
const native = env('PESALIBRA_NATIVE');
const outputDir = env('PESALIBRA_TEST_OUTPUT');
const sourceDir = env('PESALIBRA_SOURCE_DIR');
const ptybench = env('PESALIBRA_PTYBENCH');
const randomBytes = Number(process.env.PESALIBRA_RANDOM_BYTES || 1 << 20);
const pageUrl = `file://${path.resolve(pageDir)}/index.html`;
const COLUMNS = 80;
const ROWS = 43;

fs.mkdirSync(outputDir, { recursive: true });
const figures = {};

let browser;
let profile;
before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pesalibra-chromium-'));
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--no-default-browser-check', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: env('PESALIBRA_CHROMIUM'),
    headless: true,
    args,
    protocolTimeout: 120000,
  });
});

after(async () => {
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
  fs.writeFileSync(path.join(outputDir, 'figures.json'), `${JSON.stringify(figures, null, 2)}\n`);
  console.log('figures:', JSON.stringify(figures, null, 2));
});

// A page that records every console error, uncaught exception, failed
// request and request outside `allowed`.
async function openPage(url, allowed, beforeLoad = null) {
  const page = await browser.newPage();
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('request', (request) => {
    if (!request.url().startsWith(allowed) && !request.url().startsWith('data:')) {
      problems.push(`request outside the page: ${request.url()}`);
    }
  });
  await page.setViewport({ width: 1000, height: 900 });
  await page.goto(url, { waitUntil: 'load' });
  return { page, problems };
}

async function closePage({ page, problems }) {
  await page.close();
  assert.deepEqual(problems, [], 'the page logged problems');
}

// Resolves once xterm.js has taken in everything written so far.
const settle = (page) => page.evaluate(() => new Promise((resolve) => window.pesalibra.terminal.write('', resolve)));

// The module waits for a key with every typed byte taken, and xterm.js has
// drawn what it wrote.
async function waitIdle(page) {
  await page.waitForFunction(() => window.pesalibra && window.pesalibra.idle, { timeout: 10000, polling: 2 });
  await settle(page);
}

async function waitEnded(page) {
  await page.waitForFunction(() => window.pesalibra.ended, { timeout: 10000, polling: 5 });
  await settle(page);
}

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

// ANSI palette index to PC colour: the red and blue bits change places.
const pcColour = (ansi) => (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2);

// The scripted session's keys: "text abc" types a, b, c; "key Up" presses one key.
function sessionKeys() {
  const file = path.join(sourceDir, 'tests/e2e/terminals/session-keys.txt');
  const keys = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const [kind, ...rest] = line.split(' ');
    if (kind === 'text') for (const c of rest.join(' ')) keys.push({ text: c });
    else if (kind === 'key') keys.push({ key: rest.join(' ') });
    else throw new Error(`bad line in ${file}: ${line}`);
  }
  return keys;
}

function expectedScreen() {
  const lines = fs.readFileSync(path.join(sourceDir, 'tests/e2e/terminals/expected_screen.txt'), 'utf8').split('\n');
  const section = (name) => {
    const start = lines.indexOf(name) + 1;
    return lines.slice(start, start + ROWS).map((l) => Array.from(l.slice(1, -1)));
  };
  return { text: section('text'), colours: section('colours') };
}

const ARROWS = { Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight' };

// One key as a key event, then wait for the program to be ready for the next.
async function press(page, key) {
  if (key.text !== undefined) await page.keyboard.type(key.text);
  else await page.keyboard.press(ARROWS[key.key] || key.key);
  await waitIdle(page);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const round = (value) => Math.round(value * 1000) / 1000;
const firstFrames = [];

async function recordFirstFrame(page) {
  await page.waitForFunction(() => window.pesalibra.firstFrameShown !== null, { timeout: 10000 });
  firstFrames.push(await page.evaluate(() => window.pesalibra.firstFrameShown));
}

function runNative(mode, columns, rows, extra = []) {
  const out = path.join(outputDir, `native-${mode}.json`);
  execFileSync(env('PESALIBRA_PYTHON'), [path.join(__dirname, 'native_session.py'), '--program', native,
    '--cols', String(columns), '--rows', String(rows), '--out', out, mode, ...extra], { stdio: 'inherit' });
  const result = JSON.parse(fs.readFileSync(out, 'utf8'));
  result.output = Buffer.from(result.output, 'base64');
  return result;
}

const written = async (page) => Buffer.from(await page.evaluate(
  () => Array.from(window.pesalibra.written.flatMap((chunk) => Array.from(chunk)))));

test('the scripted session ends on the expected grid, glyphs and colours; Esc gives the display back', async () => {
  const opened = await openPage(pageUrl, `file://${path.resolve(pageDir)}/`);
  const { page } = opened;
  await waitIdle(page);
  await recordFirstFrame(page);
  assert.deepEqual(await page.evaluate(() => [window.pesalibra.terminal.cols, window.pesalibra.terminal.rows,
    document.activeElement === window.pesalibra.terminal.textarea, window.pesalibra.ended]),
  [COLUMNS, ROWS, true, false], '80 x 43, focused, running');

  for (const key of sessionKeys()) await press(page, key);
  const screen = await readScreen(page);
  const expected = expectedScreen();
  assert.equal(screen.type, 'alternate');
  const mismatches = [];
  for (let y = 0; y < ROWS; y++) {
    for (let x = 0; x < COLUMNS; x++) {
      const cell = screen.rows[y][x];
      const colour = expected.colours[y][x];
      const place = `row ${y + 1} column ${x + 1}`;
      if (cell.glyph !== expected.text[y][x]) mismatches.push(`${place}: "${cell.glyph}", expected "${expected.text[y][x]}"`);
      if (colour !== ' ' && (cell.fg < 0 || pcColour(cell.fg) !== parseInt(colour, 16))) {
        mismatches.push(`${place}: foreground ${cell.fg}, expected PC colour ${colour}`);
      }
      if (cell.bg !== 0 && cell.bg !== -1) mismatches.push(`${place}: background ${cell.bg}`);
      if (cell.other) mismatches.push(`${place}: an attribute besides the colours`);
    }
  }
  assert.deepEqual(mismatches.slice(0, 20), [], screen.rows.map(rowText).join('\n'));
  // What a person sees: the PC palette's red, light blue, light red and
  // light grey on black, as the terminal drew them.
  const colourOf = (text) => page.evaluate((wanted) => {
    const span = Array.from(document.querySelectorAll('.xterm-rows span')).find((e) => e.textContent.includes(wanted));
    return span ? getComputedStyle(span).color : null;
  }, text);
  assert.deepEqual(await Promise.all(['Nome:', 'Peso:', 'Ind. Massa:', '* Pesalibra *'].map(colourOf)),
    ['rgb(170, 0, 0)', 'rgb(85, 85, 255)', 'rgb(255, 85, 85)', 'rgb(170, 170, 170)']);
  assert.equal(await page.$eval('.xterm-viewport', (e) => getComputedStyle(e).backgroundColor),
    'rgb(0, 0, 0)');
  figures.session_key_to_frame_ms = await keyFigures(page);
  await page.screenshot({ path: path.join(outputDir, 'session.png') });

  // A lone Esc counts once 100 ms of the browser's clock have passed.
  const escapeAt = await page.evaluate(() => performance.now());
  await page.keyboard.press('Escape');
  await waitEnded(page);
  const escapeToEnd = (await page.evaluate(() => window.pesalibra.endedAt)) - escapeAt;
  assert.ok(escapeToEnd >= 100, `Esc ended the program after ${escapeToEnd} ms`);
  figures.escape_to_end_ms = round(escapeToEnd);
  const ended = await readScreen(page);
  assert.equal(ended.type, 'normal', 'the alternate screen is left');
  assert.equal(await page.evaluate(() => window.pesalibra.status), 0);
  const endedText = ended.rows.map(rowText).join('\n');
  assert.match(endedText, /Pesalibra has ended\. Press Enter/);
  assert.equal(await page.$eval('#again', (e) => !e.hidden && e.getBoundingClientRect().height > 0), true,
    'the start-again line is visible');
  await page.screenshot({ path: path.join(outputDir, 'ended.png') });

  // Enter starts it again, on a fresh form.
  await page.keyboard.press('Enter');
  await waitIdle(page);
  const again = await readScreen(page);
  assert.equal(again.type, 'alternate');
  assert.match(rowText(again.rows[5]), /^ {4}Nome: {10}/);
  assert.equal(await page.evaluate(() => [window.pesalibra.ended, window.pesalibra.runs].join()), 'false,2');
  // Down's bytes in two events 30 ms apart are still Down, not Esc.
  await page.evaluate(() => new Promise((resolve) => {
    window.pesalibra.terminal.input('\x1b');
    setTimeout(() => { window.pesalibra.terminal.input('[B'); resolve(); }, 30);
  }));
  await waitIdle(page);
  const moved = await readScreen(page);
  assert.equal(await page.evaluate(() => window.pesalibra.ended), false);
  assert.deepEqual([moved.rows[5][4], moved.rows[7][1]].map((c) => [c.glyph, pcColour(c.fg)]), [['N', 4], ['C', 9]],
    'Nome red, Cognome selected in light blue');
  // A character typed as UTF-8 arrives as its code page 437 code; one that
  // code page 437 lacks arrives as nothing.
  await page.keyboard.type('€');
  await page.keyboard.type('è');
  await waitIdle(page);
  assert.equal(rowText((await readScreen(page)).rows[7]).slice(0, 20), ' Cognome:          è');
  // The buttons for a touch screen type the keys.
  await page.click('#keys button[data-key="Down"]');
  await waitIdle(page);
  const buttoned = await readScreen(page);
  assert.deepEqual([buttoned.rows[7][1], buttoned.rows[9][3]].map((c) => [c.glyph, pcColour(c.fg)]), [['C', 4], ['S', 9]],
    'Down moved the selection to Sesso');
  assert.equal(await page.evaluate(() => document.activeElement === window.pesalibra.terminal.textarea), true);
  // Ctrl+G in a name field is the character 7, which the screen sounds as
  // the bell each time the field is drawn.
  await page.keyboard.press('ArrowUp');
  await waitIdle(page);
  const bellsBefore = await page.evaluate(() => window.pesalibra.bells);
  await page.keyboard.down('Control');
  await page.keyboard.press('g');
  await page.keyboard.up('Control');
  await waitIdle(page);
  assert.ok(await page.evaluate((n) => window.pesalibra.bells > n, bellsBefore), 'the bell sounded');
  await page.keyboard.press('Escape');
  await waitEnded(page);
  await closePage(opened);
});

async function keyFigures(page) {
  const times = await page.evaluate(() => window.pesalibra.keyToFrame);
  return { keys: times.length, median: round(median(times)), max: round(Math.max(...times)) };
}

test('for the benchmark key script the module writes the bytes the program writes on a pty', async (t) => {
  if (!fs.existsSync(ptybench)) {
    // Where every test must run, a missing driver is a failure.
    assert.notEqual(process.env.PESALIBRA_REQUIRE_ALL, '1', `no benchmark driver at ${ptybench}`);
    t.skip(`no benchmark driver at ${ptybench}`);
    return;
  }
  const expected = runNative('bench', COLUMNS, ROWS, ['--ptybench', ptybench]);
  assert.equal(expected.status, 0);
  const opened = await openPage(`${pageUrl}?record`, `file://${path.resolve(pageDir)}/`);
  const { page } = opened;
  await waitIdle(page);
  await recordFirstFrame(page);
  await page.evaluate(() => { window.pesalibra.keyToFrame.length = 0; });
  for (const { label, bytes } of expected.keys) {
    const before = await page.evaluate(() => window.pesalibra.typedLog.length);
    await press(page, label.length === 1 ? { text: label } : { key: label });
    const typed = await page.evaluate((from) => window.pesalibra.typedLog.slice(from)
      .map((chunk) => String.fromCharCode(...chunk)).join(''), before);
    assert.equal(typed, bytes, `the page sends for ${label} what the benchmark sends`);
  }
  figures.bench_key_to_frame_ms = await keyFigures(page);
  await page.keyboard.press('Escape');
  await waitEnded(page);
  const got = await written(page);
  fs.writeFileSync(path.join(outputDir, 'page-bench.bin'), got);
  fs.writeFileSync(path.join(outputDir, 'native-bench.bin'), expected.output);
  assert.equal(got.length, expected.output.length, 'as many bytes');
  assert.ok(got.equals(expected.output), 'the same bytes (page-bench.bin, native-bench.bin)');
  figures.bench_bytes = got.length;
  await closePage(opened);
});

test('a terminal too small for the form shows the report as the program does in a small window', async () => {
  const rows = 25;
  const expected = runNative('report', COLUMNS, rows);
  assert.equal(expected.status, 0);
  const opened = await openPage(`${pageUrl}?record&cols=${COLUMNS}&rows=${rows}`, `file://${path.resolve(pageDir)}/`);
  const { page } = opened;
  await waitIdle(page);

  // The program's own bytes, with its request to grow the window left out:
  // the page's terminal has the size the page gave it.
  const nativeBytes = Buffer.from(expected.output.toString('latin1').replace(`\x1b[8;${ROWS};${COLUMNS}t`, ''), 'latin1');
  await page.screenshot({ path: path.join(outputDir, 'too-small.png') });
  // Shown in a second terminal of the same size, for the screen to compare.
  await page.evaluate((bytes, r) => new Promise((resolve) => {
    const element = document.createElement('div');
    document.body.appendChild(element);
    const terminal = new window.Terminal({ cols: 80, rows: r, scrollback: 0 });
    terminal.open(element);
    window.pesalibra.nativeTerminal = terminal;
    terminal.write(new Uint8Array(bytes), resolve);
  }), Array.from(expected.output), rows);
  const shown = await readScreen(page);
  assert.match(rowText(shown.rows[1]), /^Illegal function call in module PESALIB {2}at address [0-9A-F]{4}:[0-9A-F]{4} *$/);
  assert.match(rowText(shown.rows[3]), /^Hit any key to return to system *$/);

  await page.keyboard.type('x');
  await waitEnded(page);
  const afterKey = await readScreen(page);
  const nativeScreen = await readScreen(page, 'nativeTerminal');
  // The page writes its own line below where the program left the cursor.
  const programRows = nativeScreen.cursorY + 1;
  assert.deepEqual(afterKey.rows.slice(0, programRows).map(rowText), nativeScreen.rows.slice(0, programRows).map(rowText));
  assert.equal(afterKey.type, nativeScreen.type);
  assert.match(rowText(afterKey.rows[programRows]), /Pesalibra has ended/);
  const got = await written(page);
  assert.equal(got.toString('latin1'), nativeBytes.toString('latin1'));
  await closePage(opened);
});

// A clock the test holds still: performance.now() stops where freeze() was
// called, so no pending sequence times out while the test types.
function installTestClock() {
  const real = performance.now.bind(performance);
  let frozenAt = null;
  window.testClock = { freeze: () => { frozenAt = real(); } };
  performance.now = () => (frozenAt === null ? real() : frozenAt);
}

test('CSI M ending the typed bytes is Ctrl+Delete, however the key ring splits them; with three more it is a report', async () => {
  const opened = await openPage(pageUrl, `file://${path.resolve(pageDir)}/`, installTestClock);
  const { page } = opened;
  await waitIdle(page);
  await page.evaluate(() => window.testClock.freeze());
  const b = (n) => 'b'.repeat(n);
  // From an empty ring the module reads 253 bytes at a time, and one at a
  // time while 252 keys wait ("è" is two bytes for one key). Z comes in an
  // event of its own, so it is a key whichever read the sequence ended.
  const cases = [
    { typed: `${b(10)}\x1b[M`, what: 'a short read' },
    { typed: `${b(250)}\x1b[M`, what: 'a read that fills the room' },
    { typed: `è${b(251)}\x1b[M`, what: 'the last bytes read one at a time' },
    { typed: `${b(10)}\x1b[Mxyz`, what: 'a whole report' },
    { typed: `${b(250)}\x1b[Mxyz`, what: 'a report over two reads' },
  ];
  for (const { typed, what } of cases) {
    await page.evaluate((text) => window.pesalibra.terminal.input(text, true), typed);
    await waitIdle(page);
    await page.evaluate(() => window.pesalibra.terminal.input('Z', true));
    await waitIdle(page);
    assert.equal(rowText((await readScreen(page)).rows[5]).slice(0, 20), '    Nome: BBBBBBBBBZ', what);
  }
  await closePage(opened);
});

// Random key bytes through xterm.js's onData: strings of random characters,
// most of them below 256 (control characters, Esc and C1 included), the rest
// anywhere up to U+10FFFF, so their UTF-8 bytes take every value a terminal's
// UTF-8 input can hold.
function randomInput(seed, byteCount, chunkBytes) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let z = state;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return (z ^ (z >>> 14)) >>> 0;
  };
  const chunks = [];
  let total = 0;
  while (total < byteCount) {
    let text = '';
    let bytes = 0;
    while (bytes < chunkBytes) {
      const r = next();
      const wide = (r >>> 8) % 10;
      let code = wide === 0 ? 0x100 + ((r >>> 12) % 0xfe00) : wide === 1 ? 0x10000 + ((r >>> 12) % 0x100000) : r & 0xff;
      if (code >= 0xd800 && code < 0xe000) code = 0xfffd;
      text += String.fromCodePoint(code);
      bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    chunks.push(text);
    total += bytes;
  }
  return { chunks, total };
}

test('a megabyte of random key bytes through onData: no error, only code page 437 glyphs on screen', async () => {
  const opened = await openPage(pageUrl, `file://${path.resolve(pageDir)}/`);
  const { page } = opened;
  await waitIdle(page);
  await recordFirstFrame(page);
  const modesBefore = await page.evaluate(() => JSON.stringify(window.pesalibra.terminal.modes));
  const { chunks, total } = randomInput(20260115, randomBytes, 16384);
  const glyphs = new Set(cp437.glyphs);
  const started = Date.now();
  let ends = 0;
  for (const chunk of chunks) {
    await page.evaluate((text) => window.pesalibra.terminal.input(text, true), chunk);
    await page.waitForFunction(() => window.pesalibra.idle || window.pesalibra.ended, { timeout: 30000, polling: 5 });
    await settle(page);
    const screen = await readScreen(page);
    if (await page.evaluate(() => window.pesalibra.ended)) {
      ends += 1;
      assert.equal(screen.type, 'normal');
      await page.evaluate(() => window.pesalibra.restart());
      await waitIdle(page);
      continue;
    }
    assert.equal(screen.type, 'alternate');
    for (const cells of screen.rows) {
      for (const cell of cells) assert.ok(glyphs.has(cell.glyph), `a glyph outside code page 437: ${JSON.stringify(cell.glyph)}`);
    }
    assert.equal(await page.evaluate(() => JSON.stringify(window.pesalibra.terminal.modes)), modesBefore,
      'no typed byte changed the terminal\'s modes');
  }
  figures.random_input = { bytes: total, chunks: chunks.length, program_ends: ends, seconds: (Date.now() - started) / 1000 };
  // Still the form, and still answering.
  await page.keyboard.press('Escape');
  await waitEnded(page);
  await page.keyboard.press('Enter');
  await waitIdle(page);
  await page.keyboard.type('7');
  await waitIdle(page);
  assert.match(rowText((await readScreen(page)).rows[5]), /^ {4}Nome: {10}7/);
  await closePage(opened);
});

test('the page opens from a static server with no request beyond its own files', async () => {
  const server = http.createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname)).replace(/^\/+/, '');
    const file = path.join(pageDir, name || 'index.html');
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    if (!file.startsWith(path.resolve(pageDir)) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}/`;
  try {
    const opened = await openPage(`${origin}index.html`, origin);
    const { page } = opened;
    await waitIdle(page);
    await recordFirstFrame(page);
    assert.match(await page.title(), /Pesalibra/);
    assert.match(await page.$eval('#about', (e) => e.textContent), /Esc.*ends it/s);
    assert.match(rowText((await readScreen(page)).rows[0]), /^ \* Pesalibra \* {66}$/);
    await page.keyboard.press('Escape');
    await waitEnded(page);
    // The button starts it again, as Enter does.
    await page.click('#restart');
    await waitIdle(page);
    assert.equal(await page.evaluate(() => [window.pesalibra.ended, window.pesalibra.runs].join()), 'false,2');
    assert.match(rowText((await readScreen(page)).rows[5]), /^ {4}Nome: {10}/);
    await page.keyboard.press('Escape');
    await waitEnded(page);
    await closePage(opened);
  } finally {
    server.close();
  }
  figures.first_frame_ms = { loads: firstFrames.length, median: round(median(firstFrames)), max: round(Math.max(...firstFrames)) };
  const size = (name) => fs.statSync(path.join(pageDir, name)).size;
  figures.bytes = {
    module: size('pesalibra-module.js'),
    page_js: size('page.js'),
    module_and_page_js: size('pesalibra-module.js') + size('page.js'),
    xterm_js: size('xterm.js'),
    everything: fs.readdirSync(pageDir).reduce((sum, name) => sum + size(name), 0),
  };
});

// A stall between the bytes of a key: Esc's byte is typed and read, then
// "[B" arrives and the page's process is stopped (SIGSTOP) before the
// module looks again, for longer than the Esc timeout. Resumed, the module
// reads the bytes waiting before it judges the timeout, so the key is Down
// and the next key goes into the surname. The page holds the task that typed
// "[B" in a synchronous request to the test's server, which stops the
// renderers, continues them after the stall and only then answers.
test('a key whose rest waited while the page was stopped is that key, not Esc', async () => {
  let renderers = [];
  const server = http.createServer((request, response) => {
    if (request.url === '/stall') {
      for (const pid of renderers) process.kill(pid, 'SIGSTOP');
      setTimeout(() => {
        for (const pid of renderers) process.kill(pid, 'SIGCONT');
        response.writeHead(200, { 'Content-Type': 'text/plain' });
        response.end('continued');
      }, 300);
      return;
    }
    const name = path.basename(new URL(request.url, 'http://localhost').pathname) || 'index.html';
    const file = path.join(pageDir, name);
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    if (!fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}/`;
  try {
    const opened = await openPage(`${origin}index.html`, origin);
    const { page } = opened;
    await waitIdle(page);
    const processes = await (await browser.target().createCDPSession()).send('SystemInfo.getProcessInfo');
    renderers = processes.processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
    assert.ok(renderers.length > 0, 'no renderer process found');
    await page.evaluate(() => window.pesalibra.terminal.input('\x1b', true));
    await waitIdle(page);  // the module holds the ESC and waits for what follows
    const answer = await page.evaluate(() => {
      window.pesalibra.terminal.input('[B', true);
      const request = new XMLHttpRequest();
      request.open('GET', '/stall', false);
      request.send();
      return request.responseText;
    });
    assert.equal(answer, 'continued');
    await waitIdle(page);
    assert.equal(await page.evaluate(() => window.pesalibra.ended), false, 'the program took Esc and ended');
    await page.keyboard.type('x');
    await waitIdle(page);
    const rows = (await readScreen(page)).rows.map(rowText);
    assert.match(rows[5], /^ {4}Nome: {10} /);
    assert.match(rows[7], /^ Cognome: {10}X /);
    await page.keyboard.press('Escape');
    await waitEnded(page);
    await closePage(opened);
  } finally {
    server.close();
  }
});
