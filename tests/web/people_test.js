'use strict';
// The page as people use it, in headless Chromium: windows of many sizes
// and the browser's zoom, a phone with touch and a soft keyboard, a screen
// reader's view (the accessibility tree), the way out of the terminal for
// the keyboard, the mouse wheel, the clipboard, and browsers that cannot run
// the program (no JavaScript, no WebAssembly, the module blocked or
// failing, a size in the address out of range). See support.js for the
// environment.

const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const {
  pageUrl, fileOrigin, COLUMNS, ROWS,
  openPage: open, closePage, settle, waitIdle, waitEnded, waitLayout,
  readScreen, rowText, pcColour, typedCount, round, screenshot, useBrowserAndServer,
} = require('./support.js');

const figures = {};
const shared = useBrowserAndServer(before, after, figures);

const openPage = (url, allowed, options = {}) => open(shared.browser, url, allowed, options);

// The size readable on the page: 12 CSS pixels of font at the least.
const MINIMUM_FONT = 12;

// Where the parts of the page are, in CSS pixels of the layout viewport, and
// how large the page and the visible part of it are.
const layout = (page) => page.evaluate(() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const view = window.visualViewport;
  const screen = document.querySelector('#terminal .xterm-screen');
  return {
    font: window.pesalibra.terminal.options.fontSize,
    ratio: window.devicePixelRatio,
    cell: { width: box(screen).width / window.pesalibra.terminal.cols, height: box(screen).height / window.pesalibra.terminal.rows },
    terminal: box(document.getElementById('terminal')),
    keysPlace: box(document.getElementById('keys-place') || document.getElementById('keys')),
    buttons: Array.from(document.querySelectorAll('#keys button')).map(box),
    floating: document.getElementById('keys').classList.contains('floating'),
    view: { left: view.offsetLeft, top: view.offsetTop, width: view.width, height: view.height, scale: view.scale },
    window: { width: window.innerWidth, height: window.innerHeight },
    scroll: { x: window.scrollX, y: window.scrollY },
    page: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
    content: document.querySelector('main').getBoundingClientRect().bottom + window.scrollY,
  };
});

const inside = (box, view) => box.left >= view.left - 0.5 && box.top >= view.top - 0.5 &&
  box.right <= view.left + view.width + 0.5 && box.bottom <= view.top + view.height + 0.5;

// The whole terminal can be reached by scrolling: nothing of it lies left
// of or above the page, or beyond its scrolled size.
function reachable(box, state) {
  const left = box.left + state.scroll.x;
  const top = box.top + state.scroll.y;
  return left >= -0.5 && top >= -0.5 && left + box.width <= state.page.width + 0.5 && top + box.height <= state.page.height + 0.5;
}

