// The room administration pages of plserver itself, with the room started at launch and signed on to
// the Central Server stand-in: every change made through the pages goes through the running room.
// The room keeps its own op list (oplist_require_cache=on) of 25 friends: at sign-on it hands them to
// the Central Server, and from then on a change reaches the op list file once the Central Server has
// confirmed it. CENTRAL_STANDIN and SET_SECRET name the stand-in and the secret tool; CTest sets them.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./browser');
const steps = require('./admin_steps');
const { waitFor, stopProcess, startSignedOnRoom, stopSignedOnRoom } = require('./plserver_profile');

const room = 'Lobby';
const password = 'Admin-Pass-7';
const logonPassword = 'Logon-Pass-9';

const world = {};
let browser;
let standinLog = [];
let profile;
let context;
let page;

const file = (name) => fs.readFileSync(path.join(profile.roomFolder, name), 'utf8');

before(async () => {
  const roomConf = `remote_access_password=${password}\noplist_require_cache=on\nspam_protection=on\n`;
  await startSignedOnRoom(world, room, logonPassword, roomConf, (made) => {
    let list = '';
    for (let i = 1; i <= 25; i++) list += `FRIEND member${String(i).padStart(2, '0')}\n`;
    fs.writeFileSync(path.join(made.roomFolder, 'oplist.adv'), list);
  });
  ({ standinLog, profile } = world);
  // The 25 friends handed over and confirmed: the file then carries the Central Server's revision.
  await waitFor(() => /^REVISION \d+$/m.test(file('oplist.adv')), 'the op list to reach the Central Server');
  browser = world.browser = await launchBrowser(['--ignore-certificate-errors']);
  context = await browser.newContext({ ignoreHTTPSErrors: true, httpCredentials: { username: room, password } });
  page = await context.newPage();
});

after(() => stopSignedOnRoom(world));

const submitAndWait = (locator) => steps.submitAndWait(page, locator);

test('the signed-on room shows its op list of 25, and a page of 20 from the 21st shows the last 5', async () => {
  const response = await page.goto(`${profile.origin}/oplist.shtml`);
  assert.equal(response.status(), 200);
  assert.doesNotMatch(await page.locator('body').innerText(), /offline/);
  assert.equal(await page.locator('#count').textContent(), '25');
  assert.equal(await page.locator('#oplist tr.entry').count(), 25);

  await steps.showOplistPage(page, profile.origin, 20, 20);
  assert.equal(await page.locator('#oplist tr.entry').count(), 5);
  assert.equal(await page.locator('#oplist tr.entry td.nick').first().textContent(), 'MEMBER21');
});

test('adding alice as owner redirects back, and once confirmed the op list file holds her', async () => {
  await steps.addOp(page, profile.origin, 'alice', 'owner');
  assert.equal(new URL(page.url()).pathname, '/oplist.shtml');
  assert.equal(await page.locator('#errors p').count(), 0);
  assert.equal(await page.locator('#oplist tr.entry', { hasText: 'ALICE' }).locator('td.role').textContent(), 'OWNER');
  // alice, in whichever case the room sends the nick, in an op list addition.
  await waitFor(() => standinLog.some((line) => /^request \d+:3,1 .*(616c696365|414c494345)/i.test(line)),
                'the addition to reach the Central Server');
  await waitFor(() => /^OWNER alice$/m.test(file('oplist.adv')), 'alice in the op list file');
});

test('a bad nick and a bad role show both error texts and add nothing', async () => {
  await page.goto(`${profile.origin}/oplist.shtml`);
  const count = await page.locator('#oplist tr.entry').count();
  const before = file('oplist.adv');
  assert.deepEqual(await steps.addBadNickAndRole(page, profile.origin), steps.badNickAndRoleErrors);
  assert.equal(await page.locator('#oplist tr.entry').count(), count);
  assert.equal(file('oplist.adv'), before);
});

test('ban list rules are added, moved and deleted in the running room', async () => {
  await page.goto(`${profile.origin}/banlist.shtml`);
  const add = (fields, where) => steps.addBanRule(page, fields, where);
  await add({ Nick: 'spammer' }, '0');
  await add({ IpAddress: '10.0.0.1' }, '-1');
  await add({ Nick: 'flooder' }, '-1');
  const nicks = () => page.locator('#banlist tr.rule td.nick').allTextContents();
  assert.deepEqual(await nicks(), ['spammer', '', 'flooder']);

  // The address rule moves up above the first nick rule; then the first nick rule goes.
  await submitAndWait(page.locator('#banlist tr.rule').nth(1).locator('button.up'));
  assert.deepEqual(await page.locator('#banlist tr.rule td.address').allTextContents(), ['10.0.0.1', '', '']);
  await submitAndWait(page.locator('#banlist tr.rule', { hasText: 'spammer' }).locator('button.delete'));
  assert.deepEqual(await nicks(), ['', 'flooder']);
});

test('unticking a switch turns it off in the running room', async () => {
  await page.goto(`${profile.origin}/settings.shtml`);
  assert.equal(await page.locator('input[name=spam_protection]').isChecked(), true);
  await page.locator('input[name=spam_protection]').uncheck();
  await submitAndWait(page.getByRole('button', { name: 'Save' }));
  assert.equal(await page.locator('input[name=spam_protection]').isChecked(), false);
  assert.equal(await page.locator('input[name=commands_enabled]').isChecked(), true);
});

test('a wrong password gets 401', async () => {
  const wrong = await browser.newContext({ ignoreHTTPSErrors: true,
                                           httpCredentials: { username: room, password: 'not-it' } });
  try {
    const response = await (await wrong.newPage()).goto(`${profile.origin}/index.shtml`);
    assert.equal(response.status(), 401);
  } finally {
    await wrong.close();
  }
});

test('a form posted from another site is refused with 403 and changes nothing', async () => {
  await page.goto(`${profile.origin}/oplist.shtml`);
  const count = await page.locator('#oplist tr.entry').count();
  assert.equal(await steps.crossSitePost(page, profile.origin), 403);
  await page.goto(`${profile.origin}/oplist.shtml`);
  assert.equal(await page.locator('#oplist tr.entry').count(), count);
  assert.equal(await page.locator('#oplist tr.entry', { hasText: 'MALLORY' }).count(), 0);
});

test('a path that climbs out of the pages folder is 404', async () => {
  const response = await page.goto(`${profile.origin}/..%2f..%2fpl_server.conf`);
  assert.equal(response.status(), 404);
});

// Last: the ban list is saved every minute and as the server stops, so the files are read after it.
test('after a stop the files hold the ban list, the switch and the op list as the pages left them', async () => {
  await stopProcess(world.server);
  const bans = file('banlist.adv');
  assert.match(bans, /deny ip 10\.0\.0\.1 255\.255\.255\.255[\s\S]*deny nick flooder/);
  assert.doesNotMatch(bans, /spammer/);
  assert.match(file('pl_room.conf'), /^spam_protection=off$/m);
  const ops = file('oplist.adv');
  assert.match(ops, /^OWNER alice$/m);
  assert.equal((ops.match(/^FRIEND member\d\d$/gm) || []).length, 25);
  assert.doesNotMatch(ops, /mallory|two words/i);
});
