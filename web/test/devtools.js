// A small driver of Debian's chromium over the DevTools protocol, on the pipe
// the browser opens with --remote-debugging-pipe (file descriptors 3 and 4,
// each message a JSON text ended by a NUL). It needs nothing but node and the
// browser: no package is fetched, so the tests run behind a proxy that
// re-signs TLS and on a machine without a network. It offers what the
// browser tests use, with the same meaning as the common drivers give it:
// pages, script evaluation, selectors, real mouse (wheel included), keyboard
// and touch input (two fingers too), file inputs, viewports, screenshots, the
// accessibility tree's name of an element and a trace of the page's tasks.
'use strict';

const {spawn} = require('child_process');
const fs = require('fs');

const kPoll = 50;  // ms between looks while waiting for the page

class Connection {
  constructor(toBrowser, fromBrowser) {
    this.toBrowser = toBrowser;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map();  // sessionId -> (method, params) => void
    this.closed = null;
    let buffered = '';
    fromBrowser.setEncoding('utf8');
    fromBrowser.on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const text = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        this.receive(JSON.parse(text));
      }
    });
    fromBrowser.on('close', () => this.fail(new Error('the browser closed its end of the pipe')));
  }

  receive(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) {
        waiting.reject(new Error(`${waiting.method}: ${message.error.message}` +
                                 (message.error.data ? ` (${message.error.data})` : '')));
      } else {
        waiting.resolve(message.result);
      }
      return;
    }
    const listener = this.listeners.get(message.sessionId || '');
    if (listener) listener(message.method, message.params);
  }

  fail(error) {
    this.closed = error;
    for (const waiting of this.pending.values()) waiting.reject(error);
    this.pending.clear();
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.closed) return Promise.reject(this.closed);
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.toBrowser.write(JSON.stringify(message) + '\0');
    });
  }
}

// The source of a call of fn with args, each passed as JSON.
function callText(fn, args) {
  return `(${fn})(${args.map((a) => JSON.stringify(a === undefined ? null : a)).join(', ')})`;
}

async function waitUntil(test, timeout, what) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await test()) return;
    if (Date.now() > deadline) throw new Error(`waited ${timeout} ms for ${what}`);
    await new Promise((r) => setTimeout(r, kPoll));
  }
}

class ElementHandle {
  constructor(page, selector) {
    this.page = page;
    this.selector = selector;
  }

  async boundingBox() {
    return this.page.$eval(this.selector, (e) => {
      const r = e.getBoundingClientRect();
      return {x: r.x, y: r.y, width: r.width, height: r.height};
    });
  }

  async uploadFile(file) {
    const {result} = await this.page.command('Runtime.evaluate', {
      expression: `document.querySelector(${JSON.stringify(this.selector)})`,
    });
    await this.page.command('DOM.setFileInputFiles', {files: [file], objectId: result.objectId});
  }
}