test('in every window the form can fit at a readable size, the terminal and its keys fit inside it', async () => {
  const opened = await openPage(pageUrl, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  const fonts = {};
  // Wide and short, narrow and tall, common screens.
  for (const [width, height] of [[1000, 900], [1600, 700], [700, 1100], [1280, 720], [1920, 1080], [1366, 768]]) {
    await page.setViewport({ width, height });
    await waitLayout(page);
    const state = await layout(page);
    const where = `${width} x ${height}: ${JSON.stringify(state)}`;
    assert.ok(state.font >= MINIMUM_FONT, where);
    assert.ok(inside(state.terminal, { left: 0, top: 0, width, height }), `the terminal inside the window, ${where}`);
    assert.ok(inside(state.keysPlace, { left: 0, top: 0, width, height }), `the keys in their place inside the window, ${where}`);
    assert.equal(state.floating, false, where);
    fonts[`${width}x${height}`] = state.font;
  }
  figures.font_by_window = fonts;
  await closePage(opened);
});

test('the page follows the window both ways: smaller, it scrolls at a readable font; larger again, as before', async () => {
  const opened = await openPage(pageUrl, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  const large = await layout(page);
  for (const [width, height] of [[500, 400], [800, 600]]) {
    await page.setViewport({ width, height });
    await waitLayout(page);
    const small = await layout(page);
    const where = `${width} x ${height}: ${JSON.stringify(small)}`;
    assert.equal(small.font, MINIMUM_FONT, where);
    assert.ok(reachable(small.terminal, small), `every cell reachable, ${where}`);
    // The page is as large as what it shows, no more.
    assert.ok(small.page.height <= small.content + 1, where);
    // The keys, whose place is below the fold, are shown at the window's bottom.
    assert.equal(small.floating, true, where);
    for (const button of small.buttons) assert.ok(inside(button, small.view), where);
  }
  await page.setViewport({ width: 1000, height: 900 });
  await waitLayout(page);
  const again = await layout(page);
  assert.equal(again.font, large.font);
  assert.deepEqual(again.page, large.page, 'the page shrinks back to its content');
  assert.equal(again.floating, false);
  await closePage(opened);
});

// Cells are whole device pixels, so the font that fits a window is found by
// trying sizes; it must not depend on the size the window had before.
test('the font depends on the window alone: after a resize it is what a fresh load in that window gives', async () => {
  const targets = [[1280, 800], [1000, 900], [1366, 768]];
  const before = [[800, 600], [1280, 900], [1920, 1080], [500, 400], [1600, 1200]];
  const fresh = {};
  for (const [width, height] of targets) {
    const opened = await openPage(pageUrl, fileOrigin, { viewport: { width, height } });
    await waitIdle(opened.page);
    await waitLayout(opened.page);
    fresh[`${width}x${height}`] = (await layout(opened.page)).font;
    await closePage(opened);
  }
  const opened = await openPage(pageUrl, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  const wrong = [];
  for (const [width, height] of targets) {
    for (const [fromWidth, fromHeight] of before) {
      await page.setViewport({ width: fromWidth, height: fromHeight });
      await waitLayout(page);
      await page.setViewport({ width, height });
      await waitLayout(page);
      const { font } = await layout(page);
      if (font !== fresh[`${width}x${height}`]) wrong.push(`${fromWidth}x${fromHeight} to ${width}x${height}: ${font}`);
    }
  }
  figures.font_fresh = fresh;
  assert.deepEqual(wrong, [], `fresh loads: ${JSON.stringify(fresh)}`);
  await closePage(opened);
});

// The browser's zoom as the page meets it: at 175 % a window of 1000 x 900
// device pixels is 571 x 514 CSS pixels with 1.75 device pixels to each.
test('the browser zoomed to 175 % shows the form larger than at 100 %, and the page scrolls to the rest', async () => {
  const opened = await openPage(pageUrl, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  for (const c of 'mario') await page.keyboard.type(c);
  await waitIdle(page);
  const normal = await layout(page);
  await screenshot(page, 'zoom-100.png');
  await page.setViewport({ width: Math.round(1000 / 1.75), height: Math.round(900 / 1.75), deviceScaleFactor: 1.75 });
  await waitLayout(page);
  await settle(page);
  const zoomed = await layout(page);
  const onScreen = (state) => state.cell.height * state.ratio;
  figures.zoom = {
    font_100: normal.font, font_175: zoomed.font,
    cell_height_device_px_100: round(onScreen(normal)), cell_height_device_px_175: round(onScreen(zoomed)),
  };
  assert.ok(onScreen(zoomed) >= 1.5 * onScreen(normal), `glyphs on screen: ${JSON.stringify(figures.zoom)}`);
  assert.ok(zoomed.font >= MINIMUM_FONT);
  assert.ok(reachable(zoomed.terminal, zoomed), JSON.stringify(zoomed));
  await screenshot(page, 'zoom-175.png');
  await screenshot(page, 'zoom-175-page.png', { fullPage: true });
  // Still the form, still typed into.
  await page.keyboard.type('7');
  await waitIdle(page);
  assert.equal(rowText((await readScreen(page)).rows[5]).slice(0, 20), '    Nome:     MARIO7');
  // And back.
  await page.setViewport({ width: 1000, height: 900, deviceScaleFactor: 1 });
  await waitLayout(page);
  assert.equal((await layout(page)).font, normal.font);
  await closePage(opened);
});

// A soft keyboard as Chrome on a phone opens it by default: the layout stays,
// the visual viewport loses the keyboard's height. The page's visualViewport
// is the browser's own, less that height while softKeyboard(height) is set.
function softKeyboard() {
  const real = window.visualViewport;
  const view = new EventTarget();
  let keyboard = 0;
  for (const name of ['offsetLeft', 'offsetTop', 'pageLeft', 'pageTop', 'width', 'scale']) {
    Object.defineProperty(view, name, { get: () => real[name] });
  }
  Object.defineProperty(view, 'height', { get: () => real.height - keyboard / real.scale });
  for (const type of ['resize', 'scroll']) real.addEventListener(type, () => view.dispatchEvent(new Event(type)));
  Object.defineProperty(window, 'visualViewport', { value: view, configurable: true });
  window.softKeyboard = (height) => {
    keyboard = height;
    view.dispatchEvent(new Event('resize'));
  };
}

const centre = (box) => ({ x: box.left + box.width / 2, y: box.top + box.height / 2 });

test('on a phone with touch the font stays readable, the page pans, and the keys stay in sight with the soft keyboard open', async () => {
  const phone = { width: 375, height: 667, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  const opened = await openPage(`${pageUrl}?record`, fileOrigin, { viewport: phone, beforeLoad: softKeyboard });
  const { page } = opened;
  await waitIdle(page);
  await waitLayout(page);
  const state = await layout(page);
  figures.phone = { font: state.font, terminal_width: round(state.terminal.width), page_width: state.page.width };
  assert.ok(state.font >= MINIMUM_FONT, JSON.stringify(state));
  assert.ok(state.terminal.width > phone.width, 'wider than the phone');
  assert.ok(reachable(state.terminal, state), `the page pans to every cell: ${JSON.stringify(state)}`);
  for (const button of state.buttons) assert.ok(inside(button, state.view), `keys in sight: ${JSON.stringify(state)}`);
  await screenshot(page, 'phone.png');
  await screenshot(page, 'phone-page.png', { fullPage: true });

  // A tap on the terminal gives it the focus (and, on a phone, the keyboard).
  await page.touchscreen.tap(centre(state.terminal).x, 100);
  assert.equal(await page.evaluate(() => document.activeElement === window.pesalibra.terminal.textarea), true);
  await page.evaluate(() => window.softKeyboard(300));
  await waitLayout(page);
  const typing = await layout(page);
  assert.ok(typing.view.height < 400, JSON.stringify(typing.view));
  for (const button of typing.buttons) assert.ok(inside(button, typing.view), `keys above the keyboard: ${JSON.stringify(typing)}`);
  await screenshot(page, 'phone-keyboard.png');
  // Taps on the keys type them, and the focus (and the keyboard) stay.
  await page.touchscreen.tap(centre(typing.buttons[1]).x, centre(typing.buttons[1]).y);
  await waitIdle(page);
  await page.touchscreen.tap(centre(typing.buttons[1]).x, centre(typing.buttons[1]).y);
  await waitIdle(page);
  await page.touchscreen.tap(centre(typing.buttons[0]).x, centre(typing.buttons[0]).y);
  await waitIdle(page);
  assert.deepEqual(await page.evaluate(() => window.pesalibra.typedLog.map((c) => String.fromCharCode(...c))),
    ['\x1b[B', '\x1b[B', '\x1b[A']);
  const screen = await readScreen(page);
  assert.equal(pcColour(screen.rows[7][1].fg), 9, 'Cognome selected');
  assert.equal(await page.evaluate(() => document.activeElement === window.pesalibra.terminal.textarea), true);

  // Panned to the right and zoomed in by a pinch, the keys are still in sight.
  await page.evaluate(() => window.scrollTo(200, 0));
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 2 });
  await waitLayout(page);
  const pinched = await layout(page);
  assert.equal(pinched.view.scale, 2);
  for (const button of pinched.buttons) assert.ok(inside(button, pinched.view), `keys in sight: ${JSON.stringify(pinched)}`);
  await screenshot(page, 'phone-pinched.png');
  await cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 1 });
  await page.evaluate(() => window.softKeyboard(0));
  await closePage(opened);
});

// The accessibility tree, flattened: every node's role and name, its text
// as the concatenation of its subtree's names.
function flatten(node, out = []) {
  out.push(node);
  for (const child of node.children || []) flatten(child, out);
  return out;
}
const textOf = (node) => flatten(node).map((n) => n.name || '').filter((n) => n !== '').join(' ');

async function typeSession(page) {
  const keys = [...'mario', 'Down', ...'rossi', 'Down', 'm', 'Down', ...'45', 'Down', ...'70', 'Down', ...'170', 'Up'];
  for (const key of keys) {
    if (key.length === 1) await page.keyboard.type(key);
    else await page.keyboard.press(`Arrow${key}`);
    await waitIdle(page);
  }
}

const readingShown = (page) => page.waitForFunction(() => !window.pesalibra.readingDue, { timeout: 10000, polling: 10 });

test('a screen reader gets the form as text: labels, values, the selected field, index and verdict, in Italian', async () => {
  const opened = await openPage(pageUrl, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  await typeSession(page);
  await readingShown(page);
  const tree = await page.accessibility.snapshot({ interestingOnly: false });
  const nodes = flatten(tree);
  const terminal = nodes.find((n) => n.role === 'application');
  assert.equal(terminal && terminal.name, 'Pesalibra form, 80 by 43 text terminal');
  const group = nodes.find((n) => n.role === 'group' && n.name === 'Keys for a touch screen');
  assert.ok(group, 'the keys are a named group');
  assert.deepEqual(flatten(group).filter((n) => n.role === 'button').map((n) => n.name), ['↑ Up', '↓ Down', 'Esc']);
  // The form as text: each label with its value, and the results.
  const reading = nodes.find((n) => n.name === 'The form as text' && n.role !== 'heading' && n.role !== 'StaticText');
  assert.ok(reading, 'a region named "The form as text"');
  const text = textOf(reading);
  for (const part of ['Nome MARIO', 'Cognome ROSSI', 'Sesso M', 'Età 45 anni', 'Peso 70.0 Kg', 'Altezza 170 cm',
    'Ind. Massa 24.22 Kg/mq', 'Indicazioni Sottopeso']) {
    assert.ok(text.includes(part), `"${part}" in: ${text}`);
  }
  // The live region says the field the last key selected.
  const status = nodes.find((n) => n.role === 'status');
  assert.ok(status, 'a live region');
  assert.match(textOf(status), /Peso: 70\.0 Kg/);
  // Which field is selected, marked as the current one; the Italian marked so.
  assert.deepEqual(await page.evaluate(() => {
    const current = document.querySelectorAll('#fields [aria-current="true"] dt');
    const lang = (selector) => document.querySelector(selector).closest('[lang]').lang;
    return [Array.from(current).map((e) => e.textContent), lang('#fields dt'), lang('#announce'),
      lang('#terminal .xterm-screen'), lang('#terminal'), lang('#terminal textarea'), lang('#leave'),
      document.documentElement.lang, document.getElementById('announce').getAttribute('aria-live')];
  }), [['Peso'], 'it', 'it', 'it', 'en', 'en', 'en', 'en', 'polite'],
  'the Italian marked so, the English terminal\'s name and description not');
  // A new weight is announced with the index and verdict it gives.
  await page.keyboard.type('5');
  await waitIdle(page);
  await readingShown(page);
  assert.match(await page.$eval('#announce', (e) => e.textContent), /^Peso: 705\.0 Kg\. Ind\. Massa: 243\.94 Kg\/mq\. Indicazioni: \S/);
  // The end is read out as the screen says it.
  await page.keyboard.press('Escape');
  await waitEnded(page);
  await readingShown(page);
  assert.match(await page.$eval('#announce', (e) => e.textContent), /Pesalibra has ended/);
  assert.equal(await page.$eval('#announce', (e) => e.lang), 'en');
  await closePage(opened);

  // The label says the size the terminal has.
  const sized = await openPage(`${pageUrl}?cols=100&rows=50`, fileOrigin);
  await waitIdle(sized.page);
  const sizedTree = flatten(await sized.page.accessibility.snapshot({ interestingOnly: false }));
  assert.equal(sizedTree.find((n) => n.role === 'application').name, 'Pesalibra form, 100 by 50 text terminal');
  await closePage(sized);
});

// A control character in a name moves the drawing (Ctrl+L clears the
// screen as it is written): the text view holds the form all the same.
test('a screen reader keeps the form when a name holds characters that move the drawing', async () => {
  const opened = await openPage(pageUrl, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  for (const c of 'AB70') await page.keyboard.type(c);
  await chord(page, ['Control'], 'l');
  await waitIdle(page);
  await readingShown(page);
  const view = () => page.evaluate(() => ({
    current: Array.from(document.querySelectorAll('#fields [aria-current="true"]')).map((e) => e.textContent),
    labels: Array.from(document.querySelectorAll('#fields dt')).map((e) => e.textContent),
    announce: document.getElementById('announce').textContent,
  }));
  const cleared = await view();
  assert.deepEqual(cleared.labels, ['Nome', 'Cognome', 'Sesso', 'Età', 'Peso', 'Altezza', 'Ind. Massa', 'Indicazioni'],
    JSON.stringify(cleared));
  assert.deepEqual(cleared.current, ['NomeAB70\u2640'], 'Nome, with Ctrl+L as its glyph');
  assert.match(cleared.announce, /^Nome: AB70\u2640(\. Ind\. Massa: 0\.00 Kg\/mq)?$/);
  await page.keyboard.press('Enter');
  await page.keyboard.type('z');
  await waitIdle(page);
  await readingShown(page);
  const after = await view();
  assert.match(after.announce, /^Nome: AB70\u2640\u266aZ$/, JSON.stringify(after));
  assert.equal(after.current.length, 1);
  await closePage(opened);
});

test('Ctrl+Shift+Down moves the focus out of the terminal, as the page says; after the end the keys are the page\'s', async () => {
  const opened = await openPage(`${pageUrl}?record`, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  const inTerminal = () => page.evaluate(() => document.activeElement === window.pesalibra.terminal.textarea);
  // Tab, Shift+Tab, F6 and Ctrl+L are keys of the form.
  await page.keyboard.press('Tab');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  await page.keyboard.press('F6');
  await page.keyboard.down('Control');
  await page.keyboard.press('l');
  await page.keyboard.up('Control');
  await waitIdle(page);
  assert.deepEqual(await page.evaluate(() => window.pesalibra.typedLog.map((c) => String.fromCharCode(...c))),
    ['\t', '\x1b[Z', '\x1b[17~', '\x0c']);
  assert.equal(await inTerminal(), true);
  const typed = await typedCount(page);
  const screen = (await readScreen(page)).rows.map(rowText);

  await page.keyboard.down('Control');
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
  await waitIdle(page);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'Up', 'the focus is on the first key below');
  assert.equal(await typedCount(page), typed, 'nothing typed');
  assert.deepEqual((await readScreen(page)).rows.map(rowText), screen);
  assert.match(await page.$eval('#leave', (e) => e.textContent.replace(/\s+/g, ' ')),
    /Ctrl\+Shift\+↓ moves the focus out of it/);
  // Shift+Tab goes back in.
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.equal(await inTerminal(), true);

  // Once the program has ended, Tab moves on and types nothing.
  await page.keyboard.press('Escape');
  await waitEnded(page);
  const ended = await typedCount(page);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'restart');
  assert.equal(await typedCount(page), ended);
  await page.keyboard.press('Enter');
  await waitIdle(page);
  assert.equal(await page.evaluate(() => window.pesalibra.runs), 2);
  await closePage(opened);
});

test('the wheel over the terminal types nothing; where the page is taller than the window it scrolls the page', async () => {
  const opened = await openPage(`${pageUrl}?record`, fileOrigin);
  const { page } = opened;
  await waitIdle(page);
  const over = centre((await layout(page)).terminal);
  const screen = (await readScreen(page)).rows.map(rowText);
  await page.mouse.move(over.x, over.y);
  for (const deltaY of [120, 120, -120, 360]) await page.mouse.wheel({ deltaY });
  await waitLayout(page);
  await waitIdle(page);
  assert.equal(await typedCount(page), 0);
  assert.deepEqual((await readScreen(page)).rows.map(rowText), screen);

  await page.setViewport({ width: 800, height: 600 });
  await waitLayout(page);
  const small = centre((await layout(page)).terminal);
  await page.mouse.move(small.x, 200);
  await page.mouse.wheel({ deltaY: 200 });
  await page.waitForFunction(() => window.scrollY > 0, { timeout: 5000 });
  assert.equal(await typedCount(page), 0);
  assert.equal(await selectedFieldRow(page), 5, 'Nome still selected');
  await closePage(opened);
});

async function selectedFieldRow(page) {
  const rows = (await readScreen(page)).rows;
  return [5, 7, 9, 11, 13, 15].find((y) => rows[y].some((c) => c.glyph !== ' ' && pcColour(c.fg) === 9));
}

// Drags the mouse over cells `from` to `to` (columns, 0-based) of a row.
async function selectCells(page, row, from, to) {
  const state = await layout(page);
  const screenBox = await page.$eval('#terminal .xterm-screen', (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top };
  });
  const y = screenBox.top + (row + 0.5) * state.cell.height;
  await page.mouse.move(screenBox.left + (from + 0.2) * state.cell.width, y);
  await page.mouse.down();
  await page.mouse.move(screenBox.left + (to + 0.8) * state.cell.width, y, { steps: 5 });
  await page.mouse.up();
}

const chord = async (page, modifiers, key) => {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of [...modifiers].reverse()) await page.keyboard.up(m);
};

