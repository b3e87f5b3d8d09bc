// plserver itself with its web port on: the profile made the way the installer makes it, the pages
// installed beside the program, TLS from the control server's certificate. The room here is not started,
// so its administrator sees the offline notice once the password is right.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./browser');
const { makeProfile, startServer, stopProcess, removeProfile } = require('./plserver_profile');

const room = 'Lobby';
const password = 'Web-Pass-42';

let browser;
let server;
let profile;
let origin;

before(async () => {
  profile = await makeProfile({ rooms_available: room }, room);
  origin = profile.origin;
  fs.writeFileSync(path.join(profile.roomFolder, 'pl_room.conf'), `remote_access_password=${password}\n`);
  server = await startServer(profile);
  // The certificate that "plserver -g" makes names no host (no subject alternative name): the browser
  // refuses such a certificate on some connections even when told to accept certificate errors per
  // context, so it is told for the whole browser.
  browser = await launchBrowser(['--ignore-certificate-errors']);
});

after(async () => {
  if (browser) await browser.close();
  await stopProcess(server);
  removeProfile(profile);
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
