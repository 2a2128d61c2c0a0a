// The page as people use it, in Debian's chromium (headless, driven by Playwright: driver.mjs):
// on a phone and on large screens, in Chinese and in English, from the keyboard and by a screen
// reader (axe-core), with its slot cards, drop places and preview.
//
//   QUENBREL_PAGE, QUENBREL_CLI   as for page.test.mjs
//   QUENBREL_WEB_SCREENSHOT  the page's screenshot (docs/web.png, page.test.mjs takes it);
//                            beside it web-390.png, web-1366.png and web-1920.png of four
//                            pictures (none when unset)
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';

import {andWait, choose, cliPath, compose, launch, openPage as open, pageUrl, pick} from './driver.mjs';
import {bmp24} from './fixtures.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let browser;
let work;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbrel-people-'));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

const openPage = () => open(browser);

function file(name, bytes) {
  const at = path.join(work, name);
  fs.mkdirSync(path.dirname(at), {recursive: true});
  fs.writeFileSync(at, bytes);
  return at;
}

function cli(...args) {
  return execFileSync(cliPath, args, {cwd: work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
}

function cliCompose(files) {
  const out = path.join(work, `cli-${Math.random().toString(36).slice(2)}.dll`);
  cli('compose', '-o', out, ...files);
  return fs.readFileSync(out);
}

const message = (page) => page.evaluate(() => {
  const element = document.getElementById('message');
  return {text: element.textContent, role: element.getAttribute('role')};
});

// Four pictures of a device's screen, each its own colours, as people would pick them.
const scenes = [[40, 90, 200], [220, 120, 40], [30, 160, 90], [150, 60, 170]];
function screenPictures(width = 800, height = 480) {
  return scenes.map(([r, g, b], n) => file(`screens/${width}/${n + 1}.bmp`, bmp24(width, height, (x, y) => {
    const sky = y < height * 0.62;
    const t = sky ? y / (height * 0.62) : (y - height * 0.62) / (height * 0.38);
    const sun = (x - width * 0.7) ** 2 + (y - height * 0.35) ** 2 < (height * 0.12) ** 2;
    if (sun) return [250, 230, 150];
    return sky ? [r * (1 - t) + 255 * t * 0.6, g * (1 - t) + 200 * t * 0.5, b * (1 - t * 0.3)].map((v) => v | 0)
      : [(r * 0.4 + 30 * t) | 0, (g * 0.6 + 40 * t) | 0, (b * 0.3) | 0];
  })));
}

async function pickFour(page, pictures) {
  for (const [slot, button] of ['btOpen', 'BitBtn1', 'BitBtn2', 'BitBtn3'].entries()) await pick(page, button, pictures[slot]);
}

// Counts of the pure red and pure blue pixels in a PNG (a screenshot), read by the browser.
function redAndBlue(page, png) {
  return page.evaluate(async (bytes) => {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], {type: 'image/png'}));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let red = 0;
    let blue = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] > 200 && data[i + 1] < 60 && data[i + 2] < 60) ++red;
      if (data[i] < 60 && data[i + 1] < 60 && data[i + 2] > 200) ++blue;
    }
    return {red, blue};
  }, [...png]);
}

// Every text a user can see or hear: the visible text, the tooltips, the accessible names and
// the placeholders, the language switch's own two names left out.
const everyText = (page) => page.evaluate(() => {
  const parts = [document.title];
  for (const element of document.querySelectorAll('body *')) {
    if (element.closest('#lang') || element.closest('script')) continue;
    // The options of a closed list have no box of their own, and are read all the same.
    const read = element.getClientRects().length || element.tagName === 'OPTION';
    for (const node of element.childNodes) {
      if (node.nodeType === Node.TEXT_NODE && node.data.trim() && read) parts.push(node.data.trim());
    }
    for (const attribute of ['title', 'aria-label', 'placeholder']) {
      if (element.getAttribute(attribute)) parts.push(element.getAttribute(attribute));
    }
  }
  return parts;
});
const cjk = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;

