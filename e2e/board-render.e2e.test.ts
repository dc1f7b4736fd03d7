// The 2D board renderer in Debian's Chromium: rulings on whole device pixels, chalk colours, and
// every object kind and effect against small reference images (refresh them with UPDATE_REFS=1,
// or UPDATE_REFS=<name>,<name>, and look at each picture before committing it).

import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { build } from 'esbuild';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchBrowser, type Browser } from './browser';

const HERE = path.join(import.meta.dirname, 'board-render');
const REF_W = 240;

let browser: Browser;
let page: Page;

beforeAll(async () => {
  const bundle = await build({
    entryPoints: [path.join(HERE, 'page.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'es2022',
  });
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: bundle.outputFiles[0]?.text ?? '' });
});

afterAll(async () => {
  await browser?.close();
});

type Rgb = [number, number, number];

function near(a: readonly number[], b: readonly number[], tolerance = 2): boolean {
  return a.every((v, i) => Math.abs(v - (b[i] ?? 0)) <= tolerance);
}

/** `color` at `alpha` over white, as the canvas blends it. */
function overWhite(hex: string, alpha: number): Rgb {
  const channel = (i: number) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  return [0, 1, 2].map((i) => Math.round(255 - alpha * (255 - channel(i)))) as Rgb;
}

describe('rulings', () => {
  it('a four-line page 675 px wide puts every rule on whole device pixels', async () => {
    // Column 5 lies between the verticals, so only the horizontal rules cross it.
    const rows = await page.evaluate(() => window.renderLab.ruledColumn('oli', 675, 5));
    const thin = overWhite('#DAD9EE', 0.6);
    const thick = overWhite('#817EA7', 0.5);
    const kinds = rows.map((rgb) =>
      near(rgb, [255, 255, 255])
        ? 'page'
        : near(rgb, thin)
          ? 'thin'
          : near(rgb, thick)
            ? 'thick'
            : rgb.join(','),
    );
    const stray = kinds.filter((k) => k !== 'page' && k !== 'thin' && k !== 'thick');
    expect(stray).toEqual([]);
    // 56 rules across 900 units: 42 thin of one pixel and 14 thick of two.
    expect(kinds.filter((k) => k === 'thin')).toHaveLength(42);
    expect(kinds.filter((k) => k === 'thick')).toHaveLength(28);
  });
});

describe('chalk palettes', () => {
  const cases: {
    name: string;
    background: string;
    ink: string;
    type: 'pen' | 'highlight';
    expected: Rgb;
  }[] = [
    {
      name: 'black ink on a white page',
      background: 'plain',
      ink: 'black',
      type: 'pen',
      expected: [0x1c, 0x19, 0x39],
    },
    {
      name: 'black ink as white chalk',
      background: 'chalk_black',
      ink: 'black',
      type: 'pen',
      expected: [0xf4, 0xf4, 0xee],
    },
    {
      name: 'blue chalk on green',
      background: 'chalk_green',
      ink: 'blue',
      type: 'pen',
      expected: [0x9c, 0xc3, 0xff],
    },
    // Multiplied on paper, laid over (not multiplied) on a chalkboard.
    {
      name: 'highlight multiplied on white',
      background: 'plain',
      ink: 'yellow',
      type: 'highlight',
      expected: overWhite('#FFD400', 0.35),
    },
    {
      name: 'highlight laid over chalk',
      background: 'chalk_black',
      ink: 'yellow',
      type: 'highlight',
      expected: [111, 100, 28],
    },
  ];

  it.each(cases)('$name', async ({ background, ink, type, expected }) => {
    const rgb = await page.evaluate(
      ([bg, i, t]) => window.renderLab.sample(bg, i, t, 320, [160, 90]),
      [background, ink, type] as const,
    );
    expect(rgb).toSatisfy((v: number[]) => near(v, expected), `got ${rgb.join(',')}`);
  });

  it('chalkboard surfaces fill the page', async () => {
    const green = await page.evaluate(() =>
      window.renderLab.sample('chalk_green', 'black', 'pen', 320, [10, 10]),
    );
    expect(green).toEqual([0x1f, 0x4a, 0x36]);
  });
});

