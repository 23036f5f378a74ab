'use strict';
// The page around the program: an xterm.js terminal of 80 x 43 cells (or the
// size given as ?cols=C&rows=R), the program's module started on it, the
// typed bytes handed to the module, and a way to start it again once it has
// ended. Around the terminal: a font that fits the window and grows with the
// browser's zoom, keys for a touch screen that stay in sight, the form given
// as text to a screen reader, the clipboard as terminal windows use it, and a
// message in place of the terminal when the browser cannot run the program.
// window.pesalibra exposes the terminal and the program's state, so a test
// reads the screen the way this page shows it.
//
// ?record keeps a copy of every byte the module writes and every byte typed,
// in pesalibra.written and pesalibra.typedLog.

(() => {
  const element = document.getElementById('terminal');
  const keysPlace = document.getElementById('keys-place');
  const keys = document.getElementById('keys');
  const again = document.getElementById('again');
  const help = document.getElementById('help');
  const problem = document.getElementById('problem');
  const sizeNote = document.getElementById('size-note');
  const announce = document.getElementById('announce');
  const fields = document.getElementById('fields');
  // The page says this until page.js runs: in its place now either the
  // terminal or what went wrong.
  document.getElementById('starting').hidden = true;

  // What went wrong, said where the terminal would be.
  const showProblem = (text) => {
    problem.textContent = text;
    problem.hidden = false;
    for (const part of [element, keysPlace, again, help]) part.hidden = true;
  };

  if (typeof window.WebAssembly !== 'object' || typeof window.WebAssembly.instantiate !== 'function') {
    showProblem('This browser runs no WebAssembly, or has it switched off for this page, and the Pesalibra ' +
      'form is a WebAssembly program: it cannot run here. Open the page in a current browser with ' +
      'WebAssembly allowed.');
    return;
  }
  if (typeof window.Terminal !== 'function' || typeof window.createPesalibra !== 'function') {
    const missing = typeof window.Terminal !== 'function' ? 'xterm.js' : 'pesalibra-module.js';
    showProblem(`The page could not load ${missing}, which it needs to run the form (blocked, or missing ` +
      'beside index.html). Reload the page, or allow that file.');
    return;
  }

  const parameters = new URLSearchParams(window.location.search);
  const sizeProblems = [];
  const sizeParameter = (name, fallback) => {
    if (!parameters.has(name)) return fallback;
    const text = parameters.get(name);
    // Decimal digits and nothing else: no sign, exponent, point or 0x.
    const value = /^[0-9]+$/.test(text) ? Number(text) : NaN;
    if (value >= 2 && value <= 255) return value;
    sizeProblems.push(`${name}=${text}`);
    return fallback;
  };
  const columns = sizeParameter('cols', 80);
  const rows = sizeParameter('rows', 43);
  const recording = parameters.has('record');
  if (sizeProblems.length > 0) {
    sizeNote.textContent = `The address asks for ${sizeProblems.join(' and ')}, but a terminal here has from 2 to ` +
      `255 columns and rows, each written in decimal digits alone: this one is ${columns} x ${rows}.`;
    sizeNote.hidden = false;
  }
  for (const part of [element, keysPlace, help]) part.hidden = false;
  const sizeLabel = `Pesalibra form, ${columns} by ${rows} text terminal`;
  element.setAttribute('aria-label', sizeLabel);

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

  const terminal = new window.Terminal({
    cols: columns,
    rows,
    scrollback: 0,
    theme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
    fontSize: 14,
    lineHeight: 1,
    letterSpacing: 0,
    cursorBlink: false,
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
    // A click with Alt would type cursor keys, which move the form's selection.
    altClickMovesCursor: false,
  });
  terminal.open(element);
  if (terminal.textarea) {
    terminal.textarea.setAttribute('aria-label', sizeLabel);
    terminal.textarea.setAttribute('aria-describedby', 'announce leave');
    // Inside the screen, whose text is Italian, but named and described in English.
    terminal.textarea.lang = 'en';
  }

  // The font. It fits the grid and the keys below it into the window, from
  // minimumFont to maximumFont CSS pixels; a smaller window scrolls or pans.
  // It is fitted to the window as it would measure at the zoom the page
  // opened with, so the browser's zoom changes nothing here and enlarges the
  // form as it enlarges any page.
  const minimumFont = 12;
  const maximumFont = 24;
  const openingRatio = window.devicePixelRatio || 1;
  const screenBox = () => element.querySelector('.xterm-screen').getBoundingClientRect();
  const fitFont = () => {
    if (element.hidden) return;
    const zoom = (window.devicePixelRatio || 1) / openingRatio;
    const size = terminal.options.fontSize;
    const box = screenBox();
    const cellWidth = box.width / columns / size;
    const cellHeight = box.height / rows / size;
    if (!(cellWidth > 0 && cellHeight > 0)) return;
    // Beside the grid: the page's padding, the terminal's border and padding
    // and room for a scroll bar; above it what the page shows first; below it
    // the keys.
    const frame = element.offsetWidth - element.clientWidth + (element.clientWidth - box.width);
    const width = window.innerWidth * zoom - 16 - frame - 16;
    const above = element.getBoundingClientRect().top + window.scrollY;
    const below = keysPlace.hidden ? 0 : keysPlace.offsetHeight + 8;
    const height = window.innerHeight * zoom - above - frame - below - 8;
    const fitting = Math.floor(Math.min(width / (columns * cellWidth), height / (rows * cellHeight)));
    // Cells are whole device pixels, so cells per font pixel differ from one
    // size to the next, and the estimate from the present size may be a pixel
    // off either way. The font is the largest that fits, found by trying from
    // the estimate down and then up: it depends on the window alone, not on
    // the size the terminal had before.
    const tryFont = (font) => {
      if (terminal.options.fontSize !== font) terminal.options.fontSize = font;
      const shown = screenBox();
      return shown.width <= width && shown.height <= height;
    };
    let font = Math.max(minimumFont, Math.min(maximumFont, fitting));
    while (font > minimumFont && !tryFont(font)) font -= 1;
    while (font < maximumFont && tryFont(font + 1)) font += 1;
    if (terminal.options.fontSize !== font) terminal.options.fontSize = font;
    state.fontSize = font;
  };

  // The keys for a touch screen. Their place is under the terminal; when
  // that place is out of the visible part of the page (a soft keyboard open,
  // a page zoomed in or panned), they are shown at the bottom of what is
  // visible instead, at their ordinary size.
  const placeKeys = () => {
    keys.classList.remove('floating');
    keys.style.transform = '';
    keys.style.width = '';
    keysPlace.style.minHeight = '';
    if (keysPlace.hidden) return;
    const view = window.visualViewport;
    const left = view ? view.offsetLeft : 0;
    const top = view ? view.offsetTop : 0;
    const width = view ? view.width : window.innerWidth;
    const height = view ? view.height : window.innerHeight;
    const scale = view ? view.scale : 1;
    const buttons = keys.querySelectorAll('button');
    const place = keysPlace.getBoundingClientRect();
    const first = buttons[0].getBoundingClientRect();
    const last = buttons[buttons.length - 1].getBoundingClientRect();
    const inSight = place.top >= top - 0.5 && place.bottom <= top + height + 0.5 &&
      first.left >= left - 0.5 && last.right <= left + width + 0.5;
    if (inSight) return;
    keysPlace.style.minHeight = `${place.height}px`;
    keys.classList.add('floating');
    keys.style.width = `${width * scale}px`;
    const barHeight = keys.offsetHeight;
    keys.style.transform = `translate(${left}px, ${top + height - barHeight / scale}px) scale(${1 / scale})`;
  };

  let layoutDue = false;
  const layOut = () => {
    if (layoutDue) return;
    layoutDue = true;
    window.requestAnimationFrame(() => {
      layoutDue = false;
      fitFont();
      placeKeys();
    });
  };
  window.addEventListener('resize', layOut);
  window.addEventListener('scroll', placeKeys, { passive: true });
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', placeKeys);
    window.visualViewport.addEventListener('scroll', placeKeys);
  }
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(layOut);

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
    // Typed bytes the module has not taken yet.
    waiting: () => typedCount,
    // Times the module gave control back with typed bytes still waiting.
    handBacks: 0,
    // Milliseconds from a key event to the frame it caused, one per key
    // that caused one.
    keyToFrame: [],
    // performance.now() when the first frame of the first run was written
    // into the terminal and when xterm.js had taken it in.
    firstFrameWritten: null,
    firstFrameShown: null,
    // performance.now() when the program last ended.
    endedAt: null,
    // The font size in CSS pixels.
    fontSize: terminal.options.fontSize,
    // The screen as text is due to be read again.
    readingDue: false,
    written: recording ? [] : null,
    typedLog: recording ? [] : null,
    // Starts the program again once it has ended (as Enter does then).
    restart: () => {
      if (state.ended) start();
    },
  };
  window.pesalibra = state;

  // Typed bytes not yet taken by the module, oldest first. `endsKey` marks
  // the bytes of one key press that hold an ESC: nothing more of that key is
  // coming, so a sequence its last bytes leave unfinished (a lone ESC,
  // Alt+[ as ESC [) is decided at once, not after the lone-Esc time.
  const typed = [];
  let typedOffset = 0;
  let typedCount = 0;
  let readEndedKey = false;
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

  // `wholeKey`: the bytes are one key press (or one button), all of it.
  const type = (bytes, wholeKey) => {
    if (bytes.length === 0) return;
    if (state.ended) {
      // Enter from a soft keyboard, which comes as text, not as a key event.
      if (bytes.includes(13)) start();
      return;
    }
    if (state.typedLog) state.typedLog.push(Uint8Array.from(bytes));
    typed.push({ bytes, endsKey: wholeKey && bytes.includes(0x1b) });
    typedCount += bytes.length;
    state.idle = false;
    if (keyTime === null) {
      keyTime = lastKeyDown !== null ? lastKeyDown : performance.now();
    }
    lastKeyDown = null;
    wakeModule();
  };

  // One turn of the event loop, with no timer's minimum delay: the module
  // gives control back this way between the slices of a long paste.
  const turns = new MessageChannel();
  const turnWaiters = [];
  turns.port1.onmessage = () => {
    const resume = turnWaiters.shift();
    if (resume) resume();
  };
  const nextTurn = () => new Promise((resolve) => {
    turnWaiters.push(resolve);
    turns.port2.postMessage(null);
  });

  // Keys. xterm.js turns key events into bytes; these few are the page's:
  // - once the program has ended, every key but Enter (which starts it
  //   again) is left to the page, so Tab moves on as anywhere else;
  // - Ctrl+Shift+Down moves the focus out of the terminal (the form gets
  //   Ctrl+Down alone from it, which it ignores);
  // - Ctrl+C with a selection copies it and types nothing; Ctrl+Shift+C
  //   copies, or does nothing;
  // - Ctrl+V and Ctrl+Shift+V are the browser's paste, which xterm.js types;
  //   Ctrl+V with nothing to paste types Ctrl+V.
  // Ctrl+Insert and Shift+Insert are the browser's copy and paste already.
  let fromKeyEvent = false;
  let pasteByCtrlV = false;
  const encoder = new TextEncoder();

  const copySelection = () => {
    // The browser's copy command raises the copy event, which xterm.js fills
    // with the selection.
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch (error) {
      copied = false;
    }
    if (!copied && navigator.clipboard) navigator.clipboard.writeText(terminal.getSelection()).catch(() => {});
  };

  const shown = (control) => control.getClientRects().length > 0 && !control.closest('[hidden]');
  const leaveTerminal = () => {
    const next = Array.from(document.querySelectorAll('#keys button, #restart')).find(shown);
    if (next) next.focus();
    else terminal.blur();
  };

  terminal.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown') lastKeyDown = event.timeStamp;
    if (state.ended) {
      if (event.type === 'keydown' && event.key === 'Enter' && !event.altKey && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
        start();
      }
      return false;
    }
    if (event.type === 'keydown' && event.ctrlKey && !event.altKey && !event.metaKey) {
      if (event.shiftKey && event.key === 'ArrowDown') {
        event.preventDefault();
        leaveTerminal();
        return false;
      }
      // By key code, as xterm.js types Ctrl with a letter, whatever the layout.
      if (event.keyCode === 67 && (event.shiftKey || terminal.hasSelection())) {
        event.preventDefault();
        if (terminal.hasSelection()) copySelection();
        return false;
      }
      if (event.keyCode === 86) {
        if (!event.shiftKey) {
          pasteByCtrlV = true;
          // No paste event at all: the key is the form's.
          setTimeout(() => {
            if (pasteByCtrlV) {
              pasteByCtrlV = false;
              type(Uint8Array.of(0x16), true);
            }
          }, 0);
        }
        return false;
      }
    }
    // What xterm.js types for this event is one whole key.
    fromKeyEvent = true;
    queueMicrotask(() => { fromKeyEvent = false; });
    return true;
  });
  // Before xterm.js's own paste handler, which types the text: the browser
  // is kept from also putting it into xterm.js's hidden text field (where a
  // long paste would stay and slow every frame), and Ctrl+V with nothing to
  // paste is typed.
  element.addEventListener('paste', (event) => {
    event.preventDefault();
    if (!pasteByCtrlV) return;
    pasteByCtrlV = false;
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text === '') type(Uint8Array.of(0x16), true);
  }, true);
  // The wheel scrolls the page; it types nothing (xterm.js would send cursor
  // keys on a screen without scrollback).
  terminal.attachCustomWheelEventHandler(() => false);

  terminal.onData((data) => type(encoder.encode(data), fromKeyEvent));
  // Mouse reports of the older kind are bytes, not UTF-8.
  terminal.onBinary((data) => type(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff), false));

  // The form as text, for a screen reader: the field labels with their
  // values, which field is selected, the index and the verdict, as the
  // module describes them beside its frames (from the form's state, so a
  // control character drawn into the screen changes nothing here), shown
  // once output has paused; what changed is announced in a polite live
  // region. A screen that is not the form (the report of a terminal too
  // small, the end) is read off the screen line by line.
  let described = null; // [{ label, value, selected }], six fields, index, verdict
  let told = { selected: null, value: null, index: null, verdict: null, text: null };
  let readingTimer = null;

  const describe = (text) => {
    described = text === '' ? null : text.split('\n').filter((line) => line !== '').map((line) => {
      const selected = line.startsWith('>');
      const [label, value] = line.slice(selected ? 1 : 0).split('\t');
      return { label, value, selected };
    });
  };

  const screenLines = () => {
    const buffer = terminal.buffer.active;
    const lines = [];
    for (let y = 0; y < terminal.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      const text = line ? line.translateToString(true).trim() : '';
      if (text !== '') lines.push(text);
    }
    return lines;
  };

  const entry = (label, value, selected) => {
    const row = document.createElement('div');
    const term = document.createElement('dt');
    const definition = document.createElement('dd');
    term.textContent = label;
    definition.textContent = value;
    row.append(term, definition);
    if (selected) row.setAttribute('aria-current', 'true');
    return row;
  };

  const updateReading = () => {
    state.readingDue = false;
    const isForm = described !== null && described.length >= 2;
    const said = [];
    if (isForm) {
      const list = document.createElement('dl');
      for (const { label, value, selected } of described) list.append(entry(label, value, selected));
      fields.lang = 'it';
      fields.replaceChildren(list);
      const current = described.slice(0, -2).find((line) => line.selected);
      const selected = current ? current.label : null;
      const value = current ? current.value : null;
      const [index, verdict] = described.slice(-2);
      if (selected && (selected !== told.selected || value !== told.value)) said.push(`${selected}: ${value}`);
      if (index.value !== told.index || verdict.value !== told.verdict) {
        said.push(`${index.label}: ${index.value}`);
        if (verdict.value) said.push(`${verdict.label}: ${verdict.value}`);
      }
      told = { selected, value, index: index.value, verdict: verdict.value, text: null };
    } else {
      const lines = screenLines();
      fields.lang = 'en';
      fields.replaceChildren(...lines.map((text) => {
        const paragraph = document.createElement('p');
        paragraph.textContent = text;
        return paragraph;
      }));
      const text = lines.join('\n');
      if (text !== told.text) said.push(...lines);
      told = { selected: null, value: null, index: null, verdict: null, text };
    }
    // The screen's own text is Italian while it shows the form; the
    // terminal's name and description, and the page around it, are English.
    const screenElement = element.querySelector('.xterm-screen');
    if (screenElement) screenElement.lang = isForm ? 'it' : 'en';
    if (said.length > 0) {
      announce.lang = isForm ? 'it' : 'en';
      announce.textContent = said.join('. ');
    }
  };

  const readSoon = () => {
    state.readingDue = true;
    if (readingTimer !== null) clearTimeout(readingTimer);
    readingTimer = setTimeout(() => {
      readingTimer = null;
      terminal.write('', updateReading);
    }, 120);
  };

  const write = (bytes) => {
    if (state.written) state.written.push(bytes.slice());
    terminal.write(bytes);
    readSoon();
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
        if (state.written) state.written.push(bytes.slice());
        terminal.write(bytes, () => { state.firstFrameShown = performance.now(); });
        readSoon();
        return;
      }
      write(bytes);
    },
    // Stops after the last byte of a key press that holds an ESC.
    read(room) {
      const out = new Uint8Array(Math.min(room, typedCount));
      let filled = 0;
      readEndedKey = false;
      while (filled < out.length) {
        const chunk = typed[0];
        const take = Math.min(chunk.bytes.length - typedOffset, out.length - filled);
        out.set(chunk.bytes.subarray(typedOffset, typedOffset + take), filled);
        filled += take;
        typedOffset += take;
        if (typedOffset === chunk.bytes.length) {
          typed.shift();
          typedOffset = 0;
          if (chunk.endsKey) {
            readEndedKey = true;
            break;
          }
        }
      }
      typedCount -= filled;
      return out.subarray(0, filled);
    },
    readEndedKey: () => readEndedKey,
    discard() {
      typed.length = 0;
      typedOffset = 0;
      typedCount = 0;
      readEndedKey = false;
    },
    waitForTyping(timeout) {
      if (typedCount > 0) {
        state.handBacks += 1;
        return nextTurn();
      }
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
    describe,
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
      readSoon();
      keysPlace.hidden = true;
      again.hidden = false;
      layOut();
    },
  };

  function start() {
    state.ended = false;
    state.status = null;
    state.idle = false;
    state.runs += 1;
    again.hidden = true;
    keysPlace.hidden = false;
    host.discard();
    described = null;
    keyTime = null;
    terminal.reset();
    terminal.focus();
    layOut();
    let run;
    try {
      run = window.createPesalibra({
        pesalibraHost: host,
        print: (text) => console.log(text),
        printErr: (text) => console.error(text),
      });
    } catch (error) {
      run = Promise.reject(error);
    }
    // The module's own words are for developers: they go to the console.
    run.catch((error) => {
      console.error('pesalibra: the program could not start:', error);
      showProblem('The program could not start in this browser: its WebAssembly did not load or did not run. ' +
        'Reload the page to try again. If it fails again, the browser may be blocking WebAssembly for this ' +
        'page, or be too old for it.');
    });
  }

  // Keys a touch screen's keyboard lacks, typed as the terminal types them.
  // A tap leaves the focus (and a soft keyboard) where it was.
  for (const button of keys.querySelectorAll('button')) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      const cursor = terminal.modes.applicationCursorKeysMode ? '\x1bO' : '\x1b[';
      const bytes = { Up: `${cursor}A`, Down: `${cursor}B`, Esc: '\x1b' }[button.dataset.key];
      type(encoder.encode(bytes), true);
    });
  }

  document.getElementById('restart').addEventListener('click', () => {
    if (state.ended) start();
  });
  start();
  fitFont();
  placeKeys();
})();
