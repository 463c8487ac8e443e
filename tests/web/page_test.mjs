// The intro's page in a real browser (Debian's chromium, headless, driven
// by puppeteer-core): started by a key, its canvas compared with the
// headless host's frames of the same refreshes, the keys, the sound, and
// the figures of a run (load time, CPU of the tab).
//
//   node page_test.mjs --site build/web/site --native build/web/native/quasarium [--out DIR]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const site = path.resolve(option('--site', 'build/web/site'));
const native = path.resolve(option('--native', 'build/web/native/quasarium'));
const outDir = option('--out', null);

// The run both hosts make: keys at machine times, and the refreshes
// compared: one in the greeting, two in the graphics act, one in the credits.
const KEYS = '15000:1,20000:2,24000:ctrl-c,30000:esc';
const HOLDS = [
  { refresh: 200, act: 'greeting', kind: 'text' },
  { refresh: 1200, act: 'graphics act (fast lenses)', kind: 'graphics' },
  { refresh: 1800, act: 'graphics act (lenses reversed)', kind: 'graphics' },
  { refresh: 2950, act: 'credits', kind: 'text' },
];

let failures = 0, passes = 0;
function check(ok, what, detail = '') {
  if (ok) passes++;
  else failures++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ': ' + detail : ''}`);
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

// --- The reference: the headless host's capture of the same key script.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quasarium-web-'));
const capture = path.join(work, 'capture');
const headless = spawnSync(native, ['--headless', '--keys', KEYS, '--capture', capture], { cwd: work, encoding: 'utf8' });
if (headless.status !== 0) {
  console.error(`the headless reference run failed (${headless.status}): ${headless.stderr}`);
  process.exit(1);
}
const frameKinds = fs.readFileSync(path.join(capture, 'frames.tsv'), 'utf8').trim().split('\n').map((l) => l.split('\t'));
const lastRefresh = frameKinds.length - 1;
function referenceFrame(n) {
  const png = PNG.sync.read(fs.readFileSync(path.join(capture, `frame-${String(n).padStart(6, '0')}.png`)));
  return { width: png.width, height: png.height, data: png.data };
}
let firstLetter = -1;
for (let n = 0; n < frameKinds.length && firstLetter < 0; n++) {
  const txt = path.join(capture, `frame-${String(n).padStart(6, '0')}.txt`);
  if (fs.existsSync(txt) && /[A-Za-z]/.test(fs.readFileSync(txt, 'utf8'))) firstLetter = n;
}

function countDifferences(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let diff = 0;
  for (let i = 0; i < a.width * a.height; i++) {
    const k = i * 4;
    if (a.data[k] !== b.data[k] || a.data[k + 1] !== b.data[k + 1] || a.data[k + 2] !== b.data[k + 2]) diff++;
  }
  return diff;
}

// A screenshot of the page scaled back to the mode's pixels: the colour at
// the centre of each pixel's block on the screen.
function scaleBack(shot, box, width, height) {
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const sx = Math.floor(box.x + ((x + 0.5) * box.width) / width);
      const sy = Math.floor(box.y + ((y + 0.5) * box.height) / height);
      const s = (sy * shot.width + sx) * 4, d = (y * width + x) * 4;
      shot.data.copy(data, d, s, s + 4);
    }
  }
  return { width, height, data };
}

// --- A static server on the loopback interface.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname).replace(/^\/+/, '') || 'index.html';
  const file = path.join(site, name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

const chromium = findOnPath(['chromium', 'chromium-browser']);
if (!chromium) {
  console.error('no chromium on PATH');
  process.exit(1);
}
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--window-size=960,720'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: chromium, headless: true, args, userDataDir: path.join(work, 'profile'),
  defaultViewport: { width: 960, height: 720 },
});
const figures = {};
try {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => logs.push('page error: ' + e.message));
  const state = (expr) => page.evaluate(`window.quasarium && (${expr})`);
  const waitFor = async (expr, ms) => {
    try {
      await page.waitForFunction(`window.quasarium && (${expr})`, { timeout: ms, polling: 20 });
    } catch (e) {
      const now = await page.evaluate(() => JSON.stringify({ phase: quasarium.phase, refresh: quasarium.refresh,
        drawn: quasarium.drawn, held: quasarium.held, width: document.getElementById('monitor').width }));
      throw new Error(`waiting for ${expr}: ${e.message}; the page: ${now}; console: ${logs.slice(-5).join(' | ')}`);
    }
  };

  // ---- Run 1: the key script of the reference, held at chosen refreshes.
  await page.goto(`${base}index.html?keys=${encodeURIComponent(KEYS)}&hold=${HOLDS.map((h) => h.refresh).join(',')}`);
  await waitFor("quasarium.phase === 'ready'", 30000);
  figures.loadToStartScreenMs = Math.round(await state('quasarium.readyMs'));
  await page.keyboard.press('Space');
  await waitFor("quasarium.phase === 'running'", 10000);

  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  for (const hold of HOLDS) {
    let metricsBefore = null;
    if (hold.refresh === 1800) {
      // CPU of the tab over the graphics act from the last hold to this one.
      metricsBefore = figures._metrics;
    }
    await waitFor(`quasarium.held === ${hold.refresh} && quasarium.drawn === ${hold.refresh}`, 60000);
    const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    if (metricsBefore) {
      const wall = metrics.Timestamp - metricsBefore.Timestamp;
      figures.graphicsActCpuPercent = Math.round((1000 * (metrics.TaskDuration - metricsBefore.TaskDuration)) / wall) / 10;
      figures.graphicsActScriptPercent = Math.round((1000 * (metrics.ScriptDuration - metricsBefore.ScriptDuration)) / wall) / 10;
    }
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('monitor');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);
      return { width: c.width, height: c.height, data: Array.from(d.data) };
    });
    check(frameKinds[hold.refresh][2] === hold.kind, `${hold.act}: refresh ${hold.refresh} is ${hold.kind} in the reference`);
    const ref = referenceFrame(hold.refresh);
    const diff = countDifferences({ ...canvas, data: Uint8Array.from(canvas.data) }, ref);
    check(diff === 0, `${hold.act}: the canvas at refresh ${hold.refresh} is the headless frame`, `${diff} pixels differ`);

    const box = await page.evaluate(() => {
      const r = document.getElementById('monitor').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    check(Math.abs(box.width / box.height - 4 / 3) < 0.01, `${hold.act}: the picture is 4:3`, `${box.width}x${box.height}`);
    // The buttons sit over a corner of the picture: out of the way for the shot.
    await page.evaluate(() => { document.getElementById('controls').style.visibility = 'hidden'; });
    const shotBytes = await page.screenshot({ type: 'png' });
    await page.evaluate(() => { document.getElementById('controls').style.visibility = ''; });
    if (outDir) fs.writeFileSync(path.join(outDir, `page-${hold.refresh}.png`), shotBytes);
    const shot = PNG.sync.read(Buffer.from(shotBytes));
    const back = scaleBack(shot, box, ref.width, ref.height);
    const shotDiff = countDifferences(back, ref);
    check(shotDiff === 0, `${hold.act}: the screenshot scaled back is the headless frame`, `${shotDiff} pixels differ`);
    figures._metrics = metrics;
    if (hold.refresh === 1200) {
      const audio = await page.evaluate(() => {
        const a = window.quasarium.audio;
        return { api: a.api, rate: a.sampleRate, state: a.context && a.context.state,
                 time: a.context ? a.context.currentTime : 0, peak: a.peakGraphics, samples: a.samples, played: a.played };
      });
      figures.audio = audio;
      check(audio.api !== 'none' && audio.state === 'running' && audio.time > 1, 'the audio context runs',
            `${audio.api} at ${audio.rate} Hz, ${audio.state}, ${audio.time.toFixed(1)} s`);
      check(audio.peak > 1000 && audio.played > 44100, 'the music sounds in the graphics act',
            `peak ${audio.peak}, ${audio.samples} samples rendered, ${audio.played} played`);
    }
    await page.evaluate(() => window.quasarium.release());
  }
  delete figures._metrics;
  await waitFor("quasarium.phase === 'ended'", 60000);
  check((await state('quasarium.exitCode')) === 0, 'the run ends with exit code 0');
  // The canvas shows one refresh per animation frame: the first letter is
  // there with the first refresh drawn from its refresh on.
  const firstLetterAt = await page.evaluate((n) => {
    const times = Object.entries(window.quasarium.drawTimes).filter(([r]) => Number(r) >= n);
    times.sort((a, b) => Number(a[0]) - Number(b[0]));
    return times.length ? times[0][1] : null;
  }, firstLetter);
  const started = await state('quasarium.startMs');
  if (firstLetterAt && started) figures.keyToFirstLetterMs = Math.round(firstLetterAt - started);
  figures.loadToFirstLetterMs = figures.keyToFirstLetterMs !== undefined ? figures.loadToStartScreenMs + figures.keyToFirstLetterMs : null;

  // ---- Run 2: typed keys. 1 in the graphics act, then Escape: the credit.
  await page.goto(`${base}index.html`);
  await waitFor("quasarium.phase === 'ready'", 30000);
  await page.mouse.click(480, 360);
  await waitFor("quasarium.phase === 'running'", 10000);
  await waitFor('quasarium.drawn > 0 && document.getElementById("monitor").width === 320', 30000);
  await new Promise((r) => setTimeout(r, 1500));
  await page.keyboard.press('Digit1');
  await new Promise((r) => setTimeout(r, 1500));
  await page.keyboard.press('Escape');
  await waitFor("quasarium.phase === 'ended'", 30000);
  check((await state('quasarium.exitCode')) === 0, 'the typed run ends with exit code 0 after Escape');
  const finalCanvas = await page.evaluate(() => {
    const c = document.getElementById('monitor');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    return { width: c.width, height: c.height, data: Array.from(d.data) };
  });
  const finalImage = { ...finalCanvas, data: Uint8Array.from(finalCanvas.data) };
  // The credit stays on the screen; only the blinking cursor changes, so
  // one of the reference's last frames shows the same picture.
  let best = Infinity;
  for (let n = lastRefresh; n > lastRefresh - 40 && n >= 0; n--) best = Math.min(best, countDifferences(finalImage, referenceFrame(n)));
  check(best === 0, 'the credit is on the canvas at the end', `${best} pixels differ from the headless final screen`);
  if (outDir) fs.writeFileSync(path.join(outDir, 'page-end.png'), await page.screenshot({ type: 'png' }));
  check(await page.evaluate(() => !document.getElementById('again').hidden), 'the run-again button is shown');
  await page.click('#again');
  await waitFor("quasarium.phase === 'running'", 5000);
  check(true, 'run again starts a new run');
  const errors = logs.filter((l) => /error|abort/i.test(l));
  await page.close();

  // ---- Browsers without parts the page needs, and the page from a file.
  async function openPage(url, prepare) {
    const p = await browser.newPage();
    const messages = [];
    p.on('pageerror', (e) => messages.push('page error: ' + e.message));
    if (prepare) await p.evaluateOnNewDocument(prepare);
    await p.goto(url);
    return { p, messages };
  }
  const pageState = (p, expr) => p.evaluate(`window.quasarium && (${expr})`);
  const settle = (ms) => new Promise((r) => setTimeout(r, ms));
  {
    const { p } = await openPage(`${base}index.html`, () => { delete window.WebAssembly; });
    await settle(500);
    const text = await p.evaluate(() => document.getElementById('message').hidden ? '' : document.getElementById('message').textContent);
    check(/WebAssembly/.test(text) && (await pageState(p, 'quasarium.phase')) === 'unsupported',
          'without WebAssembly the page says so', text);
    await p.close();
  }
  {
    const { p, messages } = await openPage(`${base}index.html`, () => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    });
    await p.waitForFunction("window.quasarium && quasarium.phase === 'ready'", { timeout: 30000 });
    await p.keyboard.press('Enter');
    await p.waitForFunction('window.quasarium && quasarium.refresh > 700', { timeout: 30000, polling: 50 });
    const text = await p.evaluate(() => document.getElementById('message').textContent);
    const silent = await pageState(p, 'JSON.stringify(quasarium.audio)');
    const a = JSON.parse(silent);
    check(/Web Audio/.test(text) && a.api === 'none' && a.samples === 0 && messages.length === 0,
          'without Web Audio the page says so and runs silent into the graphics act', text);
    await p.close();
  }
  {
    const { p, messages } = await openPage(`${base}index.html`, () => { delete window.AudioWorkletNode; });
    await p.waitForFunction("window.quasarium && quasarium.phase === 'ready'", { timeout: 30000 });
    await p.keyboard.press('Enter');
    await p.waitForFunction('window.quasarium && quasarium.audio.played > 44100', { timeout: 30000, polling: 50 });
    const api = await pageState(p, 'quasarium.audio.api');
    check(api === 'ScriptProcessor' && messages.length === 0, 'without AudioWorklet the ScriptProcessor plays', api);
    await p.close();
  }
  {
    const { p, messages } = await openPage(`file://${site}/index.html`);
    await p.waitForFunction("window.quasarium && quasarium.phase === 'ready'", { timeout: 30000 });
    await p.keyboard.press('Enter');
    await p.waitForFunction('window.quasarium && quasarium.refresh > 100 && quasarium.audio.played > 0',
                            { timeout: 30000, polling: 50 });
    const api = await pageState(p, 'quasarium.audio.api');
    check(messages.length === 0, 'the page runs from file:// with sound', api);
    await p.close();
  }
  check(errors.length === 0, 'no errors on the console', errors.join(' | '));
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log('figures: ' + JSON.stringify(figures));
if (outDir) fs.writeFileSync(path.join(outDir, 'figures.json'), JSON.stringify(figures, null, 2) + '\n');
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
