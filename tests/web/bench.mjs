// Figures of the browser edition (./dev bench-web; not a test): the page's size, the time from
// opening it to ready in headless chromium, compose of four 800 x 480 BMP files in the page (pick
// to download) against quenbrel-cli compose of the same files, btSave to the file handed over
// for four 800 x 480 BMP files and for one 4096 x 4096, and how the browser's decoders compare
// with quenbrel-cli's where they are not exact (half-transparent PNG pixels, JPEG).
//
//   node bench.mjs [RUNS]   (default 7; medians)
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {andWait, choose, cliPath, compose, launch, openPage, pagePath} from './driver.mjs';
import {bmp24, pngRgba} from './fixtures.mjs';

const runs = Number(process.argv[2] || 7);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbrel-bench-'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

function file(name, bytes) {
  const at = path.join(work, name);
  fs.writeFileSync(at, bytes);
  return at;
}

// The RGB565 values of slot 1's picture in a container of one picture.
function slotOnePixels(container) {
  const values = [];
  for (let at = 84 + 20; at + 1 < container.length && values.length < container.readInt32LE(88) * container.readInt32LE(92); at += 2) {
    values.push(container.readUInt16LE(at));
  }
  return values;
}

// How two pictures of RGB565 values differ: pixels that differ, and the largest difference of one
// channel in its own levels (31 for red and blue, 63 for green).
function difference(a, b) {
  let pixels = 0;
  let largest = 0;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] === b[i]) continue;
    ++pixels;
    for (const [shift, mask] of [[11, 31], [5, 63], [0, 31]]) {
      largest = Math.max(largest, Math.abs(((a[i] >> shift) & mask) - ((b[i] >> shift) & mask)));
    }
  }
  return `${pixels} of ${a.length} pixels differ, by at most ${largest} level${largest === 1 ? '' : 's'} of a channel`;
}

