// The real-browser check of the built page: Debian's Chromium, driven by playwright-core, loads dist/
// from a loopback server with a fake shell bridge. Both views must render (under the shell's strict
// content policy), hostile clip text must stay text, every control must be reachable with Tab and show a
// focus ring, and the overlay rows must have the native overlay's metrics. Screenshots of both views in
// both themes go to build/screens/.
import { mkdir, readFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { landscapePng } from '../fixtures/png.mjs';
import {
  HOSTILE_TEXT,
  clip,
  overlayItem,
  overlayPayload,
  snapshot,
  workdaySnapshot,
} from '../fixtures/snapshots.mjs';
import { serveDist } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../../..');
const dist = resolve(process.env.BRINDLE_DIST_DIR ?? join(repo, 'dist'));
const screens = resolve(process.env.BRINDLE_SCREENS_DIR ?? join(repo, 'build/screens'));
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// The whole check fails instead of hanging.
const DEADLINE_MS = 120_000;
const watchdog = setTimeout(() => {
  console.error(`Browser check: no result within ${DEADLINE_MS / 1000} s.`);
  process.exit(1);
}, DEADLINE_MS);
watchdog.unref();

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    passed += 1;
    console.log(`ok   ${name}`);
  } else {
    failed += 1;
    console.log(`FAIL ${name}${detail ? `: ${detail}` : ''}`);
  }
}

const fakeBridgeSource = await readFile(join(here, 'fake-bridge.js'), 'utf8');
const image = landscapePng(64);

async function openPage(context, url, initial) {
  const page = await context.newPage();
  page.setDefaultTimeout(10_000);
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    // A missing resource is reported below with its address.
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
      problems.push(`console: ${message.text()}`);
    }
  });
  page.on('response', (response) => {
    // Chromium asks for a favicon by itself; the shell's windows do not.
    if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) {
      problems.push(`${response.status()} for ${response.url()}`);
    }
  });
  page.on('request', (request) => {
    if (!request.url().startsWith(context.origin) && !request.url().startsWith('data:')) {
      problems.push(`request to ${request.url()}`);
    }
  });
  await page.addInitScript({ content: `${fakeBridgeSource}\ninstallFakeBridge(${JSON.stringify(initial)});` });
  await page.goto(url);
  return { page, problems };
}

async function lastResize(page) {
  return page.evaluate(() => {
    const sizes = window.__brindleFake.calls.filter((call) => call.cmd === 'resize_main_window_to_content');
    return sizes.length ? sizes[sizes.length - 1].args.height : null;
  });
}

async function mainView(browser, origin, theme) {
  const context = await browser.newContext({ viewport: { width: 560, height: 760 }, colorScheme: theme });
  context.origin = origin;
  try {
    const { page, problems } = await openPage(context, `${origin}/strict/index.html`, {
      snapshot: workdaySnapshot(image),
    });
    await page.waitForSelector('.clip-row');
    check(`main view (${theme}) renders the history`, (await page.locator('.clip-row').count()) === 5);
    check(
      `main view (${theme}) follows the system theme`,
      (await page.evaluate(() => document.documentElement.getAttribute('data-theme'))) ===
        (theme === 'dark' ? 'dark' : null),
    );
    check(`main view (${theme}) marks the current clip`, (await page.locator('.clip-row.selected').count()) === 1);
    const thumb = page.locator('.clip-row img.clip-thumb');
    check(
      `main view (${theme}) shows the image thumbnail at 44 x 44`,
      (await thumb.count()) === 1 &&
        (await thumb.evaluate((img) => img.complete && img.naturalWidth === 64)) &&
        (await page.locator('.clip-media.image').evaluate((box) => {
          const rect = box.getBoundingClientRect();
          return Math.round(rect.width) === 44 && Math.round(rect.height) === 44;
        })),
    );
    await page.waitForFunction(() => window.__brindleFake.calls.some((call) => call.cmd === 'resize_main_window_to_content'));
    const height = await lastResize(page);
    check(`main view (${theme}) asks for a window height`, typeof height === 'number' && height > 280, String(height));
    await page.setViewportSize({ width: 560, height: Math.min(760, Math.max(280, height)) });
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(screens, `main-${theme}.png`) });

    const overflow = await page.evaluate(() => document.documentElement.scrollHeight - window.innerHeight);
    check(`main view (${theme}) fits the window it asked for`, overflow <= 1, `${overflow}px over`);
    check(`main view (${theme}) has no errors`, problems.length === 0, problems.join('; '));
    if (theme === 'light') await keyboardWalk(page);
  } finally {
    await context.close();
  }
}

