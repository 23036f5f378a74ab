'use strict';
// Runs pesalibra on a pseudo-terminal (through util-linux `script`) and shows
// its output, byte for byte as it arrives, in a headless xterm.js terminal of
// 80 x 43 cells. Keys go in as the bytes a terminal sends for them: arrows as
// CSI A/B, or SS3 A/B while the program has application cursor keys on.
//
//   node drive.js --session SESSION_SH --keys KEYS --expected EXPECTED --out DIR
//                 -- PROGRAM [ARGUMENT...]
//
// Writes into DIR:
//   output.bin    every byte the program wrote, in order
//   screen.ans    the screen once the keys are typed (read back when it shows
//                 EXPECTED, or after a bounded wait), as text with SGR colours
//   after.ans     the screen once the program has ended
//   state.txt     key=value lines: cursorKeys (csi or ss3, as sent),
//                 screenMatched, exited, buffer (normal or alternate after
//                 the end), cursor (shown, hidden or unknown, by DECRQM ?25)
// and SESSION_SH leaves stty-before, stty-after and status in DIR.
// Exits 0 when all of that was written; judging it is the C++ test's job.

const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { Terminal } = require('@xterm/headless');

const COLUMNS = 80;
const ROWS = 43;

function parseArguments(argv) {
  const options = {};
  let i = 0;
  for (; i < argv.length && argv[i] !== '--'; i += 2) {
    options[argv[i].replace(/^--/, '')] = argv[i + 1];
  }
  options.program = argv.slice(i + 1);
  for (const name of ['session', 'keys', 'expected', 'out']) {
    if (!options[name]) throw new Error(`missing --${name}`);
  }
  if (options.program.length === 0) throw new Error('missing the program after --');
  return options;
}

// The keys file: "text abc" types a, b, c; "key Up" presses one key.
function readKeys(file) {
  const keys = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const [kind, ...rest] = line.split(' ');
    const value = rest.join(' ');
    if (kind === 'text') for (const c of value) keys.push({ text: c });
    else if (kind === 'key') keys.push({ key: value });
    else throw new Error(`bad line in ${file}: ${line}`);
  }
  return keys;
}

// The expected grid: 43 text rows and 43 colour rows between | marks.
function readExpected(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const section = (name) => {
    const start = lines.indexOf(name) + 1;
    return lines.slice(start, start + ROWS).map((l) => Array.from(l.slice(1, -1)));
  };
  return { text: section('text'), colours: section('colours') };
}

const ARROW_FINALS = { Up: 'A', Down: 'B', Right: 'C', Left: 'D' };

function keyBytes(key, applicationCursorKeys) {
  if (key.text !== undefined) return key.text;
  const final = ARROW_FINALS[key.key];
  if (!final) throw new Error(`no bytes known for key ${key.key}`);
  return (applicationCursorKeys ? '\x1bO' : '\x1b[') + final;
}

