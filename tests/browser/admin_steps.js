// Steps on the room administration pages that the tests against web_admin_host and against plserver
// both take: each drives the open tab the way an administrator (or another site) would.
'use strict';

const http = require('node:http');

const badNickAndRoleErrors = [
  'User nickname is incorrect. Should be non-empty and contain only digits, english letters and underscore sign.',
  'User role is incorrect. Can be one of the following: "user", "friend", "operator", "opplus" or "owner".',
];

async function submitAndWait(page, locator) {
  await Promise.all([page.waitForNavigation(), locator.click()]);
}

async function addOp(page, origin, nick, role) {
  await page.goto(`${origin}/oplist.shtml`);
  await page.fill('input[name=Nick]', nick);
  await page.selectOption('select[name=Role]', role);
  await submitAndWait(page, page.getByRole('button', { name: 'Add', exact: true }));
}

// The op list page from the 0-based start, size entries a page.
async function showOplistPage(page, origin, start, size) {
  await page.goto(`${origin}/oplist.shtml`);
  await page.fill('input[name="$OplistGroupStart"]', String(start));
  await page.selectOption('select[name="$OplistGroupSize"]', String(size));
  await submitAndWait(page, page.getByRole('button', { name: 'Show' }));
}

// A nick with a space and a role the menu does not offer (a hand-made post can carry any word); gives
// the error texts the page then shows.
async function addBadNickAndRole(page, origin) {
  await page.goto(`${origin}/oplist.shtml`);
  await page.fill('input[name=Nick]', 'two words');
  await page.evaluate(() => {
    const option = document.createElement('option');
    option.value = 'admin';
    option.textContent = 'admin';
    document.querySelector('select[name=Role]').appendChild(option);
  });
  await page.selectOption('select[name=Role]', 'admin');
  await submitAndWait(page, page.getByRole('button', { name: 'Add', exact: true }));
  return page.locator('#errors p').allTextContents();
}

// On the ban list page: a rule of the given fields, placed before the rule at index where (-1: last).
async function addBanRule(page, fields, where) {
  for (const [name, value] of Object.entries(fields)) await page.fill(`input[name=${name}]`, value);
  await page.selectOption('select[name=Where]', where);
  await submitAndWait(page, page.getByRole('button', { name: 'Add', exact: true }));
}

// A page of another site that posts an op list addition of mallory to origin; gives the answer's status.
async function crossSitePost(page, origin) {
  const target = `${origin}/oplist.shtml`;
  const site = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(`<form method="post" action="${target}"><input name="PLS_HANDLER" value="oplist_handler">` +
                 '<input name="PLS_HANDLER_ACTION" value="Add"><input name="Nick" value="mallory">' +
                 '<input name="Role" value="owner"><button>go</button></form>');
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  try {
    await page.goto(`http://127.0.0.1:${site.address().port}/`);
    const [response] = await Promise.all([page.waitForResponse(target), page.click('button')]);
    return response.status();
  } finally {
    site.close();
  }
}

module.exports = { badNickAndRoleErrors, submitAndWait, addOp, showOplistPage, addBadNickAndRole, addBanRule,
                   crossSitePost };
