// The playground's speed goals, measured in one run for both modules in
// headless chromium on this machine, and reported as figures, not held to
// them (a shared machine's timings are no test):
//   - a full render of a 12-megapixel layer in the page, against native
//     curvix-render with as many threads (within 2 x);
//   - a preview of it while a handle moves, at the page's reduced resolution
//     (within 40 ms);
//   - the longest task of the page's main thread while a handle is dragged,
//     from the browser's own trace (none over 50 ms).
// The threaded module runs on a page served cross-origin isolated, the
// single-threaded one on the same page served without.
//
//   cmake --build --preset web --target playground_goals
// or, with the environment the browser test takes (CURVIX_SITE, CURVIX_RENDER,
// CURVIX_CHROMIUM, CURVIX_TEST_OUTPUT): node web/test/goals.js
'use strict';

const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const devtools = require('./devtools.js');
const {photo} = require('./fixtures.js');
const {serve, waitReady, settled, typeInto, openFile, handleCentre} = require('./harness.js');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run this through the playground_goals target`);
  return value;
};
const site = env('CURVIX_SITE');
const curvixRender = env('CURVIX_RENDER');
const chromium = env('CURVIX_CHROMIUM');
const output = env('CURVIX_TEST_OUTPUT');

const kPhoto = {width: 4000, height: 3000};
const kRuns = 5;  // full renders each side; the best and the median are told
const kDragMs = 3000;  // of handle movement, traced
const kDragStepMs = 16;  // between pointer moves, a pointer's usual rate

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
const ms = (v) => `${v.toFixed(1)} ms`;

// The page's main thread: the renderer's CrRendererMain with the most tasks;
// its longest task, and what took most of that one.
function longestMainTask(events) {
  const names = new Map();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  }
  const kTasks = ['RunTask', 'ThreadControllerImpl::RunTask'];
  const threads = new Map();
  for (const e of events) {
    const thread = `${e.pid}:${e.tid}`;
    if (e.ph !== 'X' || names.get(thread) !== 'CrRendererMain') continue;
    if (!threads.has(thread)) threads.set(thread, []);
    threads.get(thread).push(e);
  }
  const [main] = [...threads.values()].sort((a, b) => b.length - a.length);
  const tasks = (main || []).filter((e) => kTasks.includes(e.name));
  if (!tasks.length) throw new Error('the trace holds no task of the page\'s main thread');
  const longest = tasks.reduce((a, b) => (b.dur > a.dur ? b : a));
  const inside = main.filter((e) => e.dur > 0 && !kTasks.includes(e.name) && e.ts >= longest.ts &&
                                    e.ts + e.dur <= longest.ts + longest.dur);
  const part = inside.reduce((a, b) => (!a || b.dur > a.dur ? b : a), null);
  const durations = tasks.map((e) => e.dur / 1000);
  return {longest: longest.dur / 1000, over50: durations.filter((d) => d > 50).length, tasks: tasks.length,
          mostly: part ? `${part.name} ${(part.dur / 1000).toFixed(1)} ms` : 'nothing traced inside'};
}

async function measure(browser, url, photoFile, scratch) {
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 860});
  await page.goto(url);
  await waitReady(page);
  const mode = await page.evaluate(() => window.curvixPlayground.mode());
  await openFile(page, photoFile);
  // A bend of the usual kind, its points where a hand would put them.
  await typeInto(page, '#top-x', 2600);
  await typeInto(page, '#top-y', 900);
  await typeInto(page, '#base-x', 1700);
  await typeInto(page, '#base-y', 2400);
  await typeInto(page, '#amount-number', 64);
  await settled(page);

  // Full renders: Style back and forth, each render at rest before the next.
  const full = [];
  for (let i = 0; i < kRuns; ++i) {
    for (const style of ['2', '1']) {
      await page.select('#style', style);
      await settled(page);
    }
    const shown = await page.evaluate(() => window.curvixPlayground.renders().filter(
        (r) => r.outcome === 'shown' && r.downsample === 1).pop());
    full.push(shown);
  }
  const line = await page.evaluate(() => window.curvixPlayground.commandLines().render);
  const native = [];
  for (let i = 0; i < kRuns; ++i) {
    const words = line.split(' ').slice(1);
    words[0] = photoFile;
    words[1] = path.join(scratch, 'native.png');
    const report = JSON.parse(execFileSync(curvixRender, [...words, '--threads', String(mode.threadCount),
                                                          '--compression', 'zip:0', '--report', '-'],
                                           {encoding: 'utf8', maxBuffer: 1 << 24}));
    native.push(report.render_ms);
  }

  // A drag of Top in small circles, traced; the previews it brings.
  const before = (await page.evaluate(() => window.curvixPlayground.renders())).length;
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration)))
        .observe({type: 'longtask'});
  });
  const [x, y] = await handleCentre(page, '#handle-top');
  await page.tracing.start(['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel']);
  await page.mouse.move(x, y);
  await page.mouse.down();
  const start = Date.now();
  for (let t = 0; Date.now() - start < kDragMs; ++t) {
    const a = t * 0.12;
    await page.mouse.move(x + 60 * Math.sin(a), y + 40 * (1 - Math.cos(a)));
    await new Promise((r) => setTimeout(r, kDragStepMs));
  }
  const events = await page.tracing.stop();
  await page.mouse.up();
  await settled(page);
  const drag = await page.evaluate((n) => ({renders: window.curvixPlayground.renders().slice(n),
                                            longTasks: window.longTasks}), before);
  const previews = drag.renders.filter((r) => r.downsample > 1 && r.outcome === 'shown');
  const afterRelease = drag.renders.filter((r) => r.downsample === 1).pop();
  await page.close();
  return {mode, full, native, previews, afterRelease, main: longestMainTask(events), longTasks: drag.longTasks};
}

function report(what, m) {
  const pageBest = Math.min(...m.full.map((r) => r.ms)), pageMedian = median(m.full.map((r) => r.ms));
  const tripMedian = median(m.full.map((r) => r.roundTripMs));
  const nativeBest = Math.min(...m.native), nativeMedian = median(m.native);
  const previewMs = m.previews.map((r) => r.ms), previewTrip = m.previews.map((r) => r.roundTripMs);
  const lines = [
    `${what}: ${m.mode.threadCount} thread${m.mode.threadCount > 1 ? 's' : ''}, ` +
        `${m.mode.worker ? 'in a worker' : 'on the page'}`,
    `  full render of ${kPhoto.width} x ${kPhoto.height} in the page: best ${ms(pageBest)}, median ${ms(pageMedian)} ` +
        `(request to picture, median ${ms(tripMedian)})`,
    `  native curvix-render --threads ${m.mode.threadCount}: best ${ms(nativeBest)}, median ${ms(nativeMedian)}`,
    `  page / native: ${(pageBest / nativeBest).toFixed(2)} best to best, ${(pageMedian / nativeMedian).toFixed(2)} ` +
        'median to median (goal: within 2)',
  ];
  if (previewMs.length) {
    const at = new Map();
    for (const r of m.previews) at.set(r.downsample, (at.get(r.downsample) || 0) + 1);
    const downsamples = [...at.entries()].sort((a, b) => a[0] - b[0]).map(([n, k]) => `1/${n} x ${k}`).join(', ');
    lines.push(`  previews while dragging: ${previewMs.length} (${downsamples}): render median ` +
               `${ms(median(previewMs))}, 90th percentile ${ms(percentile(previewMs, 0.9))}; request to picture ` +
               `median ${ms(median(previewTrip))} (goal: within 40 ms)`);
  } else {
    lines.push('  previews while dragging: none shown');
  }
  if (m.afterRelease) lines.push(`  the full render after the release: ${ms(m.afterRelease.roundTripMs)} request to picture`);
  lines.push(`  main thread while dragging: longest task ${ms(m.main.longest)} (mostly ${m.main.mostly}) of ` +
             `${m.main.tasks}, ${m.main.over50} over 50 ms; long tasks the page saw: ${m.longTasks.length} ` +
             '(goal: none over 50 ms)');
  return lines.join('\n');
}

async function main() {
  fs.mkdirSync(output, {recursive: true});
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'curvix-goals-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'curvix-chromium-'));
  const servers = [];
  let browser;
  try {
    const photoFile = path.join(scratch, 'photo.png');
    fs.writeFileSync(photoFile, photo(kPhoto.width, kPhoto.height));
    const isolated = await serve(path.resolve(site), {isolated: true});
    servers.push(isolated);
    const plain = await serve(path.resolve(site), {isolated: false});
    servers.push(plain);
    browser = await devtools.launch({
      executablePath: chromium, userDataDir: profile,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
    const lines = [`The playground's goals, ${new Date().toISOString()}, ${os.cpus().length} cores, ` +
                   `load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`];
    lines.push(report('threaded', await measure(browser, isolated.url, photoFile, scratch)));
    lines.push(report('single-threaded', await measure(browser, plain.url, photoFile, scratch)));
    const text = lines.join('\n') + '\n';
    process.stdout.write(text);
    fs.writeFileSync(path.join(output, 'goals.txt'), text);
  } finally {
    if (browser) await browser.close();
    for (const server of servers) server.close();
    fs.rmSync(scratch, {recursive: true, force: true});
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().catch((e) => {
  console.error(e.stack || e);
  process.exitCode = 1;
});
