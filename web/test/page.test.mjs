// The web build in a real browser (Debian's chromium, headless, software WebGL 2) with a phone's
// viewport and touch: it loads within its budget and draws the stage in the letterbox, touches
// steer the runner, a hidden page stops game time, and stage 1's track replayed in the page ends
// in the same state as in the native headless player.
//
// Figures (download size, time to first frame, frame times) are printed, not asserted: this
// machine's browser draws in software, a phone draws on its GPU.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import zlib from 'node:zlib';

import * as b from './browser.mjs';

// Screenshots of the page, to look at when a check fails.
const OUT = path.join(b.REPO, 'out', 'web');
const DOWNLOAD_BUDGET = 6 * 1000 * 1000;  // bytes, gzip-compressed
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let server, browser;

before(async () => {
  server = await b.serve();
  browser = await b.launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

function noProblems(problems) {
  assert.deepEqual(problems, [], 'the page reported errors or failed requests');
}

// The game picture in screenshot pixels: the status gives it in drawable pixels, origin bottom left.
function pictureInShot(st, shot) {
  const [dw, dh] = st.drawable;
  const [px, py, pw, ph] = st.picture;
  const sx = shot.width / dw, sy = shot.height / dh;
  return { x: px * sx, y: (dh - py - ph) * sy, w: pw * sx, h: ph * sy };
}

// A rectangle of the picture given in fractions of it.
function part(shot, pic, fx0, fy0, fx1, fy1) {
  return b.region(shot, pic.x + fx0 * pic.w, pic.y + fy0 * pic.h, pic.x + fx1 * pic.w, pic.y + fy1 * pic.h);
}

function countPixels(shot, pic, fx0, fy0, fx1, fy1, test) {
  let n = 0, all = 0;
  for (let y = Math.floor(pic.y + fy0 * pic.h); y < pic.y + fy1 * pic.h; ++y)
    for (let x = Math.floor(pic.x + fx0 * pic.w); x < pic.x + fx1 * pic.w; ++x) {
      const i = (y * shot.width + x) * 4;
      if (test(shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2])) ++n;
      ++all;
    }
  return n / Math.max(1, all);
}

describe('web page', () => {
  it('downloads within its budget and draws the first frame of stage 1 without an error', async () => {
    let packed = 0;
    const parts = [];
    for (const f of fs.readdirSync(b.WEB_ROOT)) {
      const size = zlib.gzipSync(fs.readFileSync(path.join(b.WEB_ROOT, f)), { level: 9 }).length;
      packed += size;
      parts.push(`${f} ${(size / 1e6).toFixed(2)}`);
    }
    console.log(`download: ${(packed / 1e6).toFixed(2)} MB gzip (${parts.join(', ')}); budget ${DOWNLOAD_BUDGET / 1e6} MB`);
    assert.ok(packed <= DOWNLOAD_BUDGET, `the page downloads ${packed} bytes gzip-compressed, over ${DOWNLOAD_BUDGET}`);

    const { page, problems } = await b.openPage(browser, b.PHONE);
    await page.goto(server.url);
    const firstFrame = await b.waitForFirstFrame(page);
    const st = await b.waitForStatus(page, (s) => s.stage === 1 && s.frames > 0, 20000, 'stage 1 running');
    console.log(`time to first frame: ${firstFrame.toFixed(0)} ms from opening the page (budget 3000 ms)`);
    assert.equal(st.failed, false);
    noProblems(problems);
    await page.close();
  });

  for (const [name, viewport, bars] of [['a tall phone', b.PHONE, 'above and below'], ['a 3:4 tablet', b.TABLET, 'left and right']]) {
    it(`shows the course and the HUD in the 9:16 picture, bars ${bars}, on ${name}`, async () => {
      const { page, problems } = await b.openPage(browser, viewport);
      await page.goto(server.url);
      await b.waitForFirstFrame(page);
      await b.waitForStatus(page, (s) => s.phase === 'ready' && s.frames >= 3, 20000, 'stage 1 ready');
      const png = await page.screenshot({ type: 'png' });
      fs.mkdirSync(OUT, { recursive: true });
      fs.writeFileSync(path.join(OUT, `${viewport === b.PHONE ? 'phone' : 'tablet'}.png`), png);
      const shot = b.readPng(png);
      const st = await b.status(page);
      assert.equal(shot.width, Math.round(viewport.width * viewport.deviceScaleFactor), 'the canvas has the device\'s pixels');

      const [dw, dh] = st.drawable;
      const [, , pw, ph] = st.picture;
      assert.ok(Math.abs(pw / ph - 9 / 16) < 0.01, `the picture is 9:16 (${pw}x${ph})`);
      const pic = pictureInShot(st, shot);
      if (bars === 'above and below') {
        assert.equal(pw, dw, 'the picture spans the width');
        assert.ok(b.region(shot, 0, 0, shot.width, pic.y - 2).lum < 8, 'the bar above is black');
        assert.ok(b.region(shot, 0, pic.y + pic.h + 2, shot.width, shot.height).lum < 8, 'the bar below is black');
      } else {
        assert.equal(ph, dh, 'the picture spans the height');
        assert.ok(b.region(shot, 0, 0, pic.x - 2, shot.height).lum < 8, 'the bar on the left is black');
        assert.ok(b.region(shot, pic.x + pic.w + 2, 0, shot.width, shot.height).lum < 8, 'the bar on the right is black');
      }
      // The course: the ground ahead of the runner fills the lower middle of the picture.
      const ground = part(shot, pic, 0.3, 0.75, 0.7, 0.95);
      assert.ok(ground.litShare > 0.95 && ground.mean[1] > ground.mean[0] && ground.mean[1] > ground.mean[2],
                `the ground is drawn below the runner (mean ${ground.mean.map(Math.round)})`);
      // The sky above the course, and the runner in the middle: many colours there.
      const sky = part(shot, pic, 0.05, 0.2, 0.2, 0.3);
      assert.ok(sky.mean[2] > sky.mean[0] && sky.lum > 100, `sky above the course (mean ${sky.mean.map(Math.round)})`);
      assert.ok(part(shot, pic, 0.4, 0.5, 0.6, 0.62).colours > 20, 'the runner stands in the middle');
      // The HUD: white lettering (the stage title, the progress numbers) over the sky at the top, and
      // the round restart button at the top right.
      const title = countPixels(shot, pic, 0.2, 0.03, 0.8, 0.2, (r, g, bl) => r > 230 && g > 230 && bl > 230);
      assert.ok(title > 0.005, `the HUD's lettering is at the top (white share ${title.toFixed(4)})`);
      const button = part(shot, pic, 0.84, 0.06, 0.92, 0.09);
      const beside = part(shot, pic, 0.6, 0.06, 0.68, 0.09);
      assert.ok(button.lum < beside.lum - 40, `the restart button is at the top right (${button.lum.toFixed(0)} vs ${beside.lum.toFixed(0)})`);
      noProblems(problems);
      await page.close();
    });
  }

  it('starts the run on a held touch, steers with the finger, and makes up no mouse events', async () => {
    const { page, problems } = await b.openPage(browser, b.PHONE);
    await page.goto(server.url);
    await b.waitForFirstFrame(page);
    await b.waitForStatus(page, (s) => s.phase === 'ready', 20000, 'stage 1 ready');
    await page.evaluate(() => {
      window.tdMouseEvents = 0;
      for (const t of ['mousedown', 'mouseup', 'click']) document.addEventListener(t, () => ++window.tdMouseEvents, true);
    });
    const cx = b.PHONE.width / 2, y = b.PHONE.height * 0.7;
    await page.touchscreen.touchStart(cx, y);
    const started = await b.waitForStatus(page, (s) => s.phase === 'main', 20000, 'the run starting on a held touch');
    const drag = async (from, to) => {
      for (let i = 1; i <= 10; ++i) {
        await page.touchscreen.touchMove(from + (to - from) * i / 10, y);
        await sleep(50);
      }
      const at = await b.status(page);
      await b.waitForStatus(page, (s) => s.frames >= at.frames + 10, 20000, 'frames after the drag');
      return b.status(page);
    };
    const left = await drag(cx, cx - 120);
    const right = await drag(cx - 120, cx + 120);
    await page.touchscreen.touchEnd();
    assert.ok(left.runnerX < started.runnerX - 0.5, `dragging left moves the runner left (${started.runnerX} -> ${left.runnerX})`);
    assert.ok(right.runnerX > left.runnerX + 1.0, `dragging right moves it right (${left.runnerX} -> ${right.runnerX})`);
    assert.ok(right.runnerZ > started.runnerZ, 'the runner runs forward');
    assert.equal(await page.evaluate(() => window.tdMouseEvents), 0, 'the touches came with mouse events');

    // Frame times of the running game: the work of a frame in the page, and the browser's frame interval.
    const intervals = await page.evaluate(() => new Promise((resolve) => {
      const out = [];
      let last = 0;
      const end = performance.now() + 3000;
      const tick = (t) => {
        if (last) out.push(t - last);
        last = t;
        if (t < end) requestAnimationFrame(tick); else resolve(out);
      };
      requestAnimationFrame(tick);
    }));
    intervals.sort((a, c) => a - c);
    const st = await b.status(page);
    console.log(`frame work in the page: median ${st.frameMsMedian.toFixed(1)} ms, worst ${st.frameMsWorst.toFixed(1)} ms ` +
                `over ${st.frameCount} frames; browser frame interval median ${intervals[intervals.length >> 1].toFixed(1)} ms, ` +
                `worst ${intervals[intervals.length - 1].toFixed(1)} ms (software WebGL, ${st.drawable.join('x')} pixels)`);
    noProblems(problems);
    await page.close();
  });

  it('stops game time while the page is hidden and goes on when it is shown', async () => {
    const { page, problems } = await b.openPage(browser, b.PHONE);
    await page.goto(server.url);
    await b.waitForFirstFrame(page);
    const before = await b.waitForStatus(page, (s) => s.frames >= 5, 20000, 'frames');
    const hiddenAt = Date.now();
    const other = await browser.newPage();
    await other.bringToFront();
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
    await sleep(300);
    const hidden1 = await b.status(page);
    await sleep(1200);
    const hidden2 = await b.status(page);
    assert.equal(hidden2.paused, true, 'the game knows it is paused');
    assert.equal(hidden2.gameTime, hidden1.gameTime, 'game time stands still while hidden');
    await page.bringToFront();
    await other.close();
    const shownAt = Date.now();
    const shown = await b.waitForStatus(page, (s) => !s.paused && s.frames >= hidden2.frames + 5, 20000, 'frames after showing');
    const wall = (Date.now() - hiddenAt) / 1000, hiddenFor = (shownAt - hiddenAt) / 1000;
    assert.ok(shown.gameTime > hidden2.gameTime, 'game time goes on once shown');
    // The time the page was hidden is taken out of the game's clock, not handed over as one long frame.
    assert.ok(shown.realTime - before.realTime < wall - hiddenFor * 0.7,
              `the hidden ${hiddenFor.toFixed(1)} s are not in the game's clock (${(shown.realTime - before.realTime).toFixed(2)} s of ${wall.toFixed(1)} s)`);
    noProblems(problems);
    await page.close();
  });

  it('replays stage 1 from its track to the goal, ending in the same state as the native player', async () => {
    const { page, problems, lines } = await b.openPage(browser, b.PHONE);
    await page.goto(server.url + '?replay=1&speed=10');
    const st = await b.waitForStatus(page, (s) => s.outcome !== '' || s.failed, 300000, 'the replay ending');
    assert.equal(st.failed, false);
    assert.equal(st.outcome, 'clear', 'stage 1 is cleared: ' + lines.filter((l) => l.startsWith('replay')).join(' '));
    noProblems(problems);
    await page.close();

    const play = path.join(b.REPO, 'build', 'dev', 'app', 'timberdash-play');
    const track = path.join(b.REPO, 'assets', 'Tracks', 'Stage_1.track');
    const native = spawnSync(play, ['--stage', '1', '--track', track, '--size', st.drawable.join('x'), '--no-gpu'],
                             { encoding: 'utf8', cwd: b.REPO });
    assert.equal(native.status, 0, `timberdash-play failed: ${native.stderr}`);
    const m = /end state hash ([0-9a-f]{16}) after (\d+) frames/.exec(native.stdout);
    assert.ok(m, 'timberdash-play printed no end state hash');
    console.log(`end state hash: browser ${st.endHash} after ${st.frames} frames, native ${m[1]} after ${m[2]} frames`);
    assert.equal(st.frames, Number(m[2]), 'the same number of frames');
    // Differing hashes mean the page's math differs from the native build somewhere (the C
    // library's float functions, say): replay both with a hash per frame to find the first frame.
    assert.equal(st.endHash, m[1], 'the browser and the native build end in the same state');
  });

  it('says WebGL 2 is needed, and loads nothing, where the browser has none', async () => {
    const { page, problems } = await b.openPage(browser, b.PHONE);
    await page.evaluateOnNewDocument(() => {
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : get.call(this, kind, ...rest);
      };
    });
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    await page.goto(server.url);
    await page.waitForFunction(() => document.body.getAttribute('data-state') === 'error', { timeout: 10000 });
    assert.match(await page.evaluate(() => document.getElementById('message').textContent), /needs WebGL 2/);
    assert.deepEqual(requests.filter((u) => /timberdash\.(js|wasm|data)/.test(u)), []);
    noProblems(problems);
    await page.close();
  });
});
