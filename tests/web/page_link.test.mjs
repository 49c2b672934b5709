// The page's address: the show's arguments come only from `args`; whatever else a shared link
// carries is left alone, and a badly encoded address runs the show without arguments.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, pageStatus, serve, waitForEnd, waitForShowMs } from './browser.mjs';
import { capture, webSite } from './native.mjs';

let chromium;
let server;
before(async () => {
  chromium = await launch();
  server = await serve(webSite);
});
after(async () => {
  server?.close();
  await chromium?.close();
});

const malformed = /not validly encoded: the show runs without arguments/;
describe('the address', () => {
  // `ends`: the show's arguments the show ends at once with, as natively; otherwise it plays.
  const rows = [
    { query: '?fbclid=IwAR0abc123' },
    { query: '?utm_source=mastodon&utm_medium=social' },
    { query: '?fbclid=IwAR0abc123&args=-q', ends: ['-q'], again: true },
    { query: '?args=-s5+-q&utm_source=x', ends: ['-s5', '-q'] },
    { query: '?args=-s5%20-q', ends: ['-s5', '-q'] },
    { query: '?%', status: malformed },
    { query: '?%E0%A4%A', status: malformed },
    { query: '?args=-q&x=%E0%A4%A', status: malformed },
  ];
  for (const row of rows) {
    test(row.query, async () => {
      const { page } = await openPage(chromium.browser, server.url + row.query);
      try {
        await page.click('#overlay');
        if (row.ends) {
          const end = await waitForEnd(page);
          const native = capture([], ['qx-intro', ...row.ends]);
          assert.equal(end.code, native.code);
          assert.ok(end.rows.join('\n').includes('MIDAS Error: '), end.rows.join('\n'));
          if (row.again) {
            // Playing again: the same address afresh, started without another click.
            await Promise.all([page.waitForNavigation(), page.click('#again')]);
            await page.waitForFunction(() => document.body.dataset.exitCode !== undefined);
            assert.equal(await page.evaluate(() => location.search), row.query);
          }
        } else {
          // Still playing a second and a half in.
          await waitForShowMs(page, 1500);
          assert.equal(await page.evaluate(() => document.body.dataset.exitCode), undefined);
        }
        const said = await pageStatus(page);
        if (row.status) {
          assert.match(said, row.status);
          assert.equal(said.split('\n').length, 1);
        } else assert.equal(said, '');
      } finally {
        await page.close();
      }
    });
  }
});
