// The playground page: draws what the effect renders and forwards the user's
// input. Every pixel, every parameter's name, range and entries, every value
// the host refuses and every render time come from the WebAssembly build of
// the effect and the reference host, which runs in the render engine
// (engine.js), in a worker of its own where the browser allows one; the
// command lines come from a copy of it on the page's own thread. Nothing here
// bends or samples anything, or maps a value onto another tool's.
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
  // Points are kept to a hundredth of a pixel.
  const kPointSteps = 100;
  // Room left round the picture when it is fitted into the stage.
  const kFitMargin = 0.92;
  // The view's zoom, in screen pixels a layer pixel: from a 16384-pixel layer
  // in a thumbnail to a layer pixel as a large square.
  const kMinZoom = 1 / 256;
  const kMaxZoom = 64;
  const kWheelZoomPerPixel = 0.0015;  // e^(this x wheel pixels)
  // A dragged handle stays this far inside the stage (stage pixels, its
  // radius and rings); within kEdgeBand of the edge it pushes the view along,
  // faster the further it presses and the longer it is held.
  const kHandleInset = 22;
  const kEdgeBand = 40;
  const kEdgeSpeed = {least: 3, perPixel: 0.4, most: 60, holdGain: 1.5, holdCap: 6};  // stage px a frame
  // A full render that takes longer than this says so.
  const kSayRenderingMs = 120;
  // The threaded module's workers: one per core the browser reports, the
  // calling thread among them, up to this many.
  const kMaxThreads = 16;

  const stage = $('stage');
  const canvas = $('output');
  const context = canvas.getContext('bitmaprenderer');

  const state = {
    effect: null,
    mode: null,  // {threads, worker, why}
    defs: {},  // by option name: amount, style, adjust-to-distance, top, base
    values: {amount: 0, style: 1, adjust: false, top: [0, 0], base: [0, 0]},
    accepted: null,  // the values the host last took
    layer: null,  // {id, width, height, fileName (null for the card), file}
    lastFile: null,  // the user's image, to be opened again from the menu
    highQuality: true,
    last: null,  // the render shown: its answer, straight RGBA, layer id and values
    msPerPixel: null,  // of the last full-resolution render, per layer pixel
    previewTimes: new Map(),  // downsample -> ms from request to picture, the latest, for this layer and quality
    dragging: null,
    sliderMoving: false,
    settleTimer: 0,
    view: null,  // {scale, x, y}: stage pixel = x + scale * layer pixel
    fitPending: false,  // a new layer fits once, at its first render
    gesture: null,  // panning or pinching the view: {pointers: Map}
    waiters: [],
    messageKind: null,
    layersAsked: 0,  // cards and files asked of the engine and not yet answered
  };

  // ---- The engine, in its worker or on the page ----

  // The module's copy on the page's own thread, which makes the command
  // lines: they follow every change at once, while the engine may be busy
  // with a render for seconds.
  const texts = {wasm: null, failure: null};

  const engine = {
    port: null,
    nextId: 1,
    waiting: new Map(),
    latest: null,  // Int32Array: the newest render serial, shared with the engine
    stop: null,  // {memory, cancelAt}: where the host's stop lies, when shared
  };

  function ask(type, fields = {}, transfer = []) {
    const id = engine.nextId++;
    return new Promise((resolve, reject) => {
      engine.waiting.set(id, {resolve, reject});
      engine.port.postMessage({id, type, ...fields}, transfer);
    });
  }

  function receive(event) {
    const {id, error, ...answer} = event.data;
    const waiting = engine.waiting.get(id);
    if (!waiting) return;
    engine.waiting.delete(id);
    if (error !== undefined) waiting.reject(new Error(error));
    else waiting.resolve(answer);
  }

  // Which module, and where: the threaded one needs memory shared with its
  // workers, which a browser grants only to a cross-origin-isolated page;
  // a page opened from a file can start no worker at all.
  function chooseMode() {
    if (location.protocol === 'file:') {
      return {threads: false, worker: false,
              why: 'opened from a file, where the browser starts no worker, so on the page\'s own thread'};
    }
    if (self.crossOriginIsolated && typeof SharedArrayBuffer === 'function') {
      return {threads: true, worker: true, why: ''};
    }
    return {threads: false, worker: true,
            why: 'served without cross-origin isolation, so without shared memory (tools/web.sh serves it with)'};
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error('cannot load ' + src));
      document.head.append(script);
    });
  }

  async function startEngine(mode) {
    const module = mode.threads ? 'curvix-playground-threads.js' : 'curvix-playground.js';
    const threads = mode.threads ? Math.max(1, Math.min(kMaxThreads, navigator.hardwareConcurrency || 1)) : 1;
    if (mode.worker) {
      engine.port = new Worker('engine.js');
      // A worker that fails outside any message (it did not load, or its
      // module broke down) answers nothing more: whatever waits is told.
      engine.port.onerror = (e) => {
        const failure = new Error('the render engine failed: ' + (e.message || 'an unknown failure'));
        for (const waiting of engine.waiting.values()) waiting.reject(failure);
        engine.waiting.clear();
        if (state.effect) showMessage(failure.message);
      };
    } else {
      await loadScript(module);
      await loadScript('engine.js');
      engine.port = window.CurvixEngine.start(receive);
    }
    if (mode.worker) engine.port.onmessage = receive;
    const shared = mode.threads ? new SharedArrayBuffer(4) : null;
    engine.latest = shared ? new Int32Array(shared) : null;
    const opened = await ask('open', {module, workers: threads - 1, latest: shared});
    if (opened.memory) engine.stop = {memory: opened.memory, cancelAt: opened.cancelAt};
    return opened;
  }

  // The page's own copy of the single-threaded module, which renders
  // nothing: it only holds the values shown and words the command lines.
  async function startTexts() {
    try {
      if (typeof window.CurvixPlayground !== 'function') await loadScript('curvix-playground.js');
      const wasm = window.CurvixPlayground({curvixWorkers: 0});
      await wasm.ready;
      const opened = JSON.parse(wasm.UTF8ToString(wasm._curvix_open()));
      if (opened.error) throw new Error(opened.error);
      texts.wasm = wasm;
    } catch (e) {
      texts.failure = e.message;
    }
  }

  // ---- Rendering: one request at a time, the newest settings next ----

  const render = {
    serial: 0,  // of the last request sent
    inFlight: null,  // {serial, key, values, downsample, sent}
    frameQueued: false,  // a request is about to be sent
    sayTimer: 0,
    failed: null,  // {key, downsample} of a render that failed, not tried again unchanged
    log: [],  // {serial, downsample, outcome, ms, roundTripMs}
  };

  function interacting() {
    return state.dragging !== null || state.sliderMoving;
  }

  // What a render depends on besides the downsample.
  function valuesKey() {
    return JSON.stringify([state.layer && state.layer.id, state.values, state.highQuality]);
  }

  // The preview's downsample. A preview costs a part that falls with the
  // square of the downsample and a part that does not (the host reduces the
  // whole layer for every one of them); the times seen at two downsamples
  // tell both, and the smallest downsample that meets the preview's time is
  // taken. Where the fixed part alone takes nearly that long, a coarser
  // picture would gain little: the falling part is kept to a quarter of it.
  function wantedDownsample() {
    if (!interacting()) return 1;
    const seen = [...state.previewTimes.entries()].sort((a, b) => a[0] - b[0]);
    let n = null;
    if (seen.length >= 2) {
      const [[n1, t1], [n2, t2]] = [seen[0], seen[seen.length - 1]];
      const falling = (t1 - t2) / (1 / (n1 * n1) - 1 / (n2 * n2));
      if (falling > 0) {
        const fixed = Math.max(0, t1 - falling / (n1 * n1));
        n = Math.sqrt(falling / (fixed < 0.75 * kPreviewMs ? kPreviewMs - fixed : 0.25 * fixed));
      }
    }
    if (n === null && seen.length) {
      const [n1, t1] = seen[seen.length - 1];
      n = n1 * Math.sqrt(t1 / kPreviewMs);
    }
    if (n === null) n = Math.sqrt(((state.msPerPixel ?? 1e-4) * state.layer.width * state.layer.height) / kPreviewMs);
    return Math.max(1, Math.min(kMaxPreviewDownsample, Math.ceil(n)));
  }

  // Whether the picture lags the settings (and no render of these very
  // settings has just failed).
  function needsRender() {
    const key = valuesKey(), downsample = wantedDownsample();
    const same = (r) => r !== null && r.key === key && r.downsample === downsample;
    return !same(state.last) && !same(render.failed);
  }

  // Every change comes here. A full render that the change makes stale is
  // stopped where the host can be reached while it renders (the threaded
  // module, whose memory the page shares); otherwise its result is dropped
  // when it comes. Either way the newest settings are rendered next.
  function scheduleRender() {
    if (!state.layer || !engine.port) return;
    const flight = render.inFlight;
    if (flight) {
      if (flight.downsample === 1 && flight.key !== valuesKey()) stopInFlight();
      return;
    }
    // The changes of one task go in one request.
    if (render.frameQueued) return;
    render.frameQueued = true;
    setTimeout(() => {
      render.frameQueued = false;
      if (!render.inFlight && needsRender()) sendRender();
      settleWaiters();
    }, 0);
  }

  function stopInFlight() {
    if (!engine.stop || render.inFlight.stopped) return;
    render.inFlight.stopped = true;
    // The serial first: the engine clears the stop before it looks at the
    // serial, so a request it has not started yet is skipped and one under
    // way sees the stop.
    Atomics.store(engine.latest, 0, render.inFlight.serial + 1);
    Atomics.store(new Uint8Array(engine.stop.memory.buffer), engine.stop.cancelAt, 1);
  }

  function paramsOf(values) {
    const d = state.defs;
    return [[d.amount.index, values.amount, 0],
            [d.style.index, values.style, 0],
            [d['adjust-to-distance'].index, values.adjust ? 1 : 0, 0],
            [d.top.index, values.top[0], values.top[1]],
            [d.base.index, values.base[0], values.base[1]]];
  }

  function sendRender() {
    const values = structuredClone(state.values);
    const flight = {serial: ++render.serial, key: valuesKey(), values, layerId: state.layer.id,
                    downsample: wantedDownsample(), highQuality: state.highQuality, interacting: interacting(),
                    sent: performance.now()};
    render.inFlight = flight;
    if (engine.latest) Atomics.store(engine.latest, 0, flight.serial);
    if (flight.downsample === 1) {
      clearTimeout(render.sayTimer);
      render.sayTimer = setTimeout(() => sayRendering(flight), kSayRenderingMs);
    }
    ask('render', {serial: flight.serial, params: paramsOf(values), downsample: flight.downsample,
                   highQuality: flight.highQuality})
        .then((answer) => rendered(flight, answer), (e) => rendered(flight, {failed: e.message}));
  }

  function sayRendering(flight) {
    if (render.inFlight !== flight) return;
    $('rendering').hidden = false;
    $('rendering').textContent = `Rendering ${state.layer.width} × ${state.layer.height}…`;
    $('status').textContent = `Rendering the ${state.layer.width} × ${state.layer.height} layer at full ` +
                              'resolution; the page stays at your command meanwhile.';
  }

  function rendered(flight, answer) {
    render.inFlight = null;
    clearTimeout(render.sayTimer);
    $('rendering').hidden = true;
    const roundTripMs = performance.now() - flight.sent;
    const note = (outcome) => render.log.push({serial: flight.serial, downsample: flight.downsample, outcome,
                                               ms: answer.ms ?? null, roundTripMs, values: flight.values});
    if (answer.stale) {
      note('stopped');
    } else if (answer.failed !== undefined) {
      note('failed');
      render.failed = {key: flight.key, downsample: flight.downsample};
      showMessage(answer.failed, 'render');
    } else if (answer.refused !== undefined) {
      note('refused');
      render.failed = {key: flight.key, downsample: flight.downsample};
      refused(answer.index, answer.refused);
    } else {
      state.accepted = structuredClone(flight.values);
      const current = flight.key === valuesKey();
      // A preview one movement behind is still the nearest picture there is
      // while the hand moves; any other stale result is dropped.
      const preview = flight.downsample > 1 && interacting() && flight.layerId === state.layer.id;
      if (current || preview) {
        note('shown');
        show(flight, answer);
      } else {
        note('dropped');
      }
    }
    showStatus();
    // The newest settings at once: a change made while this one rendered
    // waits no frame longer.
    if (needsRender()) sendRender();
    settleWaiters();
  }

  function show(flight, answer) {
    const {rgba, bitmap, ...rest} = answer;
    state.last = {...rest, rgba: new Uint8Array(rgba.buffer || rgba), key: flight.key, layerId: flight.layerId,
                  values: flight.values};
    if (flight.downsample === 1) state.msPerPixel = answer.ms / (state.layer.width * state.layer.height);
    if (flight.interacting && flight.highQuality === state.highQuality) {
      state.previewTimes.set(flight.downsample, performance.now() - flight.sent);
    }
    if (state.messageKind === 'render') hideMessage();
    // The engine made the picture a bitmap; taken over whole, it costs this
    // thread nothing to show, however large.
    try {
      if (!bitmap) throw new Error('no bitmap');
      canvas.width = answer.width;
      canvas.height = answer.height;
      context.transferFromImageBitmap(bitmap);
    } catch (e) {
      // A browser caps a canvas's size below what the host may allocate.
      showMessage(`The ${answer.width} × ${answer.height} output buffer is larger than this browser can show; ` +
                  'its PNG can still be downloaded.', 'render');
    }
    if (state.fitPending) {
      state.fitPending = false;
      fitView();
    }
    layout();
    showStatus();
  }

  // The host refused a value: it goes back to the last one the host took,
  // and the host's words say why.
  function refused(index, why) {
    const d = state.defs;
    const name = Object.keys(d).find((option) => d[option].index === index);
    const field = {amount: 'amount', style: 'style', 'adjust-to-distance': 'adjust', top: 'top', base: 'base'}[name];
    if (field && state.accepted) state.values[field] = structuredClone(state.accepted[field]);
    showMessage(why + '. It is back at its last value.');
    // A typed point's refusal shows by its fields too, which on a phone lie
    // far below the picture.
    if (field === 'top' || field === 'base') showFieldMessage(why + '.');
    if (state.dragging) state.dragging.blocked = true;
    syncControls();
    layout();
    updateTexts();
  }

  // Resolves those waiting for the page to be still: nothing moving, nothing
  // under way, and the picture at full resolution for the settings shown.
  function restless() {
    return [interacting() && 'a handle or the slider moves', state.layersAsked && 'an image is being opened',
            render.inFlight && 'a render is under way', render.frameQueued && 'a render is about to be asked for',
            !state.last && 'nothing is shown yet', needsRender() && 'the picture lags the settings'].filter(Boolean);
  }

  function settleWaiters() {
    if (restless().length) return;
    const waiters = state.waiters;
    state.waiters = [];
    for (const resolve of waiters) resolve(state.last);
  }

  // ---- Layers ----

  let nextLayerId = 1;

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

  function useLayer(answer, file) {
    const layer = {id: nextLayerId++, width: answer.width, height: answer.height,
                   fileName: file ? file.name || 'image.png' : null};
    scalePoints(state.layer, layer);
    state.layer = layer;
    state.msPerPixel = null;
    state.previewTimes.clear();
    state.fitPending = true;
    if (file) state.lastFile = {file, name: layer.fileName, width: layer.width, height: layer.height};
    hideMessage();
    syncControls();
    updateTexts();
    scheduleRender();
  }

  // A layer asked of the engine; the page is not at rest until it is answered.
  async function askLayer(type, fields) {
    ++state.layersAsked;
    try {
      return await ask(type, fields);
    } finally {
      --state.layersAsked;
    }
  }

  async function useTestCard(size) {
    const [w, h] = size.split('x').map(Number);
    try {
      useLayer(await askLayer('card', {width: w, height: h}), null);
    } catch (e) {
      showMessage(e.message);
      syncImageMenu();
    }
    settleWaiters();
  }

  async function openFile(file) {
    const what = file && file.name ? '"' + file.name + '"' : 'the file';
    try {
      const answer = await askLayer('file', {file});
      if (answer.undecodable) {
        showMessage('Cannot open ' + what + ': the browser cannot decode it as an image. The picture is unchanged.');
        return;
      }
      useLayer(answer, file);
    } catch (e) {
      showMessage('Cannot use ' + what + ': ' + e.message + '. The picture is unchanged.');
    }
    settleWaiters();
  }

  // ---- The view: the whole output buffer, the layer's outline, the handles ----

  function bufferRect() {
    const r = state.last;
    const n = r.downsample;
    return {x: -r.originX * n, y: -r.originY * n, w: r.width * n, h: r.height * n};
  }

  function clampZoom(scale) {
    const dpr = window.devicePixelRatio || 1;
    return Math.min(kMaxZoom / dpr, Math.max(kMinZoom / dpr, scale));
  }

  // The whole output buffer and both points, centred: when a new layer first
  // renders, and when the user asks.
  function fitView() {
    if (!state.last || !state.layer) return;
    const b = bufferRect();
    const {width: w, height: h} = state.layer;
    const xs = [0, w, b.x, b.x + b.w, state.values.top[0], state.values.base[0]];
    const ys = [0, h, b.y, b.y + b.h, state.values.top[1], state.values.base[1]];
    const x0 = Math.min(...xs), x1 = Math.max(...xs), y0 = Math.min(...ys), y1 = Math.max(...ys);
    // Room for a handle's whole dot at a point on the edge.
    const sw = stage.clientWidth, sh = stage.clientHeight;
    const room = (size) => Math.max(1, size - 2 * kHandleInset);
    const scale = clampZoom(Math.min(room(sw) / Math.max(1, x1 - x0), room(sh) / Math.max(1, y1 - y0)) * kFitMargin);
    state.view = {scale, x: (sw - scale * (x0 + x1)) / 2, y: (sh - scale * (y0 + y1)) / 2};
  }

  // The layer point under stage point (sx, sy) stays under it.
  function zoomAt(sx, sy, factor) {
    const v = state.view;
    if (!v) return;
    const scale = clampZoom(v.scale * factor);
    const [lx, ly] = fromStage(sx, sy);
    state.view = {scale, x: sx - scale * lx, y: sy - scale * ly};
    layout();
  }

  function panBy(dx, dy) {
    if (!state.view) return;
    state.view.x += dx;
    state.view.y += dy;
    layout();
  }

  function toStage([x, y]) {
    const v = state.view;
    return [v.x + v.scale * x, v.y + v.scale * y];
  }

  function fromStage(sx, sy) {
    const v = state.view;
    return [(sx - v.x) / v.scale, (sy - v.y) / v.scale];
  }

  function stagePoint(e) {
    const rect = stage.getBoundingClientRect();
    // The stage's border lies outside its client area.
    return [e.clientX - rect.left - stage.clientLeft, e.clientY - rect.top - stage.clientTop];
  }

  function layout() {
    if (!state.last || !state.layer || !state.view) return;
    const b = bufferRect();
    const [cx, cy] = toStage([b.x, b.y]);
    const k = state.view.scale * state.last.downsample;
    canvas.style.transform = `translate(${cx}px, ${cy}px) scale(${k})`;
    const buffer = $('buffer-outline');
    buffer.setAttribute('x', cx);
    buffer.setAttribute('y', cy);
    buffer.setAttribute('width', b.w * state.view.scale);
    buffer.setAttribute('height', b.h * state.view.scale);
    canvas.classList.toggle('magnified', k * (window.devicePixelRatio || 1) > 1.5);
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
    const percent = state.view.scale * (window.devicePixelRatio || 1) * 100;
    $('zoom-level').textContent = `${percent >= 10 ? Math.round(percent) : percent.toPrecision(2)} %`;
  }

  function placeHandle(handle, x, y) {
    handle.style.left = x + 'px';
    handle.style.top = y + 'px';
  }

  function movePoint(point, x, y) {
    const round = (v) => Math.round(v * kPointSteps) / kPointSteps;
    state.values[point] = [round(x), round(y)];
    layout();
    syncPointFields();
    updateTexts();
    scheduleRender();
  }

  // The handle follows the pointer, held inside the stage; near the edge it
  // pushes the view along, so the point goes on beyond it in the same drag.
  function dragTo(drag) {
    const w = stage.clientWidth, h = stage.clientHeight;
    const hx = drag.sx - drag.dx, hy = drag.sy - drag.dy;
    const clamp = (v, size) => Math.min(size - kHandleInset, Math.max(kHandleInset, v));
    const cx = clamp(hx, w), cy = clamp(hy, h);
    const push = (v, size) => (v < kEdgeBand ? v - kEdgeBand : v > size - kEdgeBand ? v - (size - kEdgeBand) : 0);
    drag.push = drag.blocked ? [0, 0] : [push(hx, w), push(hy, h)];
    const [x, y] = fromStage(cx, cy);
    movePoint(drag.point, x, y);
    if ((drag.push[0] || drag.push[1]) && !drag.panning) {
      drag.panning = true;
      drag.pushSince = performance.now();
      drag.frameAt = drag.pushSince;
      requestAnimationFrame((t) => edgePan(drag, t));
    }
  }

  function edgePan(drag, now) {
    if (state.dragging !== drag || !(drag.push[0] || drag.push[1])) {
      drag.panning = false;
      return;
    }
    const frames = Math.min(3, Math.max(0, (now - drag.frameAt) / (1000 / 60)));
    drag.frameAt = now;
    const held = Math.min(kEdgeSpeed.holdCap, 1 + (kEdgeSpeed.holdGain * (now - drag.pushSince)) / 1000);
    const speed = (p) => Math.sign(p) * Math.min(kEdgeSpeed.most, kEdgeSpeed.least + kEdgeSpeed.perPixel * Math.abs(p));
    // The picture moves away from the edge pressed, which brings more of
    // what lies beyond it into the stage.
    state.view.x -= speed(drag.push[0]) * held * frames;
    state.view.y -= speed(drag.push[1]) * held * frames;
    dragTo(drag);
    requestAnimationFrame((t) => edgePan(drag, t));
  }

  function wireHandle(handle) {
    const point = handle.dataset.point;
    handle.addEventListener('pointerdown', (e) => {
      if (!state.view || state.dragging) return;
      e.preventDefault();
      e.stopPropagation();
      handle.setPointerCapture(e.pointerId);
      handle.classList.add('dragging');
      const [sx, sy] = stagePoint(e);
      const [hx, hy] = toStage(state.values[point]);
      // Where on the handle it was caught, so that it does not jump.
      state.dragging = {point, handle, pointerId: e.pointerId, dx: sx - hx, dy: sy - hy, sx, sy, push: [0, 0]};
    });
    handle.addEventListener('pointermove', (e) => {
      const drag = state.dragging;
      if (!drag || drag.pointerId !== e.pointerId) return;
      const [sx, sy] = stagePoint(e);
      if (drag.blocked && (sx !== drag.sx || sy !== drag.sy)) drag.blocked = false;
      drag.sx = sx;
      drag.sy = sy;
      dragTo(drag);
    });
    const end = (e) => {
      if (!state.dragging || state.dragging.pointerId !== e.pointerId) return;
      state.dragging = null;
      handle.classList.remove('dragging');
      scheduleRender();
    };
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
    handle.addEventListener('lostpointercapture', end);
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

  // Empty stage: one pointer pans, two pinch; the wheel zooms about the
  // pointer.
  function wireStage() {
    const onPicture = (e) => !e.target.closest('.handle, button, label, select, input, #message');
    stage.addEventListener('pointerdown', (e) => {
      if (!state.view || !onPicture(e) || (e.pointerType === 'mouse' && e.button !== 0 && e.button !== 1)) return;
      e.preventDefault();
      stage.setPointerCapture(e.pointerId);
      const gesture = state.gesture || (state.gesture = {pointers: new Map()});
      gesture.pointers.set(e.pointerId, stagePoint(e));
      stage.classList.add('panning');
    });
    stage.addEventListener('pointermove', (e) => {
      const gesture = state.gesture;
      if (!gesture || !gesture.pointers.has(e.pointerId)) return;
      const before = [...gesture.pointers.values()];
      gesture.pointers.set(e.pointerId, stagePoint(e));
      const after = [...gesture.pointers.values()];
      if (after.length === 1) {
        panBy(after[0][0] - before[0][0], after[0][1] - before[0][1]);
      } else {
        // The first two fingers: their midpoint carries the picture, their
        // spread zooms about it.
        const mid = (p) => [(p[0][0] + p[1][0]) / 2, (p[0][1] + p[1][1]) / 2];
        const spread = (p) => Math.hypot(p[0][0] - p[1][0], p[0][1] - p[1][1]);
        const [m0, m1] = [mid(before), mid(after)];
        panBy(m1[0] - m0[0], m1[1] - m0[1]);
        if (spread(before) > 0) zoomAt(m1[0], m1[1], spread(after) / spread(before));
      }
    });
    const end = (e) => {
      const gesture = state.gesture;
      if (!gesture || !gesture.pointers.delete(e.pointerId)) return;
      if (gesture.pointers.size === 0) {
        state.gesture = null;
        stage.classList.remove('panning');
      }
    };
    stage.addEventListener('pointerup', end);
    stage.addEventListener('pointercancel', end);
    stage.addEventListener('wheel', (e) => {
      if (!state.view) return;
      e.preventDefault();
      const pixels = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? stage.clientHeight : 1);
      const [sx, sy] = stagePoint(e);
      zoomAt(sx, sy, Math.exp(-pixels * kWheelZoomPerPixel));
    }, {passive: false});
    $('zoom-fit').addEventListener('click', () => {
      fitView();
      layout();
    });
    $('zoom-100').addEventListener('click', () => {
      if (!state.view) return;
      zoomAt(stage.clientWidth / 2, stage.clientHeight / 2, 1 / ((window.devicePixelRatio || 1) * state.view.scale));
    });
    // A new size of the stage keeps the picture's centre where it was.
    let size = null;
    new ResizeObserver(() => {
      const now = [stage.clientWidth, stage.clientHeight];
      if (size && state.view) panBy((now[0] - size[0]) / 2, (now[1] - size[1]) / 2);
      size = now;
    }).observe(stage);
  }

  // ---- Texts: status, command lines, messages ----

  // A message about a render goes once a render succeeds; any other stays
  // until the user does something that answers it.
  function showMessage(text, kind = 'input') {
    $('message-text').textContent = text;
    $('message').hidden = false;
    state.messageKind = kind;
  }

  function hideMessage() {
    $('message').hidden = true;
    state.messageKind = null;
  }

  function showStatus() {
    const r = state.last;
    const layer = state.layer;
    if (!r || !layer) return;
    const preview = r.downsample > 1 ? `, preview at 1/${r.downsample}` : '';
    $('status').textContent =
        `${layer.width} × ${layer.height} layer → ${r.width} × ${r.height} output buffer` +
        ` (layer at ${r.originX}, ${r.originY})${preview}. ` +
        `Rendered in ${r.ms.toFixed(1)} ms, ${r.highQuality ? 'high' : 'draft'} quality.`;
  }

  function inputName() {
    const layer = state.layer;
    return layer.fileName ?? `test-card-${layer.width}x${layer.height}.png`;
  }

  function styleName() {
    return state.defs.style.choices[state.values.style - 1];
  }

  // The command lines for the values shown, as the module makes them from
  // its own parameter store: curvix-render's, ffmpeg's, and melt's where
  // ffmpeg would garble the frame (null otherwise).
  function commandLines() {
    const wasm = texts.wasm;
    if (!wasm) {
      const why = `(no command lines: ${texts.failure || 'the module is not loaded yet'})`;
      return {render: why, ffmpeg: why, melt: null};
    }
    // A value the host refuses leaves the last one it took, as the render
    // engine does, and the page puts it back when the engine says so.
    for (const [index, x, y] of paramsOf(state.values)) wasm._curvix_set_param(index, x, y);
    const answer = JSON.parse(wasm.ccall('curvix_command_lines', 'string', ['number', 'number', 'number', 'string'],
                                         [state.layer.width, state.layer.height, state.highQuality ? 1 : 0,
                                          inputName()]));
    if (answer.error) return {render: answer.error, ffmpeg: answer.error, melt: null};
    return answer;
  }

  function pointLabel(point) {
    const [x, y] = state.values[point];
    return `${state.defs[point].name}, at ${x}, ${y} layer pixels`;
  }

  function updateTexts() {
    if (!state.layer) return;
    const lines = commandLines();
    $('command-render').textContent = lines.render;
    $('command-ffmpeg').textContent = lines.ffmpeg;
    $('melt').hidden = lines.melt === null;
    if (lines.melt !== null) {
      $('melt-warning').textContent =
          `This layer is ${state.layer.width} pixels wide, not a multiple of ${lines.ffmpegWidthMultiple}: ` +
          'Debian 12\'s ffmpeg garbles such frames in every frei0r filter. melt shows a frame of any size; ' +
          'the same render through it:';
      $('command-melt').textContent = lines.melt;
    }
    $('handle-top').setAttribute('aria-label', pointLabel('top'));
    $('handle-base').setAttribute('aria-label', pointLabel('base'));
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

  async function layerRgba() {
    const {width, height} = state.layer;
    const {rgba} = await ask('pixels', {width, height});
    return new Uint8Array(rgba.buffer || rgba);
  }

  // ---- Controls ----

  // The panel shows the values held, wherever they came from.
  function syncControls() {
    const v = state.values;
    $('amount-slider').value = $('amount-number').value = v.amount;
    $('style').value = String(v.style);
    $('adjust').checked = v.adjust;
    syncPointFields();
    syncImageMenu();
  }

  function syncPointFields() {
    for (const point of ['top', 'base']) {
      for (const [axis, k] of [['x', 0], ['y', 1]]) {
        const field = $(`${point}-${axis}`);
        // A field being typed in keeps what is typed.
        if (document.activeElement !== field) field.value = state.values[point][k];
        field.removeAttribute('aria-invalid');
      }
    }
  }

  function syncImageMenu() {
    const menu = $('image');
    const own = $('image-file');
    const file = state.lastFile;
    own.hidden = own.disabled = file === null;
    if (file) own.textContent = `Your image: ${file.name}, ${file.width} × ${file.height}`;
    if (!state.layer) return;
    menu.value = state.layer.fileName === null ? `${state.layer.width}x${state.layer.height}` : 'file';
  }

  function defaults() {
    const d = state.defs;
    return {amount: d.amount.default[0], style: d.style.default[0], adjust: d['adjust-to-distance'].default[0] !== 0};
  }

  function setUpControls() {
    const d = state.defs;
    const slider = $('amount-slider');
    const number = $('amount-number');
    $('amount-label').textContent = d.amount.name;
    const step = String(10 ** -d.amount.precision);
    Object.assign(slider, {min: d.amount.sliderMin, max: d.amount.sliderMax, step});
    Object.assign(number, {min: d.amount.validMin, max: d.amount.validMax, step});
    Object.assign(state.values, defaults());
    // Half the slider's reach, so that the first picture shows a bend.
    state.values.amount = d.amount.sliderMax / 2;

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
    style.addEventListener('change', () => {
      state.values.style = Number(style.value);
      updateTexts();
      scheduleRender();
    });

    const adjust = $('adjust');
    $('adjust-label').textContent = d['adjust-to-distance'].name;
    adjust.addEventListener('change', () => {
      state.values.adjust = adjust.checked;
      updateTexts();
      scheduleRender();
    });

    for (const radio of document.querySelectorAll('input[name="quality"]')) {
      radio.addEventListener('change', () => {
        state.highQuality = $('quality-high').checked;
        state.previewTimes.clear();
        updateTexts();
        scheduleRender();
      });
    }

    // Typed points: any finite number is sent, and the host's own check
    // decides; what it refuses goes back, in its words.
    for (const point of ['top', 'base']) {
      $(`${point}-label`).textContent = d[point].name;
      $(`handle-${point}`).textContent = d[point].name;
      for (const [axis, k] of [['x', 0], ['y', 1]]) {
        const field = $(`${point}-${axis}`);
        field.setAttribute('aria-label', `${d[point].name} ${axis.toUpperCase()}, layer pixels`);
        field.addEventListener('change', () => {
          const value = Number(field.value);
          if (field.value.trim() === '' || !Number.isFinite(value)) {
            field.setAttribute('aria-invalid', 'true');
            showFieldMessage(`${d[point].name} ${axis.toUpperCase()} takes a number of layer pixels.`);
            return;
          }
          showFieldMessage(null);
          const moved = state.values[point].slice();
          moved[k] = value;
          movePoint(point, moved[0], moved[1]);
        });
      }
      wireHandle($(`handle-${point}`));
    }

    $('reset').addEventListener('click', () => {
      Object.assign(state.values, defaults());
      scalePoints(null, state.layer);
      hideMessage();
      showFieldMessage(null);
      syncControls();
      layout();
      updateTexts();
      scheduleRender();
    });

    $('image').addEventListener('change', () => {
      const choice = $('image').value;
      if (choice === 'file') {
        if (state.lastFile) openFile(state.lastFile.file);
      } else {
        useTestCard(choice);
      }
    });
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
    $('message-close').addEventListener('click', hideMessage);

    $('download').addEventListener('click', () => {
      const r = state.last;
      if (r) download(r.rgba, r.width, r.height, `curvix-${styleName().toLowerCase()}.png`);
    });
    $('card-download').addEventListener('click', async (e) => {
      e.preventDefault();
      download(await layerRgba(), state.layer.width, state.layer.height, inputName());
    });

    // Where nothing can be dropped (a touch screen), the hint speaks of
    // opening; the hint opens the chooser either way.
    const touch = window.matchMedia('(pointer: coarse)');
    const hint = () => {
      $('stage-hint').textContent = touch.matches ? 'Open an image to bend it' : 'Drop an image to bend it';
      $('open-hint').textContent = touch.matches
          ? 'The browser decodes it; nothing leaves this page.'
          : 'or drop one on the picture. The browser decodes it; nothing leaves this page.';
    };
    touch.addEventListener('change', hint);
    hint();
    wireStage();
  }

  function showFieldMessage(text) {
    const m = $('field-message');
    m.hidden = text === null;
    m.textContent = text ?? '';
  }

  // What tests and the curious may read: the effect's last output buffer as
  // it rendered it (straight RGBA, before any canvas touches it), the layer it
  // bent, the view, the renders asked for and what became of each, and a
  // promise for the page at rest.
  window.curvixPlayground = {
    output: () => state.last,
    layer: async () => (state.layer ? {...state.layer, rgba: await layerRgba()} : null),
    values: () => structuredClone(state.values),
    view: () => (state.view ? {...state.view} : null),
    mode: () => state.mode,
    renders: () => render.log.map(({values, ...entry}) => ({...entry, values: structuredClone(values)})),
    rendering: () => render.inFlight !== null && render.inFlight.downsample === 1,
    // Why the page is not at rest, in words; empty when it is.
    restless: () => restless(),
    commandLines: () => commandLines(),
    encodePng,
    settled: () => new Promise((resolve) => {
      state.waiters.push(resolve);
      settleWaiters();
    }),
  };

  async function start() {
    const mode = chooseMode();
    let opened;
    try {
      opened = await startEngine(mode);
    } catch (e) {
      if (!mode.threads) {
        showMessage('The effect could not be loaded: ' + e.message);
        return;
      }
      // A browser that isolates the page but cannot run the threaded module
      // still runs the single-threaded one.
      if (engine.port) engine.port.terminate();
      Object.assign(mode, {threads: false, why: `the threaded module did not start (${e.message})`});
      try {
        opened = await startEngine(mode);
      } catch (again) {
        showMessage('The effect could not be loaded: ' + again.message);
        return;
      }
    }
    await startTexts();
    state.mode = {...mode, threadCount: opened.threads};
    state.effect = opened;
    $('effect-name').textContent = `${opened.effect} ${opened.version}, in WebAssembly, on the reference host`;
    $('mode').textContent = mode.threads
        ? `${opened.threads} threads with SIMD, in a worker beside the page`
        : `One thread with SIMD, ${mode.worker ? 'in a worker beside the page: ' : ''}${mode.why}.`;
    document.body.dataset.mode = mode.threads ? 'threads' : mode.worker ? 'worker' : 'page';
    try {
      bindParameters(opened.params);
      setUpControls();
      await useTestCard($('image').value);
      document.body.dataset.ready = 'true';
    } catch (e) {
      showMessage('The effect could not be set up: ' + e.message);
    }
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
      if (wanted[def.option] === def.type) state.defs[def.option] = def;
    }
    const missing = Object.keys(wanted).filter((option) => !state.defs[option]);
    if (missing.length) throw new Error('the effect registered no ' + missing.join(', '));
  }

  start();
})();
