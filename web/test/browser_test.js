// The playground in a real browser: Debian's chromium, headless, driven over
// the DevTools protocol by the small driver beside this file. The page is set up through its
// controls and its handles are dragged with real mouse events; what the
// effect rendered is read from the page and held, byte for byte, to what
// curvix-render writes for the same card and the same parameters, run from
// the very command line the page shows.
//
// Environment (ctest sets it): CURVIX_SITE the built page, CURVIX_RENDER the
// native tool, CURVIX_CHROMIUM the browser, CURVIX_TEST_OUTPUT where
// screenshots are written.
'use strict';

const {execFileSync} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const devtools = require('./devtools.js');
const {decodePng} = require('./png.js');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run this test through ctest`);
  return value;
};
const site = env('CURVIX_SITE');
const curvixRender = env('CURVIX_RENDER');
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

// ---- Serving the page: its files only, on the loopback address ----

const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};

function serve(root) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    if (req.method !== 'GET' || !file.startsWith(root + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- Talking to the page ----

// The page's last output buffer and the values it was rendered with, once
// every pending frame has run.
async function pageOutput(page) {
  return page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const o = window.curvixPlayground.output();
    let text = '';
    for (let i = 0; i < o.rgba.length; i += 0x8000) text += String.fromCharCode(...o.rgba.subarray(i, i + 0x8000));
    return {...o, rgba: btoa(text), values: window.curvixPlayground.values(),
            commands: window.curvixPlayground.commandLines()};
  }).then((o) => ({...o, rgba: Buffer.from(o.rgba, 'base64')}));
}

const settled = (page) => page.evaluate(() => window.curvixPlayground.settled().then(() => true));

async function pageLayer(page) {
  const layer = await page.evaluate(() => {
    const l = window.curvixPlayground.layer();
    let text = '';
    for (let i = 0; i < l.rgba.length; i += 0x8000) text += String.fromCharCode(...l.rgba.subarray(i, i + 0x8000));
    return {...l, rgba: btoa(text)};
  });
  return {...layer, rgba: Buffer.from(layer.rgba, 'base64')};
}

// The card as the page's PNG download writes it.
async function savePageCard(page, file) {
  const base64 = await page.evaluate(async () => {
    const l = window.curvixPlayground.layer();
    const blob = await window.curvixPlayground.encodePng(l.rgba, l.width, l.height);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  fs.writeFileSync(file, Buffer.from(base64, 'base64'));
}

async function setAmount(page, value) {
  await page.click('#amount-number', {clickCount: 3});
  await page.keyboard.type(String(value));
  await page.keyboard.press('Tab');  // a change is committed when the box is left
}

async function handleCentre(page, id) {
  const box = await (await page.$(id)).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

// Holds the handle, moves it by (dx, dy) in steps, and, unless told to keep
// holding, lets go.
async function drag(page, id, dx, dy, {hold = false} = {}) {
  const [x, y] = await handleCentre(page, id);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, {steps: 12});
  if (!hold) await page.mouse.up();
}

// ---- curvix-render, from the page's own command line ----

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

// The page's buffer against the tool's file and report: size, origin, bytes.
function sameRender(what, page, native) {
  const r = native.report;
  const got = `${page.width}x${page.height} origin ${page.originX},${page.originY}`;
  const want = `${r.width}x${r.height} origin ${r.origin_x},${r.origin_y}`;
  if (got !== want) throw new Error(`${what}: the page's buffer is ${got}, curvix-render's ${want}`);
  sameBytes(what, page.rgba, native.rgba);
}

// ---- The checks ----

async function main() {
  fs.rmSync(output, {recursive: true, force: true});
  fs.mkdirSync(output, {recursive: true});
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'curvix-playground-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'curvix-chromium-'));
  const results = [];
  let server, browser;
  const check = async (name, body) => {
    try {
      await body();
      results.push(true);
      say(`ok      ${name}`);
    } catch (e) {
      results.push(false);
      say(`FAILED  ${name}\n        ${e.stack || e}`);
    }
  };

  try {
    if (!fs.existsSync(curvixRender)) {
      throw new Error(`no curvix-render at ${curvixRender}: build the native preset first ` +
                      '(tools/test-all.sh web does), or point CURVIX_RENDER at one');
    }
    execFileSync(curvixRender, ['--demo', path.join(scratch, 'demo')], {stdio: ['ignore', 'ignore', 'inherit']});
    const demoCard = path.join(scratch, 'demo', 'test-card.png');

    server = await serve(path.resolve(site));
    const url = `http://127.0.0.1:${server.address().port}/`;
    browser = await devtools.launch({
      executablePath: chromium,
      userDataDir: profile,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e.message));
    // Nothing may be fetched from anywhere but the page's own server.
    const foreign = [];
    page.on('request', (r) => {
      if (!r.url().startsWith(url) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) {
        foreign.push(r.url());
      }
    });
    await page.setViewport(kDesktop);
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]', {timeout: 60000});
    await settled(page);

    await check('the page shows the built-in test card, byte for byte the one curvix-render writes', async () => {
      await page.select('#card-size', '240x180');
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
        const c = document.getElementById('output');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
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

    await check('while a handle moves the page previews through the host\'s downsample, then renders in full', async () => {
      await page.click('#quality-high');
      await setAmount(page, 64);
      await page.select('#style', '1');
      await page.select('#card-size', '1920x1080');
      await settled(page);
      const card = path.join(scratch, 'card-1920x1080.png');
      await savePageCard(page, card);
      sameBytes('the card PNG the page writes', decodePng(fs.readFileSync(card)).rgba, (await pageLayer(page)).rgba);

      await drag(page, '#handle-top', 40, 30, {hold: true});
      const preview = await pageOutput(page);
      await page.mouse.up();
      if (preview.downsample <= 1) throw new Error('the render during the drag was at full resolution');
      const wantPreview = renderNatively(preview.commands.render, card, path.join(scratch, 'preview.png'),
                                         ['--downsample', String(preview.downsample)]);
      sameRender(`the preview at 1/${preview.downsample}`, preview, wantPreview);

      await settled(page);
      const full = await pageOutput(page);
      if (full.downsample !== 1) throw new Error(`after the drag the page rendered at 1/${full.downsample}`);
      const wantFull = renderNatively(full.commands.render, card, path.join(scratch, 'full.png'));
      sameRender('the full render after the drag', full, wantFull);
      say(`        the preview rendered at 1/${preview.downsample} in ${preview.ms.toFixed(1)} ms`);
    });

    await check('one full-resolution render of the 1920 x 1080 card: the page next to native, single-threaded', async () => {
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
      const card = path.join(scratch, 'card-1920x1080.png');
      const nativeTimes = [];
      for (let i = 0; i < 3; ++i) {
        nativeTimes.push(renderNatively(commands.render, card, path.join(scratch, 'timed.png'), ['--threads', '1']).report.render_ms);
      }
      const p = Math.min(...pageTimes), q = Math.min(...nativeTimes);
      say(`        page ${p.toFixed(1)} ms, native single-thread ${q.toFixed(1)} ms: ` +
                  `the page takes ${(p / q).toFixed(2)} times as long (${commands.render})`);
    });

    await check('a broken image file gives a clear message and the page keeps working; a dropped one is taken', async () => {
      await page.select('#card-size', '240x180');
      await settled(page);
      const before = await pageOutput(page);
      const broken = path.join(scratch, 'broken.png');
      fs.writeFileSync(broken, Buffer.concat([fs.readFileSync(demoCard).subarray(0, 40), Buffer.from('not the rest of a PNG')]));
      await (await page.$('#file')).uploadFile(broken);
      await page.waitForSelector('#message:not([hidden])', {timeout: 10000});
      const message = await page.$eval('#message', (m) => m.textContent);
      if (!/Cannot open "broken\.png".*cannot decode/.test(message)) throw new Error('the message says: ' + message);
      const layer = await pageLayer(page);
      if (layer.width !== 240 || layer.fileName !== null) throw new Error('the broken file replaced the layer');

      // Still working: a typed Amount out of range is refused in words, and a
      // good file dropped on the picture is taken and bends as curvix-render
      // bends it.
      await setAmount(page, 1000);
      const refusal = await page.$eval('#message', (m) => m.textContent);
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
      await page.waitForFunction(() => window.curvixPlayground.layer().fileName === 'test-card.png');
      await page.select('#style', '4');
      await settled(page);
      if (!(await page.$eval('#message', (m) => m.hidden))) throw new Error('the message stayed after a good file');
      const got = await pageOutput(page);
      if (!got.commands.render.startsWith('curvix-render test-card.png ')) {
        throw new Error('the command line does not name the file: ' + got.commands.render);
      }
      sameRender('the opened file', got, renderNatively(got.commands.render, demoCard, path.join(scratch, 'opened.png')));
    });

    await check('screenshots at desktop and phone widths; at a phone\'s width nothing runs off the side', async () => {
      const showcase = async (p) => {
        await p.select('#card-size', '960x540');
        await p.select('#style', '2');
        await setAmount(p, 80);
        await settled(p);
      };
      await showcase(page);
      const desktop = path.join(output, 'playground-desktop.png');
      await page.screenshot({path: desktop, fullPage: true});

      // A page of its own, since a phone's touch screen cannot be switched on
      // under a loaded page.
      const phonePage = await browser.newPage();
      phonePage.on('pageerror', (e) => pageErrors.push(e.message));
      await phonePage.setViewport(kPhone);
      await phonePage.goto(url);
      await phonePage.waitForSelector('body[data-ready="true"]', {timeout: 60000});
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
      await phonePage.close();
      say(`        ${desktop}\n        ${phone}`);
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
    if (server) server.close();
    fs.rmSync(scratch, {recursive: true, force: true});
    fs.rmSync(profile, {recursive: true, force: true});
  }
  const passed = results.filter((r) => r).length;
  say(`${passed} passed, ${results.length - passed} failed`);
  fs.writeFileSync(path.join(output, 'browser-test.txt'), said.join('\n') + '\n');
  process.exitCode = passed === results.length ? 0 : 1;
}

main();
