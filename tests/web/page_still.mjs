// The page's picture for the README: the page in headless chromium at 800x600, 36 s into the
// show (a still moment), as docs/web.png.
//
//   node tests/web/page_still.mjs [OUT.png]
import path from 'node:path';
import { launch, openPage, serve, waitForShowMs } from './browser.mjs';
import { webSite } from './native.mjs';

const out = process.argv[2] ?? path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../docs/web.png');
const chromium = await launch();
const server = await serve(webSite);
try {
  const { page } = await openPage(chromium.browser, server.url);
  await page.setViewport({ width: 800, height: 600 });
  await page.click('#overlay');
  await waitForShowMs(page, 36000);
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  server.close();
  await chromium.close();
}
