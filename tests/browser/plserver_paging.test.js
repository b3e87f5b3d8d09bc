// Paging long lists in one browser against plserver itself, whose listeners refuse an address that opens
// more than 10 connections in 10 s for 5 minutes. An administrator clicks through far more pages than
// that within the window: every page must still come, which holds only while the browser's connections
// stay alive between pages (an answer that ends its connection without need costs one connection a page).
// The room is signed on to the Central Server stand-in with a ban list of 100,000 rules and an op list of
// 5,000 friends.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./browser');
const { submitAndWait } = require('./admin_steps');
const { startSignedOnRoom, stopSignedOnRoom } = require('./plserver_profile');

const room = 'Lobby';
const password = 'Page-Pass-3';
const logonPassword = 'Logon-Pass-5';
const rules = 100000;
const friends = 5000;
const pageSize = 100;
// More page views than the flood rule lets connections through in its window.
const clicks = 14;

const world = {};
let profile;
let page;

const ruleNick = (i) => `spammer${String(i).padStart(6, '0')}`;
const friendNick = (i) => `MEMBER${String(i).padStart(5, '0')}`;

before(async () => {
  await startSignedOnRoom(world, room, logonPassword, `remote_access_password=${password}\n`, (made) => {
    const bans = Array.from({ length: rules }, (_, i) => `deny nick ${ruleNick(i)} no-expire\n`);
    fs.writeFileSync(path.join(made.roomFolder, 'banlist.adv'), bans.join(''));
    const ops = Array.from({ length: friends }, (_, i) => `FRIEND ${friendNick(i).toLowerCase()}\n`);
    fs.writeFileSync(path.join(made.roomFolder, 'oplist.adv'), ops.join(''));
  });
  profile = world.profile;
  world.browser = await launchBrowser(['--ignore-certificate-errors']);
  const context = await world.browser.newContext({ ignoreHTTPSErrors: true,
                                                   httpCredentials: { username: room, password } });
  page = await context.newPage();
});

after(() => stopSignedOnRoom(world));

// The 0-based index of the first entry a list page shows, from its "a-b of n" line.
async function shownStart() {
  const text = await page.locator('nav.pages span').first().textContent();
  return Number(/^(\d+)-/.exec(text)[1]) - 1;
}

// Clicks through a list: Next, Last, Previous and First in turn, each page checked by its first row.
async function pageThrough(list, firstCell, nickOf, count) {
  const response = await page.goto(`${profile.origin}/${list}.shtml`);
  assert.equal(response.status(), 200);
  const last = Math.floor((count - 1) / pageSize) * pageSize;
  const plan = [];
  for (let i = 0; i < clicks; i++) plan.push(['next', 'last', 'prev', 'first'][i % 4]);
  let start = 0;
  for (const rel of plan) {
    await submitAndWait(page, page.locator(`nav.pages a[rel=${rel}]`).first());
    start = { next: start + pageSize, last, prev: start - pageSize, first: 0 }[rel];
    assert.equal(await shownStart(), start, `after ${rel}`);
    assert.equal(await page.locator(firstCell).first().textContent(), nickOf(start), `first row after ${rel}`);
  }
}

test('a 100,000-rule ban list is paged in one browser faster than the flood rule counts, and no page is refused',
     async () => {
       await pageThrough('banlist', '#banlist tr.rule td.nick', ruleNick, rules);
     });

test('a 5,000-entry op list is paged the same way right after, and no page is refused', async () => {
  await pageThrough('oplist', '#oplist tr.entry td.nick', friendNick, friends);
});

test('clicking Next again before the page has come, a dozen times, still leaves the owner let in', async () => {
  await page.goto(`${profile.origin}/banlist.shtml`);
  for (let i = 0; i < 12; i++) {
    // A click may land while the previous page replaces this one: that click is simply lost.
    await page.evaluate(() => document.querySelector('nav.pages a[rel=next]')?.click()).catch(() => {});
  }
  await page.waitForLoadState('load');
  const response = await page.goto(`${profile.origin}/banlist.shtml?$BanlistGroupStart=${rules - pageSize}`);
  assert.equal(response.status(), 200);
  assert.equal(await page.locator('#banlist tr.rule td.nick').first().textContent(), ruleNick(rules - pageSize));
});
