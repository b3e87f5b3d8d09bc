// plserver itself with its web port on: the profile made the way the installer makes it, the pages
// installed beside the program, TLS from the control server's certificate. Rooms cannot be signed on
// here yet, so a room's administrator sees the offline notice once the password is right.
// PLSERVER, INSTALLER_HOST, MIGRATE_PLUGIN and MIGRATE_FOLDER name the programs; CTest sets them.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { launchBrowser } = require('./browser');

const room = 'Lobby';
const password = 'Web-Pass-42';

let browser;
let server;
let profile;
let origin;

// A port that nothing holds now, below the kernel's range of ephemeral ports: ports of short-lived
// connections of other programs on this machine would make the server's bind fail.
async function freePort() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const free = await new Promise((resolve) => {
      const probe = net.createServer();
      probe.once('error', () => resolve(false));
      probe.listen(port, '0.0.0.0', () => probe.close(() => resolve(true)));
    });
    if (free) return port;
  }
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

before(async () => {
  for (const name of ['PLSERVER', 'INSTALLER_HOST', 'MIGRATE_PLUGIN', 'MIGRATE_FOLDER']) {
    assert.ok(process.env[name] && fs.existsSync(process.env[name]), `${name} not found: ${process.env[name]}`);
  }
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pls-plserver-web-'));
  const env = { ...process.env, PLS_LOCAL_APPDATA: path.join(profile, 'user'),
                PLS_COMMON_APPDATA: path.join(profile, 'machine') };
  fs.mkdirSync(env.PLS_LOCAL_APPDATA);
  fs.mkdirSync(env.PLS_COMMON_APPDATA);
  const installer = [process.env.INSTALLER_HOST, process.env.MIGRATE_PLUGIN];
  execFileSync(installer[0], [installer[1], 'create_root_config', process.env.MIGRATE_FOLDER], { env });
  execFileSync(installer[0], [installer[1], 'update_root_config'], { env });
  // The server's certificate, as an administrator makes it once after installing.
  execFileSync(process.env.PLSERVER, ['-g'], { env });

  const data = path.join(env.PLS_LOCAL_APPDATA, 'Pelorin Server');
  const port = await freePort();
  const conf = path.join(data, 'pl_server.conf');
  const kept = fs.readFileSync(conf, 'utf8').split('\n')
    .filter((line) => !/^\s*(rooms_available|web_interface_enabled|web_server_port|server_port)\s*=/.test(line));
  const mainPort = await freePort();
  fs.writeFileSync(conf, kept.join('\n') + `\nrooms_available=${room}\nweb_interface_enabled=on\n` +
                   `web_server_port=${port}\nserver_port=${mainPort}\n`);
  fs.mkdirSync(path.join(data, room));
  fs.writeFileSync(path.join(data, room, 'pl_room.conf'), `remote_access_password=${password}\n`);

  server = spawn(process.env.PLSERVER, ['-c'], { env, stdio: ['pipe', 'ignore', 'inherit'] });
  origin = `https://127.0.0.1:${port}`;
  for (let i = 0; i < 200 && !(await listening(port)); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(await listening(port), 'plserver does not listen on its web port');
  // The certificate that "plserver -g" makes names no host (no subject alternative name): the browser
  // refuses such a certificate on some connections even when told to accept certificate errors per
  // context, so it is told for the whole browser.
  browser = await launchBrowser(['--ignore-certificate-errors']);
});

after(async () => {
  if (browser) await browser.close();
  if (server && server.exitCode === null) {
    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    await ended;
  }
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function visit(credentials, page) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, httpCredentials: credentials });
  try {
    const tab = await context.newPage();
    const response = await tab.goto(`${origin}${page}`);
    return { status: response.status(), text: await tab.locator('body').innerText() };
  } finally {
    await context.close();
  }
}

test('the right password for a room that is not signed on shows the offline notice', async () => {
  const answer = await visit({ username: room, password }, '/index.shtml');
  assert.equal(answer.status, 200);
  assert.match(answer.text, /Room Lobby is offline\. Please sign it on using Pelorin Server Console\./);
});

test('a wrong password and an unknown room both get 401', async () => {
  assert.equal((await visit({ username: room, password: 'wrong' }, '/index.shtml')).status, 401);
  assert.equal((await visit({ username: 'Nowhere', password }, '/index.shtml')).status, 401);
});
