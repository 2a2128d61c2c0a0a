// The browser edition, build/web/quenbrel.html opened from disk in Debian's chromium (headless,
// driven by Playwright: driver.mjs), its bytes compared with quenbrel-cli's on the same inputs.
//
//   QUENBREL_PAGE  the page (default: build/web/quenbrel.html)
//   QUENBREL_CLI   quenbrel-cli (default: build/cli/quenbrel-cli)
//   QUENBREL_BMPSUITE  the public BMP suite, when present (default: ../shared/bmpsuite)
//   QUENBREL_WEB_SCREENSHOT  where to save the page's screenshot (none when unset)
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';

import {andWait, choose, cliPath, compose as composeBytes, launch, openPage as open, pagePath, pick, root} from './driver.mjs';
import {bmp24, bmpClaiming, pngClaiming, pngRgba, withOrientation, writeBlackPng, zipEntries} from './fixtures.mjs';

const suite = process.env.QUENBREL_BMPSUITE || path.join(root, '../shared/bmpsuite');

let browser;
let work;
// Every request any page made other than for the page itself.
const requests = [];

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbrel-page-'));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

const openPage = (url, initScript) => open(browser, requests, url, initScript);

function file(name, bytes) {
  const at = path.join(work, name);
  fs.mkdirSync(path.dirname(at), {recursive: true});
  fs.writeFileSync(at, bytes);
  return at;
}

// quenbrel-cli verify of a container's bytes, saved as name: its output and exit status.
function cliVerify(bytes, name = 'StartUpRes.dll') {
  const folder = fs.mkdtempSync(path.join(work, 'verify-'));
  fs.writeFileSync(path.join(folder, name), bytes);
  const run = spawnSync(cliPath, ['verify', name], {cwd: folder, encoding: 'utf8'});
  return {text: run.stdout, status: run.status};
}