describe('the page for people', () => {
  it('fits a phone\'s 390 px and a 2560 px screen, with text to read and targets to touch', async () => {
    const {page, context, errors} = await openPage();
    const pictures = screenPictures();
    for (const [width, height] of [[390, 844], [360, 740], [2560, 1440]]) {
      await page.setViewportSize({width, height});
      await pickFour(page, pictures);
      await compose(page);
      await andWait(page, () => page.click('#Label3'));
      const layout = await page.evaluate(() => {
        const root = document.documentElement;
        const tooSmall = [];
        for (const element of document.querySelectorAll('body *')) {
          const shows = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
          if (shows && element.getClientRects().length && parseFloat(getComputedStyle(element).fontSize) < 14) {
            tooSmall.push(element.id || element.className || element.tagName);
          }
        }
        const low = [...document.querySelectorAll('button, select, input[type="text"], label')]
          .filter((e) => e.getClientRects().length && e.getBoundingClientRect().height < 44)
          .map((e) => e.id || e.textContent.trim());
        return {overflow: root.scrollWidth - root.clientWidth, tooSmall, low,
          panel: document.getElementById('Panel1').getBoundingClientRect().width};
      });
      assert.equal(layout.overflow, 0, `${width} px: nothing scrolls sideways`);
      assert.deepEqual(layout.tooSmall, [], `${width} px: every text at 14 px or more`);
      if (width < 600) assert.deepEqual(layout.low, [], `${width} px: every control 44 px high or more`);
      if (width > 2000) assert.ok(layout.panel > 1600, `${width} px: the slots take the screen's width, ${layout.panel} px`);
      for (const id of ['btSave', 'btDecode', 'BitBtn3', 'clear4', 'size', 'dither']) {
        await page.locator(`#${id}`).scrollIntoViewIfNeeded();
        const box = await page.locator(`#${id}`).boundingBox();
        assert.ok(box.x >= 0 && box.x + box.width <= width && box.y >= 0 && box.y + box.height <= height,
          `${width} px: ${id} is inside the view once scrolled to (${JSON.stringify(box)})`);
      }
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('takes a drop made before its core is ready once it is', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(pageUrl, {waitUntil: 'domcontentloaded'});
    const early = await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'early.bmp'));
      document.getElementById('Label3').dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
      return document.documentElement.dataset.ready;
    }, [...bmp24(3, 2, () => [1, 2, 3])]);
    assert.equal(early, undefined, 'dropped before the core was ready');
    await page.waitForFunction(() => document.documentElement.dataset.jobs === '1');
    assert.equal(await page.textContent('#Label4'), ' early.bmp -> 宽度：3 x 高度：2');
    await context.close();
  });

  it('shows a picture larger than the view whole, and every edge of it at 1:1', async () => {
    const {page, context} = await openPage();
    await page.setViewportSize({width: 1366, height: 768});
    const corners = (x, y) => (x < 40 && y < 40 ? [255, 0, 0] : x >= 1560 && y >= 960 ? [0, 0, 255] : [128, 128, 128]);
    await pick(page, 'btOpen', file('large/corners.bmp', bmp24(1600, 1000, corners)));
    const whole = await redAndBlue(page, await page.locator('#Img').screenshot());
    assert.ok(whole.red > 0 && whole.blue > 0, `both corners in the view: ${JSON.stringify(whole)}`);
    const box = await page.evaluate(() => {
      const view = document.getElementById('Img').getBoundingClientRect();
      const canvas = document.getElementById('picture').getBoundingClientRect();
      return {inside: canvas.left >= view.left && canvas.top >= view.top && canvas.right <= view.right && canvas.bottom <= view.bottom};
    });
    assert.ok(box.inside, 'the picture stays inside the preview');

    await page.check('#actualSize');
    const scroll = await page.evaluate(() => {
      const view = document.getElementById('Img');
      view.scrollTo(0, 0);
      return {width: view.scrollWidth, height: view.scrollHeight};
    });
    assert.deepEqual(scroll, {width: 1600, height: 1000}, 'at 1:1 the view scrolls over the whole picture');
    const topLeft = await redAndBlue(page, await page.locator('#Img').screenshot());
    await page.evaluate(() => {
      const view = document.getElementById('Img');
      view.scrollTo(view.scrollWidth, view.scrollHeight);
    });
    const bottomRight = await redAndBlue(page, await page.locator('#Img').screenshot());
    // Each corner 40 x 40 pixels at 1:1, less what the view's rounded corner covers.
    assert.ok(topLeft.red > 1400 && topLeft.blue === 0, `scrolled to the top left: ${JSON.stringify(topLeft)}`);
    assert.ok(bottomRight.blue > 1400 && bottomRight.red === 0, `scrolled to the bottom right: ${JSON.stringify(bottomRight)}`);
    assert.match(await page.getAttribute('#picture', 'aria-label'), /^预览：图片1，corners\.bmp，1600 x 1000$/);
    await context.close();
  });

  it('marks each card with its state and size, and clears an error with the next good pick', async () => {
    const {page, context} = await openPage();
    const state = (n) => page.evaluate((slot) => [document.getElementById(`state${slot}`).textContent,
      document.getElementById(`mark${slot}`).textContent], n);
    assert.deepEqual(await state(1), ['空：选择或拖入一张图片', '']);
    await andWait(page, () => choose(page, 'btOpen', file('cards/bad.bmp', Buffer.from('no picture here'))));
    assert.equal((await message(page)).role, 'alert');
    assert.deepEqual(await state(1), ['未载入：图片无法读取', '']);
    await pick(page, 'btOpen', file('cards/good.bmp', bmp24(8, 6, () => [9, 9, 9])));
    assert.deepEqual(await message(page), {text: '', role: 'status'}, 'the error is gone');
    assert.deepEqual(await state(1), ['已载入', '']);
    await pick(page, 'BitBtn1', file('cards/other.bmp', bmp24(5, 5, () => [9, 9, 9])));
    assert.deepEqual(await state(2), ['已载入', '与图片1的尺寸8 x 6不同']);
    await page.fill('#size', '5x5');
    assert.deepEqual([await state(1), await state(2)], [['已载入', '不是屏幕尺寸5 x 5'], ['已载入', '']]);
    await page.selectOption('#scale', 'fit');
    assert.deepEqual([await state(1), await state(2)], [['已载入', ''], ['已载入', '']], 'fit makes every size the screen size');
    const thumbs = await page.evaluate(() => [1, 2, 3].map((n) => {
      const canvas = document.getElementById(`thumb${n}`);
      return [canvas.width, canvas.height];
    }));
    assert.deepEqual(thumbs, [[8, 6], [5, 5], [0, 0]]);
    await context.close();
  });

  it('empties a slot as the command line\'s "-" does, and saves one picture of a decompose', async () => {
    const opened = await openPage();
    const {page} = opened;
    const pictures = ['a', 'b', 'c', 'd'].map((name, n) => file(`clear/${name}.bmp`, bmp24(6, 4, () => [n * 60, 255 - n * 60, 90])));
    await pickFour(page, pictures);
    await andWait(page, () => page.click('#clear4'));
    assert.deepEqual(await message(page), {text: '图片4已清空：合成时这一槽不放图片。', role: 'status'});
    assert.equal(await page.textContent('#Label8'), '-');
    assert.deepEqual((await compose(page)).bytes, cliCompose([...pictures.slice(0, 3), '-']));
    await andWait(page, () => page.click('#clear2'));
    assert.deepEqual((await compose(page)).bytes, cliCompose([pictures[0], '-', pictures[2], '-']));

    // After a decompose: a cleared slot is replace's 4=-, and each picture saves alone.
    const container = file('clear/StartUpRes.dll', cliCompose(pictures));
    fs.mkdirSync(path.join(work, 'clear/cli'));
    cli('decompose', '-d', path.join(work, 'clear/cli'), container);
    await Promise.all([page.waitForEvent('download'), andWait(page, () => choose(page, 'btDecode', container))]);
    assert.deepEqual(await page.evaluate(() => [1, 2, 3, 4].map((n) => document.getElementById(`save${n}`).hidden)),
      [false, false, false, false]);
    const [one] = await Promise.all([page.waitForEvent('download'), andWait(page, () => page.click('#save3'))]);
    assert.equal(one.suggestedFilename(), '3.bmp');
    assert.deepEqual(fs.readFileSync(await one.path()), fs.readFileSync(path.join(work, 'clear/cli/3.bmp')));
    assert.deepEqual(await message(page), {text: '已保存“3.bmp”。', role: 'status'});
    await andWait(page, () => page.click('#clear4'));
    assert.equal(await page.isHidden('#save4'), true);
    cli('replace', '-o', path.join(work, 'clear/replaced.dll'), container, '4=-');
    assert.deepEqual((await compose(page)).bytes, fs.readFileSync(path.join(work, 'clear/replaced.dll')));
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  });

  it('lights up where files may be dropped while they are dragged, and says why a drop is refused', async () => {
    const {page, context} = await openPage();
    const drag = (type, id, names) => page.evaluate(([kind, target, files]) => {
      const transfer = new DataTransfer();
      for (const name of files) transfer.items.add(new File([new Uint8Array(4)], name));
      document.getElementById(target).dispatchEvent(new DragEvent(kind, {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, [type, id, names]);
    const lit = () => page.evaluate(() => ({
      dragging: document.documentElement.classList.contains('dragging'),
      over: [...document.querySelectorAll('.over')].map((e) => e.id),
      hints: [...document.querySelectorAll('.dropHint, #pageDrop')].filter((e) => e.getClientRects().length).map((e) => e.textContent),
    }));
    await drag('dragenter', 'BitBtn1', ['a.bmp']);
    assert.deepEqual(await lit(), {dragging: true, over: ['slot2'],
      hints: ['放到这里：图片1', '放到这里：图片2', '放到这里：图片3', '放到这里：图片4', '多张图片放到这里：从图片1起依次放入',
        'StartUpRes.dll可以放到页面任何地方']});
    await drag('dragover', 'Img', ['a.bmp']);
    assert.deepEqual((await lit()).over, ['Img']);
    await drag('dragleave', 'Img', ['a.bmp']);
    assert.deepEqual(await lit(), {dragging: false, over: [], hints: []});

    const drop = async (id, names) => {
      await drag('drop', id, names);
      await page.waitForFunction(() => document.getElementById('message').textContent !== '');
      const said = await message(page);
      await page.evaluate(() => { document.getElementById('message').textContent = ''; });
      return said;
    };
    assert.deepEqual(await drop('Label3', ['a.bmp', 'b.bmp']), {role: 'alert',
      text: '一个图片槽只放一张图片，这次是2个文件：几张图片请拖到预览区，从图片1起依次放入。'});
    assert.deepEqual(await drop('Img', ['a.bmp', 'StartUpRes.dll']), {role: 'alert', text: 'StartUpRes.dll要单独拖放，不能和图片一起：请分开拖放。'});
    const here = '这里不接收图片：一张图片请拖到它的图片槽上，几张图片请拖到预览区；StartUpRes.dll可以拖到任何地方。';
    for (const id of ['btSave', 'options', 'message']) assert.deepEqual(await drop(id, ['a.bmp']), {role: 'alert', text: here}, id);
    await context.close();
  });

  it('speaks English when asked, every text of it, and Chinese again', async () => {
    const {page, context} = await openPage();
    const chinese = await everyText(page);
    assert.ok(chinese.some((text) => cjk.test(text)));
    await page.selectOption('#lang', 'en');
    assert.deepEqual((await everyText(page)).filter((text) => cjk.test(text)), [], 'no Chinese left');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal(await page.textContent('#btOpen span'), 'Open picture 1');
    await page.selectOption('#lang', 'zh');
    assert.deepEqual(await everyText(page), chinese, 'every Chinese text back as it was');

    // Messages and errors too, those said before the switch as well, and a picture's line.
    await page.selectOption('#lang', 'en');
    await andWait(page, () => choose(page, 'btOpen', file('lang/bad.bmp', Buffer.from('no picture here'))));
    assert.deepEqual(await message(page), {role: 'alert',
      text: 'The picture cannot be read: Bitmap image is not valid.\nPick a BMP, PNG, JPEG, GIF or WebP picture.'});
    await page.selectOption('#lang', 'zh');
    assert.deepEqual(await message(page), {role: 'alert', text: '图片无法读取：Bitmap image is not valid.\n请选择BMP、PNG、JPEG、GIF或WebP格式的图片。'});
    await page.selectOption('#lang', 'en');
    await pick(page, 'btOpen', file('lang/good.bmp', bmp24(8, 6, () => [9, 9, 9])));
    assert.equal(await page.textContent('#Label2'), ' good.bmp -> width: 8 x height: 6');
    await compose(page);
    assert.match((await message(page)).text, /^StartUpRes.dll is composed.\nThe device reads only a file named StartUpRes.dll/);
    assert.deepEqual((await everyText(page)).filter((text) => cjk.test(text)), [], 'no Chinese after the jobs');
    await page.selectOption('#lang', 'zh');
    assert.match((await message(page)).text, /^StartUpRes.dll文件合成完成\n/);
    assert.equal(await page.textContent('#Label2'), ' good.bmp -> 宽度：8 x 高度：6');
    await context.close();
  });

  it('follows the reading order from the keyboard, with a ring that shows where', async () => {
    const {page, context} = await openPage();
    await pick(page, 'btOpen', file('keys/one.bmp', bmp24(5, 2, () => [9, 9, 9])));
    await pick(page, 'BitBtn1', file('keys/two.bmp', bmp24(4, 3, () => [9, 9, 9])));
    await page.focus('#lang');
    const order = [];
    for (let i = 0; i < 24; ++i) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    const slot = (n, label, info, open) => [label, info, open, `clear${n}`];
    assert.deepEqual(order.slice(0, 22), [
      ...slot(1, 'Label1', 'Label2', 'btOpen'), ...slot(2, 'Label3', 'Label4', 'BitBtn1'),
      ...slot(3, 'Label5', 'Label6', 'BitBtn2'), ...slot(4, 'Label7', 'Label8', 'BitBtn3'),
      'size', 'scale', 'background', 'dither', 'btSave', 'btDecode']);
    // A slot's labels work from the keyboard: Enter or the space bar shows its picture.
    await page.focus('#Label1');
    await andWait(page, () => page.keyboard.press('Enter'));
    assert.equal(await page.getAttribute('#picture', 'aria-label'), '预览：图片1，one.bmp，5 x 2');
    await page.focus('#Label4');
    await andWait(page, () => page.keyboard.press(' '));
    assert.equal(await page.getAttribute('#picture', 'aria-label'), '预览：图片2，two.bmp，4 x 3');

    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({colorScheme: scheme});
      await page.focus('#lang');
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        const page = getComputedStyle(document.body).backgroundColor;
        const luminance = (colour) => {
          const [r, g, b] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
            const c = Number(v) / 255;
            return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const [light, dark] = [luminance(style.outlineColor), luminance(page)].sort((a, b) => b - a);
        return {width: parseFloat(style.outlineWidth), style: style.outlineStyle, contrast: (light + 0.05) / (dark + 0.05)};
      });
      assert.ok(ring.width >= 2 && ring.style === 'solid' && ring.contrast >= 3, `${scheme}: ${JSON.stringify(ring)}`);
    }
    await context.close();
  });

  it('has no accessibility violation that axe-core finds, in Chinese and English, empty and with four pictures', async () => {
    const {page, context} = await openPage();
    const violations = async () => {
      await page.evaluate(axeSource);
      const {violations: found} = await page.evaluate(() => window.axe.run(document, {resultTypes: ['violations']}));
      return found.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    };
    for (const language of ['zh', 'en']) {
      await page.selectOption('#lang', language);
      assert.deepEqual(await violations(), [], `${language}, empty`);
    }
    await pickFour(page, screenPictures(64, 40));
    await compose(page);
    for (const language of ['zh', 'en']) {
      await page.selectOption('#lang', language);
      assert.deepEqual(await violations(), [], `${language}, four pictures`);
    }
    await context.close();
  });

  it('takes screenshots of the page on a phone, a laptop and a large screen', async (t) => {
    const target = process.env.QUENBREL_WEB_SCREENSHOT;
    if (!target) {
      t.skip('QUENBREL_WEB_SCREENSHOT is not set');
      return;
    }
    const pictures = screenPictures();
    for (const [width, height] of [[390, 844], [1366, 768], [1920, 1080]]) {
      const {page, context} = await openPage();
      await page.setViewportSize({width, height});
      await pickFour(page, pictures);
      await andWait(page, () => page.click('#Label1'));
      await page.screenshot({path: path.join(path.dirname(target), `web-${width}.png`)});
      await context.close();
    }
  });
});
