// The room administration pages in a real browser: the system's Chromium, driven by playwright-core,
// against web_admin_host (the administration web server over a fresh profile, with real TLS).
// WEB_ADMIN_HOST names the host program and WEB_TEMPLATES the pages' folder; CTest sets both.
'use strict';

const { test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { launchBrowser } = require('./browser');
const steps = require('./admin_steps');

const hostProgram = process.env.WEB_ADMIN_HOST;
const templates = process.env.WEB_TEMPLATES;
const room = 'Lobby';
const password = 'Secret-Pass1';

let browser;

before(async () => {
  assert.ok(hostProgram && fs.existsSync(hostProgram), `web_admin_host not found: ${hostProgram}`);
  assert.ok(templates && fs.existsSync(path.join(templates, 'oplist.shtml')), `pages not found: ${templates}`);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
});

// A profile with one room of 25 friends on its op list; the op list file is written as it changes.
// `files` puts further files (or other op lists) into the room's folder.
function makeProfile(files = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pls-web-admin-'));
  fs.writeFileSync(path.join(profile, 'pl_server.conf'), `rooms_available=${room}\n`);
  fs.mkdirSync(path.join(profile, room));
  fs.writeFileSync(path.join(profile, room, 'pl_room.conf'),
                   `remote_access_password=${password}\noplist_require_cache=on\nspam_protection=on\n`);
  let list = '';
  for (let i = 1; i <= 25; i++) list += `FRIEND member${String(i).padStart(2, '0')}\n`;
  fs.writeFileSync(path.join(profile, room, 'oplist.adv'), list);
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(profile, room, name), text);
  return profile;
}

