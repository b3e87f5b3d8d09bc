// Helpers for the page tests against plserver itself: free ports, a profile made the way the installer
// makes it, and the server run in console mode over it.
// PLSERVER, INSTALLER_HOST, MIGRATE_PLUGIN and MIGRATE_FOLDER name the programs; CTest sets them.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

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

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until check() is true (or its promise resolves true); fails with what after about 20 s.
async function waitFor(check, what) {
  for (let i = 0; i < 400; i++) {
    if (await check()) return;
    await pause(50);
  }
  assert.fail(`timed out waiting for ${what}`);
}

// A fresh profile after the installer's steps and "plserver -g" (the certificate an administrator makes
// once). settings: the server's configuration keys to set; room's folder is made empty.
async function makeProfile(settings, room) {
  for (const name of ['PLSERVER', 'INSTALLER_HOST', 'MIGRATE_PLUGIN', 'MIGRATE_FOLDER']) {
    assert.ok(process.env[name] && fs.existsSync(process.env[name]), `${name} not found: ${process.env[name]}`);
  }
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pls-plserver-web-'));
  // A local console link of its own: another server of the account (a demo) may hold the default one.
  const env = { ...process.env, PLS_LOCAL_APPDATA: path.join(root, 'user'),
                PLS_COMMON_APPDATA: path.join(root, 'machine'),
                PLS_IPC_NAMESPACE: `browser-${process.pid}-${path.basename(root)}` };
  fs.mkdirSync(env.PLS_LOCAL_APPDATA);
  fs.mkdirSync(env.PLS_COMMON_APPDATA);
  const installer = [process.env.INSTALLER_HOST, process.env.MIGRATE_PLUGIN];
  execFileSync(installer[0], [installer[1], 'create_root_config', process.env.MIGRATE_FOLDER], { env });
  execFileSync(installer[0], [installer[1], 'update_root_config'], { env });
  execFileSync(process.env.PLSERVER, ['-g'], { env });

  const data = path.join(env.PLS_LOCAL_APPDATA, 'Pelorin Server');
  const webPort = await freePort();
  const all = { ...settings, web_interface_enabled: 'on', web_server_port: webPort, server_port: await freePort() };
  const conf = path.join(data, 'pl_server.conf');
  const kept = fs.readFileSync(conf, 'utf8').split('\n').filter((line) => {
    const key = /^\s*([A-Za-z0-9_]+)\s*=/.exec(line);
    return !key || !(key[1] in all);
  });
  fs.writeFileSync(conf, kept.join('\n') + '\n' +
                   Object.entries(all).map(([key, value]) => `${key}=${value}\n`).join(''));
  fs.mkdirSync(path.join(data, room));
  return { root, env, data, roomFolder: path.join(data, room), webPort, origin: `https://127.0.0.1:${webPort}` };
}

// The Central Server stand-in on free loopback ports, signing on only `room` with its logon password.
// log: the stand-in's output lines as they come.
async function startStandin(room, logonPassword) {
  assert.ok(fs.existsSync(process.env.CENTRAL_STANDIN || ''), `central_standin not found: ${process.env.CENTRAL_STANDIN}`);
  const child = spawn(process.env.CENTRAL_STANDIN, ['--room', room],
                      { env: { ...process.env, PLS_STANDIN_PASSWORD: logonPassword }, stdio: ['ignore', 'pipe', 'inherit'] });
  const log = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => log.push(line));
  let port;
  await waitFor(() => {
    for (const line of log) {
      const match = /^authorizer 127\.0\.0\.1:(\d+)$/.exec(line);
      if (match) port = Number(match[1]);
    }
    return port !== undefined;
  }, 'the stand-in to listen');
  return { child, port, log };
}

// The stand-in's log says the room signed on.
const signedOn = (log) => log.some((line) => line.startsWith('request 2:3,22'));

// The room's pl_room.conf (private, as it holds secrets) with `text` and the enciphered logon password.
function writeRoomConf(profile, text, logonPassword) {
  assert.ok(fs.existsSync(process.env.SET_SECRET || ''), `set_secret not found: ${process.env.SET_SECRET}`);
  const roomConf = path.join(profile.roomFolder, 'pl_room.conf');
  fs.writeFileSync(roomConf, text, { mode: 0o600 });
  execFileSync(process.env.SET_SECRET, [roomConf, 'logon_password'], { input: logonPassword + '\n' });
}

// plserver in console mode over the profile, once its web port answers.
async function startServer(profile) {
  const server = spawn(process.env.PLSERVER, ['-c'], { env: profile.env, stdio: ['pipe', 'ignore', 'inherit'] });
  for (let i = 0; i < 200 && !(await listening(profile.webPort)); i++) await pause(50);
  assert.ok(await listening(profile.webPort), 'plserver does not listen on its web port');
  return server;
}

// Ends a child with SIGTERM and waits for it (the server saves its lists as it stops).
async function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await ended;
}

// plserver with `room` started at launch and signed on to the Central Server stand-in: `roomConf` is the
// room's pl_room.conf, and `prepare(profile)` writes its other files before the server starts. `world`
// gets standin, standinLog, profile and server as each comes, so stopSignedOnRoom ends what started even
// when a step fails.
async function startSignedOnRoom(world, room, logonPassword, roomConf, prepare = () => {}) {
  const central = await startStandin(room, logonPassword);
  world.standin = central.child;
  world.standinLog = central.log;
  world.profile = await makeProfile({ rooms_available: room, rooms_active: room, auth_server: '127.0.0.1',
                                      auth_port: central.port }, room);
  writeRoomConf(world.profile, roomConf, logonPassword);
  prepare(world.profile);
  world.server = await startServer(world.profile);
  await waitFor(() => signedOn(central.log), 'the room to sign on');
}

// Ends what startSignedOnRoom started, after the browser a test kept in `world.browser`.
async function stopSignedOnRoom(world) {
  if (world.browser) await world.browser.close();
  await stopProcess(world.server);
  await stopProcess(world.standin);
  removeProfile(world.profile);
}

// Removes the profile's folder and the objects of its local link (the server has stopped).
function removeProfile(profile) {
  if (!profile) return;
  fs.rmSync(profile.root, { recursive: true, force: true });
  const prefix = `pls.${profile.env.PLS_IPC_NAMESPACE}.`;
  for (const folder of ['/dev/shm', `/dev/shm/pls-${process.geteuid()}`, path.join(os.homedir(), '.pls-ipc')]) {
    let names = [];
    try { names = fs.readdirSync(folder); } catch { continue; }
    for (const name of names) if (name.startsWith(prefix)) fs.rmSync(path.join(folder, name), { force: true });
  }
}

module.exports = { freePort, listening, waitFor, makeProfile, startServer, stopProcess, removeProfile,
                   startSignedOnRoom, stopSignedOnRoom };