const browser = await launch();
try {
  console.log(`page: ${pagePath}, ${fs.statSync(pagePath).size} bytes`);

  const ready = [];
  for (let run = 0; run < runs; ++run) {
    const {page, context} = await openPage(browser);
    ready.push(await page.evaluate(() => performance.getEntriesByName('quenbrel-ready')[0].startTime));
    await context.close();
  }
  console.log(`open to ready (navigation start to the core ready), median of ${runs}: ${ms(median(ready))}`);

  const pictures = [0, 1, 2, 3].map((n) =>
    file(`${n + 1}.bmp`, bmp24(800, 480, (x, y) => [(x + n * 40) & 255, (y * 3) & 255, (x ^ y) & 255])));
  const cliTimes = [];
  for (let run = 0; run < runs; ++run) {
    const start = performance.now();
    execFileSync(cliPath, ['compose', '-o', path.join(work, 'cli.dll'), ...pictures]);
    cliTimes.push(performance.now() - start);
  }
  const pageTimes = [];
  const composeTimes = [];
  const jobTimes = [];
  for (let run = 0; run < runs; ++run) {
    const {page, context} = await openPage(browser);
    const start = performance.now();
    for (const [slot, button] of ['btOpen', 'BitBtn1', 'BitBtn2', 'BitBtn3'].entries()) {
      await andWait(page, () => choose(page, button, pictures[slot]));
    }
    const composeStart = performance.now();
    const {bytes} = await compose(page);
    pageTimes.push(performance.now() - start);
    composeTimes.push(performance.now() - composeStart);
    jobTimes.push(await page.evaluate(() =>
      performance.getEntriesByName('quenbrel-job').reduce((sum, job) => sum + job.duration, 0)));
    if (!bytes.equals(fs.readFileSync(path.join(work, 'cli.dll')))) throw new Error('the page wrote other bytes');
    await context.close();
  }
  console.log(`compose 4 x 800 x 480 BMP, median of ${runs}:`);
  console.log(`  ${'quenbrel-cli compose (whole process)'.padEnd(44)}${ms(median(cliTimes))}`);
  const line = (what, times) =>
    console.log(`  ${what.padEnd(44)}${ms(median(times))}  ratio ${(median(times) / median(cliTimes)).toFixed(2)}`);
  line('page: its five jobs, four picks and compose', jobTimes);
  line('page and driver: picks to the download', pageTimes);
  line('page and driver: btSave to the download', composeTimes);

  // From the click on btSave to the file handed over, on the page's own clock (its marks
  // quenbrel-save-click and quenbrel-handed-over), the first compose after the page opened and a
  // second one, against quenbrel-cli compose of the same files as a whole process.
  const big = file('big.bmp', bmp24(4096, 4096, (x, y) => [x & 255, y & 255, (x ^ y) & 255]));
  for (const [what, files] of [['4 x 800 x 480 BMP', pictures], ['1 x 4096 x 4096 BMP', [big]]]) {
    // quenbrel-cli runs once the page has its pictures, just before the page composes, so that
    // both see the same machine: a browser with one page open and idle.
    const cliRuns = [];
    const first = [];
    const second = [];
    for (let run = 0; run < runs; ++run) {
      const {page, context} = await openPage(browser);
      for (const [slot, picture] of files.entries()) {
        await andWait(page, () => choose(page, ['btOpen', 'BitBtn1', 'BitBtn2', 'BitBtn3'][slot], picture));
      }
      const start = performance.now();
      execFileSync(cliPath, ['compose', '-o', path.join(work, 'cli.dll'), ...files]);
      cliRuns.push(performance.now() - start);
      const expected = fs.readFileSync(path.join(work, 'cli.dll'));
      for (const times of [first, second]) {
        // The whole job, the verdict after the file was handed over too, before the next.
        let bytes = null;
        await andWait(page, async () => { ({bytes} = await compose(page)); });
        if (!bytes.equals(expected)) throw new Error('the page wrote other bytes');
        times.push(await page.evaluate(() => {
          const last = (name) => performance.getEntriesByName(name).at(-1).startTime;
          return last('quenbrel-handed-over') - last('quenbrel-save-click');
        }));
      }
      await context.close();
    }
    const cli = median(cliRuns);
    console.log(`btSave to the file handed over, ${what}, median of ${runs}: quenbrel-cli compose ${ms(cli)}, ` +
      `the page's first compose ${ms(median(first))} (ratio ${(median(first) / cli).toFixed(2)}), ` +
      `its second ${ms(median(second))} (ratio ${(median(second) / cli).toFixed(2)})`);
  }

  // Where the browser's decoders are not exact: the page against quenbrel-cli, no options.
  const halfColour = (x, y) => [(x * 4) & 255, (y * 4) & 255, (x * y) & 255, 1 + ((x + y * 64) % 254)];
  const half = file('half.png', pngRgba(64, 64, halfColour));
  const photo = file('photo.bmp', bmp24(320, 240, (x, y) =>
    [(x + Math.round(20 * Math.sin(y / 5))) & 255, (y * 2 + (x % 7) * 9) & 255, ((x * y) >> 6) & 255]));
  const jpeg = path.join(work, 'photo.jpg');
  execFileSync('convert', [photo, '-quality', '90', jpeg]);
  // The straight colours the canvas gives back, before the core composites them.
  {
    const {page, context} = await openPage(browser);
    const wanted = Array.from({length: 64 * 64}, (_, i) => halfColour(i % 64, Math.floor(i / 64)));
    const read = await page.evaluate(async ([bytes, colours]) => {
      const {rgba} = await decodeInBrowser(new File([new Uint8Array(bytes)], 'half.png'));
      let pixels = 0;
      let largest = 0;
      colours.forEach((want, i) => {
        const most = Math.max(...want.map((v, c) => Math.abs(rgba[i * 4 + c] - v)));
        if (most > 0) ++pixels;
        largest = Math.max(largest, most);
      });
      return {pixels, largest};
    }, [[...fs.readFileSync(half)], wanted]);
    await context.close();
    console.log(`half-transparent PNG, its straight RGBA read back from the canvas: ${read.pixels} of 4096` +
      ` pixels differ from the file, by at most ${read.largest} of 255`);
  }
  // Dithered, the colours count to their last bit, not only to the RGB565 value they fall in.
  for (const [name, picture, dither, background] of [
    ['half-transparent PNG (alpha 1..254)', half, false, '#000000'],
    ['the same, dithered', half, true, '#000000'],
    ['the same over white, dithered', half, true, '#FFFFFF'],
    ['JPEG, quality 90', jpeg, false, '#000000'],
    ['the same, dithered', jpeg, true, '#000000']]) {
    const {page, context} = await openPage(browser);
    await andWait(page, () => choose(page, 'btOpen', picture));
    await page.setChecked('#dither', dither);
    await page.evaluate((colour) => { document.getElementById('background').value = colour; }, background);
    const {bytes} = await compose(page);
    await context.close();
    execFileSync(cliPath, ['compose', ...(dither ? ['--dither'] : []), '--background', background,
      '-o', path.join(work, 'cli.dll'), picture]);
    const cli = fs.readFileSync(path.join(work, 'cli.dll'));
    console.log(`${name}: ${difference(slotOnePixels(bytes), slotOnePixels(cli))}`);
  }
} finally {
  await browser.close();
  fs.rmSync(work, {recursive: true, force: true});
}
