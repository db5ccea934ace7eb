// A small W3C WebDriver client for WebKitWebDriver, and helpers to run the
// programs the window tests need. Every call has a time-out; every program is
// ended by its pid.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls check() until it gives a truthy value or the time is up.
export async function waitFor(what, check, timeoutMs = 10000, everyMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(everyMs);
  }
}

// A started program: its output is kept, and it is ended by pid.
export class Program {
  constructor(command, args, options = {}) {
    this.output = '';
    this.child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    this.child.stdout.on('data', (d) => { this.output += d; });
    this.child.stderr.on('data', (d) => { this.output += d; });
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    // Output can still be on its way when the exit is reported; the streams
    // close later (or never, while a child the program started holds them).
    this.closed = new Promise((resolve) => this.child.once('close', resolve));
  }
  get pid() { return this.child.pid; }
  async exit(timeoutMs) {
    const timer = sleep(timeoutMs).then(() => null);
    const done = await Promise.race([this.exited, timer]);
    if (done) await Promise.race([this.closed, sleep(1000)]);
    return done;
  }
  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGTERM');
    if (!(await this.exit(3000))) {
      this.child.kill('SIGKILL');
      await this.exit(3000);
    }
  }
}

export class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }

  async request(method, path, body, timeoutMs = 30000) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const answer = await res.json();
    if (!res.ok) {
      const v = answer.value || {};
      throw new Error(`${method} ${path}: ${v.error || res.status}: ${v.message || ''}`);
    }
    return answer.value;
  }

  async ready() {
    return (await this.request('GET', '/status', undefined, 2000)).ready;
  }

  async newSession(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    }, 60000);
    return new Session(this, value.sessionId);
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }
  call(method, path, body, timeoutMs) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, timeoutMs);
  }
  navigate(url, timeoutMs = 30000) { return this.call('POST', '/url', { url }, timeoutMs); }
  url() { return this.call('GET', '/url'); }
  handles() { return this.call('GET', '/window/handles'); }
  execute(script, args = [], timeoutMs = undefined) { return this.call('POST', '/execute/sync', { script, args }, timeoutMs); }
  executeAsync(script, args = [], timeoutMs = undefined) {
    return this.call('POST', '/execute/async', { script, args }, timeoutMs);
  }
  close() { return this.call('DELETE', '', undefined, 30000); }

  // A command through the window's channel, as {ok} or {err}.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__KORVANEL__.post({ cmd, args }).then((text) => {
         const answer = JSON.parse(text);
         done('err' in answer ? { err: answer.err } : { ok: answer.ok });
       }, (err) => done({ err: 'the channel failed: ' + err }));`,
      [cmd, args]);
  }
}

// The session bus, through gdbus; every call bounded.
export function gdbus(args) {
  const r = spawnSync('gdbus', args, { encoding: 'utf8', timeout: 10000 });
  if (r.status !== 0) throw new Error(`gdbus ${args.join(' ')}: ${r.stderr || r.error}`);
  return r.stdout.trim();
}

export function busOwner(name) {
  try {
    return gdbus(['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetNameOwner', name]).match(/'([^']+)'/)[1];
  } catch {
    return null;
  }
}

// The process that owns a name on the session bus, or null.
export function busOwnerPid(name) {
  try {
    const out = gdbus(['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name]);
    return Number(out.match(/uint32 (\d+)/)[1]);
  } catch {
    return null;
  }
}

// Whether a process runs (a zombie waiting for its parent does not).
export function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Ends a process by its pid: asked first, then killed.
export async function endProcess(pid) {
  if (!pid || !running(pid)) return;
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    try {
      process.kill(pid, signal);
    } catch {
      return;
    }
    const end = Date.now() + 3000;
    while (running(pid) && Date.now() < end) await sleep(50);
    if (!running(pid)) return;
  }
}
