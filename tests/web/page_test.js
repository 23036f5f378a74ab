'use strict';
// The program in the page, in headless Chromium: the form typed with key
// events, compared with the terminal program on a pseudo-terminal (the same
// bytes for the benchmark's keys, the same screens for bursts longer than
// the key ring and for terminals too small), fed a megabyte of random key
// bytes and a megabyte pasted, Esc and the buttons, opened from the file
// system and from a static server. Every page of the run must log no
// console error and throw no uncaught exception, and request nothing beyond
// the page's own files. See support.js for the environment.

const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const fs = require('fs');
const path = require('path');
const cp437 = require('./cp437.js');
const {
  env, pageDir, outputDir, pageUrl, fileOrigin, COLUMNS, ROWS,
  openPage: open, closePage, settle, waitIdle, waitEnded,
  readScreen, rowText, screenDifferences, pcColour, runNative, openSecondTerminal, writeSecondTerminal,
  recordHost, written, installTestClock, median, round, screenshot, useBrowserAndServer, servePageFile,
} = require('./support.js');

const sourceDir = env('PESALIBRA_SOURCE_DIR');
const ptybench = env('PESALIBRA_PTYBENCH');
const randomBytes = Number(process.env.PESALIBRA_RANDOM_BYTES || 1 << 20);
const figures = {};

