// What the browser tests and the goals' measurements do with the page: serve
// it with the playground's own server, wait for it to be at rest, read what it
// rendered, and work its controls as a user does.
'use strict';

const {spawn} = require('child_process');
const fs = require('fs');
const path = require('path');

// ---- Serving the page: the playground's own server, isolated or not ----

function serve(root, {isolated}) {
  const args = [path.join(__dirname, '..', 'serve.py'), root, '--port', '0'];
  if (!isolated) args.push('--no-isolation');
  const child = spawn(process.env.CURVIX_PYTHON || 'python3', args, {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`serve.py ended at start (${code})`)));
    child.stdout.setEncoding('utf8');
    child.stdout.once('data', (line) => resolve({url: line.trim(), close: () => child.kill('SIGTERM')}));
  });
}

// ---- Talking to the page ----

async function waitReady(page) {
  await page.waitForSelector('body[data-ready="true"]', {timeout: 60000});
  await settled(page);
}

// The page at rest, or a failure after a while rather than a test that hangs.
function settled(page, timeout = 120000) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => {
      page.evaluate(() => window.curvixPlayground.restless()).then(
          (why) => reject(new Error(`the page did not come to rest in ${timeout} ms: ${why.join(', ')}`)), reject);
    }, timeout);
  });
  return Promise.race([page.evaluate(() => window.curvixPlayground.settled().then(() => true)), late])
      .finally(() => clearTimeout(timer));
}

// The page's last output buffer and the values it was rendered with, once
// every pending frame has run; its pixels as bytes, or for a large one as a
// SHA-256 digest.
async function pageOutput(page, {digest = false} = {}) {
  const o = await page.evaluate(async (digest) => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const o = window.curvixPlayground.output();
    // values: the page's now; renderedValues: those the picture was made
    // with, which a preview shown during a drag may lag.
    const common = {...o, rgba: null, renderedValues: o.values, values: window.curvixPlayground.values(),
                    commands: window.curvixPlayground.commandLines(), view: window.curvixPlayground.view()};
    if (digest) {
      const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', o.rgba));
      return {...common, sha256: Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('')};
    }
    let text = '';
    for (let i = 0; i < o.rgba.length; i += 0x8000) text += String.fromCharCode(...o.rgba.subarray(i, i + 0x8000));
    return {...common, rgba: btoa(text)};
  }, digest);
  return o.rgba === null ? o : {...o, rgba: Buffer.from(o.rgba, 'base64')};
}

async function pageLayer(page) {
  const layer = await page.evaluate(async () => {
    const l = await window.curvixPlayground.layer();
    let text = '';
    for (let i = 0; i < l.rgba.length; i += 0x8000) text += String.fromCharCode(...l.rgba.subarray(i, i + 0x8000));
    return {...l, rgba: btoa(text)};
  });
  return {...layer, rgba: Buffer.from(layer.rgba, 'base64')};
}

// The card as the page's PNG download writes it.
async function savePageCard(page, file) {
  const base64 = await page.evaluate(async () => {
    const l = await window.curvixPlayground.layer();
    const blob = await window.curvixPlayground.encodePng(l.rgba, l.width, l.height);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  fs.writeFileSync(file, Buffer.from(base64, 'base64'));
}

// Types into a field as a user does: select what is there, type, leave it.
async function typeInto(page, selector, value) {
  await page.click(selector, {clickCount: 3});
  // Under a touch screen's emulation a click neither focuses nor selects.
  await page.$eval(selector, (field) => {
    field.focus();
    field.select();
  });
  await page.keyboard.type(String(value));
  await page.keyboard.press('Tab');  // a change is committed when the box is left
}

const setAmount = (page, value) => typeInto(page, '#amount-number', value);

async function openFile(page, file) {
  const name = path.basename(file);
  await (await page.$('#file')).uploadFile(file);
  await page.waitForFunction(`(() => { const l = document.getElementById('layer-name').textContent;
                               return l.startsWith(${JSON.stringify('Showing ' + name)}); })()`,
                             {timeout: 60000});
  await settled(page);
}

async function handleCentre(page, id) {
  const box = await (await page.$(id)).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

async function stageBox(page) {
  return (await page.$('#stage')).boundingBox();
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

module.exports = {serve, waitReady, settled, pageOutput, pageLayer, savePageCard, typeInto, setAmount, openFile,
                  handleCentre, stageBox, drag};
