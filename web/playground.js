// The playground page: draws what the effect renders and forwards the user's
// input. Every pixel, every parameter's name, range and entries, and every
// render time come from the WebAssembly build of the effect and the reference
// host (curvix-playground.js); nothing here bends or samples anything.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // While a handle or the slider moves, previews are rendered at a reduced
  // resolution small enough to take about this long, the way a compositing
  // host previews; the full resolution follows when the movement stops.
  const kPreviewMs = 40;
  const kMaxPreviewDownsample = 16;
  // The slider counts as still this long after its last movement.
  const kSettleMs = 200;
  // Points are kept to a hundredth of a pixel, so the command lines state
  // exactly the values that were rendered.
  const kPointSteps = 100;
  // Room left round the picture when it is fitted into the stage.
  const kFitMargin = 0.92;

  const stage = $('stage');
  const canvas = $('output');
  const context = canvas.getContext('2d', {willReadFrequently: true});

  let wasm = null;
  const state = {
    effect: null,
    defs: {},  // by option name: amount, style, adjust-to-distance, top, base
    values: {amount: 0, style: 1, adjust: false, top: [0, 0], base: [0, 0]},
    layer: null,  // {width, height, fileName (null for the card)}
    highQuality: true,
    last: null,  // the last render: its answer and its straight RGBA
    msPerPixel: null,  // of the last full-resolution render, per layer pixel
    dragging: null,
    sliderMoving: false,
    settleTimer: 0,
    pending: false,
    view: null,  // {scale, x, y}: stage pixel = x + scale * layer pixel
    waiters: [],
    messageKind: null,
  };

  // ---- The effect, through the playground's calls ----

  function call(name, ...args) {
    const answer = JSON.parse(wasm.UTF8ToString(wasm['_' + name](...args)));
    if (answer.error) throw new Error(answer.error);
    return answer;
  }

  // The way curvix-render names the option that sets a parameter.
  function optionName(name) {
    return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  }

  function bindParameters(params) {
    const wanted = {
      'amount': 'slider',
      'style': 'popup',
      'adjust-to-distance': 'checkbox',
      'top': 'point',
      'base': 'point',
    };
    for (const def of params) {
      const option = optionName(def.name);
      if (wanted[option] === def.type) state.defs[option] = def;
    }
    const missing = Object.keys(wanted).filter((option) => !state.defs[option]);
    if (missing.length) throw new Error('the effect registered no ' + missing.join(', '));
  }

  function applyValues() {
    const d = state.defs;
    const v = state.values;
    call('curvix_set_param', d.amount.index, v.amount, 0);
    call('curvix_set_param', d.style.index, v.style, 0);
    call('curvix_set_param', d['adjust-to-distance'].index, v.adjust ? 1 : 0, 0);
    call('curvix_set_param', d.top.index, v.top[0], v.top[1]);
    call('curvix_set_param', d.base.index, v.base[0], v.base[1]);
  }

  function interacting() {
    return state.dragging !== null || state.sliderMoving;
  }

  function previewDownsample() {
    const pixels = state.layer.width * state.layer.height;
    const msPerPixel = state.msPerPixel ?? 1e-4;
    const n = Math.ceil(Math.sqrt((msPerPixel * pixels) / kPreviewMs));
    return Math.max(1, Math.min(kMaxPreviewDownsample, n));
  }

  function render() {
    if (!state.layer) return;
    const downsample = interacting() ? previewDownsample() : 1;
    let answer;
    try {
      applyValues();
      answer = call('curvix_render', downsample, state.highQuality ? 1 : 0);
    } catch (e) {
      showMessage(e.message, 'render');
      return;
    }
    if (state.messageKind === 'render') hideMessage();
    const ptr = wasm._curvix_output_pixels();
    const rgba = wasm.HEAPU8.slice(ptr, ptr + answer.width * answer.height * 4);
    state.last = {...answer, rgba};
    if (downsample === 1) state.msPerPixel = answer.ms / (state.layer.width * state.layer.height);
    try {
      canvas.width = answer.width;
      canvas.height = answer.height;
      context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), answer.width, answer.height), 0, 0);
    } catch (e) {
      // A browser caps a canvas's size below what the host may allocate.
      showMessage(`The ${answer.width} × ${answer.height} output buffer is larger than this browser can show; ` +
                  'its PNG can still be downloaded.', 'render');
    }
    if (!interacting()) fitView();
    layout();
    showStatus();
  }

  function scheduleRender() {
    if (state.pending) return;
    state.pending = true;
    requestAnimationFrame(() => {
      state.pending = false;
      render();
      settleWaiters();
    });
  }

  // Resolves those waiting for the page to be still: nothing moving, nothing
  // pending, and the last render at full resolution.
  function settleWaiters() {
    if (interacting() || state.pending || !state.last || state.last.downsample !== 1) return;
    const waiters = state.waiters;
    state.waiters = [];
    for (const resolve of waiters) resolve(state.last);
  }

  // ---- Layers ----

  function scalePoints(oldLayer, newLayer) {
    const d = state.defs;
    const round = (v) => Math.round(v * kPointSteps) / kPointSteps;
    for (const point of ['top', 'base']) {
      if (oldLayer) {
        const [x, y] = state.values[point];
        state.values[point] = [round((x * newLayer.width) / oldLayer.width),
                               round((y * newLayer.height) / oldLayer.height)];
      } else {
        const [px, py] = d[point].default;  // percent of the layer
        state.values[point] = [round((px * newLayer.width) / 100), round((py * newLayer.height) / 100)];
      }
    }
  }

  function useLayer(answer, fileName) {
    const layer = {width: answer.width, height: answer.height, fileName};
    scalePoints(state.layer, layer);
    state.layer = layer;
    state.msPerPixel = null;
    state.view = null;
    hideMessage();
    updateTexts();
    scheduleRender();
  }

  function useTestCard() {
    const [w, h] = $('card-size').value.split('x').map(Number);
    try {
      useLayer(call('curvix_use_test_card', w, h), null);
    } catch (e) {
      showMessage(e.message);
    }
  }

  async function openFile(file) {
    const what = file && file.name ? '"' + file.name + '"' : 'the file';
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
    } catch (e) {
      showMessage('Cannot open ' + what + ': the browser cannot decode it as an image. ' +
                  'The picture is unchanged.');
      return;
    }
    try {
      const scratch = document.createElement('canvas');
      scratch.width = bitmap.width;
      scratch.height = bitmap.height;
      const ctx = scratch.getContext('2d', {willReadFrequently: true});
      ctx.drawImage(bitmap, 0, 0);
      const pixels = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const ptr = wasm._curvix_layer_buffer(bitmap.width, bitmap.height);
      if (!ptr) throw new Error(JSON.parse(wasm.UTF8ToString(wasm._curvix_message())).error);
      wasm.HEAPU8.set(pixels, ptr);
      useLayer(call('curvix_use_layer'), file.name || 'image.png');
    } catch (e) {
      showMessage('Cannot use ' + what + ': ' + e.message + '. The picture is unchanged.');
    } finally {
      bitmap.close();
    }
  }

  // ---- The view: the whole output buffer, the layer's outline, the handles ----

  function bufferRect() {
    const r = state.last;
    const n = r.downsample;
    return {x: -r.originX * n, y: -r.originY * n, w: r.width * n, h: r.height * n};
  }

  function fitView() {
    const b = bufferRect();
    const {width: w, height: h} = state.layer;
    const xs = [0, w, b.x, b.x + b.w, state.values.top[0], state.values.base[0]];
    const ys = [0, h, b.y, b.y + b.h, state.values.top[1], state.values.base[1]];
    const x0 = Math.min(...xs), x1 = Math.max(...xs), y0 = Math.min(...ys), y1 = Math.max(...ys);
    const sw = stage.clientWidth, sh = stage.clientHeight;
    const scale = Math.min(sw / (x1 - x0), sh / (y1 - y0)) * kFitMargin;
    state.view = {scale, x: (sw - scale * (x0 + x1)) / 2, y: (sh - scale * (y0 + y1)) / 2};
  }

  function toStage([x, y]) {
    const v = state.view;
    return [v.x + v.scale * x, v.y + v.scale * y];
  }

  function fromStage(sx, sy) {
    const v = state.view;
    return [(sx - v.x) / v.scale, (sy - v.y) / v.scale];
  }

  function layout() {
    if (!state.last || !state.layer) return;
    if (!state.view) fitView();
    const b = bufferRect();
    const [cx, cy] = toStage([b.x, b.y]);
    const k = state.view.scale * state.last.downsample;
    canvas.style.transform = `translate(${cx}px, ${cy}px) scale(${k})`;
    const buffer = $('buffer-outline');
    buffer.setAttribute('x', cx);
    buffer.setAttribute('y', cy);
    buffer.setAttribute('width', b.w * state.view.scale);
    buffer.setAttribute('height', b.h * state.view.scale);
    const [lx, ly] = toStage([0, 0]);
    const outline = $('layer-outline');
    outline.setAttribute('x', lx);
    outline.setAttribute('y', ly);
    outline.setAttribute('width', state.layer.width * state.view.scale);
    outline.setAttribute('height', state.layer.height * state.view.scale);
    const [tx, ty] = toStage(state.values.top);
    const [bx, by] = toStage(state.values.base);
    const axis = $('axis');
    axis.setAttribute('x1', bx);
    axis.setAttribute('y1', by);
    axis.setAttribute('x2', tx);
    axis.setAttribute('y2', ty);
    placeHandle($('handle-top'), tx, ty);
    placeHandle($('handle-base'), bx, by);
  }

  function placeHandle(handle, x, y) {
    handle.style.left = x + 'px';
    handle.style.top = y + 'px';
  }

  function movePoint(point, x, y) {
    const round = (v) => Math.round(v * kPointSteps) / kPointSteps;
    state.values[point] = [round(x), round(y)];
    layout();
    updateTexts();
    scheduleRender();
  }

  function wireHandle(handle) {
    const point = handle.dataset.point;
    handle.addEventListener('pointerdown', (e) => {
      if (!state.view) return;
      e.preventDefault();
      handle.setPointerCapture(e.pointerId);
      handle.classList.add('dragging');
      const rect = stage.getBoundingClientRect();
      const [hx, hy] = toStage(state.values[point]);
      // Where on the handle it was caught, so that it does not jump.
      state.dragging = {point, pointerId: e.pointerId, dx: e.clientX - rect.left - hx, dy: e.clientY - rect.top - hy};
    });
    handle.addEventListener('pointermove', (e) => {
      const drag = state.dragging;
      if (!drag || drag.pointerId !== e.pointerId) return;
      const rect = stage.getBoundingClientRect();
      const [x, y] = fromStage(e.clientX - rect.left - drag.dx, e.clientY - rect.top - drag.dy);
      movePoint(point, x, y);
    });
    const end = (e) => {
      if (!state.dragging || state.dragging.pointerId !== e.pointerId) return;
      state.dragging = null;
      handle.classList.remove('dragging');
      scheduleRender();
    };
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
    // The keyboard moves a handle by a pixel, or ten with Shift.
    handle.addEventListener('keydown', (e) => {
      const steps = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]}[e.key];
      if (!steps) return;
      e.preventDefault();
      const by = e.shiftKey ? 10 : 1;
      const [x, y] = state.values[point];
      movePoint(point, x + steps[0] * by, y + steps[1] * by);
    });
  }

  // ---- Texts: status, command lines, messages ----

  // A message about a render goes once a render succeeds; any other stays
  // until the user does something that answers it.
  function showMessage(text, kind = 'input') {
    const m = $('message');
    m.textContent = text;
    m.hidden = false;
    state.messageKind = kind;
  }

  function hideMessage() {
    $('message').hidden = true;
    state.messageKind = null;
  }

  function showStatus() {
    const r = state.last;
    const layer = state.layer;
    const preview = r.downsample > 1 ? `, preview at 1/${r.downsample}` : '';
    $('status').textContent =
        `${layer.width} × ${layer.height} layer → ${r.width} × ${r.height} output buffer` +
        ` (layer at ${r.originX}, ${r.originY})${preview}. ` +
        `Rendered in ${r.ms.toFixed(1)} ms, ${r.highQuality ? 'high' : 'draft'} quality.`;
  }

  function shellWord(word) {
    return /^[A-Za-z0-9_.,%+=:\/-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }

  function inputName() {
    const layer = state.layer;
    return layer.fileName ?? `test-card-${layer.width}x${layer.height}.png`;
  }

  function styleName() {
    return state.defs.style.choices[state.values.style - 1];
  }

  function commandLines() {
    const d = state.defs;
    const v = state.values;
    const layer = state.layer;
    const point = (p) => `${p[0]},${p[1]}`;
    const words = ['curvix-render', inputName(), 'curvix.png',
                   '--' + optionName(d.style.name), styleName().toLowerCase(),
                   '--' + optionName(d.amount.name), String(v.amount),
                   '--' + optionName(d.top.name), point(v.top),
                   '--' + optionName(d.base.name), point(v.base)];
    if (v.adjust) words.push('--' + optionName(d['adjust-to-distance'].name));
    if (!state.highQuality) words.push('--quality', 'draft');
    const render = words.map(shellWord).join(' ');

    // The frei0r module's parameters, in its order: Amount mapped onto 0 ... 1,
    // the style by name, the checkbox as y/n, the points as fractions of the
    // frame, and the quality as y/n.
    const amount01 = (v.amount - d.amount.validMin) / (d.amount.validMax - d.amount.validMin);
    const fields = [amount01, styleName().toLowerCase(), v.adjust ? 'y' : 'n',
                    v.top[0] / layer.width, v.top[1] / layer.height,
                    v.base[0] / layer.width, v.base[1] / layer.height,
                    state.highQuality ? 'y' : 'n'];
    const ffmpeg = 'FREI0R_PATH=build/native/frei0r ffmpeg -i ' + shellWord(inputName()) +
                   ` -vf "frei0r=filter_name=curvix:filter_params=${fields.map(String).join('|')}"` +
                   ' curvix-ffmpeg.png';
    return {render, ffmpeg};
  }

  function updateTexts() {
    if (!state.layer) return;
    const lines = commandLines();
    $('command-render').textContent = lines.render;
    $('command-ffmpeg').textContent = lines.ffmpeg;
    const v = state.values;
    $('points').textContent = `${state.defs.top.name} ${v.top[0]}, ${v.top[1]} · ` +
                              `${state.defs.base.name} ${v.base[0]}, ${v.base[1]} (layer pixels)`;
    $('layer-name').textContent = state.layer.fileName === null
        ? `Showing the test card, ${state.layer.width} × ${state.layer.height}.`
        : `Showing ${state.layer.fileName}, ${state.layer.width} × ${state.layer.height}.`;
    const card = $('card-download');
    card.hidden = state.layer.fileName !== null;
    card.textContent = `Test card PNG (${inputName()})`;
  }

  // ---- PNG, straight from the bytes the effect's output converted to ----

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  async function encodePng(rgba, width, height) {
    if (typeof CompressionStream === 'undefined') {
      // Without a deflate of its own the browser's canvas writes the PNG,
      // which keeps opaque pixels exactly and rounds the colour of
      // translucent ones.
      const c = document.createElement('canvas');
      c.width = width;
      c.height = height;
      c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
      return new Promise((resolve) => c.toBlob(resolve, 'image/png'));
    }
    const rows = new Uint8Array((width * 4 + 1) * height);
    for (let y = 0; y < height; ++y) {
      rows[y * (width * 4 + 1)] = 0;  // no filter
      rows.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
    }
    const zipped = new Uint8Array(
        await new Response(new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, 6, 0, 0, 0], 8);  // 8 bits, RGBA, deflate, no filter set, no interlace
    const signature = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
    return new Blob([signature, chunk('IHDR', header), chunk('IDAT', zipped), chunk('IEND', new Uint8Array(0))],
                    {type: 'image/png'});
  }

  async function download(rgba, width, height, name) {
    const url = URL.createObjectURL(await encodePng(rgba, width, height));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  function layerRgba() {
    const {width, height} = state.layer;
    const ptr = wasm._curvix_layer_pixels();
    return wasm.HEAPU8.slice(ptr, ptr + width * height * 4);
  }

  // ---- Controls ----

  function setUpControls() {
    const d = state.defs;
    const slider = $('amount-slider');
    const number = $('amount-number');
    $('amount-label').textContent = d.amount.name;
    const step = String(10 ** -d.amount.precision);
    Object.assign(slider, {min: d.amount.sliderMin, max: d.amount.sliderMax, step});
    Object.assign(number, {min: d.amount.validMin, max: d.amount.validMax, step});
    // Half the slider's reach, so that the first picture shows a bend.
    state.values.amount = d.amount.sliderMax / 2;
    slider.value = number.value = state.values.amount;

    const round = (v) => Number(v.toFixed(d.amount.precision));
    slider.addEventListener('input', () => {
      state.values.amount = round(Number(slider.value));
      number.value = state.values.amount;
      state.sliderMoving = true;
      clearTimeout(state.settleTimer);
      state.settleTimer = setTimeout(() => {
        state.sliderMoving = false;
        scheduleRender();
      }, kSettleMs);
      updateTexts();
      scheduleRender();
    });
    number.addEventListener('change', () => {
      const value = Number(number.value);
      if (number.value === '' || !Number.isFinite(value) || value < d.amount.validMin || value > d.amount.validMax) {
        showMessage(`${d.amount.name} runs from ${d.amount.validMin} to ${d.amount.validMax}.`);
        number.value = state.values.amount;
        return;
      }
      hideMessage();
      state.values.amount = round(value);
      number.value = slider.value = state.values.amount;
      updateTexts();
      scheduleRender();
    });

    const style = $('style');
    $('style-label').textContent = d.style.name;
    d.style.choices.forEach((choice, k) => style.add(new Option(choice, String(k + 1))));
    state.values.style = d.style.default[0];
    style.value = String(state.values.style);
    style.addEventListener('change', () => {
      state.values.style = Number(style.value);
      updateTexts();
      scheduleRender();
    });

    const adjust = $('adjust');
    $('adjust-label').textContent = d['adjust-to-distance'].name;
    state.values.adjust = d['adjust-to-distance'].default[0] !== 0;
    adjust.checked = state.values.adjust;
    adjust.addEventListener('change', () => {
      state.values.adjust = adjust.checked;
      updateTexts();
      scheduleRender();
    });

    for (const radio of document.querySelectorAll('input[name="quality"]')) {
      radio.addEventListener('change', () => {
        state.highQuality = $('quality-high').checked;
        updateTexts();
        scheduleRender();
      });
    }

    $('handle-top').textContent = d.top.name;
    $('handle-base').textContent = d.base.name;
    wireHandle($('handle-top'));
    wireHandle($('handle-base'));

    $('card-size').addEventListener('change', useTestCard);
    $('file').addEventListener('change', (e) => {
      if (e.target.files.length) openFile(e.target.files[0]);
      e.target.value = '';
    });
    stage.addEventListener('dragover', (e) => {
      e.preventDefault();
      stage.classList.add('dropping');
    });
    stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
    stage.addEventListener('drop', (e) => {
      e.preventDefault();
      stage.classList.remove('dropping');
      const file = e.dataTransfer.files[0];
      if (file) openFile(file);
    });

    $('download').addEventListener('click', () => {
      const r = state.last;
      if (r) download(r.rgba, r.width, r.height, `curvix-${styleName().toLowerCase()}.png`);
    });
    $('card-download').addEventListener('click', (e) => {
      e.preventDefault();
      download(layerRgba(), state.layer.width, state.layer.height, inputName());
    });
    new ResizeObserver(() => {
      if (!state.last || interacting()) return;
      fitView();
      layout();
    }).observe(stage);
  }

  // What tests and the curious may read: the effect's last output buffer as
  // it rendered it (straight RGBA, before any canvas touches it), the layer it
  // bent, and a promise for the page at rest.
  window.curvixPlayground = {
    output: () => state.last,
    layer: () => (state.layer ? {...state.layer, rgba: layerRgba()} : null),
    values: () => structuredClone(state.values),
    commandLines: () => commandLines(),
    encodePng,
    settled: () => new Promise((resolve) => {
      state.waiters.push(resolve);
      settleWaiters();
    }),
  };

  function start() {
    try {
      wasm = CurvixPlayground();
    } catch (e) {
      showMessage('The effect could not be loaded: ' + e.message);
      return;
    }
    wasm.ready.then(() => {
      try {
        const opened = call('curvix_open');
        state.effect = opened;
        $('effect-name').textContent = `${opened.effect} ${opened.version}, in WebAssembly, on the reference host`;
        bindParameters(opened.params);
        setUpControls();
        useTestCard();
        document.body.dataset.ready = 'true';
      } catch (e) {
        showMessage('The effect could not be set up: ' + e.message);
      }
    }, (e) => showMessage('The effect could not be loaded: ' + e.message));
  }

  start();
})();
