// What the page tests share: a static server for build/web on 127.0.0.1, Debian's chromium
// through puppeteer-core (never a downloaded browser), a page with a phone's viewport that
// records console errors and failed requests, and a PNG reader for its screenshots.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import puppeteer from 'puppeteer-core';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WEB_ROOT = path.join(REPO, 'build', 'web');

// The phone the issue asks for: 412 × 915 CSS pixels at 2.625 device pixels each, with touch.
export const PHONE = { width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true };
// A 3:4 tablet: the 9:16 picture gets bars left and right.
export const TABLET = { width: 768, height: 1024, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

// Serves files of `root` only; anything outside it, or missing, is a 404.
export function serve(root = WEB_ROOT) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const file = path.resolve(root, '.' + rel);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                         'Cache-Control': 'no-cache' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      close: () => new Promise((r) => server.close(r)),
    }));
  });
}

// CHROMIUM names the browser; otherwise chromium (or chromium-browser) on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  throw new Error('no chromium on PATH (scripts/setup-web.sh installs Debian\'s; CHROMIUM=/path picks another)');
}

export async function launch() {
  const args = [
    // WebGL 2 without a GPU: chromium's own software GL.
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    // Nothing but the page's own server.
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-quic', '--disable-default-apps', '--disable-extensions', '--no-default-browser-check',
    '--disable-dev-shm-usage', '--autoplay-policy=user-gesture-required',
  ];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'timberdash-chromium-')),
    protocolTimeout: 240000,
  });
}

// A page with `viewport` whose console errors, uncaught errors and failed requests are kept in
// `problems`, and whose console lines are kept in `lines`.
export async function openPage(browser, viewport) {
  const page = await browser.newPage();
  const problems = [];
  const lines = [];
  page.on('console', (m) => {
    lines.push(m.text());
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} (${r.failure()?.errorText})`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
  await page.setViewport(viewport);
  return { page, problems, lines };
}

export async function status(page) {
  return JSON.parse(await page.evaluate(() => Module.ccall('td_status', 'string', [], [])));
}

// Polls the page's status until `done(status)` holds; throws with the last status after `ms`.
export async function waitForStatus(page, done, ms, what) {
  const until = Date.now() + ms;
  let last = null;
  for (;;) {
    try {
      last = await status(page);
      if (done(last)) return last;
    } catch (e) {
      // The module is still loading.
    }
    if (Date.now() > until) throw new Error(`${what}: not within ${ms / 1000} s; last status ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function waitForFirstFrame(page, ms = 60000) {
  await page.waitForFunction(() => typeof window.tdFirstFrameMs === 'number' ||
                             document.body.getAttribute('data-state') === 'error', { timeout: ms, polling: 50 });
  const state = await page.evaluate(() => document.body.getAttribute('data-state'));
  if (state === 'error') throw new Error('the page shows an error: ' + await page.evaluate(() => document.getElementById('message').textContent));
  return page.evaluate(() => window.tdFirstFrameMs);
}

// An 8-bit RGB or RGBA, non-interlaced PNG (what chromium's screenshots are) as {width, height, rgba}.
export function readPng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const depth = data[8], colour = data[9], interlace = data[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error(`PNG kind not read here (depth ${depth}, colour ${colour}, interlace ${interlace})`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') break;
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4);
  const prev = Buffer.alloc(stride), cur = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? cur[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[i] = v & 255;
    }
    for (let x = 0; x < width; ++x) {
      for (let k = 0; k < 3; ++k) out[(y * width + x) * 4 + k] = cur[x * channels + k];
      out[(y * width + x) * 4 + 3] = channels === 4 ? cur[x * channels + 3] : 255;
    }
    prev.set(cur);
  }
  return { width, height, rgba: out };
}

// Mean colour and how varied the pixels are in a rectangle of an image (device pixels).
export function region(img, x0, y0, x1, y1) {
  let n = 0, sum = [0, 0, 0], sq = 0, lit = 0;
  const seen = new Set();
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(img.height, Math.ceil(y1)); ++y)
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(img.width, Math.ceil(x1)); ++x) {
      const i = (y * img.width + x) * 4;
      const r = img.rgba[i], g = img.rgba[i + 1], b = img.rgba[i + 2];
      sum[0] += r; sum[1] += g; sum[2] += b;
      const l = (r + g + b) / 3;
      sq += l * l;
      if (l > 24) ++lit;
      seen.add((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
      ++n;
    }
  const mean = sum.map((s) => s / Math.max(1, n));
  const lum = (mean[0] + mean[1] + mean[2]) / 3;
  return { mean, lum, spread: Math.sqrt(Math.max(0, sq / Math.max(1, n) - lum * lum)), litShare: lit / Math.max(1, n),
           colours: seen.size };
}