test('copy and paste as in a terminal window: Ctrl+C copies a selection, else it is the form\'s key', async () => {
  const { origin } = shared.server;
  await shared.browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const opened = await openPage(`${origin}index.html?record`, origin);
  const { page } = opened;
  await waitIdle(page);
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  const setClipboard = (text) => page.evaluate((t) => navigator.clipboard.writeText(t), text);
  const nome = async () => rowText((await readScreen(page)).rows[5]).slice(10, 20);

  for (const [modifiers, key] of [[['Control'], 'c'], [['Control', 'Shift'], 'C'], [['Control'], 'Insert']]) {
    await setClipboard('nothing yet');
    await selectCells(page, 17, 1, 10);
    assert.equal(await page.evaluate(() => window.pesalibra.terminal.getSelection()), 'Ind. Massa');
    await chord(page, modifiers, key);
    await waitIdle(page);
    const what = modifiers.concat(key).join('+');
    assert.equal(await clipboard(), 'Ind. Massa', what);
    assert.equal(await typedCount(page), 0, `${what} typed nothing`);
    assert.equal(await page.evaluate(() => window.pesalibra.terminal.hasSelection()), true, `${what} kept the selection`);
  }
  // Without a selection Ctrl+C is the character 3, shown as ♥; Ctrl+Shift+C
  // does nothing.
  await page.evaluate(() => window.pesalibra.terminal.clearSelection());
  await chord(page, ['Control'], 'c');
  await chord(page, ['Control', 'Shift'], 'C');
  await waitIdle(page);
  assert.equal(await nome(), '         ♥');
  // Each way to paste types the clipboard's text.
  for (const [modifiers, key, text] of [[['Control'], 'v', 'ab'], [['Control', 'Shift'], 'V', 'cd'], [['Shift'], 'Insert', 'ef']]) {
    await setClipboard(text);
    await chord(page, modifiers, key);
    await waitIdle(page);
  }
  assert.equal(await nome(), '   ♥ABCDEF');
  // With nothing to paste, Ctrl+V is the character 22, shown as ▬.
  await setClipboard('');
  await chord(page, ['Control'], 'v');
  await waitIdle(page);
  assert.equal(await nome(), '  ♥ABCDEF▬');
  assert.deepEqual(await page.evaluate(() => window.pesalibra.typedLog.map((c) => String.fromCharCode(...c))),
    ['\x03', 'ab', 'cd', 'ef', '\x16']);
  assert.match(await page.$eval('#clipboard', (e) => e.textContent.replace(/\s+/g, ' ')),
    /To copy, select with the mouse and press Ctrl\+C .* Ctrl\+V, Ctrl\+Shift\+V or Shift\+Insert pastes/);
  await closePage(opened);
});