class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.handlers = {pageerror: [], request: []};
    this.loaded = null;
    this.trace = null;  // {events, done} while tracing
    this.pointer = {x: 0, y: 0, buttons: 0};
    browser.connection.listeners.set(sessionId, (method, params) => this.event(method, params));
    this.mouse = {
      move: (x, y, {steps = 1} = {}) => this.mouseMove(x, y, steps),
      down: () => this.mouseButton('mousePressed', 1),
      up: () => this.mouseButton('mouseReleased', 1),
      wheel: ({deltaX = 0, deltaY = 0} = {}) => this.command('Input.dispatchMouseEvent', {
        type: 'mouseWheel', x: this.pointer.x, y: this.pointer.y, deltaX, deltaY,
      }),
    };
    this.keyboard = {
      type: (text) => this.command('Input.insertText', {text}),
      press: (key) => this.press(key),
    };
    this.touchscreen = {
      touchStart: (x, y) => this.touch('touchStart', x, y),
      touchMove: (x, y) => this.touch('touchMove', x, y),
      touchEnd: () => this.command('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []}),
      // Several fingers at once: points [[x, y], ...], each keeping its id
      // by its place in the list.
      touches: (type, points) => this.command('Input.dispatchTouchEvent', {
        type, touchPoints: points.map(([x, y], id) => ({x: Math.round(x), y: Math.round(y), radiusX: 0.5,
                                                        radiusY: 0.5, force: 0.5, id: id + 1})),
      }),
    };
    this.tracing = {
      start: (categories) => this.startTrace(categories),
      stop: () => this.stopTrace(),
    };
  }

  command(method, params) {
    return this.browser.connection.send(method, params, this.sessionId);
  }

  on(name, handler) {
    this.handlers[name].push(handler);
  }

  event(method, params) {
    if (method === 'Runtime.exceptionThrown') {
      const d = params.exceptionDetails;
      const error = new Error((d.exception && d.exception.description) || d.text);
      for (const h of this.handlers.pageerror) h(error);
    } else if (method === 'Network.requestWillBeSent') {
      const url = params.request.url;
      for (const h of this.handlers.request) h({url: () => url});
    } else if (method === 'Page.loadEventFired' && this.loaded) {
      this.loaded();
      this.loaded = null;
    } else if (method === 'Tracing.dataCollected' && this.trace) {
      this.trace.events.push(...params.value);
    } else if (method === 'Tracing.tracingComplete' && this.trace) {
      this.trace.done();
    }
  }

  // The page to the front: a page behind another draws no frames.
  bringToFront() {
    return this.command('Page.bringToFront');
  }

  async setViewport({width, height, deviceScaleFactor = 1, isMobile = false, hasTouch = false}) {
    await this.command('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor, mobile: isMobile});
    await this.command('Emulation.setTouchEmulationEnabled', {enabled: hasTouch, maxTouchPoints: hasTouch ? 1 : undefined});
  }

  async goto(url) {
    const loaded = new Promise((resolve) => { this.loaded = resolve; });
    const {errorText} = await this.command('Page.navigate', {url});
    if (errorText) throw new Error(`cannot open ${url}: ${errorText}`);
    await loaded;
  }

  async evaluate(fn, ...args) {
    const {result, exceptionDetails} = await this.command('Runtime.evaluate', {
      expression: typeof fn === 'function' ? callText(fn, args) : String(fn),
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    });
    if (exceptionDetails) {
      throw new Error('in the page: ' + ((exceptionDetails.exception && exceptionDetails.exception.description) ||
                                         exceptionDetails.text));
    }
    return result.value;
  }

  async $eval(selector, fn, ...args) {
    const found = await this.evaluate((s) => document.querySelector(s) !== null, selector);
    if (!found) throw new Error(`no element matches ${selector}`);
    return this.evaluate(`(${fn})(document.querySelector(${JSON.stringify(selector)}), ` +
                         `...${JSON.stringify(args)})`);
  }

  async $$eval(selector, fn, ...args) {
    return this.evaluate(`(${fn})(Array.from(document.querySelectorAll(${JSON.stringify(selector)})), ` +
                         `...${JSON.stringify(args)})`);
  }

  async $(selector) {
    const found = await this.evaluate((s) => document.querySelector(s) !== null, selector);
    return found ? new ElementHandle(this, selector) : null;
  }

  waitForSelector(selector, {timeout = 30000} = {}) {
    return waitUntil(() => this.evaluate((s) => document.querySelector(s) !== null, selector), timeout, selector);
  }

  waitForFunction(fn, {timeout = 30000} = {}) {
    return waitUntil(() => this.evaluate(fn), timeout, String(fn));
  }

  // A select's value set as a user's choice sets it: input, then change.
  async select(selector, value) {
    await this.$eval(selector, (e, v) => {
      e.value = v;
      e.dispatchEvent(new Event('input', {bubbles: true}));
      e.dispatchEvent(new Event('change', {bubbles: true}));
    }, value);
  }

  async click(selector, {clickCount = 1} = {}) {
    const box = await this.$eval(selector, (e) => {
      // Scrolled only when it is not wholly in view, as a user would.
      const seen = e.getBoundingClientRect();
      if (seen.top < 0 || seen.left < 0 || seen.bottom > innerHeight || seen.right > innerWidth) {
        e.scrollIntoView({block: 'center', inline: 'center'});
      }
      const r = e.getBoundingClientRect();
      return {x: r.x + r.width / 2, y: r.y + r.height / 2};
    });
    await this.mouseMove(box.x, box.y, 1);
    for (let n = 1; n <= clickCount; ++n) {
      await this.mouseButton('mousePressed', n);
      await this.mouseButton('mouseReleased', n);
    }
  }

  async mouseMove(x, y, steps) {
    const from = {...this.pointer};
    for (let i = 1; i <= steps; ++i) {
      this.pointer.x = from.x + ((x - from.x) * i) / steps;
      this.pointer.y = from.y + ((y - from.y) * i) / steps;
      await this.command('Input.dispatchMouseEvent', {
        type: 'mouseMoved', x: this.pointer.x, y: this.pointer.y,
        button: this.pointer.buttons ? 'left' : 'none', buttons: this.pointer.buttons,
      });
    }
  }

  async mouseButton(type, clickCount) {
    this.pointer.buttons = type === 'mousePressed' ? 1 : 0;
    await this.command('Input.dispatchMouseEvent', {
      type, x: this.pointer.x, y: this.pointer.y, button: 'left',
      buttons: this.pointer.buttons, clickCount,
    });
  }

  touch(type, x, y) {
    const point = {x: Math.round(x), y: Math.round(y), radiusX: 0.5, radiusY: 0.5, force: 0.5, id: 1};
    return this.command('Input.dispatchTouchEvent', {type, touchPoints: [point]});
  }

  async press(key) {
    const codes = {Tab: 9, Enter: 13, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40};
    if (!(key in codes)) throw new Error(`no key ${key} in this driver`);
    const common = {key, code: key, windowsVirtualKeyCode: codes[key], nativeVirtualKeyCode: codes[key]};
    await this.command('Input.dispatchKeyEvent', {type: 'rawKeyDown', ...common});
    await this.command('Input.dispatchKeyEvent', {type: 'keyUp', ...common});
  }

  // The name, description and role the accessibility tree gives the first
  // element that matches, as a screen reader hears them.
  async accessibility(selector) {
    const {root} = await this.command('DOM.getDocument', {depth: 0});
    const {nodeId} = await this.command('DOM.querySelector', {nodeId: root.nodeId, selector});
    if (!nodeId) throw new Error(`no element matches ${selector}`);
    const {nodes} = await this.command('Accessibility.getPartialAXTree', {nodeId, fetchRelatives: false});
    const value = (field) => (field && field.value !== undefined ? String(field.value) : '');
    return {name: value(nodes[0].name), description: value(nodes[0].description), role: value(nodes[0].role)};
  }

  async startTrace(categories) {
    let done;
    const complete = new Promise((resolve) => { done = resolve; });
    this.trace = {events: [], done, complete};
    await this.command('Tracing.start', {transferMode: 'ReportEvents',
                                          traceConfig: {includedCategories: categories}});
  }

  // Every event since startTrace, in the trace event format.
  async stopTrace() {
    const trace = this.trace;
    await this.command('Tracing.end');
    await trace.complete;
    this.trace = null;
    return trace.events;
  }

  // clip: {x, y, width, height} in CSS pixels of the page, or the whole page.
  async screenshot({path, fullPage = false, clip = null}) {
    const params = {format: 'png'};
    if (clip) {
      params.clip = {...clip, scale: 1};
      params.captureBeyondViewport = false;
    } else if (fullPage) {
      const {cssContentSize} = await this.command('Page.getLayoutMetrics');
      params.captureBeyondViewport = true;
      params.clip = {x: 0, y: 0, width: Math.ceil(cssContentSize.width), height: Math.ceil(cssContentSize.height), scale: 1};
    }
    const {data} = await this.command('Page.captureScreenshot', params);
    const png = Buffer.from(data, 'base64');
    if (path) fs.writeFileSync(path, png);
    return png;
  }

  async close() {
    this.browser.connection.listeners.delete(this.sessionId);
    await this.browser.connection.send('Target.closeTarget', {targetId: this.targetId});
  }
}

