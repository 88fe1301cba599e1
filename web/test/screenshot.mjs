// Takes the screenshot of docs/developing-a-page.md ("In any browser"): the
// service console page in headless Chromium with the web host, its service
// panel open after an event raised from it.
//
//   node web/test/screenshot.mjs build-web/corvelle.js docs/web-panel.png
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

const [hostFile, output] = process.argv.slice(2);
if (!hostFile || !output) throw new Error('usage: screenshot.mjs HOST.js OUTPUT.png');
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const browser = await puppeteer.launch({
  browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu'], defaultViewport: {width: 1280, height: 860}});
try {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(fs.readFileSync(hostFile, 'utf8'));
  await page.goto(pathToFileURL(path.join(repo, 'browser/demo/console.html')).href);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await page.keyboard.down('Alt');
  await page.keyboard.down('Shift');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Alt');
  await page.evaluate(() => {
    const root = document.getElementById('corvelle-service-panel').shadowRoot;
    root.querySelector('select').value = '2';
    root.querySelectorAll('input')[0].value = 'Hello from the panel';
    root.querySelectorAll('input')[1].value = 'caption';
    root.querySelector('button').click();
  });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await page.screenshot({path: output});
} finally {
  await browser.close();
}