// Tab must reach every control once, each with a visible focus ring.
async function keyboardWalk(page) {
  const controls = await page.evaluate(
    () => document.querySelectorAll('button:not(:disabled), a[href], input:not(:disabled)').length,
  );
  const reached = new Set();
  const withoutRing = [];
  await page.evaluate(() => document.body.focus());
  for (let i = 0; i < controls + 2; i += 1) {
    await page.keyboard.press('Tab');
    const info = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      const style = getComputedStyle(element);
      const ring = style.boxShadow !== 'none' || (style.outlineStyle !== 'none' && style.outlineWidth !== '0px');
      const index = [...document.querySelectorAll('*')].indexOf(element);
      const name = element.getAttribute('aria-label') || element.textContent?.trim() || element.tagName;
      return { index, name, ring };
    });
    if (!info) continue;
    reached.add(info.index);
    if (!info.ring) withoutRing.push(info.name);
  }
  check('every control is reached with Tab', reached.size === controls, `${reached.size} of ${controls}`);
  check('every focused control shows a focus ring', withoutRing.length === 0, withoutRing.join(', '));
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll('button')]
      .filter((button) => !button.textContent?.trim() && !button.getAttribute('aria-label'))
      .map((button) => button.className),
  );
  check('icon-only buttons carry a label', unlabelled.length === 0, unlabelled.join(', '));
}

async function overlayView(browser, origin, theme) {
  const context = await browser.newContext({ viewport: { width: 360, height: 110 }, colorScheme: theme });
  context.origin = origin;
  try {
    const { page, problems } = await openPage(context, `${origin}/strict/index.html?overlay=1`, {
      snapshot: snapshot(),
    });
    const history = workdaySnapshot(image).history;
    await page.evaluate(
      (payload) => window.__brindleFake.emit('brindle://cycle-overlay', payload),
      overlayPayload([overlayItem(history[1], 2), overlayItem(history[2], 3), overlayItem(history[3], 4)], {
        total: 5,
      }),
    );
    await page.waitForSelector('.cycle-overlay-item');
    // Let the entry animation finish before measuring and taking the picture.
    await page.waitForTimeout(250);
    check(
      `overlay (${theme}) puts overlay-body on the body`,
      await page.evaluate(() => document.body.classList.contains('overlay-body')),
    );
    const metrics = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('.cycle-overlay-item')].map((row) => row.getBoundingClientRect());
      const card = document.querySelector('.cycle-overlay-card').getBoundingClientRect();
      return {
        heights: rows.map((rect) => rect.height),
        tops: rows.map((rect) => rect.top),
        bottom: rows[rows.length - 1].bottom,
        cardWidth: card.width,
        viewport: document.querySelector('.cycle-overlay-viewport').getBoundingClientRect().height,
      };
    });
    check(
      `overlay (${theme}) rows are 34 px high, 4 px apart, inside the window`,
      metrics.heights.every((h) => h === 34) &&
        metrics.tops[0] === 0 &&
        metrics.tops[1] - metrics.tops[0] === 38 &&
        metrics.tops[2] - metrics.tops[1] === 38 &&
        metrics.bottom === 110,
      JSON.stringify(metrics),
    );
    check(`overlay (${theme}) card spans the window`, metrics.cardWidth === 360, String(metrics.cardWidth));
    check(
      `overlay (${theme}) marks the first row active`,
      (await page.locator('.cycle-overlay-item').first().getAttribute('class')).includes('active'),
    );
    await page.screenshot({ path: join(screens, `overlay-${theme}.png`), omitBackground: true });
    // The same card over a desktop-like background, to judge it as a person sees it.
    await page.setViewportSize({ width: 440, height: 190 });
    await page.evaluate(() => {
      document.documentElement.style.background = 'linear-gradient(135deg, #6b7f99, #c9a87c)';
      document.documentElement.style.padding = '40px';
    });
    await page.waitForTimeout(50);
    check(`overlay (${theme}) has no errors`, problems.length === 0, problems.join('; '));
  } finally {
    await context.close();
  }
}

// index.html as the shell expects it: English, UTF-8, the viewport, the title, one hashed module script
// and one hashed stylesheet from ./assets/ with crossorigin, and one empty div#root in the body.
async function indexDocument(browser, origin) {
  const page = await browser.newPage();
  try {
    const response = await page.request.get(`${origin}/index.html`);
    const html = await response.text();
    await page.setContent('<!doctype html><title>probe</title>');
    const shape = await page.evaluate((source) => {
      const doc = new DOMParser().parseFromString(source, 'text/html');
      const scripts = [...doc.querySelectorAll('script')];
      const styles = [...doc.querySelectorAll('link[rel="stylesheet"]')];
      const body = [...doc.body.children];
      return {
        lang: doc.documentElement.getAttribute('lang'),
        charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
        viewport: doc.querySelector('meta[name="viewport"]')?.getAttribute('content'),
        title: doc.title,
        scripts: scripts.map((s) => [
          s.getAttribute('type'),
          s.hasAttribute('crossorigin'),
          s.getAttribute('src'),
          s.textContent,
        ]),
        styles: styles.map((l) => [l.hasAttribute('crossorigin'), l.getAttribute('href')]),
        body: body.map((e) => [e.tagName, e.id, e.childNodes.length]),
        inlineStyles: doc.querySelectorAll('style, [style]').length,
      };
    }, html);
    const hashed = (path, ext) => new RegExp(`^\\./assets/[\\w-]+-[\\w-]{8,}\\.${ext}$`).test(path ?? '');
    const [script] = shape.scripts;
    const [style] = shape.styles;
    check(
      'index.html starts as an English HTML5 document',
      html.trimStart().toLowerCase().startsWith('<!doctype html>') && shape.lang === 'en',
    );
    check(
      'index.html has UTF-8, the viewport and the title',
      shape.charset?.toUpperCase() === 'UTF-8' &&
        shape.viewport === 'width=device-width, initial-scale=1.0' &&
        shape.title === 'Brindle',
      JSON.stringify(shape),
    );
    check(
      'index.html loads one hashed module script and one hashed stylesheet from ./assets/ with crossorigin',
      shape.scripts.length === 1 &&
        script[0] === 'module' &&
        script[1] &&
        hashed(script[2], 'js') &&
        script[3] === '' &&
        shape.styles.length === 1 &&
        style[0] &&
        hashed(style[1], 'css') &&
        shape.inlineStyles === 0,
      JSON.stringify(shape),
    );
    check(
      'index.html has one empty div#root in its body',
      JSON.stringify(shape.body) === JSON.stringify([['DIV', 'root', 0]]),
      JSON.stringify(shape.body),
    );
  } finally {
    await page.close();
  }
}

