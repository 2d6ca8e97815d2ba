// Runs the real application on a private X server with a window manager and a tray host, and
// drives it over the DevTools protocol and the X server, as a user would.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const appPath = process.env.SABLO_APP;
export const artifactsDir = process.env.SABLO_ARTIFACTS ?? path.join(os.tmpdir(), 'sablo-artifacts');
const frontendDir = process.env.SABLO_FRONTEND_DIR ?? path.join(here, '../../../../frontend');

if (!appPath) throw new Error('SABLO_APP must name the built application');

// puppeteer-core comes with the front end's packages.
export function puppeteer() {
  return createRequire(path.join(frontendDir, 'package.json'))('puppeteer-core');
}

export async function until(what, check, { timeout = 20000, every = 100 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

function run(file, args, env) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env, maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${file} ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

// A private X server (Xvfb picks a free number), openbox and trayer.
export async function startDesktop() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  const env = { ...process.env, DISPLAY: `:${number}` };
  delete env.WAYLAND_DISPLAY;
  const children = [xvfb];
  children.push(spawn('openbox', [], { env, stdio: 'ignore' }));
  const startTray = () =>
    spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true'], {
      env,
      stdio: 'ignore',
    });
  let tray = startTray();
  children.push(tray);
  const desktop = {
    env,
    display: env.DISPLAY,
    x: (...args) => run('/usr/bin/python3', [path.join(here, 'xtool.py'), ...args.map(String)], env),
    async windowsOf(pid) {
      return JSON.parse(await desktop.x('windows', pid));
    },
    async screenshot(name) {
      fs.mkdirSync(artifactsDir, { recursive: true });
      const file = path.join(artifactsDir, `${name}.png`);
      await desktop.x('screenshot', file);
      return file;
    },
    xprop: (id, ...props) => run('xprop', ['-id', String(id), ...props], env),
    xwininfo: (id) => run('xwininfo', ['-id', String(id)], env),
    stop() {
      for (const child of children.reverse()) if (child.exitCode === null) child.kill();
    },
  };
  // The tray host owns its selection once it shows its panel. On a loaded machine it can end
  // before the window manager is up; it is started again then. If it never shows, nothing of
  // this desktop may outlive the failure, or the test process would wait on its children.
  try {
    await until(
      'the tray host',
      async () => {
        if (tray.exitCode !== null || tray.signalCode !== null) {
          tray = startTray();
          children.push(tray);
          return false;
        }
        return (await run('xwininfo', ['-root', '-tree'], env)).includes('"panel"');
      },
      { timeout: 40000 },
    );
  } catch (error) {
    desktop.stop();
    throw error;
  }
  return desktop;
}

// The DevTools port. The kernel hands ports of its ephemeral range to every socket that asks for
// any port, outgoing connections included: one picked there and closed again could be taken before
// the application, slow to start on a busy machine, listens on it. A port below that range goes
// only to whoever names it. (This engine takes no port 0 from which to read its choice back.)
// Suites run side by side could still name the same one, each before its application listens:
// a port is reserved on this machine until the application given it has ended.
const reservedPorts = path.join(os.tmpdir(), 'sablo-devtools-ports');
const portsHeld = new Set();
process.once('exit', () => {
  for (const file of portsHeld) fs.rmSync(file, { force: true });
});

function reservePort(port) {
  fs.mkdirSync(reservedPorts, { recursive: true });
  const file = path.join(reservedPorts, String(port));
  try {
    fs.writeFileSync(file, String(process.pid), { flag: 'wx' });
  } catch {
    // kept by a suite that has ended without giving it back (one just writing it names no one yet)
    let holder = 0;
    try {
      holder = Number(fs.readFileSync(file, 'utf8'));
    } catch {
      return null;
    }
    if (!holder || holder === process.pid || !processEnded(holder)) return null;
    fs.writeFileSync(file, String(process.pid));
  }
  portsHeld.add(file);
  return () => {
    portsHeld.delete(file);
    fs.rmSync(file, { force: true });
  };
}

