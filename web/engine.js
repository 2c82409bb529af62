// The playground's render engine: the effect's WebAssembly module behind a
// handful of messages, so that the page only sends settings and receives
// pixels. It runs in a Web Worker of its own, off the page's thread; opened
// from a file, where the browser starts no worker, the page runs it on its
// own thread instead, through the same messages.
//
// Messages: {id, type, ...} in, {id, ...answer} or {id, error} out, handled
// one at a time in the order they came.
//   open   {module, workers, latest}  load the module (threaded with `workers`
//                                     waiting), open the effect; `latest` is the
//                                     page's newest render serial, shared, or null;
//                                     answers the effect and, shared, the memory
//                                     and address of the host's stop
//   card   {width, height}            the built-in test card becomes the layer
//   file   {file}                     an image file, decoded here, becomes the layer
//   pixels {}                         the layer's straight RGBA
//   render {serial, params, downsample, highQuality}
//                                     set the values ([index, x, y] each) and render;
//                                     answers the output and its straight RGBA, or
//                                     {refused} for a value the host refused, or
//                                     {stale} when a newer render was asked for first
//                                     (the page stopped it, or it never started)
'use strict';

(function (scope) {
  function makeEngine(post) {
    let wasm = null;
    let latest = null;  // Int32Array over the page's SharedArrayBuffer
    let cancelAt = 0;   // the host's stop byte, in the module's memory

    // The module's memory as it is now: shared memory grows under every
    // thread's feet, so a view is taken afresh for each use.
    function heap() {
      const memory = wasm.wasmMemory;
      return memory && memory.buffer !== wasm.HEAPU8.buffer ? new Uint8Array(memory.buffer) : wasm.HEAPU8;
    }

    function call(name, ...args) {
      const answer = JSON.parse(wasm.UTF8ToString(wasm['_' + name](...args)));
      if (answer.error) throw new Error(answer.error);
      return answer;
    }

    function layerAnswer(answer) {
      return {width: answer.width, height: answer.height};
    }

    const handlers = {
      open({module, workers, latest: shared}) {
        if (!wasm) {
          if (typeof scope.CurvixPlayground !== 'function') {
            if (typeof scope.importScripts !== 'function') throw new Error('the module is not loaded');
            scope.importScripts(module);
          }
          // The pthread workers load the module from its own address: inside
          // a worker emscripten cannot find it by itself.
          wasm = scope.CurvixPlayground({
            curvixWorkers: workers,
            mainScriptUrlOrBlob: new URL(module, scope.location.href).href,
          });
        }
        return wasm.ready.then(() => {
          const opened = call('curvix_open');
          if (shared) {
            latest = new Int32Array(shared);
            cancelAt = wasm._curvix_cancel_flag();
          }
          // The page stops a stale render by storing 1 at cancelAt in the
          // module's memory, which it shares with the page in the threaded
          // build.
          const stop = latest ? {memory: wasm.wasmMemory, cancelAt} : {};
          return {...opened, threads: wasm._curvix_threads(), ...stop};
        });
      },

      card({width, height}) {
        return layerAnswer(call('curvix_use_test_card', width, height));
      },

      async file({file}) {
        let bitmap;
        try {
          bitmap = await createImageBitmap(file, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
        } catch (e) {
          return {undecodable: true};
        }
        try {
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext('2d', {willReadFrequently: true});
          context.drawImage(bitmap, 0, 0);
          const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
          const ptr = wasm._curvix_layer_buffer(bitmap.width, bitmap.height);
          if (!ptr) throw new Error(JSON.parse(wasm.UTF8ToString(wasm._curvix_message())).error);
          heap().set(pixels, ptr);
          return layerAnswer(call('curvix_use_layer'));
        } finally {
          bitmap.close();
        }
      },

      pixels({width, height}) {
        const ptr = wasm._curvix_layer_pixels();
        const rgba = heap().slice(ptr, ptr + width * height * 4);
        return {answer: {width, height, rgba}, transfer: [rgba.buffer]};
      },

      async render({serial, params, downsample, highQuality}) {
        if (latest) {
          // Cleared before the look at the newest serial: a newer change
          // after that look sets the stop again and is seen by the host.
          Atomics.store(heap(), cancelAt, 0);
          if (Atomics.load(latest, 0) > serial) return {stale: true};
        }
        for (const [index, x, y] of params) {
          const answer = JSON.parse(wasm.UTF8ToString(wasm._curvix_set_param(index, x, y)));
          if (answer.error) return {refused: answer.error, index};
        }
        const answer = call('curvix_render', downsample, highQuality ? 1 : 0);
        if (answer.cancelled) return {stale: true};
        const ptr = wasm._curvix_output_pixels();
        const rgba = heap().slice(ptr, ptr + answer.width * answer.height * 4);
        // The picture as the page draws it, made here: handed over, it costs
        // the page's thread nothing to show, however large.
        let bitmap = null;
        try {
          bitmap = await createImageBitmap(new ImageData(new Uint8ClampedArray(rgba.buffer), answer.width, answer.height));
        } catch (e) {
          bitmap = null;  // larger than the browser makes bitmaps: the page says so
        }
        return {answer: {...answer, rgba, bitmap}, transfer: bitmap ? [rgba.buffer, bitmap] : [rgba.buffer]};
      },
    };

    // One message at a time, in order, whether or not its handler waits.
    let queue = Promise.resolve();
    return function receive(message) {
      queue = queue.then(async () => {
        try {
          const handler = handlers[message.type];
          if (!handler) throw new Error('no message ' + message.type);
          const result = await handler(message);
          if (result && result.transfer) {
            post({id: message.id, ...result.answer}, result.transfer);
          } else {
            post({id: message.id, ...result});
          }
        } catch (e) {
          post({id: message.id, error: e && e.message ? e.message : String(e)});
        }
      });
    };
  }

  if (typeof scope.importScripts === 'function' && typeof scope.document === 'undefined') {
    // In a worker of its own.
    const receive = makeEngine((message, transfer) => scope.postMessage(message, transfer || []));
    scope.onmessage = (event) => receive(event.data);
  } else {
    // On the page: the same messages, answered in later tasks as a worker's are.
    scope.CurvixEngine = {
      start(onmessage) {
        const receive = makeEngine((message) => setTimeout(() => onmessage({data: message}), 0));
        return {postMessage: (message) => setTimeout(() => receive(message), 0), terminate() {}};
      },
    };
  }
})(self);