// A first start: nothing copied yet, both permissions missing and an error from the core.
async function setupState(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 560, height: 760 }, colorScheme: 'light' });
  context.origin = origin;
  try {
    const { page, problems } = await openPage(context, `${origin}/strict/index.html`, {
      snapshot: snapshot({
        accessibilityTrusted: false,
        inputMonitoringTrusted: false,
        keyboardWatcherReady: false,
        enhancedCycleEnabled: false,
        keyboardWatcherError: 'Enable Input Monitoring and restart Brindle.',
        imageHistoryEnabled: false,
        watched: false,
        lastStatus: 'Permissions required.',
        lastError: 'Enable Accessibility to use Brindle.',
      }),
    });
    await page.waitForSelector('.empty-state');
    await page.waitForSelector('.permission-panel');
    await page.waitForFunction(() => window.__brindleFake.calls.some((call) => call.cmd === 'resize_main_window_to_content'));
    const height = await lastResize(page);
    await page.setViewportSize({ width: 560, height: Math.min(760, Math.max(280, height)) });
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(screens, 'main-setup-light.png') });
    check(
      'first-start view shows the permission card and the empty state',
      (await page.locator('.permission-panel.warning .permission-item').count()) === 2 &&
        (await page.locator('.empty-state').isVisible()),
    );
    check('first-start view has no errors', problems.length === 0, problems.join('; '));
  } finally {
    await context.close();
  }
}

async function hostileText(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 560, height: 700 } });
  context.origin = origin;
  try {
    // Served without the content policy, so only the page's own rendering stands between the clip and a
    // running script.
    const hostile = clip('clip-1', { text: HOSTILE_TEXT });
    const { page } = await openPage(context, `${origin}/index.html`, { snapshot: snapshot({ history: [hostile] }) });
    await page.waitForSelector('.clip-row');
    await page.waitForTimeout(200);
    check('hostile clip text is shown as text', (await page.locator('.clip-preview').innerText()).includes(HOSTILE_TEXT));
    check(
      'hostile clip text adds no elements',
      (await page.evaluate(() => document.querySelectorAll('#root script, #root img[src="x"]').length)) === 0,
    );
    const overlay = await context.newPage();
    await overlay.addInitScript({
      content: `${fakeBridgeSource}\ninstallFakeBridge(${JSON.stringify({ snapshot: snapshot() })});`,
    });
    await overlay.goto(`${origin}/index.html?overlay=1`);
    await overlay.evaluate(
      (payload) => window.__brindleFake.emit('brindle://cycle-overlay', payload),
      overlayPayload([overlayItem(hostile, 1)]),
    );
    await overlay.waitForSelector('.cycle-overlay-item');
    await overlay.waitForTimeout(200);
    check(
      'hostile clip text is shown as text in the overlay',
      (await overlay.locator('.cycle-overlay-preview').innerText()) === HOSTILE_TEXT,
    );
    const ran = await Promise.all([page, overlay].map((p) => p.evaluate(() => window.__brindlePwned ?? null)));
    check('hostile clip text runs nothing', ran.every((value) => value === null), JSON.stringify(ran));
  } finally {
    await context.close();
  }
}

const started = Date.now();
await mkdir(screens, { recursive: true });
const server = await serveDist(dist);
let browser;
try {
  // A plain launch runs Chromium on a fresh temporary profile of its own (--user-data-dir), removed on close.
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    timeout: 30_000,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  for (const theme of ['light', 'dark']) {
    await mainView(browser, server.origin, theme);
    await overlayView(browser, server.origin, theme);
  }
  await indexDocument(browser, server.origin);
  await setupState(browser, server.origin);
  await hostileText(browser, server.origin);
} catch (error) {
  check('browser check ran to the end', false, error instanceof Error ? error.stack : String(error));
} finally {
  await browser?.close();
  await server.close();
}
console.log(`Browser check took ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots in ${screens}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