async function devtoolsPort() {
  const [low] = fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
  const floor = 10000;
  for (let tries = 0; ; tries++) {
    const port = floor + Math.floor(Math.random() * (low - floor));
    const release = reservePort(port);
    if (release) {
      const free = await new Promise((resolve) => {
        const server = net.createServer();
        server.once('error', () => resolve(false));
        server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
      });
      if (free) return { port, release };
      release();
    }
    if (tries === 50) throw new Error(`no free port between ${floor} and ${low}`);
  }
}

const KEPT_LINES = 40;
// How long a start may take on a machine whose every core is busy with other work.
const START_TIMEOUT = 90000;
const LISTEN_TIMEOUT = 300000;

// Starts the application with its own home folder (or the given one, to see what persists).
// With a wrapper (a command line that ends where the application's path goes, such as the
// emulated player's host), the application runs under it.
export async function launch(desktop, { home, env = {}, executable = appPath, cwd, wrapper = [] } = {}) {
  home ??= fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-e2e-'));
  const { port, release } = await devtoolsPort();
  const [file, ...args] = [...wrapper, executable];
  const child = spawn(file, args, {
    env: {
      ...(desktop ? desktop.env : process.env),
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: String(port),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    cwd,
    // a group of its own, so that whatever it leaves behind (an application orphaned by its
    // wrapper, the web engine's helpers) ends with it and cannot hold the test's pipes open
    detached: true,
  });
  let stderr = '';
  // both streams as they came, for a failure to show how far the start got
  let output = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    output += chunk;
  });
  child.stdout.on('data', (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // given back once the program handed the port has ended; whatever the harness still holds when
  // it ends goes with it
  exited.then(release);
  // the exit can be seen before the last output is read from the pipes
  const drained = new Promise((resolve) => child.on('close', resolve));
  return {
    child,
    pid: child.pid,
    // The application's own process: the child's own child when it runs under a wrapper.
    async appPid() {
      if (wrapper.length === 0) return child.pid;
      return until('the application under its wrapper', () => childrenOf(child.pid)[0], { timeout: START_TIMEOUT });
    },
    home,
    port,
    exited,
    stderr: () => stderr,
    lastLines: () => output.split('\n').slice(-KEPT_LINES).join('\n'),
    ended: () => child.exitCode !== null || child.signalCode !== null,
    async exitCode(timeout = 20000) {
      // a bound left running would hold the test process open until it runs out
      const result = await Promise.race([exited, sleep(timeout, null, { ref: false })]);
      if (!result) throw new Error(`the application did not exit within ${timeout} ms`);
      await Promise.race([drained, sleep(2000)]);
      return result.code;
    },
    kill() {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // the whole group has ended
      }
    },
    // A wrapper is asked to stop first (it passes the request on and cleans up after itself); the
    // group's kill then takes whatever it left, the application under it included.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      this.kill();
    },
  };
}

// A process's children, whichever of its threads started them.
export function childrenOf(pid) {
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  const children = [];
  for (const task of tasks) {
    try {
      children.push(
        ...fs
          .readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8')
          .split(' ')
          .filter(Boolean)
          .map(Number),
      );
    } catch {
      // the thread ended meanwhile
    }
  }
  return children;
}

// Whether a process has ended: gone, or a zombie its parent has not reaped yet.
export function processEnded(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return /^ [ZX] /.test(stat.slice(stat.lastIndexOf(')') + 1));
  } catch {
    return true;
  }
}

// Every process below pid, with its command line.
export function descendantsOf(pid) {
  const found = [];
  for (const child of childrenOf(pid)) {
    let cmdline = '';
    try {
      cmdline = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0').join(' ');
    } catch {
      continue;
    }
    found.push({ pid: child, cmdline }, ...descendantsOf(child));
  }
  return found;
}

// Attaches over DevTools and waits for the app's page to have loaded. A failure says why, with the
// application's last output lines.
export async function attach(app) {
  try {
    return await attachTo(app);
  } catch (error) {
    error.message += `\n--- the application's last output lines ---\n${app.lastLines()}`;
    throw error;
  }
}