// What a person sees when the page cannot run the program.
const visibleText = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(e).display !== 'none' ? e.textContent.replace(/\s+/g, ' ').trim() : null;
});
const terminalShown = (page) => page.$eval('#terminal', (e) => e.getBoundingClientRect().height > 0);

// Chromium's own line for a request the test refused.
const blockedLog = 'console error: Failed to load resource: net::ERR_BLOCKED_BY_CLIENT.Inspector';

test('a browser that cannot run the program says why, in place of the terminal', async () => {
  const cases = [
    { what: 'JavaScript off', options: { javaScript: false }, selector: 'noscript > p',
      message: /runs no JavaScript/, problems: [] },
    { what: 'no WebAssembly', options: { beforeLoad: () => { delete window.WebAssembly; } }, selector: '#problem',
      message: /runs no WebAssembly/, problems: [] },
    { what: 'the module blocked', options: { block: 'pesalibra-module.js' }, selector: '#problem',
      message: /could not load pesalibra-module\.js/, problems: [`request failed: ${fileOrigin}pesalibra-module.js`, blockedLog] },
    { what: 'xterm.js blocked', options: { block: 'xterm.js' }, selector: '#problem',
      message: /could not load xterm\.js/, problems: [`request failed: ${fileOrigin}xterm.js`, blockedLog] },
    { what: 'the module failing to start',
      options: { beforeLoad: () => { WebAssembly.instantiate = () => Promise.reject(new Error('refused by the test')); } },
      selector: '#problem', message: /^The program could not start in this browser[^.]*\. Reload the page to try again\./,
      problems: null },
    { what: 'page.js blocked', options: { block: 'page.js' }, selector: '#starting',
      message: /script \(page\.js\) did not load or did not run: reload the page/,
      problems: [`request failed: ${fileOrigin}page.js`, blockedLog] },
  ];
  for (const { what, options, selector, message, problems } of cases) {
    const opened = await openPage(pageUrl, fileOrigin, options);
    const { page } = opened;
    if (options.javaScript !== false) {
      await page.waitForFunction((s) => !document.querySelector(s).hidden, { timeout: 10000 }, selector);
    }
    assert.match(await visibleText(page, selector) || '', message, what);
    assert.equal(await terminalShown(page), false, `${what}: no empty terminal`);
    const said = await visibleText(page, selector);
    // Words for people: nothing of the module's developer text, no doubled stop.
    assert.doesNotMatch(said, /Aborted|ASSERTIONS|Build with|\.\./, what);
    assert.deepEqual(await page.$$eval('button, #terminal, #help, #starting', (all) => all
      .filter((e) => e.getClientRects().length > 0).map((e) => e.id || e.textContent.trim())),
    selector === '#starting' ? ['starting'] : [], `${what}: nothing that looks usable, nothing said twice`);
    await screenshot(page, `cannot-run-${what.replace(/ /g, '-')}.png`);
    if (problems === null) {
      // The module's own report of the failure goes to the console.
      await page.close();
      assert.ok(opened.problems.length > 0 && opened.problems.every((p) => p.startsWith('console error')), opened.problems.join('\n'));
      assert.ok(opened.problems.some((p) => p.includes('refused by the test')), opened.problems.join('\n'));
    } else {
      await closePage(opened, problems);
    }
  }
});