describe('objects and effects against reference images', () => {
  const names = [
    'pen',
    'penDot',
    'highlight',
    'line',
    'arrow',
    'rect',
    'ellipse',
    'polygon',
    'text',
    'image',
    'chalk',
    'laser',
    'spotlight',
    'selection',
  ];

  it.each(names)('%s', async (name) => {
    const file = path.join(HERE, 'refs', `${name}.png`);
    const update = process.env.UPDATE_REFS ?? '';
    if (update === '1' || update.split(',').includes(name)) {
      const url = await page.evaluate(([n, w]) => window.renderLab.caseUrl(n, w), [
        name,
        REF_W,
      ] as const);
      await writeFile(file, Buffer.from(url.split(',')[1] ?? '', 'base64'));
    }
    const ref = `data:image/png;base64,${(await readFile(file)).toString('base64')}`;
    const off = await page.evaluate(([n, w, url]) => window.renderLab.differing(n, w, url, 48), [
      name,
      REF_W,
      ref,
    ] as const);
    // Anti-aliasing may differ a little between versions; a wrong shape, colour or place does not.
    expect(off).toBeLessThanOrEqual(Math.ceil((REF_W * REF_W * 9) / 16 / 200));
  });
});

describe('the static layer while the view moves', () => {
  // Shares of pixels differing from a sharp paint of the same view.
  const views: {
    name: string;
    snap: [number, number, number];
    view: [number, number, number];
    most: number;
  }[] = [
    // A pan at the snapshot's zoom: the snapshot moves as it is, the page image fills the rest.
    { name: 'a pan', snap: [0, 0, 1], view: [400, 120, 1], most: 0.002 },
    // A zoom within twice the snapshot's: the snapshot is scaled, softer but in place.
    { name: 'a zoom to 1.5×', snap: [200, 100, 1], view: [300, 150, 1.5], most: 0.01 },
    // Four times the snapshot's zoom: only the page image, four times enlarged and so blurred
    // (three units out of place differs in a quarter of the blocks).
    { name: 'a zoom to 4×', snap: [0, 0, 1], view: [600, 300, 4], most: 0.2 },
  ];

  it.each(views)('$name composes close to a sharp paint', async ({ snap, view, most }) => {
    const share = await page.evaluate(
      ([s, v]) =>
        window.renderLab.composeVsVector(
          { x: s[0], y: s[1], zoom: s[2] },
          { x: v[0], y: v[1], zoom: v[2] },
        ),
      [snap, view] as const,
    );
    expect(share).toBeLessThan(most);
  });

  it('a layer composed a few units out of place would be caught', async () => {
    const share = await page.evaluate(() =>
      window.renderLab.composeVsVector(
        { x: 200, y: 100, zoom: 1 },
        { x: 300, y: 150, zoom: 1.5 },
        { x: 306, y: 150, zoom: 1.5 },
      ),
    );
    expect(share).toBeGreaterThan(0.1);
  });

  it('a stroke that grew since its last paint is drawn with its new points', async () => {
    // Board (1200, 400) on an 800 px canvas is pixel (600, 200): empty, then inked.
    expect(await page.evaluate(() => window.renderLab.growingStroke())).toEqual([0, 255]);
  });

  it('a stroke added while the view moves is painted onto the cached images', async () => {
    const rgb = await page.evaluate(() => window.renderLab.appendWhileMoving());
    expect(rgb).toSatisfy((v: number[]) => near(v, [0xbc, 0x2e, 0x29], 40), `got ${rgb.join(',')}`);
  });

  it('a board canvas composes while panning, repaints once at rest, and draws new strokes alone', async () => {
    const { walks, restTimers, strokeShown, highlight } = await page.evaluate(() =>
      window.renderLab.scheduling(),
    );
    // A highlight added mid-pan is painted once, whether composed or repainted.
    const once = overWhite('#FFD400', 0.35);
    for (const rgb of highlight) {
      expect(rgb).toSatisfy((v: number[]) => near(v, once, 12), `got ${rgb.join(',')}`);
    }
    // First paint; the pan builds the page image once; the rest repaints; the new stroke is drawn
    // by itself; a content change repaints.
    expect(walks).toEqual([1, 2, 2, 2, 3, 3, 4]);
    expect(restTimers).toBe(1);
    expect(strokeShown).toBe(true);
  });
});