async function attachTo(app) {
  // The engine says where it listens once it does. Started under the emulated bus on a loaded
  // machine, that can take well over a minute; a program that has ended will never say it.
  const listening = await until(
    'the DevTools endpoint',
    () => {
      const said = app.stderr().match(/DevTools listening on ws:\/\/[^:/]+:(\d+)\//);
      if (said) return Number(said[1]);
      if (app.ended()) throw new Error('the application ended before its DevTools endpoint answered');
      return null;
    },
    { timeout: LISTEN_TIMEOUT },
  );
  const browserURL = `http://127.0.0.1:${listening}`;
  // A start stuck after the line (its window thread held up) fails here, within the same bound.
  await until(
    'the DevTools endpoint to answer',
    async () => {
      if (app.ended()) throw new Error('the application ended before its DevTools endpoint answered');
      try {
        // a start that hangs may take the connection and never answer it
        return (await fetch(`${browserURL}/json/version`, { signal: AbortSignal.timeout(5000) })).ok;
      } catch {
        return false;
      }
    },
    { timeout: LISTEN_TIMEOUT },
  );
  const browser = await puppeteer().connect({ browserURL, defaultViewport: null });
  const page = await until(
    'the app page',
    async () => {
      for (const p of await browser.pages()) if (p.url().startsWith('sablo://localhost/')) return p;
      return null;
    },
    { timeout: START_TIMEOUT },
  );
  await page.waitForFunction(() => document.readyState === 'complete', { timeout: START_TIMEOUT });
  return { browser, page };
}

// The application under the emulated player host (SABLO_PLAYER_HOST) with a player made from the
// fixture, attached; body(app, page, browser) runs against the window, and the application is
// stopped after it, whatever the body does. A failure of the body says what the application
// logged last.
export async function withEmulatedPlayer(desktop, { fixture, hostArgs = [] }, body) {
  const app = await launch(desktop, { wrapper: [process.env.SABLO_PLAYER_HOST, '--only-program', '--fixture', fixture, ...hostArgs, '--'] });
  let browser;
  try {
    const attached = await attach(app);
    browser = attached.browser;
    try {
      return await body(app, attached.page, browser);
    } catch (error) {
      if (error instanceof Error) error.message += `\n--- the application's last output lines ---\n${app.lastLines()}`;
      throw error;
    }
  } finally {
    browser?.disconnect().catch(() => {});
    await app.stop();
  }
}

// As the user does it: the scan shows the player as an orb; a click on it, then the connected
// layout.
export async function connectByClick(page, timeout = 20000) {
  await (await element(page, '.rio-orb', timeout)).click();
  await element(page, '.top-bar', timeout);
}

// Listens in on the page's own web channel: the channel's constructor is wrapped before the page
// loads (then the page is reloaded), so the test shares the page's client instead of fighting it
// for the transport. If the page opens no channel of its own, one is opened for the test.
export async function openBridge(page) {
  await page.evaluateOnNewDocument(() => {
    const wrap = (Original) =>
      function (transport, ready) {
        return new Original(transport, (channel) => {
          const sablo = channel.objects.sablo;
          if (sablo && !window.__e2e) {
            const e2e = { sablo, next: 1, pending: new Map(), events: [] };
            sablo.reply.connect((id, ok, payload) => {
              const done = e2e.pending.get(id);
              if (!done) return;
              e2e.pending.delete(id);
              done({ ok, payload: JSON.parse(payload) });
            });
            sablo.event.connect((name, payload) => e2e.events.push({ name, payload: JSON.parse(payload) }));
            window.__e2e = e2e;
          }
          if (ready) ready(channel);
        });
      };
    if (typeof window.QWebChannel === 'function') {
      window.QWebChannel = wrap(window.QWebChannel);
    } else {
      let wrapped;
      Object.defineProperty(window, 'QWebChannel', { configurable: true, get: () => wrapped, set: (v) => (wrapped = wrap(v)) });
    }
  });
  await page.reload({ waitUntil: 'load' });
  const own = await page
    .waitForFunction(() => !!window.__e2e, { timeout: 5000 })
    .then(() => true)
    .catch(() => false);
  if (!own) {
    await page.evaluate(() => new window.QWebChannel(qt.webChannelTransport, () => {}));
    await page.waitForFunction(() => !!window.__e2e, { timeout: 10000 });
  }
}

// One page call through the real bridge: {ok, payload} with the payload already parsed.
export function invoke(page, cmd, args = {}) {
  return page.evaluate(
    (cmd, args) =>
      new Promise((resolve) => {
        const e2e = window.__e2e;
        const id = `e2e-${e2e.next++}`;
        e2e.pending.set(id, resolve);
        e2e.sablo.invoke(id, cmd, JSON.stringify(args));
      }),
    cmd,
    args,
  );
}

// Fire and forget, for calls that end the process before they could answer: the protocol may
// lose its target before evaluate returns.
export async function send(page, cmd, args = {}) {
  await page
    .evaluate((cmd, args) => void window.__e2e.sablo.invoke('e2e-last', cmd, JSON.stringify(args)), cmd, args)
    .catch(() => {});
}

// The first element that matches, once there. (puppeteer's waitForSelector does not work on
// this engine's pages.)
export async function element(page, selector, timeout = 20000) {
  await page.waitForFunction((selector) => document.querySelector(selector) !== null, { timeout, polling: 100 }, selector);
  return page.$(selector);
}

export function events(page, name) {
  return page.evaluate((name) => window.__e2e.events.filter((e) => e.name === name).map((e) => e.payload), name);
}

// The application's top-level window "main" on the X server.
// Drags files from another program (our small drag source) onto the application's window, at a
// point of the window the source's own window does not cover. The source stays up, as a file
// manager would, until the returned function ends it.
export async function dropFiles(desktop, app, files) {
  const source = spawn(process.env.SABLO_DRAG_SOURCE, files, { env: desktop.env, stdio: 'ignore' });
  try {
    const from = await until('the drag source', async () => (await desktop.windowsOf(source.pid)).find((w) => w.name === 'sablo-drag-source' && w.mapped));
    const to = await mainWindow(desktop, app);
    const inside = (w, x, y) => x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
    const [dx, dy] = [
      [300, 300],
      [600, 300],
      [300, 500],
      [600, 500],
    ].find(([x, y]) => !inside(from, to.x + x, to.y + y) && to.x + x < 1280 && to.y + y < 800);
    await desktop.x('drag', from.x + from.width / 2, from.y + from.height / 2, to.x + dx, to.y + dy);
  } catch (error) {
    source.kill();
    throw error;
  }
  return () => source.kill();
}

// Keys go to the window with the keyboard focus, which the window manager (or the window itself,
// when asked to take it) moves to a new dialog some time after mapping it; a key pressed before
// then reaches the window behind, and the dialog never answers.
export async function focused(desktop, window) {
  await until(`the keyboard focus on window ${window.id}`, async () => JSON.parse(await desktop.x('focus')).includes(window.id));
  return window;
}

export async function mainWindow(desktop, app) {
  const pid = await app.appPid();
  return until('the main window', async () =>
    (await desktop.windowsOf(pid)).find((w) => w.name === 'sablo - Diamond Rio S-Series Manager' && w.mapped),
  );
}

export async function trayIcon(desktop, app) {
  const pid = await app.appPid();
  return until('the tray icon', async () =>
    (await desktop.windowsOf(pid)).find((w) => w.mapped && w.override_redirect && w.y < 32 && w.width <= 32),
  );
}

export const centre = (w) => [Math.round(w.x + w.width / 2), Math.round(w.y + w.height / 2)];

// Tooltips and menus: the app's windows that bypass the window manager, the tray icon aside.
export async function trayPopups(desktop, app) {
  const icon = await trayIcon(desktop, app);
  return (await desktop.windowsOf(await app.appPid())).filter((w) => w.mapped && w.override_redirect && w.id !== icon.id);
}

// The tray icon's tooltip as the pointer shows it: its window, whose width follows its text.
export async function hoverTrayTooltip(desktop, app, screenshot) {
  const [x, y] = centre(await trayIcon(desktop, app));
  await desktop.x('move', x, y);
  const tip = await until('the tooltip', async () => (await trayPopups(desktop, app))[0]);
  await desktop.screenshot(screenshot);
  await desktop.x('move', 400, 400);
  await until('the tooltip to go', async () => (await trayPopups(desktop, app)).length === 0);
  return tip;
}