test('a size in the address out of range or not a number: the page says the size it used', async () => {
  for (const [query, said, columns, rows] of [
    ['cols=500&rows=x', /cols=500 and rows=x.*this one is 80 x 43/, 80, 43],
    ['cols=1', /cols=1,.*this one is 80 x 43/, 80, 43],
    ['rows=50.5&cols=90', /rows=50\.5,.*this one is 90 x 43/, 90, 43],
    // Only decimal digits: no exponent, hexadecimal, sign or blank.
    ['cols=1e2', /cols=1e2,.*this one is 80 x 43/, 80, 43],
    ['cols=0x50&rows=%2B40', /cols=0x50 and rows=\+40,.*this one is 80 x 43/, 80, 43],
    ['cols=%2090&rows=50', /cols= 90,.*this one is 80 x 50/, 80, 50],
  ]) {
    const opened = await openPage(`${pageUrl}?${query}`, fileOrigin);
    const { page } = opened;
    await waitIdle(page);
    assert.match(await visibleText(page, '#size-note') || '', said, query);
    assert.match(await visibleText(page, '#size-note'), /decimal digits/, query);
    assert.deepEqual(await page.evaluate(() => [window.pesalibra.terminal.cols, window.pesalibra.terminal.rows]), [columns, rows]);
    assert.equal(await page.$eval('#terminal', (e) => e.getAttribute('aria-label')), `Pesalibra form, ${columns} by ${rows} text terminal`);
    assert.match(rowText((await readScreen(page)).rows[5]), /^ {4}Nome:/, 'the form');
    await closePage(opened);
  }
  // A size in range says nothing.
  const opened = await openPage(`${pageUrl}?cols=${COLUMNS}&rows=${ROWS}`, fileOrigin);
  await waitIdle(opened.page);
  assert.equal(await visibleText(opened.page, '#size-note'), null);
  await closePage(opened);
});