class Browser {
  constructor(child, connection) {
    this.child = child;
    this.connection = connection;
  }

  async newPage() {
    const {targetId} = await this.connection.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.connection.send('Target.attachToTarget', {targetId, flatten: true});
    const page = new Page(this, targetId, sessionId);
    await Promise.all([page.command('Page.enable'), page.command('Runtime.enable'),
                       page.command('Network.enable'), page.command('DOM.enable')]);
    return page;
  }

  async close() {
    const exited = new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
      else this.child.once('exit', resolve);
    });
    try {
      await this.connection.send('Browser.close');
    } catch (e) {
      this.child.kill('SIGKILL');
    }
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  }
}

// The browser, headless, with a profile of its own and the flags a test run
// wants (no first-run pages, no background traffic, colours as sRGB).
async function launch({executablePath, userDataDir, args = []}) {
  const flags = [
    '--headless=new', '--remote-debugging-pipe', `--user-data-dir=${userDataDir}`,
    '--hide-scrollbars', '--mute-audio', '--force-color-profile=srgb', '--disable-dev-shm-usage',
    '--disable-extensions', '--disable-default-apps', '--disable-breakpad', '--disable-hang-monitor',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows', '--password-store=basic', '--use-mock-keychain',
    ...args, 'about:blank',
  ];
  const child = spawn(executablePath, flags, {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
  let errors = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (t) => { errors = (errors + t).slice(-4000); });
  const connection = new Connection(child.stdio[3], child.stdio[4]);
  const started = new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code, signal) =>
      reject(new Error(`the browser ended at start (${signal || code}): ${errors.trim()}`)));
    connection.send('Browser.getVersion').then(resolve, reject);
  });
  try {
    await started;
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  return new Browser(child, connection);
}

module.exports = {launch};
