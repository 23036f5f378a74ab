'use strict';
// The page around the program: an xterm.js terminal of 80 x 43 cells (or the
// size given as ?cols=C&rows=R), the program's module started on it, the
// typed bytes handed to the module, and a way to start it again once it has
// ended. window.pesalibra exposes the terminal and the program's state, so a
// test reads the screen the way this page shows it.
//
// ?record keeps every byte the module writes and every byte typed, in
// pesalibra.written and pesalibra.typedLog.

(() => {
  const parameters = new URLSearchParams(window.location.search);
  const sizeParameter = (name, fallback) => {
    const value = Number(parameters.get(name));
    return Number.isInteger(value) && value >= 2 && value <= 255 ? value : fallback;
  };
  const columns = sizeParameter('cols', 80);
  const rows = sizeParameter('rows', 43);
  const recording = parameters.has('record');

  // The PC text palette, in ANSI order: the program sends PC colours with
  // their red and blue bits swapped, so ANSI red (1) is PC red (4), and so on.
  const theme = {
    background: '#000000',
    foreground: '#aaaaaa',
    cursor: '#aaaaaa',
    black: '#000000',
    red: '#aa0000',
    green: '#00aa00',
    yellow: '#aa5500',
    blue: '#0000aa',
    magenta: '#aa00aa',
    cyan: '#00aaaa',
    white: '#aaaaaa',
    brightBlack: '#555555',
    brightRed: '#ff5555',
    brightGreen: '#55ff55',
    brightYellow: '#ffff55',
    brightBlue: '#5555ff',
    brightMagenta: '#ff55ff',
    brightCyan: '#55ffff',
    brightWhite: '#ffffff',
  };

  // A font size that shows the whole grid in the window, within reason.
  const fittingFontSize = () => {
    const byWidth = (window.innerWidth - 24) / (columns * 0.6);
    const byHeight = (window.innerHeight - 150) / (rows * 1.2);
    return Math.max(6, Math.min(18, Math.floor(Math.min(byWidth, byHeight))));
  };

  const element = document.getElementById('terminal');
  const again = document.getElementById('again');
  const keys = document.getElementById('keys');
  const terminal = new window.Terminal({
    cols: columns,
    rows,
    scrollback: 0,
    theme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
    fontSize: fittingFontSize(),
    lineHeight: 1,
    letterSpacing: 0,
    cursorBlink: false,
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
  });
  terminal.open(element);
  terminal.focus();
  window.addEventListener('resize', () => {
    const size = fittingFontSize();
    if (terminal.options.fontSize !== size) terminal.options.fontSize = size;
  });
  terminal.onBell(() => {
    state.bells += 1;
    element.classList.add('bell');
    setTimeout(() => element.classList.remove('bell'), 150);
  });

  const state = {
    terminal,
    ended: false,
    status: null,
    runs: 0,
    // Bells the terminal has sounded.
    bells: 0,
    // The module waits for a key and every typed byte has been taken.
    idle: false,
    // Milliseconds from a key event to the frame it caused, one per key
    // that caused one.
    keyToFrame: [],
    // performance.now() when the first frame of the first run was written
    // into the terminal and when xterm.js had taken it in.
    firstFrameWritten: null,
    firstFrameShown: null,
    // performance.now() when the program last ended.
    endedAt: null,
    written: recording ? [] : null,
    typedLog: recording ? [] : null,
    // Starts the program again once it has ended (as Enter does then).
    restart: () => {
      if (state.ended) start();
    },
  };
  window.pesalibra = state;

  // Typed bytes not yet taken by the module, oldest first.
  const typed = [];
  let typedOffset = 0;
  let typedCount = 0;
  let wake = null;
  let keyTime = null;
  let lastKeyDown = null;

  const wakeModule = () => {
    if (wake) {
      const resume = wake;
      wake = null;
      resume();
    }
  };

  const type = (bytes) => {
    if (bytes.length === 0) return;
    if (state.ended) {
      if (bytes.includes(13)) start();
      return;
    }
    if (state.typedLog) state.typedLog.push(bytes);
    typed.push(bytes);
    typedCount += bytes.length;
    state.idle = false;
    if (keyTime === null) {
      keyTime = lastKeyDown !== null ? lastKeyDown : performance.now();
    }
    lastKeyDown = null;
    wakeModule();
  };

  const encoder = new TextEncoder();
  terminal.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown') lastKeyDown = event.timeStamp;
    return true;
  });
  terminal.onData((data) => type(encoder.encode(data)));
  // Mouse reports of the older kind are bytes, not UTF-8.
  terminal.onBinary((data) => type(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff)));

  const write = (bytes) => {
    if (state.written) state.written.push(bytes);
    terminal.write(bytes);
  };

  // What the module calls (src/platform/browser/browser_host.cpp).
  const host = {
    write,
    frame(bytes) {
      const now = performance.now();
      if (keyTime !== null) {
        if (state.keyToFrame.length < 100000) state.keyToFrame.push(now - keyTime);
        keyTime = null;
      }
      if (state.firstFrameWritten === null) {
        state.firstFrameWritten = now;
        terminal.write(bytes, () => { state.firstFrameShown = performance.now(); });
        if (state.written) state.written.push(bytes);
        return;
      }
      write(bytes);
    },
    read(room) {
      const out = new Uint8Array(Math.min(room, typedCount));
      let filled = 0;
      while (filled < out.length) {
        const chunk = typed[0];
        const take = Math.min(chunk.length - typedOffset, out.length - filled);
        out.set(chunk.subarray(typedOffset, typedOffset + take), filled);
        filled += take;
        typedOffset += take;
        if (typedOffset === chunk.length) {
          typed.shift();
          typedOffset = 0;
        }
      }
      typedCount -= filled;
      return out;
    },
    discard() {
      typed.length = 0;
      typedOffset = 0;
      typedCount = 0;
    },
    waitForTyping(timeout) {
      if (typedCount > 0) return Promise.resolve();
      // A key that caused no frame is not timed.
      keyTime = null;
      state.idle = true;
      return new Promise((resolve) => {
        let timer = null;
        wake = () => {
          if (timer !== null) clearTimeout(timer);
          state.idle = false;
          resolve();
        };
        if (timeout >= 0) {
          timer = setTimeout(() => {
            timer = null;
            wakeModule();
          }, timeout);
        }
      });
    },
    columns: () => columns,
    rows: () => rows,
    ended(status) {
      state.endedAt = performance.now();
      state.status = status;
      state.ended = true;
      state.idle = false;
      wake = null;
      host.discard();
      terminal.write('\r\n\x1b[0;1mPesalibra has ended.\x1b[0m Press Enter, or the button below, to start it again.\r\n');
      keys.hidden = true;
      again.hidden = false;
    },
  };

  function start() {
    state.ended = false;
    state.status = null;
    state.idle = false;
    state.runs += 1;
    again.hidden = true;
    keys.hidden = false;
    host.discard();
    keyTime = null;
    terminal.reset();
    terminal.focus();
    window.createPesalibra({
      pesalibraHost: host,
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    }).catch((error) => {
      console.error('pesalibra: the program could not start:', error);
    });
  }

  // Keys a touch screen's keyboard lacks, typed as the terminal types them.
  for (const button of document.querySelectorAll('#keys button')) {
    button.addEventListener('click', () => {
      const cursor = terminal.modes.applicationCursorKeysMode ? '\x1bO' : '\x1b[';
      const bytes = { Up: `${cursor}A`, Down: `${cursor}B`, Esc: '\x1b' }[button.dataset.key];
      terminal.input(bytes, true);
      terminal.focus();
    });
  }

  document.getElementById('restart').addEventListener('click', () => {
    if (state.ended) start();
  });
  start();
})();