class Host {
  static async start(files = {}) {
    const host = new Host();
    host.profile = makeProfile(files);
    host.process = spawn(hostProgram, [host.profile, templates], { stdio: ['pipe', 'pipe', 'inherit'] });
    host.lines = readline.createInterface({ input: host.process.stdout });
    host.waiting = [];
    host.lines.on('line', (line) => { const w = host.waiting.shift(); if (w) w(line); });
    const first = await host.nextLine();
    const match = /^port (\d+)$/.exec(first);
    assert.ok(match, `host said: ${first}`);
    host.port = Number(match[1]);
    host.origin = `https://127.0.0.1:${host.port}`;
    return host;
  }
  nextLine() {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('host did not answer')), 10000);
      this.waiting.push((line) => { clearTimeout(timer); resolve(line); });
    });
  }
  // A command on the host's standard input, as a console would make the change.
  async command(text) {
    const answer = this.nextLine();
    this.process.stdin.write(text + '\n');
    assert.equal(await answer, 'ok');
  }
  file(name) { return fs.readFileSync(path.join(this.profile, room, name), 'utf8'); }
  async stop() {
    const ended = new Promise((resolve) => this.process.once('exit', resolve));
    this.process.stdin.end();
    await ended;
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

let host;
let context;
let page;
let dialogs;

beforeEach(async () => {
  host = await Host.start();
  context = await browser.newContext({ ignoreHTTPSErrors: true, httpCredentials: { username: room, password } });
  page = await context.newPage();
  dialogs = [];
  page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
});

afterEach(async () => {
  await context.close();
  await host.stop();
});

const submitAndWait = (locator) => steps.submitAndWait(page, locator);

test('op list shows every entry, and a page of 20 from the 21st shows the last 5', async () => {
  await page.goto(`${host.origin}/oplist.shtml`);
  await assert.doesNotReject(page.locator('#count').textContent());
  assert.equal(await page.locator('#count').textContent(), '25');
  assert.equal(await page.locator('#oplist tr.entry').count(), 25);

  await steps.showOplistPage(page, host.origin, 20, 20);
  assert.equal(await page.locator('#oplist tr.entry').count(), 5);
  assert.equal(await page.locator('#oplist tr.entry td.nick').first().textContent(), 'MEMBER21');
});

test('adding alice as owner redirects back and the op list file holds her', async () => {
  await steps.addOp(page, host.origin, 'alice', 'owner');
  assert.equal(new URL(page.url()).pathname, '/oplist.shtml');
  const row = page.locator('#oplist tr.entry', { hasText: 'ALICE' });
  assert.equal(await row.locator('td.role').textContent(), 'OWNER');
  assert.match(host.file('oplist.adv'), /^OWNER alice$/m);
  assert.equal(await page.locator('#errors p').count(), 0);
});

test('every row\'s role menu shows that row\'s role, so Set alone changes nobody', async () => {
  await host.command('op carol 4');
  await host.command('op dave 2');
  await host.command('op erin 3');
  await page.goto(`${host.origin}/oplist.shtml`);
  const rows = page.locator('#oplist tr.entry');
  assert.equal(await rows.count(), 28);
  const shown = await rows.evaluateAll((trs) => trs.map((tr) => [
    tr.querySelector('td.nick').textContent, tr.querySelector('td.role').textContent,
    tr.querySelector('select[name=Role]').selectedOptions[0].value]));
  for (const [nick, role, menu] of shown) assert.equal(menu, role.toLowerCase(), nick);
  assert.deepEqual(shown.filter(([nick]) => ['CAROL', 'DAVE', 'ERIN'].includes(nick)).map(([, role]) => role).sort(),
                   ['OPERATOR', 'OPPLUS', 'OWNER']);

  // Set on the owner's row, menu untouched: the owner stays the owner.
  await submitAndWait(page.locator('#oplist tr.entry', { hasText: 'CAROL' }).getByRole('button', { name: 'Set' }));
  assert.equal(await page.locator('#oplist tr.entry', { hasText: 'CAROL' }).locator('td.role').textContent(), 'OWNER');
  assert.match(host.file('oplist.adv'), /^OWNER carol$/mi);
});

test('a bad nick and a bad role show both error texts and add nothing', async () => {
  const before = host.file('oplist.adv');
  assert.deepEqual(await steps.addBadNickAndRole(page, host.origin), steps.badNickAndRoleErrors);
  assert.equal(await page.locator('#oplist tr.entry').count(), 25);
  assert.equal(host.file('oplist.adv'), before);
});

test('ban list rules are added, moved and deleted, and the ban list file follows', async () => {
  await page.goto(`${host.origin}/banlist.shtml`);
  const add = (fields, where) => steps.addBanRule(page, fields, where);
  await add({ Nick: 'spammer' }, '0');
  await add({ IpAddress: '10.0.0.1' }, '-1');
  const order = () => page.locator('#banlist tr.rule td.nick').allTextContents();
  assert.deepEqual(await order(), ['spammer', '']);
  assert.match(host.file('banlist.adv'), /deny nick spammer[\s\S]*deny ip 10\.0\.0\.1 255\.255\.255\.255/);

  // The address rule moves up above the nick rule.
  await submitAndWait(page.locator('#banlist tr.rule').nth(1).locator('button.up'));
  assert.deepEqual(await page.locator('#banlist tr.rule td.address').allTextContents(), ['10.0.0.1', '']);
  assert.match(host.file('banlist.adv'), /deny ip 10\.0\.0\.1[\s\S]*deny nick spammer/);

  await submitAndWait(page.locator('#banlist tr.rule', { hasText: 'spammer' }).locator('button.delete'));
  assert.equal(await page.locator('#banlist tr.rule').count(), 1);
  assert.doesNotMatch(host.file('banlist.adv'), /spammer/);
});

// The rows of a list page, following its Next link until there is none.
async function rowsByNext(cells) {
  const rows = [];
  for (;;) {
    rows.push(...await page.locator(cells).allTextContents());
    const next = page.locator('nav.pages a[rel=next]');
    if (await next.count() === 0) return rows;
    await submitAndWait(next);
  }
}

test('a long op list is shown a page at a time, and Next reaches every entry in order', async () => {
  const nicks = Array.from({ length: 250 }, (_, i) => `member${String(i).padStart(3, '0')}`);
  await host.stop();
  host = await Host.start({ 'oplist.adv': nicks.map((n) => `FRIEND ${n}\n`).join('') });
  await page.goto(`${host.origin}/oplist.shtml`);
  assert.equal(await page.locator('nav.pages span').textContent(), '1-100 of 250 ');
  assert.deepEqual(await rowsByNext('#oplist tr.entry td.nick'), nicks.map((n) => n.toUpperCase()));
  assert.equal(await page.locator('nav.pages span').textContent(), '201-250 of 250 ');
});

test('a ban list of 100,000 rules opens on its first page, and the links reach its last', async () => {
  const nicks = Array.from({ length: 100000 }, (_, i) => `spammer${String(i).padStart(6, '0')}`);
  await host.stop();
  host = await Host.start({ 'banlist.adv': nicks.map((n) => `deny nick ${n} no-expire\n`).join('') });
  const response = await page.goto(`${host.origin}/banlist.shtml`);
  assert.equal(response.status(), 200);
  const shown = () => page.locator('#banlist tr.rule td.nick').allTextContents();
  assert.deepEqual(await shown(), nicks.slice(0, 100));
  await submitAndWait(page.locator('nav.pages a[rel=next]'));
  assert.deepEqual(await shown(), nicks.slice(100, 200));
  await submitAndWait(page.locator('nav.pages a[rel=last]'));
  assert.deepEqual(await shown(), nicks.slice(99900));
  assert.equal(await page.locator('nav.pages a[rel=next]').count(), 0);
  await submitAndWait(page.locator('nav.pages a[rel=prev]'));
  assert.deepEqual(await shown(), nicks.slice(99800, 99900));
  // A page size chosen in the form stays in the links.
  await page.selectOption('select[name="$BanlistGroupSize"]', '200');
  await submitAndWait(page.getByRole('button', { name: 'Show' }));
  assert.deepEqual(await shown(), nicks.slice(99800));
  await submitAndWait(page.locator('nav.pages a[rel=first]'));
  assert.deepEqual(await shown(), nicks.slice(0, 200));
  assert.equal(await page.locator('#count').textContent(), '100000');
});

test('unticking a switch stores "off"', async () => {
  await page.goto(`${host.origin}/settings.shtml`);
  const box = page.locator('input[name=spam_protection]');
  assert.equal(await box.isChecked(), true);
  await box.uncheck();
  await submitAndWait(page.getByRole('button', { name: 'Save' }));
  assert.match(host.file('pl_room.conf'), /^spam_protection=off$/m);
  assert.equal(await page.locator('input[name=spam_protection]').isChecked(), false);
  // The other switches kept their values.
  assert.equal(await page.locator('input[name=commands_enabled]').isChecked(), true);
});

test('a number out of its bounds is held by the browser, and one the rule refuses is named on the page', async () => {
  await page.goto(`${host.origin}/settings.shtml`);
  const limit = page.locator('input[name=talk_time_limit]');
  await limit.fill('99999999');
  assert.equal(await limit.evaluate((field) => field.checkValidity()), false);
  // Within the field's bounds, but not 0 nor 10 to 120: sent, refused, and named.
  await limit.fill('5');
  await submitAndWait(page.getByRole('button', { name: 'Save' }));
  assert.match(await page.locator('#errors').innerText(),
               /The talk time limit was not changed: it is 0 \(no limit\) or a number of seconds from 10 to 120\./);
  assert.doesNotMatch(host.file('pl_room.conf'), /^talk_time_limit=5$/m);
});

test('a wrong password gets 401', async () => {
  const wrong = await browser.newContext({ ignoreHTTPSErrors: true,
                                           httpCredentials: { username: room, password: 'not-it' } });
  const other = await wrong.newPage();
  const response = await other.goto(`${host.origin}/index.shtml`);
  assert.equal(response.status(), 401);
  assert.match(await other.locator('body').innerText(), /The user name is the name of the room/);
  await wrong.close();
});

test('a nick that looks like markup is shown as text and runs nothing', async () => {
  await host.command('op <svg/onload=alert(1)> 2');
  await page.goto(`${host.origin}/oplist.shtml`);
  await page.waitForLoadState('load');
  assert.deepEqual(dialogs, []);
  assert.equal(await page.locator('svg').count(), 0);
  const nicks = await page.locator('#oplist td.nick').allTextContents();
  assert.ok(nicks.includes('<SVG/ONLOAD=ALERT(1)>'), nicks.join(','));
});

test('a form posted from another site is refused with 403 and changes nothing', async () => {
  const before = host.file('oplist.adv');
  assert.equal(await steps.crossSitePost(page, host.origin), 403);
  assert.equal(host.file('oplist.adv'), before);
});

test('a path that climbs out of the pages folder is 404', async () => {
  const response = await page.goto(`${host.origin}/..%2f..%2fpl_server.conf`);
  assert.equal(response.status(), 404);
});
