// The playground's calls under node, with no page: what the page is told when
// it hands over what it should not, that a refusal leaves the session as it
// was, that the page's stop ends a render, and the command lines it shows. The pixels themselves are held
// to curvix-render by the browser test, and the threaded module's to the
// single-threaded one's by the parity digests.
//   node calls_test.js PATH/curvix-playground[-threads].js [WORKERS]
'use strict';

const assert = require('assert');

const workers = Number(process.argv[3] || 0);
const wasm = require(process.argv[2])({curvixWorkers: workers});

function call(name, ...args) {
  return JSON.parse(wasm.UTF8ToString(wasm['_' + name](...args)));
}

const results = [];
function check(name, body) {
  try {
    body();
    results.push(true);
    console.log(`ok      ${name}`);
  } catch (e) {
    results.push(false);
    console.log(`FAILED  ${name}\n        ${e.stack || e}`);
  }
}

wasm.ready.then(() => {
  check('a render before the effect is open or before there is a layer is refused in words', () => {
    assert.match(call('curvix_render', 1, 1).error, /not open/);
    const opened = call('curvix_open');
    assert.strictEqual(opened.effect, 'QV Curvix');
    assert.deepStrictEqual(opened.params.map((p) => p.name), ['Amount', 'Style', 'Adjust To Distance', 'Top', 'Base']);
    assert.deepStrictEqual(opened.params[1].choices, ['Bend', 'Wavelin', 'Sharp', 'Boxer']);
    assert.match(call('curvix_render', 1, 1).error, /no image/);
    // Opening again is the same session.
    assert.deepStrictEqual(call('curvix_open'), opened);
  });

  check('values the effect did not register are refused, and the last good one is kept', () => {
    call('curvix_use_test_card', 64, 48);
    assert.deepStrictEqual(call('curvix_set_param', 1, 120, 0), {});
    const cases = [
      [1, 250.5, 0, /outside -250 to 250/],
      [1, NaN, 0, /Amount/],
      [2, 0, 0, /not a choice from 1 to 4/],
      [2, 5, 0, /not a choice from 1 to 4/],
      [3, 0.5, 0, /Adjust To Distance: 0.5 is not 0 or 1/],
      [4, 1e12, 0, /Top/],
      [0, 1, 0, /no parameter 0/],
      [6, 1, 0, /no parameter 6/],
    ];
    for (const [index, x, y, message] of cases) {
      assert.match(call('curvix_set_param', index, x, y).error || '', message, `parameter ${index} = ${x}`);
    }
    const bent = call('curvix_render', 1, 1);
    assert.ok(bent.width > 64, 'Amount 120 still bends: ' + JSON.stringify(bent));
  });

  check('an image too large or empty is refused and the layer stays', () => {
    const before = call('curvix_render', 1, 0);
    for (const [w, h] of [[20000, 10], [8000, 8000], [0, 10], [10, -1]]) {
      assert.strictEqual(wasm._curvix_layer_buffer(w, h), 0, `${w} x ${h}`);
      assert.match(JSON.parse(wasm.UTF8ToString(wasm._curvix_message())).error, /larger than|empty/);
    }
    assert.match(call('curvix_use_test_card', 8, 8).error, /at least 16 x 16/);
    assert.deepStrictEqual({...call('curvix_render', 1, 0), ms: 0}, {...before, ms: 0});
  });

  check('a downsample outside 1 to 64 is refused; within it the buffer shrinks', () => {
    assert.match(call('curvix_render', 0, 1).error, /1 to 64/);
    assert.match(call('curvix_render', 65, 1).error, /1 to 64/);
    const full = call('curvix_render', 1, 1);
    const quarter = call('curvix_render', 4, 1);
    assert.ok(quarter.width < full.width / 2 && quarter.height < full.height / 2, JSON.stringify(quarter));
  });

  check('a layer handed over as straight RGBA comes back as it went in where nothing bends', () => {
    const ptr = wasm._curvix_layer_buffer(3, 2);
    const rgba = [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 200, 100, 50, 255, 1, 2, 3, 4];
    wasm.HEAPU8.set(rgba, ptr);
    assert.deepStrictEqual(call('curvix_use_layer'), {width: 3, height: 2});
    call('curvix_set_param', 1, 0, 0);
    const r = call('curvix_render', 1, 1);
    assert.deepStrictEqual([r.width, r.height, r.originX, r.originY], [3, 2, 0, 0]);
    const out = Array.from(wasm.HEAPU8.subarray(wasm._curvix_output_pixels(), wasm._curvix_output_pixels() + 24));
    // Premultiplied on the way in, so a transparent pixel keeps no colour and
    // a faint one keeps what its 8 bits of alpha can hold.
    const want = rgba.slice();
    want.splice(8, 4, 0, 0, 0, 0);
    want.splice(20, 4, 0, 0, 0, 4);
    assert.deepStrictEqual(out, want);
  });

  check('the host renders on the threads the module was made with, and the page\'s stop ends a render', () => {
    assert.strictEqual(wasm._curvix_threads(), workers + 1);
    call('curvix_use_test_card', 320, 200);
    call('curvix_set_param', 1, 90, 0);
    const flag = wasm._curvix_cancel_flag();
    wasm.HEAPU8[flag] = 1;
    assert.deepStrictEqual(call('curvix_render', 1, 1), {cancelled: true});
    wasm.HEAPU8[flag] = 0;
    assert.ok(call('curvix_render', 1, 1).width > 320);
  });

  check('a render whose boxes the sampler sums from its table ends, on every thread count', () => {
    // Amount at its limit over a two-pixel axis stretches the boxes over
    // much of the layer.
    call('curvix_use_test_card', 400, 300);
    for (const [index, x, y] of [[1, 250, 0], [2, 4, 0], [3, 0, 0], [4, 200, 149], [5, 200, 151]]) {
      assert.deepStrictEqual(call('curvix_set_param', index, x, y), {});
    }
    const r = call('curvix_render', 1, 1);
    assert.ok(r.width >= 400 && !r.error, JSON.stringify(r));
  });

  check('the command lines say the values set in each tool\'s terms, melt only where ffmpeg garbles the frame', () => {
    for (const [index, x, y] of [[1, -37.3, 0], [2, 2, 0], [3, 1, 0], [4, 983, 253.5], [5, -120.25, 810]]) {
      assert.deepStrictEqual(call('curvix_set_param', index, x, y), {});
    }
    const lines = (...args) => JSON.parse(wasm.ccall('curvix_command_lines', 'string',
                                                     ['number', 'number', 'number', 'string'], args));
    // Amount's frei0r value is (Amount + 250) / 500, a point's its pixels
    // over the layer's width or height: 983 / 1920 needs eight digits to
    // come back as 983 in 16.16, 1440 / 1920 two.
    assert.deepStrictEqual(lines(1920, 1080, 0, "it's mine.png"), {
      render: "curvix-render 'it'\\''s mine.png' curvix.png --style wavelin --amount -37.3 --top 983,253.5 " +
              '--base -120.25,810 --adjust-to-distance --quality draft',
      ffmpeg: "FREI0R_PATH=build/native/frei0r ffmpeg -i 'it'\\''s mine.png' -vf \"frei0r=filter_name=curvix:" +
              'filter_params=0.4254|wavelin|y|0.51197917|0.23472222|-0.06263021|0.75|n" curvix-ffmpeg.png',
      melt: null,
      ffmpegWidthMultiple: 16,
    });
    assert.strictEqual(lines(230, 180, 1, 'narrow.png').melt,
                       'FREI0R_PATH=build/native/frei0r melt avformat:narrow.png out=0 -filter frei0r.curvix ' +
                       '0=0.4254 1=wavelin 2=1 3=4.27391304 4=1.4083333 5=-0.5228261 6=4.5 7=1 ' +
                       '-consumer avformat:curvix-melt.png vcodec=png pix_fmt=rgba width=230 height=180 ' +
                       'progressive=1 sample_aspect_num=1 sample_aspect_den=1');
    assert.match(lines(0, 180, 1, 'narrow.png').error, /empty/);
  });

  const passed = results.filter((r) => r).length;
  console.log(`${passed} passed, ${results.length - passed} failed`);
  // The threaded module's workers would keep node running.
  process.exit(passed === results.length ? 0 : 1);
});