function cli(...args) {
  return execFileSync(cliPath, args, {cwd: work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
}

// quenbrel-cli compose of the given files and options: the container's bytes.
function cliCompose(options, files) {
  const out = path.join(work, `cli-${Math.random().toString(36).slice(2)}.dll`);
  cli('compose', ...options, '-o', out, ...files);
  return fs.readFileSync(out);
}

// The text of a picture refused at the pick for the page's memory budget.
const pageLimit = (width, height) => `The picture is ${width} x ${height} pixels, more than the 67108864 ` +
  '(8192 x 8192) that the page can compose; quenbrel-cli composes up to 268435456.';

// The page's errors: what happened and what to do, in Chinese, around the core's text.
const fault = {
  pick: (text) => `图片无法读取：${text}\n请选择BMP、PNG、JPEG、GIF或WebP格式的图片。`,
  decode: (text) => `这个文件无法分解：${text}\n它不是完好的JVQ StartUpRes.dll：请换用设备上原来的文件。`,
  tooLarge: (text) => `图片太大：${text}\n请先把图片缩小到设备屏幕的尺寸再选择。`,
  expected: (text) => `图片不是所填的屏幕尺寸：${text}\n请换用这个尺寸的图片，或把缩放改为“适应”或“填满”。`,
  readBack: (name) => `“${name}”读回的内容与写入的不同，所以没有交出任何文件：请重试，或保存到别的位置。`,
};

async function message(page) {
  return page.evaluate(() => {
    const element = document.getElementById('message');
    return {text: element.textContent, role: element.getAttribute('role')};
  });
}

async function bytesOf(download) {
  return fs.readFileSync(await download.path());
}

// Clicks btSave and gives the container downloaded.
async function compose(page) {
  const {name, bytes} = await composeBytes(page);
  assert.equal(name, 'StartUpRes.dll');
  return bytes;
}

// Runs action, which must end in a job that downloads nothing, and gives the message.
async function noDownload(opened, action) {
  const count = opened.downloads.length;
  await andWait(opened.page, action);
  assert.equal(opened.downloads.length, count, 'nothing is downloaded');
  return message(opened.page);
}

async function setOptions(page, {size = '', scale = 'none', background = '#000000', dither = false}) {
  await page.fill('#size', size);
  await page.selectOption('#scale', scale);
  await page.evaluate((colour) => { document.getElementById('background').value = colour; }, background);
  await page.setChecked('#dither', dither);
}

// Dispatches a drop of files (name and bytes) on the element with id, and waits for the job it
// starts.
async function drop(page, id, files) {
  await andWait(page, () => dispatchDrop(page, id, files));
}

// A drop that is to be refused: no job must come of it. A click on a label after it is a job of
// its own, which waits for any job the drop started, so that one would be seen.
async function refusedDrop(page, id, files) {
  await dispatchDrop(page, id, files);
  await andWait(page, () => page.click('#Label1'));
}

function dispatchDrop(page, id, files) {
  return page.evaluate(([target, list]) => {
    const transfer = new DataTransfer();
    for (const {name, bytes} of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById(target).dispatchEvent(
      new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, [id, files.map(({name, bytes}) => ({name, bytes: [...bytes]}))]);
}

async function labels(page) {
  return page.evaluate(() => [2, 4, 6, 8].map((n) => document.getElementById(`Label${n}`).textContent));
}

// The preview's pixels as R, G, B, A, as the canvas shows them.
async function previewPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('picture');
    if (canvas.width === 0 || canvas.height === 0) return {width: canvas.width, height: canvas.height, rgba: []};
    const copy = Object.assign(document.createElement('canvas'), {width: canvas.width, height: canvas.height});
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    return {width: canvas.width, height: canvas.height, rgba: [...data]};
  });
}

// What the message says after a compose handed over as a download, and after a decompose handed
// over as StartUpRes.zip with the files named.
const composeDone = 'StartUpRes.dll文件合成完成\n设备只读取名为StartUpRes.dll的文件：浏览器若把下载改了名' +
  '（如“StartUpRes (1).dll”），复制到设备前请改回StartUpRes.dll。';
const decomposeDone = (names) => `StartUpRes.dll文件分解完成\n图片在下载的StartUpRes.zip中：${names.join('、')}。`;

// The files of a StartUpRes.zip download, by name: each stored (method 0) with its CRC-32, also as
// Python's zipfile reads them.
async function zipFiles(download) {
  assert.equal(download.suggestedFilename(), 'StartUpRes.zip');
  const zip = await bytesOf(download);
  const checked = execFileSync('python3', ['-c',
    'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.testzip()); print(" ".join(z.namelist()))',
    await download.path()], {encoding: 'utf8'});
  const entries = zipEntries(zip);
  assert.equal(checked, `None\n${entries.map((e) => e.name).join(' ')}\n`);
  for (const entry of entries) assert.equal(entry.method, 0, entry.name);
  return Object.fromEntries(entries.map((e) => [e.name, e.bytes]));
}

const gradient = (x, y) => [(x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x * 113 + y * 3) & 255];

describe('the page', () => {
  it('loads from disk with the window\'s controls and a policy that allows no connection', async () => {
    const {page, context, errors} = await openPage();
    const csp = await page.evaluate(() =>
      document.querySelector('meta[http-equiv="Content-Security-Policy"]').content);
    assert.match(csp, /connect-src 'none'/);
    assert.match(csp, /default-src 'none'/);
    assert.doesNotMatch(csp, /unsafe-inline|https?:|\*/);
    // Each control's caption (a slot's open button says beneath it what it takes) and tooltip.
    const controls = await page.evaluate(() => ['btOpen', 'btSave', 'BitBtn1', 'btDecode', 'BitBtn2', 'BitBtn3',
      ...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => `Label${n}`)].map((id) => {
      const e = document.getElementById(id);
      return [id, (e.querySelector('[data-t]') || e).textContent, e.title];
    }));
    const slotHint = '点击:显示此bmp文件';
    const openHint = (n) => `为图片${n}选择一张BMP、PNG、JPEG、GIF或WebP图片；图片只在本机读取`;
    assert.deepEqual(controls, [
      ['btOpen', '打开BMP文件1', openHint(1)],
      ['btSave', '合成JVQ StartUpRes', '将当前指定的bmp文件合成JVQ的StartUpRes.dll到指定目录'],
      ['BitBtn1', '打开BMP文件2', openHint(2)],
      ['btDecode', '分解JVQ StartUpRes', '分解JVQ的StartUpRes.dll为1/2/3/4.bmp，保存到您选择的文件夹（或下载StartUpRes.zip）'],
      ['BitBtn2', '打开BMP文件3', openHint(3)],
      ['BitBtn3', '打开BMP文件4', openHint(4)],
      ['Label1', '文件1：', slotHint], ['Label2', '-', slotHint],
      ['Label3', '文件2：', slotHint], ['Label4', '-', slotHint],
      ['Label5', '文件3：', slotHint], ['Label6', '-', slotHint],
      ['Label7', '文件4：', slotHint], ['Label8', '-', slotHint],
    ]);
    assert.equal(await page.textContent('#btOpen'), '打开BMP文件1BMP PNG JPEG GIF WebP');
    const view = await page.evaluate(() => {
      const box = document.getElementById('deviceView');
      return {checked: box.checked, text: box.parentElement.textContent.trim(),
        silver: getComputedStyle(document.getElementById('Img')).backgroundColor};
    });
    assert.deepEqual(view, {checked: false, text: '设备效果（RGB565）', silver: 'rgb(192, 192, 192)'});
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('composes BMP files into the bytes quenbrel-cli compose writes', async () => {
    const opened = await openPage();
    const {page} = opened;
    const one = file('slots/boot.bmp', bmp24(7, 5, gradient));
    const two = file('slots/charge.bmp', bmp24(3, 9, (x, y) => gradient(y, x)));
    const four = file('slots/low.bmp', bmp24(7, 5, () => [255, 255, 255]));
    await pick(page, 'btOpen', one);
    await pick(page, 'BitBtn1', two);
    await pick(page, 'BitBtn3', four);
    assert.deepEqual(await labels(page), [
      ' boot.bmp -> 宽度：7 x 高度：5', ' charge.bmp -> 宽度：3 x 高度：9', '-', ' low.bmp -> 宽度：7 x 高度：5']);
    const bytes = await compose(page);
    assert.deepEqual(bytes, cliCompose([], [one, two, '-', four]));
    assert.deepEqual(await message(page), {text: composeDone, role: 'status'});
    assert.equal((await labels(page))[2], ' 不存在', 'a compose shows every slot, as the window does');
    // Clicking a slot's label shows it again.
    await andWait(page, () => page.click('#Label3'));
    assert.deepEqual(await previewPixels(page).then(({width, height}) => [width, height]), [3, 9]);
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  });

  it('works from a static web server, which is asked for the page alone', async () => {
    const asked = [];
    const server = http.createServer((request, response) => {
      asked.push(request.url);
      if (request.url !== '/quenbrel.html') {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'}).end(fs.readFileSync(pagePath));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const opened = await openPage(`http://127.0.0.1:${server.address().port}/quenbrel.html`);
      const picture = file('served/boot.bmp', bmp24(5, 3, gradient));
      await pick(opened.page, 'btOpen', picture);
      assert.deepEqual(await compose(opened.page), cliCompose([], [picture]));
      assert.deepEqual(opened.errors, []);
      await opened.context.close();
    } finally {
      server.close();
    }
    assert.deepEqual(asked, ['/quenbrel.html']);
  });

  it('composes every picture of the BMP suite as quenbrel-cli does', async (t) => {
    const good = path.join(suite, 'g');
    if (!fs.existsSync(good)) {
      t.skip(`no BMP suite at ${suite}`);
      return;
    }
    const {page, context} = await openPage();
    for (const name of fs.readdirSync(good).filter((n) => n.endsWith('.bmp')).sort()) {
      const picture = path.join(good, name);
      await pick(page, 'btOpen', picture);
      assert.deepEqual(await compose(page), cliCompose([], [picture]), name);
    }
    await context.close();
  });

  it('says so when slot 1 has no picture, and downloads nothing', async () => {
    const opened = await openPage();
    await pick(opened.page, 'BitBtn1', file('only2.bmp', bmp24(2, 2, gradient)));
    assert.deepEqual(await noDownload(opened, () => opened.page.click('#btSave')),
      {text: '开机BMP文件不存在！\n请先为图片1选择一张图片。', role: 'status'});
    await opened.context.close();
  });

  it('decomposes into the files of quenbrel-cli decompose, and replaces a changed slot', async () => {
    const opened = await openPage();
    const {page} = opened;
    const one = file('dec/a.bmp', bmp24(6, 4, gradient));
    const three = file('dec/c.bmp', bmp24(5, 5, (x, y) => gradient(x + 9, y)));
    const four = file('dec/d.bmp', bmp24(6, 4, () => [1, 2, 3]));
    const container = file('dec/StartUpRes.dll', cliCompose([], [one, '-', three, four]));
    fs.mkdirSync(path.join(work, 'dec/cli'));
    cli('decompose', '-d', path.join(work, 'dec/cli'), container);

    // One download, StartUpRes.zip, holding the files: no browser holds any of them back.
    const [download] = await Promise.all([page.waitForEvent('download'),
      andWait(page, () => choose(page, 'btDecode', container))]);
    const files = await zipFiles(download);
    assert.deepEqual(Object.keys(files), ['1.bmp', '3.bmp', '4.bmp']);
    for (const [name, bytes] of Object.entries(files)) {
      assert.deepEqual(bytes, fs.readFileSync(path.join(work, 'dec/cli', name)), name);
    }
    assert.equal(opened.downloads.length, 1);
    assert.deepEqual(await message(page), {text: decomposeDone(['1.bmp', '3.bmp', '4.bmp']), role: 'status'});
    assert.deepEqual(await labels(page), [
      ' 1.bmp -> 宽度：6 x 高度：4', ' 不存在', ' 3.bmp -> 宽度：5 x 高度：5', ' 4.bmp -> 宽度：6 x 高度：4']);

    // Unchanged, the container comes back byte for byte; with slot 3 changed, as replace writes it.
    assert.deepEqual(await compose(page), fs.readFileSync(container));
    const changed = file('dec/new.bmp', bmp24(6, 4, () => [200, 100, 50]));
    await pick(page, 'BitBtn2', changed);
    cli('replace', '-o', path.join(work, 'dec/replaced.dll'), container, `3=${changed}`);
    assert.deepEqual(await compose(page), fs.readFileSync(path.join(work, 'dec/replaced.dll')));
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  });

  it('shows the window\'s error texts in the page, downloads nothing and stays usable', async () => {
    const opened = await openPage();
    const {page} = opened;
    const good = bmp24(4, 4, gradient);
    const cases = [
      {name: 'not a picture', bytes: Buffer.from('hello, world\n'.repeat(10)), text: fault.pick('Bitmap image is not valid.')},
      {name: 'cut short', bytes: good.subarray(0, 60), text: fault.pick('Stream read error.')},
      // Refused from the header, before anything is decoded, with the size and the limit.
      {name: 'a BMP that claims 2^28 pixels', bytes: bmpClaiming(16384, 16384), text: fault.tooLarge(pageLimit(16384, 16384))},
      {name: 'a PNG that claims more than 2^28 pixels', bytes: pngClaiming(16385, 16384),
        text: fault.tooLarge('The picture is 16385 x 16384 pixels, more than 268435456.')},
      {name: 'a damaged PNG', bytes: pngRgba(3, 3, () => [1, 2, 3, 255]).subarray(0, 40), text: fault.pick('Bitmap image is not valid.')},
    ];
    for (const {name, bytes, text} of cases) {
      const picture = file(`errors/${name}.bmp`, bytes);
      const shown = await noDownload(opened, () => choose(page, 'btOpen', picture));
      assert.deepEqual(shown, {text, role: 'alert'}, name);
      assert.equal((await labels(page))[0], '-', `${name}: the slot stays as it was`);
    }
    const damaged = cliCompose([], [file('errors/good.bmp', good)]);
    for (const [name, bytes, text] of [
      ['ends in a record', damaged.subarray(0, 90), fault.decode('Read beyond end of file.')],
      ['ends in a pixel', damaged.subarray(0, 104 + 5), fault.decode('Read beyond end of file.')],
    ]) {
      const container = file(`errors/${name}/StartUpRes.dll`, bytes);
      const shown = await noDownload(opened, () => choose(page, 'btDecode', container));
      assert.deepEqual(shown, {text, role: 'alert'}, name);
    }
    // Still usable: a good picture composes.
    await pick(page, 'btOpen', path.join(work, 'errors/good.bmp'));
    assert.deepEqual(await compose(page), damaged);
    await opened.context.close();
  });

  it('survives a PNG that claims 2^28 pixels', async () => {
    const opened = await openPage();
    const {page} = opened;
    await andWait(page, () => choose(page, 'btOpen', file('huge/claims.png', pngClaiming(16384, 16384))));
    await pick(page, 'btOpen', file('huge/after.bmp', bmp24(2, 2, gradient)));
    assert.equal((await labels(page))[0], ' after.bmp -> 宽度：2 x 高度：2');
    await opened.context.close();
  });

  it('takes the picture options as quenbrel-cli compose does', async () => {
    const opened = await openPage();
    const {page} = opened;
    const photo = file('options/photo.png', pngRgba(12, 7, (x, y) => [...gradient(x, y), x < 2 ? 0 : 255]));
    const boot = file('options/boot.bmp', bmp24(8, 6, gradient));
    await pick(page, 'btOpen', boot);
    await pick(page, 'BitBtn1', photo);
    const cases = [
      {options: {size: '8x6', scale: 'fit', dither: true}, cli: ['--fit', '8x6', '--dither']},
      {options: {size: '5x5', scale: 'fill', background: '#ff8000'}, cli: ['--fill', '5x5', '--background', '#FF8000']},
      {options: {background: '#123456'}, cli: ['--background', '#123456']},
      {options: {dither: true}, cli: ['--dither']},
      {options: {}, cli: []},
    ];
    for (const {options, cli: args} of cases) {
      await setOptions(page, options);
      assert.deepEqual(await compose(page), cliCompose(args, [boot, photo]), args.join(' '));
    }
    await setOptions(page, {size: '8x6'});
    assert.deepEqual(await noDownload(opened, () => page.click('#btSave')),
      {text: fault.expected('Not the expected 8 x 6: slot 2 is 12 x 7.'), role: 'alert'});
    await setOptions(page, {size: '8 x 6'});
    assert.equal((await noDownload(opened, () => page.click('#btSave'))).role, 'alert');
    await opened.context.close();
  });

  it('gives the command line\'s bytes for the pictures the browser decodes exactly', async () => {
    const {page, context} = await openPage();
    // A PNG's opaque and fully transparent pixels; a GIF; a lossless WebP, which quenbrel-cli
    // does not read, against the BMP it was made from.
    const png = file('decoded/opaque.png', pngRgba(9, 4, (x, y) => [...gradient(x, y), (x + y) % 3 === 0 ? 0 : 255]));
    const source = file('decoded/source.bmp', bmp24(9, 4, gradient));
    const gif = path.join(work, 'decoded/picture.gif');
    const webp = path.join(work, 'decoded/picture.webp');
    execFileSync('convert', [source, gif]);
    execFileSync('convert', [source, '-define', 'webp:lossless=true', webp]);
    for (const [picture, same] of [[png, png], [gif, gif], [webp, source]]) {
      await pick(page, 'btOpen', picture);
      assert.equal((await labels(page))[0], ` ${path.basename(picture)} -> 宽度：9 x 高度：4`);
      assert.deepEqual(await compose(page), cliCompose([], [same]), path.basename(picture));
    }
    await context.close();
  });

  it('takes drops on the slots, the preview and anywhere for a container', async () => {
    const opened = await openPage();
    const {page} = opened;
    const picture = (n) => ({name: `drop${n}.bmp`, bytes: bmp24(n, 2, gradient)});
    await drop(page, 'BitBtn2', [picture(3)]);
    await drop(page, 'Label4', [picture(4)]);
    assert.deepEqual(await labels(page), ['-', ' drop4.bmp -> 宽度：4 x 高度：2', ' drop3.bmp -> 宽度：3 x 高度：2', '-']);
    await drop(page, 'Img', [picture(1), picture(2), picture(5), picture(6), picture(7)]);
    assert.deepEqual(await labels(page), [
      ' drop1.bmp -> 宽度：1 x 高度：2', ' drop2.bmp -> 宽度：2 x 高度：2',
      ' drop5.bmp -> 宽度：5 x 高度：2', ' drop6.bmp -> 宽度：6 x 高度：2']);
    // Refused: several on one slot, a container among pictures, pictures on a command button.
    const before = await labels(page);
    await refusedDrop(page, 'btOpen', [picture(8), picture(9)]);
    await refusedDrop(page, 'Img', [picture(8), {name: 'StartUpRes.dll', bytes: Buffer.alloc(4)}]);
    await refusedDrop(page, 'btSave', [picture(8)]);
    assert.deepEqual(await labels(page), before);
    assert.equal(opened.downloads.length, 0);

    const container = cliCompose([], [file('drop/x.bmp', bmp24(2, 3, gradient))]);
    const [download] = await Promise.all([page.waitForEvent('download'),
      drop(page, 'Label1', [{name: 'startupres.DLL', bytes: container}])]);
    assert.deepEqual(Object.keys(await zipFiles(download)), ['1.bmp']);
    assert.deepEqual(await message(page), {text: decomposeDone(['1.bmp']), role: 'status'});
    await opened.context.close();
  });

  it('shows the device\'s colours in the device view, by bit replication', async () => {
    const {page, context} = await openPage();
    const colours = [[255, 255, 255], [0, 0, 0], [127, 127, 127], [200, 100, 50], [7, 3, 250], [248, 252, 248]];
    await pick(page, 'btOpen', file('view/colours.bmp', bmp24(colours.length, 1, (x) => colours[x])));
    const plain = await previewPixels(page);
    assert.deepEqual(plain.rgba, colours.flatMap((c) => [...c, 255]));
    // The device view is a job of its own, painted in the core's worker.
    await andWait(page, () => page.check('#deviceView'));
    const widen = (v, bits) => {
      const top = v >> (8 - bits);
      return (top << (8 - bits)) | (top >> (2 * bits - 8));
    };
    const device = await previewPixels(page);
    assert.deepEqual(device.rgba, colours.flatMap(([r, g, b]) => [widen(r, 5), widen(g, 6), widen(b, 5), 255]));
    assert.deepEqual(device.rgba.slice(0, 4), [255, 255, 255, 255], 'white stays white');
    await andWait(page, () => page.uncheck('#deviceView'));
    assert.deepEqual((await previewPixels(page)).rgba, plain.rgba);
    await context.close();
  });

  it('hands nothing over when a download does not read back as written', async () => {
    const opened = await openPage();
    const {page} = opened;
    await pick(page, 'btOpen', file('readback/a.bmp', bmp24(2, 2, gradient)));
    await page.evaluate(() => {
      window.quenbrelReadBack = (name, bytes) => {
        bytes[bytes.length - 1] ^= 1;
        return bytes;
      };
    });
    assert.deepEqual(await noDownload(opened, () => page.click('#btSave')),
      {text: fault.readBack('StartUpRes.dll'), role: 'alert'});
    await opened.context.close();
  });

  it('warns before it writes a container of mixed sizes, and writes nothing until told', async () => {
    const opened = await openPage();
    const {page} = opened;
    const wide = file('mixed/boot.bmp', bmp24(800, 480, gradient));
    const small = file('mixed/charge.bmp', bmp24(320, 240, () => [10, 200, 30]));
    await pick(page, 'btOpen', wide);
    await pick(page, 'BitBtn1', small);
    const warned = await noDownload(opened, () => page.click('#btSave'));
    assert.equal(warned.role, 'alert');
    assert.match(warned.text, /^合成的文件在设备上不能正确显示：\nslot 2 is 320 x 240, slot 1 is 800 x 480: a device shows pictures of one screen size\n/);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#message button')].map((b) => [b.id, b.textContent])),
      [['composeAnyway', '仍然合成'], ['composeCancel', '取消']]);
    const shot = process.env.QUENBREL_WEB_SCREENSHOT;
    if (shot) await page.screenshot({path: path.join(path.dirname(shot), 'web-warning.png')});
    assert.deepEqual(await noDownload(opened, () => page.click('#composeCancel')), {text: '没有保存任何文件。', role: 'status'});
    assert.equal(await page.isVisible('#verdictRow'), false);

    // Told to, it writes what quenbrel-cli writes, and shows verify's NOT OK.
    const expected = cliCompose([], [wide, small]);
    await page.click('#btSave');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#composeAnyway')]);
    assert.deepEqual(await bytesOf(download), expected);
    await page.waitForFunction(() => document.getElementById('verdict').textContent !== '');
    assert.equal(await page.textContent('#verdict'), cliVerify(expected).text);
    assert.match(await page.textContent('#verdict'), /^StartUpRes.dll: NOT OK: slot 2 is 320 x 240/);

    // A decompose, then one slot replaced with fit 240x320: the screen size set is named too.
    const container = file('mixed/StartUpRes.dll', cliCompose([], [wide, '-', wide]));
    await pick(page, 'btDecode', container);
    await setOptions(page, {size: '240x320', scale: 'fit'});
    await pick(page, 'BitBtn1', small);
    const fitted = await noDownload(opened, () => page.click('#btSave'));
    assert.match(fitted.text, /\nNot the expected 240 x 320: slot 1 is 800 x 480, slot 3 is 800 x 480\n/);
    await opened.context.close();
  });

  it('shows verify\'s verdict and the SHA-256 of every container it writes or reads', async () => {
    const copied = () => {
      window.copied = [];
      Object.defineProperty(navigator, 'clipboard', {value: {writeText: async (text) => { window.copied.push(text); }}});
      delete window.showSaveFilePicker;
      delete window.showDirectoryPicker;
      delete window.showOpenFilePicker;
    };
    const opened = await openPage(undefined, copied);
    const {page} = opened;
    const one = file('verdict/a.bmp', bmp24(12, 8, gradient));
    const two = file('verdict/b.bmp', bmp24(12, 8, () => [0, 0, 255]));
    await pick(page, 'btOpen', one);
    await pick(page, 'BitBtn2', two);
    const bytes = await compose(page);
    const verdict = cliVerify(bytes);
    assert.equal(verdict.status, 0);
    assert.equal(await page.textContent('#verdict'), verdict.text);
    assert.match(verdict.text, /^StartUpRes.dll: OK\n  sha256 file: [0-9a-f]{64}\n/);
    await page.click('#copyDigest');
    assert.deepEqual(await page.evaluate(() => window.copied), [crypto.createHash('sha256').update(bytes).digest('hex')]);
    const shot = process.env.QUENBREL_WEB_SCREENSHOT;
    if (shot) await page.screenshot({path: path.join(path.dirname(shot), 'web-verdict.png')});

    // The container read by a decompose, under its own name: here one of mixed sizes.
    const odd = cliCompose([], [one, file('verdict/c.bmp', bmp24(5, 5, gradient))]);
    const named = file('verdict/odd/StartUpRes (1).dll', odd);
    await pick(page, 'btDecode', named);
    const read = cliVerify(odd, 'StartUpRes (1).dll');
    assert.notEqual(read.status, 0);
    assert.equal(await page.textContent('#verdict'), read.text);
    await opened.context.close();
  });

  it('decomposes a container whatever its name, and says so when one is picked for a slot', async () => {
    const opened = await openPage();
    const {page} = opened;
    const picture = file('renamed/a.bmp', bmp24(5, 4, gradient));
    const bytes = cliCompose([], [picture]);
    const [dropped] = await Promise.all([page.waitForEvent('download'),
      drop(page, 'Img', [{name: 'StartUpRes (1).dll', bytes}])]);
    assert.deepEqual(Object.keys(await zipFiles(dropped)), ['1.bmp']);
    const [picked] = await Promise.all([page.waitForEvent('download'),
      pick(page, 'btDecode', file('renamed/StartUpRes.DLL.bak', bytes))]);
    assert.deepEqual(Object.keys(await zipFiles(picked)), ['1.bmp']);
    assert.equal((await message(page)).text, decomposeDone(['1.bmp']));
    const onSlot = await noDownload(opened, () => choose(page, 'BitBtn1', file('renamed/StartUpRes (2).dll', bytes)));
    assert.deepEqual(onSlot, {role: 'alert',
      text: '"StartUpRes (2).dll" 是JVQ的StartUpRes容器，不是图片：用“分解JVQ StartUpRes”（或拖放到本页）分解它。'});
    await opened.context.close();
  });

  it('gives the command line\'s bytes for a phone\'s upright JPEG and a 16-bit PNG', async () => {
    const {page, context} = await openPage();
    const stored = file('same/stored.png', pngRgba(48, 80, (x, y) => [...gradient(x, y), 255]));
    const plain = path.join(work, 'same/plain.jpg');
    execFileSync('convert', [stored, '-quality', '92', plain]);
    const portrait = file('same/portrait.jpg', withOrientation(fs.readFileSync(plain), 6));
    const deep = path.join(work, 'same/deep.png');
    execFileSync('convert', ['-size', '80x48', 'gradient:#0020ff-#ffe010', '-depth', '16', deep]);
    for (const [picture, width, height] of [[portrait, 80, 48], [deep, 80, 48]]) {
      await pick(page, 'btOpen', picture);
      assert.equal((await labels(page))[0], ` ${path.basename(picture)} -> 宽度：${width} x 高度：${height}`);
      assert.deepEqual(await compose(page), cliCompose([], [picture]), path.basename(picture));
    }
    await context.close();
  });

  it('saves through the File System Access API where the browser has it, each file read back', async () => {
    // Pickers that answer as a user would and handles that record what is written: window.answer
    // says which name the save picker gives, window.toOpen the files the open picker gives.
    const recording = () => {
      window.written = {};
      window.asked = [];
      window.answer = 'StartUpRes.dll';
      window.spoil = false;
      const handle = (name) => ({
        name,
        async createWritable() {
          const parts = [];
          return {
            async write(bytes) { parts.push(new Uint8Array(bytes)); },
            async close() { window.written[name] = new Blob(parts); },
            async abort() {},
          };
        },
        async getFile() {
          const bytes = new Uint8Array(await window.written[name].arrayBuffer());
          if (window.spoil) bytes[0] ^= 1;
          return new File([bytes], name);
        },
      });
      window.showSaveFilePicker = async (options) => {
        window.asked.push(['save', options.suggestedName, options.types[0].accept]);
        if (window.answer === null) throw new DOMException('The user aborted a request.', 'AbortError');
        return handle(window.answer);
      };
      window.showDirectoryPicker = async (options) => {
        window.asked.push(['folder', options.mode]);
        return {getFileHandle: async (name, {create}) => (create ? handle(name) : null)};
      };
      window.showOpenFilePicker = async () => {
        window.asked.push(['open']);
        return window.toOpen.map(({name, bytes}) => ({getFile: async () => new File([new Uint8Array(bytes)], name)}));
      };
    };
    const opened = await openPage(undefined, recording);
    const {page} = opened;
    const written = (name) => page.evaluate(async (n) => [...new Uint8Array(await window.written[n].arrayBuffer())], name);
    const toOpen = (name, bytes) => page.evaluate((f) => { window.toOpen = [f]; }, {name, bytes: [...bytes]});

    const boot = bmp24(6, 4, gradient);
    await toOpen('boot.bmp', boot);
    await andWait(page, () => page.click('#btOpen'));
    assert.equal((await labels(page))[0], ' boot.bmp -> 宽度：6 x 高度：4');
    const expected = cliCompose([], [file('api/boot.bmp', boot)]);
    await andWait(page, () => page.click('#btSave'));
    assert.deepEqual(Buffer.from(await written('StartUpRes.dll')), expected);
    assert.deepEqual(await message(page), {text: 'StartUpRes.dll文件合成完成', role: 'status'});
    assert.equal(await page.textContent('#verdict'), cliVerify(expected).text);

    // Another name is saved as chosen, with a note; a cancelled picker writes nothing; a file that
    // does not read back as written is an error.
    await page.evaluate(() => { window.answer = 'StartUpRes (1).dll'; });
    await andWait(page, () => page.click('#btSave'));
    assert.deepEqual(Buffer.from(await written('StartUpRes (1).dll')), expected);
    assert.deepEqual(await message(page), {role: 'status', text: 'StartUpRes.dll文件合成完成\n设备只读取名为' +
      'StartUpRes.dll的文件：已保存为“StartUpRes (1).dll”，复制到设备前请改名为StartUpRes.dll。'});
    assert.equal(await page.textContent('#verdict'), cliVerify(expected, 'StartUpRes (1).dll').text);
    await page.evaluate(() => { window.answer = null; });
    assert.deepEqual(await noDownload(opened, () => page.click('#btSave')), {text: '没有保存任何文件。', role: 'status'});
    await page.evaluate(() => { window.answer = 'StartUpRes.dll'; window.spoil = true; });
    assert.deepEqual(await noDownload(opened, () => page.click('#btSave')),
      {text: fault.readBack('StartUpRes.dll'), role: 'alert'});
    await page.evaluate(() => { window.spoil = false; });

    // Decompose: one folder, 1.bmp ... as quenbrel-cli decompose writes them.
    const three = file('api/c.bmp', bmp24(6, 4, () => [9, 99, 199]));
    const container = cliCompose([], [path.join(work, 'api/boot.bmp'), '-', three]);
    fs.mkdirSync(path.join(work, 'api/cli'));
    cli('decompose', '-d', path.join(work, 'api/cli'), file('api/StartUpRes.dll', container));
    await toOpen('StartUpRes.dll', container);
    await andWait(page, () => page.click('#btDecode'));
    for (const name of ['1.bmp', '3.bmp']) {
      assert.deepEqual(Buffer.from(await written(name)), fs.readFileSync(path.join(work, 'api/cli', name)), name);
    }
    assert.equal(await page.evaluate(() => '2.bmp' in window.written || '4.bmp' in window.written), false);
    assert.deepEqual(await message(page), {text: 'StartUpRes.dll文件分解完成', role: 'status'});
    assert.deepEqual(await page.evaluate(() => window.asked.map((a) => a[0])),
      ['open', 'save', 'save', 'save', 'save', 'open', 'folder']);
    assert.deepEqual(await page.evaluate(() => window.asked[1]), ['save', 'StartUpRes.dll', {'application/octet-stream': ['.dll']}]);
    assert.deepEqual(await page.evaluate(() => window.asked[6]), ['folder', 'readwrite']);
    assert.equal(opened.downloads.length, 0);
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  });

  it('refuses a 16000 x 16000 PNG at the pick within a second, and keeps painting while a large picture is read', async () => {
    const opened = await openPage();
    const {page} = opened;
    const huge = path.join(work, 'large/huge.png');
    fs.mkdirSync(path.dirname(huge), {recursive: true});
    await writeBlackPng(huge, 16000, 16000);
    const start = Date.now();
    const refused = await noDownload(opened, () => choose(page, 'btOpen', huge));
    const took = Date.now() - start;
    assert.deepEqual(refused, {text: fault.tooLarge(pageLimit(16000, 16000)), role: 'alert'});
    assert.ok(took < 1000, `refused after ${took} ms`);

    // A picture within the page's budget: every frame while it is read, decoded and composed. On
    // a machine shared with other builds a frame may wait for the processor rather than for the
    // page: the best of three tries counts.
    const large = path.join(work, 'large/large.png');
    await writeBlackPng(large, 4000, 3000);
    const tries = [];
    for (let attempt = 0; attempt < 3 && !tries.some((t) => t < 200); ++attempt) {
      await page.evaluate(() => {
        window.frames_ = [];
        const frame = (t) => { window.frames_.push(t); window.frameLoop = requestAnimationFrame(frame); };
        window.frameLoop = requestAnimationFrame(frame);
      });
      await pick(page, 'btOpen', large);
      const [busyClick, jobs] = await page.evaluate(() => {
        const before = Number(document.documentElement.dataset.jobs);
        document.getElementById('btSave').click();
        document.getElementById('btSave').click();
        return [document.getElementById('busy').textContent, before];
      });
      assert.equal(busyClick, '上一步还在处理中，这次点击没有执行：请等它完成。');
      await page.waitForFunction((n) => Number(document.documentElement.dataset.jobs) > n, jobs);
      assert.match((await message(page)).text, /^StartUpRes.dll文件合成完成/);
      const gaps = await page.evaluate(() => {
        cancelAnimationFrame(window.frameLoop);
        document.getElementById('message').textContent = '';
        return window.frames_.slice(1).map((t, i) => t - window.frames_[i]);
      });
      tries.push(Math.max(...gaps));
    }
    console.log(`# longest frame of each try: ${tries.map((t) => t.toFixed(0)).join(', ')} ms; refused in ${took} ms`);
    assert.ok(tries.some((t) => t < 200), `frames waited ${tries.join(', ')} ms`);
    await opened.context.close();
  });

  it('takes a screenshot of the page', async (t) => {
    const target = process.env.QUENBREL_WEB_SCREENSHOT;
    if (!target) {
      t.skip('QUENBREL_WEB_SCREENSHOT is not set');
      return;
    }
    // The page as it opens, on a laptop's screen: its guide in the preview.
    const {page, context} = await openPage();
    await page.setViewportSize({width: 1366, height: 768});
    await page.screenshot({path: target});
    await context.close();
  });

  it('made no request other than for the page itself, in any test before this one', () => {
    assert.deepEqual(requests, []);
  });
});