const shared = useBrowserAndServer(before, after, figures, () => {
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

const openPage = (url, allowed, options = {}) => open(shared.browser, url, allowed, options);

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

const firstFrames = [];

async function recordFirstFrame(page) {
  await page.waitForFunction(() => window.pesalibra.firstFrameShown !== null, { timeout: 10000 });
  firstFrames.push(await page.evaluate(() => window.pesalibra.firstFrameShown));
}

test('the scripted session ends on the expected grid, glyphs and colours; Esc gives the display back', async () => {
  const opened = await openPage(pageUrl, fileOrigin);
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
  await screenshot(page, 'session.png');

  // Esc pressed as a key is Esc at once (see the Esc test for the proof).
  const escapeAt = await page.evaluate(() => performance.now());
  await page.keyboard.press('Escape');
  await waitEnded(page);
  figures.escape_to_end_ms = round((await page.evaluate(() => window.pesalibra.endedAt)) - escapeAt);
  const ended = await readScreen(page);
  assert.equal(ended.type, 'normal', 'the alternate screen is left');
  assert.equal(await page.evaluate(() => window.pesalibra.status), 0);
  const endedText = ended.rows.map(rowText).join('\n');
  assert.match(endedText, /Pesalibra has ended\. Press Enter/);
  assert.equal(await page.$eval('#again', (e) => !e.hidden && e.getBoundingClientRect().height > 0), true,
    'the start-again line is visible');
  await screenshot(page, 'ended.png');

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
  const opened = await openPage(`${pageUrl}?record`, fileOrigin, { beforeLoad: recordHost });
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
  // The frame is written in the key event's own task.
  assert.ok(figures.bench_key_to_frame_ms.median < 2, `key to write: ${JSON.stringify(figures.bench_key_to_frame_ms)}`);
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

// Both edges of too small: one row short, one column short, and a terminal
// far too small. 80 x 43 itself shows the form (the session test).
for (const [columns, rows] of [[80, 42], [79, 43], [80, 25]]) {
  test(`a terminal of ${columns} x ${rows} shows the report as the program does in a window of that size`, async () => {
    const expected = runNative('report', columns, rows);
    assert.equal(expected.status, 0);
    const opened = await openPage(`${pageUrl}?record&cols=${columns}&rows=${rows}`, fileOrigin, { beforeLoad: recordHost });
    const { page } = opened;
    await waitIdle(page);

    // The program's own bytes, with its request to grow the window left out:
    // the page's terminal has the size the page gave it.
    const nativeBytes = Buffer.from(expected.output.toString('latin1').replace(`\x1b[8;${ROWS};${COLUMNS}t`, ''), 'latin1');
    await screenshot(page, `too-small-${columns}x${rows}.png`);
    // Shown in a second terminal of the same size, for the screen to compare:
    // first what the program had written while it waited for the key.
    await openSecondTerminal(page, 'nativeTerminal', columns, rows);
    await writeSecondTerminal(page, 'nativeTerminal', expected.output.subarray(0, expected.marks[0]));
    const shown = await readScreen(page);
    const nativeWaiting = await readScreen(page, 'nativeTerminal');
    assert.deepEqual(shown.rows.map(rowText), nativeWaiting.rows.map(rowText), 'the screen while the key is awaited');
    assert.deepEqual([shown.type, shown.cursorX, shown.cursorY], [nativeWaiting.type, nativeWaiting.cursorX, nativeWaiting.cursorY]);
    assert.equal(rowText(shown.rows[0]).trimEnd(), `pesalibra: the window is ${columns} x ${rows}; the form needs at least 80 x 43`);
    assert.match(rowText(shown.rows[2]), /^Illegal function call in module PESALIB {2}at address [0-9A-F]{4}:[0-9A-F]{4} *$/);
    assert.match(rowText(shown.rows[4]), /^Hit any key to return to system *$/);
    await writeSecondTerminal(page, 'nativeTerminal', expected.output.subarray(expected.marks[0]));

    await page.keyboard.type('x');
    await waitEnded(page);
    const afterKey = await readScreen(page);
    const nativeScreen = await readScreen(page, 'nativeTerminal');
    // The page writes its own line below where the program left the cursor.
    const programRows = nativeScreen.cursorY + 1;
    assert.deepEqual(afterKey.rows.slice(0, programRows).map(rowText), nativeScreen.rows.slice(0, programRows).map(rowText));
    assert.match(afterKey.rows.slice(0, programRows).map(rowText).join('\n'),
      new RegExp(`pesalibra: the window is ${columns} x ${rows}; the form needs at least 80 x 43`));
    assert.equal(afterKey.type, nativeScreen.type);
    assert.match(rowText(afterKey.rows[programRows]), /Pesalibra has ended/);
    const got = await written(page);
    assert.equal(got.toString('latin1'), nativeBytes.toString('latin1'));
    await closePage(opened);
  });
}

test('CSI M ending the typed bytes is Ctrl+Delete, however the key ring splits them; with three more it is a report', async () => {
  const opened = await openPage(pageUrl, fileOrigin, { beforeLoad: installTestClock });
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
  const opened = await openPage(pageUrl, fileOrigin);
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
  const { origin } = shared.server;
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
});

// Which field is selected, by the colour of the labels: light blue (PC 9)
// for the selected one, red (PC 4) for the others.
const FIELD_ROWS = [5, 7, 9, 11, 13, 15];
const LABEL_COLUMNS = [4, 1, 3, 5, 4, 1];
async function selectedField(page) {
  const screen = await readScreen(page);
  const selected = FIELD_ROWS.filter((row, i) => pcColour(screen.rows[row][LABEL_COLUMNS[i]].fg) === 9);
  assert.equal(selected.length, 1, screen.rows.map(rowText).slice(0, 20).join('\n'));
  return FIELD_ROWS.indexOf(selected[0]);
}

// Key presses, each typed by xterm.js in one piece, with the page's clock
// held still: an Esc that waited for the lone-Esc time would never end.
test('Esc pressed, or its button, ends the program at once; split sequences from elsewhere still wait', async () => {
  const opened = await openPage(pageUrl, fileOrigin, { beforeLoad: installTestClock });
  const { page } = opened;
  await waitIdle(page);
  await page.evaluate(() => window.testClock.freeze());
  await page.keyboard.press('Escape');
  await waitEnded(page);
  assert.equal(await page.evaluate(() => window.pesalibra.status), 0);

  await page.keyboard.press('Enter');
  await waitIdle(page);
  // Arrows and Alt with a key are sequences that begin with ESC, each in
  // one event: they stay what they are.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.down('Alt');
  await page.keyboard.press('x');
  await page.keyboard.up('Alt');
  await waitIdle(page);
  assert.equal(await page.evaluate(() => window.pesalibra.ended), false, 'Alt+x (ESC x) is no Esc');
  assert.equal(await selectedField(page), 1, 'Down: Cognome');
  // Alt+[ is ESC [ in one event, and B in the next, at once, with the clock
  // still: each event is a whole key, so they are Alt+[ and B, not Down.
  await page.keyboard.down('Alt');
  await page.keyboard.press('BracketLeft');
  await page.keyboard.up('Alt');
  await page.keyboard.type('b');
  await waitIdle(page);
  assert.equal(await selectedField(page), 1, 'Alt+[ and B: still Cognome');
  assert.match(rowText((await readScreen(page)).rows[7]).slice(0, 20), /^ Cognome: .*B$/, 'B typed into Cognome');
  // ESC in an event of its own from a script, then the rest of Down: with
  // the clock still, the ESC waits, and Down arrives whole.
  await page.evaluate(() => window.pesalibra.terminal.input('\x1b'));
  await waitIdle(page);
  assert.equal(await page.evaluate(() => window.pesalibra.ended), false, 'an ESC that is not a key press waits');
  await page.evaluate(() => window.pesalibra.terminal.input('[B'));
  await waitIdle(page);
  assert.equal(await selectedField(page), 2, 'Down: Sesso');
  // The same lone ESC from a script is Esc once the clock goes on.
  await page.evaluate(() => {
    window.pesalibra.terminal.input('\x1b');
    window.testClock.release();
  });
  await waitEnded(page);
  // The Esc button, with the clock still again.
  await page.keyboard.press('Enter');
  await waitIdle(page);
  await page.evaluate(() => window.testClock.freeze());
  await page.click('#keys button[data-key="Esc"]');
  await waitEnded(page);
  await closePage(opened);
});

test('every button types its key: Down, Up (wrapping round), Esc, and Start again', async () => {
  const opened = await openPage(`${pageUrl}?record`, fileOrigin, { beforeLoad: installTestClock });
  const { page } = opened;
  await waitIdle(page);
  const click = async (key) => {
    await page.click(`#keys button[data-key="${key}"]`);
    await waitIdle(page);
  };
  assert.equal(await selectedField(page), 0);
  await click('Down');
  assert.equal(await selectedField(page), 1, 'Down: Cognome');
  await click('Down');
  assert.equal(await selectedField(page), 2, 'Down: Sesso');
  await click('Up');
  assert.equal(await selectedField(page), 1, 'Up: Cognome');
  await click('Up');
  await click('Up');
  assert.equal(await selectedField(page), 5, 'Up from Nome: Altezza');
  assert.deepEqual(await page.evaluate(() => window.pesalibra.typedLog.map((c) => String.fromCharCode(...c))),
    ['\x1b[B', '\x1b[B', '\x1b[A', '\x1b[A', '\x1b[A'], 'the bytes of the cursor keys');
  // A click leaves the focus in the terminal.
  assert.equal(await page.evaluate(() => document.activeElement === window.pesalibra.terminal.textarea), true);
  await page.evaluate(() => window.testClock.freeze());
  await page.click('#keys button[data-key="Esc"]');
  await waitEnded(page);
  assert.equal(await page.$eval('#keys-place', (e) => e.hidden), true, 'the keys go once the program has ended');
  await page.click('#restart');
  await waitIdle(page);
  assert.equal(await page.evaluate(() => [window.pesalibra.ended, window.pesalibra.runs].join()), 'false,2');
  assert.equal(await selectedField(page), 0, 'a fresh form');
  await closePage(opened);
});

// Bursts written in one go, each longer than the key ring (256 keys) or
// ending where it fills, compared screen for screen with the terminal
// program given the same bytes on a pty.
function bursts() {
  const cycle = (count) => Array.from({ length: count }, (_, i) => `abcdefghi${Math.floor(i) % 10}`).join('');
  const down = '\x1b[B';
  return [
    cycle(60), // 600 characters into Nome: ABCDEFGHI9
    `${'x'.repeat(250)}è${'y'.repeat(5)}`, // a two-byte character where the first read ends
    `${'k'.repeat(252)}${down}rossi${down}m${down}45`, // Down where the ring is full
    `${down}${down}${'7'.repeat(300)}0${down}${'1'.repeat(255)}65`, // Peso 770, Altezza 165
    `${cycle(40)}${down}${down}${cycle(100)}`, // round to Nome and Cognome again, 1400 bytes
  ];
}

test('bursts longer than the key ring show what the program shows on a pty for the same bytes', async () => {
  const list = bursts();
  const file = path.join(outputDir, 'bursts.json');
  fs.writeFileSync(file, JSON.stringify(list.map((text) => Buffer.from(text, 'utf8').toString('base64'))));
  const expected = runNative('bursts', COLUMNS, ROWS, ['--bursts', file]);
  assert.equal(expected.status, 0);
  assert.equal(expected.marks.length, list.length);
  const opened = await openPage(pageUrl, fileOrigin, { beforeLoad: recordHost });
  const { page } = opened;
  await waitIdle(page);
  await openSecondTerminal(page, 'nativeTerminal', COLUMNS, ROWS);
  let from = 0;
  for (let i = 0; i < list.length; i++) {
    await page.evaluate((text) => window.pesalibra.terminal.input(text, true), list[i]);
    await waitIdle(page);
    await writeSecondTerminal(page, 'nativeTerminal', expected.output.subarray(from, expected.marks[i]));
    from = expected.marks[i];
    const got = await readScreen(page);
    const want = await readScreen(page, 'nativeTerminal');
    assert.deepEqual(screenDifferences(got, want), [], `burst ${i + 1}: the page\n${got.rows.slice(0, 20).map(rowText).join('\n')}\n` +
      `the program\n${want.rows.slice(0, 20).map(rowText).join('\n')}`);
  }
  assert.equal(rowText((await readScreen(page)).rows[5]).slice(0, 20), '    Nome: ABCDEFGHI9', 'the last burst');
  await page.keyboard.press('Escape');
  await waitEnded(page);
  await written(page);
  await closePage(opened);
});

// A megabyte pasted: the module takes it in slices and gives control back
// between them, so the page keeps drawing. The long tasks the browser
// reports (those over 50 ms) during the paste are kept as a figure.
function watchLongTasks() {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ entryTypes: ['longtask'] });
}

test('a megabyte pasted is typed in slices: the page draws meanwhile, and the form shows its last ten characters', async () => {
  const { origin } = shared.server;
  await shared.browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const opened = await openPage(`${origin}index.html`, origin, { beforeLoad: `(${watchLongTasks})(); (${recordHost})();` });
  const { page } = opened;
  await waitIdle(page);
  const before = await readScreen(page);
  const size = 1 << 20;
  const text = Array.from({ length: size / 16 }, (_, i) => `pesalibra${String(i).padStart(7, '0')}`).join('');
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  // Counts the animation frames while typed bytes wait for the module.
  await page.evaluate(() => {
    window.paste = { frames: 0, start: performance.now(), done: false };
    const count = () => {
      if (window.pesalibra.waiting() > 0) window.paste.frames += 1;
      if (!window.paste.done) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  await page.keyboard.down('Control');
  await page.keyboard.press('v');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.pesalibra.idle && window.pesalibra.waiting() === 0, { timeout: 120000, polling: 20 });
  await settle(page);
  const paste = await page.evaluate(() => {
    window.paste.done = true;
    const tasks = window.longTasks.filter((t) => t.start >= window.paste.start);
    return { frames: window.paste.frames, seconds: (performance.now() - window.paste.start) / 1000,
      handBacks: window.pesalibra.handBacks, longest: Math.max(0, ...tasks.map((t) => t.duration)), long: tasks.length };
  });
  // The browser reports only tasks over 50 ms.
  figures.megabyte_paste = { seconds: round(paste.seconds), frames_drawn: paste.frames, hand_backs: paste.handBacks,
    tasks_over_50_ms: paste.long, longest_of_those_ms: round(paste.longest) };
  assert.ok(paste.handBacks >= 10, `the module gave control back ${paste.handBacks} times`);
  assert.ok(paste.frames >= 2, `${paste.frames} frames drawn during the paste`);
  // Taken in one task the paste would hold the page for seconds; in slices
  // no task comes near this, however loaded the machine.
  assert.ok(paste.longest < 100, `the longest task took ${paste.longest} ms`);
  // The form as before, but for Nome's last ten characters in capitals.
  const after = await readScreen(page);
  const expected = JSON.parse(JSON.stringify(before));
  const tail = text.slice(-10).toUpperCase();
  for (let i = 0; i < 10; i++) expected.rows[5][10 + i] = { ...after.rows[5][10 + i], glyph: tail[i] };
  assert.deepEqual(screenDifferences(after, expected), []);
  assert.equal(pcColour(after.rows[5][10].fg), 9, 'the name in the selected field\'s colour');
  await page.keyboard.press('Escape');
  await waitEnded(page);
  await written(page);
  await closePage(opened);
});

// A stall between the bytes of a key: Esc's byte is typed and read, then
// "[B" arrives and the page's process is stopped (SIGSTOP) before the
// module looks again, for longer than the Esc timeout. Resumed, the module
// reads the bytes waiting before it judges the timeout, so the key is Down
// and the next key goes into the surname. The page holds the task that typed
// "[B" in a synchronous request to the test's server, which stops the
// renderers, continues them after the stall and only then answers.
test('a key whose rest waited while the page was stopped is that key, not Esc', async () => {
  const http = require('http');
  let renderers = [];
  const stallServer = http.createServer((request, response) => {
    if (request.url === '/stall') {
      for (const pid of renderers) process.kill(pid, 'SIGSTOP');
      setTimeout(() => {
        for (const pid of renderers) process.kill(pid, 'SIGCONT');
        response.writeHead(200, { 'Content-Type': 'text/plain' });
        response.end('continued');
      }, 300);
      return;
    }
    servePageFile(request, response);
  });
  await new Promise((resolve) => stallServer.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${stallServer.address().port}/`;
  try {
    const opened = await openPage(`${origin}index.html`, origin);
    const { page } = opened;
    await waitIdle(page);
    const processes = await (await shared.browser.target().createCDPSession()).send('SystemInfo.getProcessInfo');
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
    stallServer.close();
  }
});