// xterm.js palette indices are ANSI colours; the grid files use PC numbers,
// whose red and blue bits are the other way round.
function pcColour(ansi) {
  const low = ansi & 7;
  return (ansi & 8) | ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

function shellQuote(word) {
  return `'${word.replace(/'/g, `'\\''`)}'`;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function waitFor(condition, limitMs) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    if (condition()) return true;
    if (Date.now() > deadline) return false;
    await sleep(20);
  }
}

// The active buffer as lines of text with SGR sequences, in the same form
// as tmux's capture-pane -e, so that one reader on the C++ side serves all.
function dumpScreen(terminal) {
  const buffer = terminal.buffer.active;
  const out = [];
  let last = '';
  for (let y = 0; y < ROWS; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    let text = '';
    for (let x = 0; x < COLUMNS; x++) {
      const cell = line ? line.getCell(x) : undefined;
      if (!cell) { text += ' '; continue; }
      const codes = ['0'];
      if (cell.isBold()) codes.push('1');
      if (cell.isBlink()) codes.push('5');
      if (cell.isInverse()) codes.push('7');
      if (cell.isFgPalette()) {
        const c = cell.getFgColor();
        codes.push(c < 8 ? String(30 + c) : c < 16 ? String(82 + c) : `38;5;${c}`);
      } else if (cell.isFgRGB()) {
        const c = cell.getFgColor();
        codes.push(`38;2;${(c >> 16) & 255};${(c >> 8) & 255};${c & 255}`);
      }
      if (cell.isBgPalette()) {
        const c = cell.getBgColor();
        codes.push(c < 8 ? String(40 + c) : c < 16 ? String(92 + c) : `48;5;${c}`);
      } else if (cell.isBgRGB()) {
        const c = cell.getBgColor();
        codes.push(`48;2;${(c >> 16) & 255};${(c >> 8) & 255};${c & 255}`);
      }
      const sgr = `\x1b[${codes.join(';')}m`;
      if (sgr !== last) { text += sgr; last = sgr; }
      text += cell.getChars() || ' ';
    }
    out.push(text);
  }
  return out.join('\n') + '\n';
}

function screenMatches(terminal, expected) {
  const buffer = terminal.buffer.active;
  for (let y = 0; y < ROWS; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    if (!line) return false;
    for (let x = 0; x < COLUMNS; x++) {
      const cell = line.getCell(x);
      const glyph = (cell && cell.getChars()) || ' ';
      if (glyph !== expected.text[y][x]) return false;
      const colour = expected.colours[y][x];
      if (colour !== ' ') {
        if (!cell.isFgPalette() || pcColour(cell.getFgColor()) !== parseInt(colour, 16)) return false;
      }
    }
  }
  return true;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const keys = readKeys(options.keys);
  const expected = readExpected(options.expected);
  fs.mkdirSync(options.out, { recursive: true });

  const terminal = new Terminal({ cols: COLUMNS, rows: ROWS, scrollback: 0, allowProposedApi: true });
  const received = [];
  let receivedBytes = 0;
  let pendingWrites = 0;
  let exited = false;
  let exitCode = null;

  // `script` gives the program a pseudo-terminal; stty gives that terminal
  // our size before anything runs on it.
  const command = `stty cols ${COLUMNS} rows ${ROWS} && exec sh ${[options.session, options.out,
    ...options.program].map(shellQuote).join(' ')}`;
  const child = spawn('script', ['-q', '-e', '-c', command, '/dev/null'],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdout.on('data', (chunk) => {
    received.push(chunk);
    receivedBytes += chunk.length;
    pendingWrites++;
    terminal.write(chunk, () => { pendingWrites--; });
  });
  child.on('exit', (code) => { exited = true; exitCode = code; });
  child.stdin.on('error', () => {});

  // Like a real terminal, answers to the program's queries go back to it.
  const answers = [];
  terminal.onData((data) => {
    if (!exited) child.stdin.write(data);
    else answers.push(data);
  });

  const settled = () => pendingWrites === 0;
  const rowText = (y) => {
    const line = terminal.buffer.active.getLine(terminal.buffer.active.viewportY + y);
    return line ? line.translateToString(true) : '';
  };

  const state = { cursorKeys: 'csi', screenMatched: 'no', exited: 'no', buffer: 'unknown', cursor: 'unknown' };
  const finish = () => {
    fs.writeFileSync(path.join(options.out, 'output.bin'), Buffer.concat(received));
    fs.writeFileSync(path.join(options.out, 'state.txt'),
      Object.entries(state).map(([k, v]) => `${k}=${v}\n`).join(''));
  };

  try {
    const started = await waitFor(() => settled() && rowText(5).includes('Nome:'), 10000);
    if (!started) {
      fs.writeFileSync(path.join(options.out, 'screen.ans'), dumpScreen(terminal));
      return;
    }

    // One key at a time, as typed, each once the reaction to the one before
    // has begun to arrive.
    for (const key of keys) {
      const applicationCursorKeys = terminal.modes.applicationCursorKeysMode;
      if (key.key && applicationCursorKeys) state.cursorKeys = 'ss3';
      const before = receivedBytes;
      child.stdin.write(keyBytes(key, applicationCursorKeys));
      await waitFor(() => receivedBytes > before || exited, 5000);
    }
    state.screenMatched = (await waitFor(() => settled() && screenMatches(terminal, expected), 10000))
      ? 'yes' : 'no';
    fs.writeFileSync(path.join(options.out, 'screen.ans'), dumpScreen(terminal));

    // Esc alone; the program takes it for the Esc key once nothing follows.
    child.stdin.write('\x1b');
    if (await waitFor(() => exited, 10000)) {
      state.exited = exitCode === 0 ? 'yes' : `status ${exitCode}`;
    } else {
      child.kill('SIGKILL');
    }
    await waitFor(settled, 5000);
    state.buffer = terminal.buffer.active.type;
    fs.writeFileSync(path.join(options.out, 'after.ans'), dumpScreen(terminal));

    // Ask the terminal itself whether the cursor is shown now (DECRQM ?25).
    terminal.write('\x1b[?25$p');
    await waitFor(() => answers.some((a) => a.includes('?25;')), 2000);
    const answer = answers.find((a) => a.includes('?25;')) || '';
    state.cursor = answer.includes('?25;1$y') ? 'shown' : answer.includes('?25;2$y') ? 'hidden' : 'unknown';
  } finally {
    finish();
    if (!exited) child.kill('SIGKILL');
    child.stdin.end();
  }
}

main().then(() => process.exit(0), (error) => {
  console.error(error.stack || String(error));
  process.exit(2);
});
