// Driving the page in Debian's chromium through Playwright: for the tests (page.test.mjs) and the
// figures (bench.mjs).
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

import {chromium} from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const pagePath = process.env.QUENBREL_PAGE || path.join(root, 'build/web/quenbrel.html');
export const cliPath = process.env.QUENBREL_CLI || path.join(root, 'build/cli/quenbrel-cli');
export const pageUrl = pathToFileURL(pagePath).href;

// Debian's chromium from PATH; Playwright brings no browser of its own.
function chromiumOnPath() {
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder, 'chromium');
    if (folder && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('chromium is not on PATH (scripts/install-deps.sh installs it)');
}

export function launch() {
  return chromium.launch({
    executablePath: chromiumOnPath(),
    // Nothing of chromium's own on this closed network either.
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-default-apps', '--disable-domain-reliability'],
  });
}

// The page as Firefox and Safari see it: without the File System Access API.
function withoutFileSystemAccess() {
  delete window.showSaveFilePicker;
  delete window.showDirectoryPicker;
  delete window.showOpenFilePicker;
}

// Opens the page (from disk, or from url) in a context of its own and waits until its core is
// ready. Every request other than for the page itself is added to requests. initScript runs before
// the page's own script; by default it takes the File System Access API away, so that files are
// picked through Playwright's file chooser and saved as downloads.
export async function openPage(browser, requests = [], url = pageUrl, initScript = withoutFileSystemAccess) {
  const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1000, height: 700}});
  await context.addInitScript(initScript);
  // A blob: URL is the page's own bytes in memory (its decoder's worker), never a connection.
  context.on('request', (request) => {
    if (request.url() !== url && !request.url().startsWith('blob:')) requests.push(request.url());
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  const downloads = [];
  page.on('download', (download) => downloads.push(download));
  // Listened to from the start, so that Playwright takes every file chooser from the first click
  // on; waitForEvent alone may switch that on only after the click.
  page.on('filechooser', () => {});
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  return {page, context, errors, downloads};
}

const jobsDone = (page) => page.evaluate(() => Number(document.documentElement.dataset.jobs || 0));

// Does action and waits until the page has ended one more job.
export async function andWait(page, action) {
  const before = await jobsDone(page);
  await action();
  await page.waitForFunction((n) => Number(document.documentElement.dataset.jobs || 0) > n, before);
}

// Clicks button and gives the file chooser files, without waiting for the job.
export async function choose(page, button, files) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`#${button}`)]);
  await chooser.setFiles(files);
}

// Picks files with button and waits until they are taken.
export async function pick(page, button, files) {
  await andWait(page, () => choose(page, button, files));
}

// Clicks btSave and gives the container downloaded; where the page warns before it writes (the
// slots' sizes differ), with composeAnyway.
export async function compose(page) {
  const downloaded = page.waitForEvent('download');
  await page.click('#btSave');
  const first = await Promise.race([downloaded.then(() => 'download'),
    page.waitForSelector('#composeAnyway').then(() => 'warning', () => 'download')]);
  if (first === 'warning') await page.click('#composeAnyway');
  const download = await downloaded;
  const bytes = fs.readFileSync(await download.path());
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  return {name: download.suggestedFilename(), bytes};
}
