// The playground in a real browser: Debian's chromium, headless, driven over
// the DevTools protocol by the small driver beside this file, the page served
// by the playground's own server (web/serve.py). The page is set up through
// its controls and its handles are dragged with real mouse, wheel, keyboard
// and touch events; what the effect rendered is read from the page and held,
// byte for byte, to what curvix-render writes for the same image and the
// same parameters, run from the very command line the page shows, and to
// what ffmpeg and melt write with the frei0r module from the lines it shows.
// Each of the page's three ways of running is held to it: the threaded
// module in a worker (served cross-origin isolated), the single-threaded one
// in a worker (served without isolation) and on the page (opened from a
// file).
//
// Environment (ctest sets it): CURVIX_SITE the built page, CURVIX_RENDER the
// native tool, CURVIX_FREI0R the folder of the native frei0r module,
// CURVIX_CHROMIUM the browser, CURVIX_PYTHON the python that runs the server,
// CURVIX_TEST_OUTPUT where screenshots are written.
'use strict';

const {execFileSync} = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const devtools = require('./devtools.js');
const {photo, halves} = require('./fixtures.js');
const {decodePng, encodePng} = require('./png.js');
const {serve, waitReady, settled, pageOutput, pageLayer, savePageCard, typeInto, setAmount, openFile, handleCentre,
       stageBox, drag} = require('./harness.js');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run this test through ctest`);
  return value;
};
const site = env('CURVIX_SITE');
const curvixRender = env('CURVIX_RENDER');
const frei0rDir = env('CURVIX_FREI0R');
const chromium = env('CURVIX_CHROMIUM');
const output = env('CURVIX_TEST_OUTPUT');

// What the test says goes to the output folder too, beside the screenshots.
const said = [];
const say = (line) => {
  said.push(line);
  console.log(line);
};

const kDesktop = {width: 1280, height: 860};
const kPhone = {width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true};
// The photograph's size: 12 megapixels, as a camera gives them.
const kPhoto = {width: 4000, height: 3000};

const near = (a, b, within = 0.5) => Math.abs(a - b) <= within;

function expectAt(what, [x, y], [wx, wy], within = 0.5) {
  if (!near(x, wx, within) || !near(y, wy, within)) {
    throw new Error(`${what} is at ${x.toFixed(2)}, ${y.toFixed(2)}, want ${wx.toFixed(2)}, ${wy.toFixed(2)}`);
  }
}

// ---- curvix-render, ffmpeg and melt, from the page's own command lines ----

function renderNatively(commandLine, input, out, extra = []) {
  const words = commandLine.split(' ');
  if (words[0] !== 'curvix-render') throw new Error('not a curvix-render command: ' + commandLine);
  const args = words.slice(1);
  args[0] = input;
  args[1] = out;
  const report = out.replace(/\.png$/, '.json');
  execFileSync(curvixRender, [...args, ...extra, '--report', report], {stdio: ['ignore', 'ignore', 'inherit']});
  return {...decodePng(fs.readFileSync(out)), report: JSON.parse(fs.readFileSync(report, 'utf8'))};
}

// The line exactly as the page shows it, through the shell, in a folder that
// holds the input under the name the line gives it; the module from this
// build.
function runShownLine(line, dir, input, inputName, outName) {
  const prefix = 'FREI0R_PATH=build/native/frei0r ';
  if (!line.startsWith(prefix)) throw new Error('the line names no module folder: ' + line);
  fs.copyFileSync(input, path.join(dir, inputName));
  fs.rmSync(path.join(dir, outName), {force: true});
  execFileSync('bash', ['-c', line.slice(prefix.length)],
               {cwd: dir, env: {...process.env, FREI0R_PATH: frei0rDir}, stdio: ['ignore', 'ignore', 'pipe']});
  return decodePng(fs.readFileSync(path.join(dir, outName)));
}

// The layer's window of the page's output buffer: what a frei0r host shows.
function layerWindow(page, width, height) {
  const out = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const bx = x + page.originX, by = y + page.originY;
      if (bx < 0 || by < 0 || bx >= page.width || by >= page.height) continue;
      page.rgba.copy(out, (y * width + x) * 4, (by * page.width + bx) * 4, (by * page.width + bx) * 4 + 4);
    }
  }
  return out;
}

function sameBytes(what, got, want) {
  if (got.length !== want.length) throw new Error(`${what}: ${got.length} bytes, want ${want.length}`);
  let differing = 0, first = -1;
  for (let i = 0; i < got.length; ++i) {
    if (got[i] !== want[i]) {
      if (first < 0) first = i;
      ++differing;
    }
  }
  if (differing) {
    throw new Error(`${what}: ${differing} bytes differ, the first at pixel ${Math.floor(first / 4)} ` +
                    `channel ${first % 4}: ${got[first]}, want ${want[first]}`);
  }
}

// The page's buffer against the tool's file and report: size, origin, bytes
// (or their digest).
function sameRender(what, page, native) {
  const r = native.report;
  const got = `${page.width}x${page.height} origin ${page.originX},${page.originY}`;
  const want = `${r.width}x${r.height} origin ${r.origin_x},${r.origin_y}`;
  if (got !== want) throw new Error(`${what}: the page's buffer is ${got}, curvix-render's ${want}`);
  if (page.sha256) {
    const digest = crypto.createHash('sha256').update(native.rgba).digest('hex');
    if (digest !== page.sha256) throw new Error(`${what}: the pixels differ (SHA-256 ${page.sha256}, want ${digest})`);
  } else {
    sameBytes(what, page.rgba, native.rgba);
  }
}

// ---- Contrast, as the web's accessibility guidelines reckon it ----

function luminance([r, g, b]) {
  const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(a, b) {
  const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (l1 + 0.05) / (l2 + 0.05);
}

const rgbOf = (css) => css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);

// How well a handle's edge shows against the picture around it: along every
// ray from its centre across its rim, the pixel that stands out most from
// the picture; the weakest of those rays. A handle whose rim fades into the
// picture anywhere scores near 1.
async function edgeContrast(page, id) {
  const box = await (await page.$(id)).boundingBox();
  const margin = 14;
  const clip = {x: Math.floor(box.x - margin), y: Math.floor(box.y - margin),
                width: Math.ceil(box.width + 2 * margin), height: Math.ceil(box.height + 2 * margin)};
  const shot = decodePng(await page.screenshot({clip}));
  const at = (x, y) => {
    const i = (Math.round(y) * shot.width + Math.round(x)) * 4;
    return [shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]];
  };
  const background = at(1, 1);
  const cx = box.x + box.width / 2 - clip.x, cy = box.y + box.height / 2 - clip.y, radius = box.width / 2;
  let weakest = Infinity;
  for (let degrees = 0; degrees < 360; degrees += 10) {
    const a = (degrees * Math.PI) / 180;
    let best = 1;
    for (let r = radius - 3; r <= radius + 6; r += 0.5) {
      best = Math.max(best, contrast(at(cx + r * Math.cos(a), cy + r * Math.sin(a)), background));
    }
    weakest = Math.min(weakest, best);
  }
  return {weakest, background};
}

// ---- The checks ----

async function main() {
  fs.rmSync(output, {recursive: true, force: true});
  fs.mkdirSync(output, {recursive: true});
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'curvix-playground-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'curvix-chromium-'));
  const results = [];
  const servers = [];
  let browser;
  let page = null;
  // CURVIX_BROWSER_CHECKS (a regular expression) runs only the checks it
  // matches, for a developer after one of them.
  const only = process.env.CURVIX_BROWSER_CHECKS ? new RegExp(process.env.CURVIX_BROWSER_CHECKS) : null;
  const check = async (name, body) => {
    if (only && !only.test(name)) return;
    try {
      await body();
      results.push(true);
      say(`ok      ${name}`);
    } catch (e) {
      results.push(false);
      say(`FAILED  ${name}\n        ${e.stack || e}`);
      // A check that failed holding the mouse lets go, so that the next
      // one starts from a page at rest.
      if (page && page.pointer.buttons) await page.mouse.up().catch(() => {});
    }
  };

  try {
    if (!fs.existsSync(curvixRender)) {
      throw new Error(`no curvix-render at ${curvixRender}: build the native preset first ` +
                      '(tools/test-all.sh web does), or point CURVIX_RENDER at one');
    }
    if (!fs.existsSync(path.join(frei0rDir, 'curvix.so'))) {
      throw new Error(`no frei0r module in ${frei0rDir}: build the native preset's curvix_frei0r first ` +
                      '(tools/test-all.sh web does), or point CURVIX_FREI0R at its folder');
    }
    execFileSync(curvixRender, ['--demo', path.join(scratch, 'demo')], {stdio: ['ignore', 'ignore', 'inherit']});
    const demoCard = path.join(scratch, 'demo', 'test-card.png');
    const photoFile = path.join(scratch, 'photo.png');
    fs.writeFileSync(photoFile, photo(kPhoto.width, kPhoto.height));
    const halvesFile = path.join(scratch, 'halves.png');
    fs.writeFileSync(halvesFile, halves(400, 200));

    const isolated = await serve(path.resolve(site), {isolated: true});
    servers.push(isolated);
    const plain = await serve(path.resolve(site), {isolated: false});
    servers.push(plain);
    const url = isolated.url;
    browser = await devtools.launch({
      executablePath: chromium,
      userDataDir: profile,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--allow-file-access-from-files'],
    });
    const pageErrors = [];
    const foreign = [];
    const newPage = async (viewport, address) => {
      const p = await browser.newPage();
      p.on('pageerror', (e) => pageErrors.push(e.message));
      // Nothing may be fetched from anywhere but the page's own server.
      const origin = address.startsWith('file:') ? 'file:' : new URL(address).origin + '/';
      p.on('request', (r) => {
        if (!r.url().startsWith(origin) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) {
          foreign.push(r.url());
        }
      });
      await p.setViewport(viewport);
      await p.goto(address);
      await waitReady(p);
      return p;
    };
    page = await newPage(kDesktop, url);
    // The page's cards as PNGs, for curvix-render, ffmpeg and melt.
    const cardFile = (width, height) => path.join(scratch, `card-${width}x${height}.png`);
    await savePageCard(page, cardFile(960, 540));
    await page.select('#image', '1920x1080');
    await settled(page);
    await savePageCard(page, cardFile(1920, 1080));

    await check('the page shows the built-in test card, byte for byte the one curvix-render writes', async () => {
      await page.select('#image', '240x180');
      await settled(page);
      const layer = await pageLayer(page);
      const card = decodePng(fs.readFileSync(demoCard));
      if (layer.width !== card.width || layer.height !== card.height) {
        throw new Error(`the page's card is ${layer.width}x${layer.height}, the demo's ${card.width}x${card.height}`);
      }
      sameBytes('the card', layer.rgba, card.rgba);
    });

    await check('every style at both qualities renders what curvix-render renders', async () => {
      // Top and Base where a hand puts them, then the rest through the controls.
      await drag(page, '#handle-top', 35, -20);
      await drag(page, '#handle-base', -25, 15);
      await settled(page);
      const styles = await page.$$eval('#style option', (options) => options.map((o) => o.value));
      if (styles.length !== 4) throw new Error(`the Style select has ${styles.length} entries`);
      let n = 0;
      for (const style of styles) {
        await page.select('#style', style);
        // Both ways of the checkbox, and an Amount of each sign beyond the slider's reach.
        const adjust = await page.$eval('#adjust', (box) => box.checked);
        if (adjust !== (n % 4 >= 2)) await page.click('#adjust');
        await setAmount(page, n % 2 ? -130.5 : 72);
        for (const quality of ['high', 'draft']) {
          await page.click(`#quality-${quality}`);
          await settled(page);
          const got = await pageOutput(page);
          if (got.downsample !== 1 || got.highQuality !== (quality === 'high')) {
            throw new Error(`style ${style} ${quality}: the page rendered at 1/${got.downsample}, high ${got.highQuality}`);
          }
          const want = renderNatively(got.commands.render, demoCard, path.join(scratch, `style-${style}-${quality}.png`));
          sameRender(`${want.report.style} ${quality} (${got.commands.render})`, got, want);
        }
        ++n;
      }
    });

    await check('the canvas shows the output buffer', async () => {
      const got = await pageOutput(page);
      const shown = await page.evaluate(() => {
        // The canvas holds a bitmap the page cannot read back itself; drawn
        // onto a canvas of the same size, it reads as the canvas shows it.
        const c = document.getElementById('output');
        const copy = document.createElement('canvas');
        copy.width = c.width;
        copy.height = c.height;
        const context = copy.getContext('2d');
        context.drawImage(c, 0, 0);
        const d = context.getImageData(0, 0, c.width, c.height).data;
        let text = '';
        for (let i = 0; i < d.length; i += 0x8000) text += String.fromCharCode(...d.subarray(i, i + 0x8000));
        return {width: c.width, height: c.height, rgba: btoa(text)};
      });
      if (shown.width !== got.width || shown.height !== got.height) {
        throw new Error(`the canvas is ${shown.width}x${shown.height}, the buffer ${got.width}x${got.height}`);
      }
      // A canvas keeps premultiplied colour, so only opaque pixels come back
      // exactly; every pixel keeps its coverage.
      const canvas = Buffer.from(shown.rgba, 'base64');
      let opaque = 0;
      for (let i = 0; i < canvas.length; i += 4) {
        const a = got.rgba[i + 3];
        if (canvas[i + 3] !== a) throw new Error(`pixel ${i / 4}: alpha ${canvas[i + 3]} on the canvas, ${a} in the buffer`);
        if (a === 255) {
          ++opaque;
          sameBytes(`opaque pixel ${i / 4}`, canvas.subarray(i, i + 4), got.rgba.subarray(i, i + 4));
        }
      }
      if (opaque < canvas.length / 8) throw new Error(`only ${opaque} opaque pixels to compare`);
    });

    const card1080 = cardFile(1920, 1080);
    await check('while a handle moves the page previews through the host\'s downsample, then renders in full', async () => {
      await page.click('#quality-high');
      await setAmount(page, 64);
      await page.select('#style', '1');
      await page.select('#image', '1920x1080');
      await settled(page);
      await savePageCard(page, card1080);
      sameBytes('the card PNG the page writes', decodePng(fs.readFileSync(card1080)).rgba, (await pageLayer(page)).rgba);

      // The threaded module renders the card in full within the preview's
      // time; the photograph it does not.
      await openFile(page, photoFile);
      try {
        await drag(page, '#handle-top', 40, 30, {hold: true});
        await page.waitForFunction(() => window.curvixPlayground.output().downsample > 1);
      } finally {
        var preview = await pageOutput(page, {digest: true});
        await page.mouse.up();
      }
      // The preview shown may be a movement behind the handle: it is held to
      // the values it was rendered with.
      const wantPreview = renderNatively(commandFor(preview.commands.render, preview.renderedValues), photoFile,
                                         path.join(scratch, 'preview.png'), ['--downsample', String(preview.downsample)]);
      sameRender(`the preview at 1/${preview.downsample}`, preview, wantPreview);

      await settled(page);
      const full = await pageOutput(page, {digest: true});
      if (full.downsample !== 1) throw new Error(`after the drag the page rendered at 1/${full.downsample}`);
      const wantFull = renderNatively(full.commands.render, photoFile, path.join(scratch, 'full.png'));
      sameRender('the full render after the drag', full, wantFull);
      say(`        the preview rendered at 1/${preview.downsample} in ${preview.ms.toFixed(1)} ms`);
      await page.select('#image', '1920x1080');
      await settled(page);
    });

    await check('one full-resolution render of the 1920 x 1080 card: the page next to native with as many threads', async () => {
      // The best of three each, so that neither side is timed in a busy moment.
      const pageTimes = [];
      for (let i = 0; i < 3; ++i) {
        await page.select('#style', '2');
        await settled(page);
        await page.select('#style', '1');
        await settled(page);
        pageTimes.push((await pageOutput(page)).ms);
      }
      const {commands} = await pageOutput(page);
      const threads = (await page.evaluate(() => window.curvixPlayground.mode())).threadCount;
      const nativeTimes = [];
      for (let i = 0; i < 3; ++i) {
        nativeTimes.push(renderNatively(commands.render, card1080, path.join(scratch, 'timed.png'),
                                        ['--threads', String(threads)]).report.render_ms);
      }
      const p = Math.min(...pageTimes), q = Math.min(...nativeTimes);
      say(`        page ${p.toFixed(1)} ms, native ${q.toFixed(1)} ms, ${threads} threads each: ` +
                  `the page takes ${(p / q).toFixed(2)} times as long (${commands.render})`);
    });

    await check('the page says which module it runs, and each of its three ways renders what curvix-render renders', async () => {
      const ways = [
        {what: 'threaded, in a worker (served isolated)', address: url, mode: 'threads', text: /\d+ threads with SIMD, in a worker/},
        {what: 'one thread, in a worker (served without isolation)', address: plain.url, mode: 'worker',
         text: /One thread with SIMD, in a worker beside the page: served without cross-origin isolation/},
        {what: 'one thread, on the page (opened from a file)', address: 'file://' + path.resolve(site, 'index.html'),
         mode: 'page', text: /One thread with SIMD, opened from a file/},
      ];
      for (const way of ways) {
        const p = way.address === url ? page : await newPage(kDesktop, way.address);
        const said = await p.evaluate(() => ({mode: document.body.dataset.mode,
                                               text: document.getElementById('mode').textContent}));
        if (said.mode !== way.mode || !way.text.test(said.text)) {
          throw new Error(`${way.what}: the page runs "${said.mode}" and says "${said.text}"`);
        }
        await p.select('#image', '1920x1080');
        await p.select('#style', '3');
        await setAmount(p, -41.5);
        await settled(p);
        const got = await pageOutput(p);
        sameRender(way.what, got, renderNatively(got.commands.render, card1080, path.join(scratch, `${way.mode}.png`)));
        if (p !== page) await p.close();
      }
      await page.bringToFront();
    });

    await check('a render whose boxes the sampler sums from its table, on every thread, is curvix-render\'s', async () => {
      // Amount at its limit over a two-pixel axis stretches the boxes over
      // much of the layer.
      await page.select('#image', '960x540');
      await page.select('#style', '4');
      await setAmount(page, 250);
      for (const [field, value] of [['#top-x', 480], ['#top-y', 269], ['#base-x', 480], ['#base-y', 271]]) {
        await typeInto(page, field, value);
      }
      await settled(page);
      const got = await pageOutput(page);
      sameRender(got.commands.render, got, renderNatively(got.commands.render, cardFile(960, 540),
                                                          path.join(scratch, 'table.png')));
    });

    await check('zoom and pan leave the handles under the pointer; Fit and 100 % set the view', async () => {
      await page.select('#image', '960x540');
      await page.click('#reset');
      await settled(page);
      await page.click('#zoom-fit');
      const fitted = (await pageOutput(page)).view;
      // The pointer on Top, at a whole pixel, as a wheel event reports it:
      // every zoom keeps the picture's point under it where it is, so Top
      // stays under it, its small offset from the pointer scaled with the zoom.
      const pointer = (await handleCentre(page, '#handle-top')).map(Math.round);
      await page.mouse.move(...pointer);
      for (const deltaY of [-240, -240, 400]) {
        const before = {scale: (await pageOutput(page)).view.scale, at: await handleCentre(page, '#handle-top')};
        await page.mouse.wheel({deltaY});
        const scale = (await pageOutput(page)).view.scale, f = scale / before.scale;
        if ((f > 1) !== (deltaY < 0)) throw new Error(`a wheel of ${deltaY} took the zoom from ${before.scale} to ${scale}`);
        expectAt(`Top after a wheel of ${deltaY}`, await handleCentre(page, '#handle-top'),
                 [0, 1].map((k) => pointer[k] + f * (before.at[k] - pointer[k])), 0.05);
      }
      // A drag on the empty picture carries both handles with it.
      const stage = await stageBox(page);
      const top = await handleCentre(page, '#handle-top'), base = await handleCentre(page, '#handle-base');
      await page.mouse.move(Math.round(stage.x + 60), Math.round(stage.y + 60));
      await page.mouse.down();
      await page.mouse.move(Math.round(stage.x + 130), Math.round(stage.y + 20), {steps: 8});
      await page.mouse.up();
      expectAt('Top after a pan', await handleCentre(page, '#handle-top'), [top[0] + 70, top[1] - 40]);
      expectAt('Base after a pan', await handleCentre(page, '#handle-base'), [base[0] + 70, base[1] - 40]);
      const values = (await pageOutput(page)).values;
      if (JSON.stringify(values.top) !== '[480,135]') throw new Error('the view\'s changes moved Top to ' + values.top);

      await page.click('#zoom-100');
      const actual = await page.evaluate(() => ({scale: window.curvixPlayground.view().scale,
                                                 text: document.getElementById('zoom-level').textContent}));
      if (!near(actual.scale, 1, 1e-9) || actual.text !== '100 %') throw new Error('100 % gives ' + JSON.stringify(actual));
      await page.click('#zoom-fit');
      const refit = (await pageOutput(page)).view;
      for (const k of ['scale', 'x', 'y']) {
        if (!near(refit[k], fitted[k], 1e-6)) throw new Error(`Fit gives ${JSON.stringify(refit)}, first ${JSON.stringify(fitted)}`);
      }
    });

    await check('a release leaves the view as it was: the untouched handle stays where it is on the screen', async () => {
      await page.select('#image', '960x540');
      await setAmount(page, 50);
      await settled(page);
      const stage = await stageBox(page);
      const base = await handleCentre(page, '#handle-base');
      const view = (await pageOutput(page)).view;
      // Top to near the stage's corner, short of the band that pans.
      const [x, y] = await handleCentre(page, '#handle-top');
      await drag(page, '#handle-top', stage.x + stage.width - 60 - x, stage.y + 60 - y);
      await settled(page);
      const after = await pageOutput(page);
      if (JSON.stringify(after.view) !== JSON.stringify(view)) {
        throw new Error(`the release moved the view from ${JSON.stringify(view)} to ${JSON.stringify(after.view)}`);
      }
      expectAt('Base after the release', await handleCentre(page, '#handle-base'), base);
      sameRender('the render after the release', after,
                 renderNatively(after.commands.render, cardFile(960, 540), path.join(scratch, 'released.png')));
    });

    await check('a point far outside the layer is reached in one drag, its handle still in the picture', async () => {
      await page.select('#image', '960x540');
      await settled(page);
      const stage = await stageBox(page);
      const [x, y] = await handleCentre(page, '#handle-top');
      await page.mouse.move(x, y);
      await page.mouse.down();
      // Past the stage's left edge, then held there while the view moves.
      await page.mouse.move(stage.x - 30, y, {steps: 10});
      const far = -2 * 960;
      await page.waitForFunction(`window.curvixPlayground.values().top[0] < ${far}`, {timeout: 20000});
      const held = await handleCentre(page, '#handle-top');
      await page.mouse.up();
      await settled(page);
      const got = await pageOutput(page);
      if (!(got.values.top[0] < far)) throw new Error(`Top went only as far as ${got.values.top}`);
      if (held[0] < stage.x || held[0] > stage.x + stage.width || held[1] < stage.y || held[1] > stage.y + stage.height) {
        throw new Error(`while held the handle was at ${held}, outside the stage ${JSON.stringify(stage)}`);
      }
      await page.click('#zoom-fit');
      await page.mouse.move(2, 2);
      await page.screenshot({path: path.join(output, 'playground-desktop-handle-beyond.png')});
      sameRender(`Top at ${got.values.top}`, got,
                 renderNatively(got.commands.render, cardFile(960, 540), path.join(scratch, 'far.png')));
    });

    await check('typed points are the host\'s, and one beyond its range is refused in its words and put back', async () => {
      await page.click('#zoom-fit');
      const typed = {'#top-x': -150.5, '#top-y': 620.25, '#base-x': 1200, '#base-y': -80};
      for (const [field, value] of Object.entries(typed)) await typeInto(page, field, value);
      await settled(page);
      const got = await pageOutput(page);
      if (JSON.stringify([got.values.top, got.values.base]) !== '[[-150.5,620.25],[1200,-80]]') {
        throw new Error('the typed points are held as ' + JSON.stringify([got.values.top, got.values.base]));
      }
      expectAt('Top', await handleCentre(page, '#handle-top'), await page.evaluate(() => {
        const v = window.curvixPlayground.view(), s = document.getElementById('stage').getBoundingClientRect();
        return [s.left + 1 + v.x + v.scale * -150.5, s.top + 1 + v.y + v.scale * 620.25];
      }), 1);
      const card = cardFile(960, 540);
      sameRender('the typed points', got, renderNatively(got.commands.render, card, path.join(scratch, 'typed.png')));

      await typeInto(page, '#top-x', 40000);
      await page.waitForSelector('#message:not([hidden])');
      await settled(page);
      const message = await page.$eval('#message-text', (m) => m.textContent);
      if (!/Top: \(40000, 620\.25\) lies beyond \+-32767 pixels/.test(message)) throw new Error('the message says: ' + message);
      const kept = await pageOutput(page);
      if (JSON.stringify(kept.values.top) !== '[-150.5,620.25]') throw new Error('Top is now ' + kept.values.top);
      if ((await page.$eval('#top-x', (f) => f.value)) !== '-150.5') throw new Error('the refused X stayed in its field');
      sameBytes('the picture after the refusal', kept.rgba, got.rgba);
    });

    await check('Reset gives the effect\'s defaults, which curvix-render with no options renders too', async () => {
      const view = (await pageOutput(page)).view;
      await page.click('#reset');
      await settled(page);
      const got = await pageOutput(page);
      const want = {amount: 0, style: 1, adjust: false, top: [480, 135], base: [480, 405]};
      if (JSON.stringify(got.values) !== JSON.stringify(want)) throw new Error('Reset gives ' + JSON.stringify(got.values));
      if (JSON.stringify(got.view) !== JSON.stringify(view)) throw new Error('Reset moved the view');
      const fields = await page.evaluate(() => ['amount-number', 'top-x', 'top-y', 'base-x', 'base-y', 'style']
                                                   .map((id) => document.getElementById(id).value).join(' '));
      if (fields !== '0 480 135 480 405 1') throw new Error('after Reset the panel shows ' + fields);
      const card = cardFile(960, 540);
      const out = path.join(scratch, 'defaults.png');
      execFileSync(curvixRender, [card, out, '--report', out + '.json'], {stdio: ['ignore', 'ignore', 'inherit']});
      sameRender('the defaults', got, {...decodePng(fs.readFileSync(out)),
                                       report: JSON.parse(fs.readFileSync(out + '.json', 'utf8'))});
    });

    await check('the handles announce their positions and the keys that move them', async () => {
      const heard = await page.accessibility('#handle-top');
      if (heard.name !== 'Top, at 480, 135 layer pixels' || !/Arrow keys move it/.test(heard.description)) {
        throw new Error('Top is announced as ' + JSON.stringify(heard));
      }
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      await page.evaluate(() => document.getElementById('handle-top').focus());
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowUp');
      const moved = await page.accessibility('#handle-top');
      if (moved.name !== 'Top, at 481, 134 layer pixels') throw new Error('after two keys Top is ' + moved.name);
      const base = await page.accessibility('#handle-base');
      if (base.name !== 'Base, at 480, 405 layer pixels') throw new Error('Base is announced as ' + base.name);
      await page.click('#reset');
      await settled(page);
    });

    await check('handles keep their contrast at rest, hovered, focused and dragged, on white and on black', async () => {
      await openFile(page, halvesFile);
      await setAmount(page, 0);
      const lines = [];
      for (const [top, base] of [[[100, 100], [300, 100]], [[300, 100], [100, 100]]]) {
        await typeInto(page, '#top-x', top[0]);
        await typeInto(page, '#base-x', base[0]);
        await typeInto(page, '#top-y', top[1]);
        await typeInto(page, '#base-y', base[1]);
        await settled(page);
        for (const id of ['#handle-top', '#handle-base']) {
          const [x, y] = await handleCentre(page, id);
          const states = {
            rest: async () => {
              await page.mouse.move(2, 2);
              await page.evaluate(() => document.activeElement && document.activeElement.blur());
            },
            hovered: () => page.mouse.move(x, y),
            focused: async () => {
              await page.mouse.move(2, 2);
              // Reached by the keyboard, as :focus-visible wants.
              await page.evaluate(() => document.activeElement && document.activeElement.blur());
              for (let n = 0; n < 60 && await page.evaluate((s) => document.activeElement !== document.querySelector(s), id); ++n) {
                await page.keyboard.press('Tab');
              }
            },
            dragged: async () => {
              await page.mouse.move(x, y);
              await page.mouse.down();
            },
          };
          for (const [name, enter] of Object.entries(states)) {
            await enter();
            await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
            const style = await page.$eval(id, (h) => ({fill: getComputedStyle(h).backgroundColor,
                                                        text: getComputedStyle(h).color,
                                                        dragging: h.classList.contains('dragging'),
                                                        focused: document.activeElement === h}));
            const {weakest, background} = await edgeContrast(page, id);
            if (name === 'dragged') await page.mouse.up();
            const label = contrast(rgbOf(style.fill), rgbOf(style.text));
            const on = luminance(background) > 0.5 ? 'white' : 'black';
            lines.push(`${id.slice(8)} ${name} on ${on}: label ${label.toFixed(1)}:1, rim ${weakest.toFixed(1)}:1`);
            if (name === 'dragged' && !style.dragging) throw new Error(`${id} was not dragged`);
            if (name === 'focused' && !style.focused) throw new Error(`${id} was not reached by Tab`);
            if (label < 4.5) throw new Error(`${id} ${name}: its label contrasts ${label.toFixed(2)}:1 with its fill ${style.fill}`);
            if (weakest < 3) throw new Error(`${id} ${name} on ${on}: its rim contrasts only ${weakest.toFixed(2)}:1 somewhere`);
          }
        }
      }
      say('        ' + lines.join('\n        '));
      // The drags above did not move the points.
      const values = (await pageOutput(page)).values;
      if (JSON.stringify([values.top, values.base]) !== '[[300,100],[100,100]]') {
        throw new Error('pressing the handles moved them: ' + JSON.stringify(values));
      }
    });

    await check('the image menu names the user\'s own image, and every card can be picked again', async () => {
      await openFile(page, demoCard);
      const menu = await page.$eval('#image', (m) => ({value: m.value, text: m.selectedOptions[0].textContent}));
      if (menu.value !== 'file' || menu.text !== 'Your image: test-card.png, 240 × 180') {
        throw new Error('with the image open the menu shows ' + JSON.stringify(menu));
      }
      await page.select('#image', '960x540');
      await settled(page);
      let layer = await page.evaluate(() => document.getElementById('layer-name').textContent);
      if (layer !== 'Showing the test card, 960 × 540.') throw new Error('picking the card shows: ' + layer);
      await page.select('#image', 'file');
      await settled(page);
      layer = await page.evaluate(() => document.getElementById('layer-name').textContent);
      if (layer !== 'Showing test-card.png, 240 × 180.') throw new Error('picking the image again shows: ' + layer);
    });

    await check('the command lines are as short as the 16.16 values allow, and ffmpeg and melt render the page\'s bytes', async () => {
      await page.select('#image', '1920x1080');
      await page.select('#style', '2');
      await setAmount(page, -37.3);
      await drag(page, '#handle-top', 23, -17);
      await settled(page);
      const got = await pageOutput(page);
      const line = got.commands.ffmpeg;
      const params = line.match(/filter_params=([^"]+)"/)[1].split('|');
      const layerWidth = 1920, layerHeight = 1080;
      // Each number is the shortest that keeps its 16.16 value: one digit
      // fewer, at the nearest, changes it.
      const fixed = (v) => {
        const s = v * 65536, f = Math.floor(s), r = s - f;
        return r > 0.5 || (r === 0.5 && f % 2 !== 0) ? f + 1 : f;
      };
      const asHost = [(f) => -250 + 500 * f, null, null, (f) => f * layerWidth, (f) => f * layerHeight,
                      (f) => f * layerWidth, (f) => f * layerHeight, null];
      params.forEach((text, k) => {
        if (!asHost[k]) return;
        const digits = text.replace(/^-?0*\.?0*/, '').replace('.', '').length;
        if (digits > 1) {
          const shorter = Number(Number(text).toPrecision(digits - 1));
          if (shorter !== Number(text) && fixed(asHost[k](shorter)) === fixed(asHost[k](Number(text)))) {
            throw new Error(`parameter ${k} is ${text}, but ${shorter} gives the same 16.16 value`);
          }
        }
      });
      if (!(await page.$eval('#melt', (m) => m.hidden))) throw new Error('a width of 1920 is warned about');
      const ffmpeg = runShownLine(line, scratch, card1080, 'test-card-1920x1080.png', 'curvix-ffmpeg.png');
      sameBytes(`ffmpeg's frame (${line})`, ffmpeg.rgba, layerWindow(got, layerWidth, layerHeight));

      // A width that is not a multiple of 16: the page warns and offers melt.
      const narrow = path.join(scratch, 'narrow.png');
      const card = decodePng(fs.readFileSync(demoCard));
      const cut = Buffer.alloc(230 * card.height * 4);
      for (let y = 0; y < card.height; ++y) card.rgba.copy(cut, y * 230 * 4, y * card.width * 4, (y * card.width + 230) * 4);
      fs.writeFileSync(narrow, encodePng(230, card.height, cut));
      await openFile(page, narrow);
      await page.select('#style', '4');
      await settled(page);
      const warned = await page.evaluate(() => ({hidden: document.getElementById('melt').hidden,
                                                 text: document.getElementById('melt-warning').textContent}));
      if (warned.hidden || !/230 pixels wide, not a multiple of 16: Debian 12's ffmpeg garbles/.test(warned.text)) {
        throw new Error('for a width of 230 the page says ' + JSON.stringify(warned));
      }
      const narrowGot = await pageOutput(page);
      const melt = runShownLine(narrowGot.commands.melt, scratch, narrow, 'narrow.png', 'curvix-melt.png');
      sameBytes(`melt's frame (${narrowGot.commands.melt})`, melt.rgba, layerWindow(narrowGot, 230, card.height));
      say(`        ${line}\n        ${narrowGot.commands.melt}`);
    });

    await check('a broken image file gives a clear message and the page keeps working; a dropped one is taken', async () => {
      await page.select('#image', '240x180');
      await settled(page);
      const before = await pageOutput(page);
      const broken = path.join(scratch, 'broken.png');
      fs.writeFileSync(broken, Buffer.concat([fs.readFileSync(demoCard).subarray(0, 40), Buffer.from('not the rest of a PNG')]));
      await (await page.$('#file')).uploadFile(broken);
      await page.waitForSelector('#message:not([hidden])', {timeout: 10000});
      const message = await page.$eval('#message-text', (m) => m.textContent);
      if (!/Cannot open "broken\.png".*cannot decode/.test(message)) throw new Error('the message says: ' + message);
      const layer = await pageLayer(page);
      if (layer.width !== 240 || layer.fileName !== null) throw new Error('the broken file replaced the layer');

      // Still working: a typed Amount out of range is refused in words, and a
      // good file dropped on the picture is taken and bends as curvix-render
      // bends it.
      await setAmount(page, 1000);
      const refusal = await page.$eval('#message-text', (m) => m.textContent);
      if (!/Amount runs from -250 to 250/.test(refusal)) throw new Error('out of range, the message says: ' + refusal);
      if ((await page.$eval('#amount-number', (b) => b.value)) !== String(before.values.amount)) {
        throw new Error('the refused Amount stayed in the box');
      }
      await page.evaluate((base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const files = new DataTransfer();
        files.items.add(new File([bytes], 'test-card.png', {type: 'image/png'}));
        const drop = new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true});
        document.getElementById('stage').dispatchEvent(drop);
      }, fs.readFileSync(demoCard).toString('base64'));
      await page.waitForFunction(() => document.getElementById('layer-name').textContent.startsWith('Showing test-card.png'));
      await page.select('#style', '4');
      await settled(page);
      if (!(await page.$eval('#message', (m) => m.hidden))) throw new Error('the message stayed after a good file');
      const got = await pageOutput(page);
      if (!got.commands.render.startsWith('curvix-render test-card.png ')) {
        throw new Error('the command line does not name the file: ' + got.commands.render);
      }
      sameRender('the opened file', got, renderNatively(got.commands.render, demoCard, path.join(scratch, 'opened.png')));
    });

    await check('a full render that a newer change makes stale is dropped, not waited for, in both modules', async () => {
      const single = await newPage(kDesktop, plain.url);
      for (const [p, what, want] of [[page, 'threaded', 'stopped'], [single, 'single-threaded', 'dropped']]) {
        await p.bringToFront();
        await openFile(p, photoFile);
        // Style 2 is asked for, and while it renders, Style 3.
        let outcome = null;
        for (let attempt = 0; attempt < 5 && outcome !== want; ++attempt) {
          await p.select('#style', '1');
          await settled(p);
          outcome = await p.evaluate(async () => {
            const select = document.getElementById('style');
            const choose = (v) => {
              select.value = v;
              select.dispatchEvent(new Event('change', {bubbles: true}));
            };
            const start = window.curvixPlayground.renders().length;
            choose('2');
            for (const asked = Date.now(); !window.curvixPlayground.rendering();) {
              if (Date.now() - asked > 10000) return 'never started';
              await new Promise((r) => setTimeout(r, 1));
            }
            await new Promise((r) => setTimeout(r, 15));
            choose('3');
            await window.curvixPlayground.settled();
            const log = window.curvixPlayground.renders().slice(start);
            const stale = log.filter((r) => r.values.style === 2);
            if (stale.some((r) => r.outcome === 'shown')) return 'shown';
            return stale.length ? stale[stale.length - 1].outcome : 'none';
          });
        }
        if (outcome !== want) throw new Error(`${what}: the stale render was ${outcome}, want ${want}`);
        const got = await pageOutput(p, {digest: true});
        if (got.values.style !== 3) throw new Error(`${what}: the page settled on style ${got.values.style}`);
        sameRender(`${what}, the newer render`, got,
                   renderNatively(got.commands.render, photoFile, path.join(scratch, `photo-${what}.png`)));
      }

      // One thread renders 12 megapixels for long enough to watch: the page
      // says so, and answers the keyboard and draws frames meanwhile.
      await single.select('#style', '1');
      await settled(single);
      await single.select('#style', '2');
      await single.waitForSelector('#rendering:not([hidden])', {timeout: 10000});
      const badge = await single.$eval('#rendering', (b) => b.textContent);
      if (badge !== 'Rendering 4000 × 3000…') throw new Error('while rendering the page says ' + badge);
      await single.evaluate(() => {
        window.framesWhileRendering = 0;
        const count = () => {
          if (!window.curvixPlayground.rendering()) return;
          ++window.framesWhileRendering;
          requestAnimationFrame(count);
        };
        requestAnimationFrame(count);
      });
      await setAmount(single, 12.5);
      const meanwhile = await single.evaluate(() => ({busy: window.curvixPlayground.rendering(),
                                                      line: window.curvixPlayground.commandLines().render,
                                                      frames: window.framesWhileRendering}));
      if (!meanwhile.busy) throw new Error('the render ended before the page could be tried');
      if (!/--amount 12\.5 /.test(meanwhile.line) || meanwhile.frames < 1) {
        throw new Error('while rendering the page did not answer: ' + JSON.stringify(meanwhile));
      }
      await settled(single);
      await single.close();
      await page.bringToFront();
    });

    await check('screenshots at desktop and phone widths; at a phone\'s width nothing runs off the side', async () => {
      const showcase = async (p) => {
        await p.select('#image', '960x540');
        await p.select('#style', '2');
        await setAmount(p, 80);
        await settled(p);
        await p.click('#zoom-fit');
      };
      await showcase(page);
      const desktop = path.join(output, 'playground-desktop.png');
      await page.screenshot({path: desktop, fullPage: true});
      const [tx, ty] = await handleCentre(page, '#handle-top');
      await page.mouse.move(tx, ty);
      await page.screenshot({path: path.join(output, 'playground-desktop-handle-hovered.png')});
      await page.mouse.move(2, 2);
      if ((await page.$eval('#stage-hint', (h) => h.textContent)) !== 'Drop an image to bend it') {
        throw new Error('with a mouse the hint does not speak of dropping');
      }
      // Zoomed in where the hills meet the sky beside the sun.
      await openFile(page, photoFile);
      const stage = await stageBox(page);
      const v = (await pageOutput(page, {digest: true})).view;
      await page.mouse.move(Math.round(stage.x + 1 + v.x + v.scale * 3000), Math.round(stage.y + 1 + v.y + v.scale * 1500));
      for (let i = 0; i < 6; ++i) await page.mouse.wheel({deltaY: -300});
      await settled(page);
      await page.screenshot({path: path.join(output, 'playground-desktop-photo-zoomed.png')});

      // A page of its own, since a phone's touch screen cannot be switched on
      // under a loaded page.
      const phonePage = await newPage(kPhone, url);
      await showcase(phonePage);
      const phone = path.join(output, 'playground-phone.png');
      await phonePage.screenshot({path: phone, fullPage: true});
      const fit = await phonePage.evaluate(() => {
        const stage = document.getElementById('stage').getBoundingClientRect();
        const inside = (id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          const x = r.left + r.width / 2, y = r.top + r.height / 2;
          return x >= stage.left && x <= stage.right && y >= stage.top && y <= stage.bottom;
        };
        return {overflow: document.documentElement.scrollWidth - window.innerWidth,
                handles: inside('handle-top') && inside('handle-base')};
      });
      if (fit.overflow > 0) throw new Error(`the page is ${fit.overflow} px wider than the phone`);
      if (!fit.handles) throw new Error('a handle is outside the picture at phone width');
      // A finger's drag moves Top at this width too.
      const [x, y] = await handleCentre(phonePage, '#handle-top');
      const was = (await pageOutput(phonePage)).values.top;
      await phonePage.touchscreen.touchStart(x, y);
      await phonePage.touchscreen.touchMove(x + 20, y + 10);
      await phonePage.touchscreen.touchEnd();
      await settled(phonePage);
      const now = (await pageOutput(phonePage)).values.top;
      if (now[0] === was[0] && now[1] === was[1]) throw new Error('a touch drag did not move Top');
      await phonePage.mouse.move(...(await handleCentre(phonePage, '#handle-top')));
      await phonePage.screenshot({path: path.join(output, 'playground-phone-handle-hovered.png')});

      // Two fingers spread about Top zoom about it and leave it between them.
      const [px, py] = await handleCentre(phonePage, '#handle-top');
      const scale = (await pageOutput(phonePage)).view.scale;
      await phonePage.touchscreen.touches('touchStart', [[px - 45, py], [px + 45, py]]);
      for (let step = 1; step <= 6; ++step) {
        await phonePage.touchscreen.touches('touchMove', [[px - 45 - 7.5 * step, py], [px + 45 + 7.5 * step, py]]);
      }
      await phonePage.touchscreen.touchEnd();
      const pinched = (await pageOutput(phonePage)).view.scale;
      expectAt('Top after the pinch', await handleCentre(phonePage, '#handle-top'), [px, py], 1);
      if (!near(pinched / scale, 2, 0.05)) throw new Error(`spreading two fingers to twice apart zoomed ${pinched / scale} times`);

      // The hint speaks of opening, and an error shows at the picture.
      const hint = await phonePage.$eval('#stage-hint', (h) => h.textContent);
      if (hint !== 'Open an image to bend it') throw new Error('on a phone the hint says: ' + hint);
      await typeInto(phonePage, '#base-y', 99999);
      await phonePage.waitForSelector('#message:not([hidden])');
      const where = await phonePage.evaluate(() => {
        const m = document.getElementById('message').getBoundingClientRect();
        const s = document.getElementById('stage').getBoundingClientRect();
        return {inside: m.top >= s.top && m.bottom <= s.bottom && m.left >= s.left && m.right <= s.right};
      });
      if (!where.inside) throw new Error('on a phone the message is not on the picture');
      await phonePage.click('#message-close');

      await openFile(phonePage, photoFile);
      await phonePage.click('#zoom-100');
      await phonePage.evaluate(() => window.scrollTo(0, 0));
      await phonePage.screenshot({path: path.join(output, 'playground-phone-photo-zoomed.png')});
      await phonePage.click('#zoom-fit');
      await typeInto(phonePage, '#top-x', -2500);
      await settled(phonePage);
      await phonePage.click('#zoom-fit');
      await phonePage.evaluate(() => window.scrollTo(0, 0));
      await phonePage.screenshot({path: path.join(output, 'playground-phone-handle-beyond.png')});
      await phonePage.close();
      await page.bringToFront();
      say(`        ${output}/playground-{desktop,phone}{,-handle-hovered,-handle-beyond,-photo-zoomed}.png`);
    });

    await check('nothing was fetched from elsewhere and no script failed', async () => {
      if (foreign.length) throw new Error('requests to elsewhere: ' + foreign.join(', '));
      if (pageErrors.length) throw new Error('errors on the page: ' + pageErrors.join('; '));
    });
  } catch (e) {
    results.push(false);
    say(`FAILED  setting up: ${e.stack || e}`);
  } finally {
    if (browser) await browser.close();
    for (const server of servers) server.close();
    fs.rmSync(scratch, {recursive: true, force: true});
    fs.rmSync(profile, {recursive: true, force: true});
  }
  const passed = results.filter((r) => r).length;
  say(`${passed} passed, ${results.length - passed} failed`);
  fs.writeFileSync(path.join(output, 'browser-test.txt'), said.join('\n') + '\n');
  process.exitCode = passed === results.length ? 0 : 1;
}

// curvix-render's line for other values of the same points and style.
function commandFor(line, values) {
  return line.replace(/--top \S+/, `--top ${values.top[0]},${values.top[1]}`)
      .replace(/--base \S+/, `--base ${values.base[0]},${values.base[1]}`);
}

main();
