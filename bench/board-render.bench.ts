// Frame time of the 2D board renderer in Debian's Chromium: a full repaint and one more stroke
// drawn on top, on pages of 1 000, 4 000 and 10 000 strokes, against the 16.7 ms of one frame at
// 60 frames a second. Prints its figures; asserts no time.

import path from 'node:path';
import { build } from 'esbuild';
import { it } from 'vitest';

import { launchBrowser } from '../e2e/browser';

const FRAME_MS = 1000 / 60;
const SIZES = [1_000, 4_000, 10_000];
/** A board about 1 280 CSS px wide on a screen of device pixel ratio 1.5. */
const CANVAS_PX = 1_920;

it('2D frame times on crowded pages', async () => {
  const bundle = await build({
    entryPoints: [path.join(import.meta.dirname, 'board-render', 'page.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'es2022',
  });
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.setContent('<!doctype html><html><body></body></html>');
    await page.addScriptTag({ content: bundle.outputFiles[0]?.text ?? '' });
    const rows: string[] = [];
    const ms = (v: number) => `${v.toFixed(1)} ms (${(v / FRAME_MS).toFixed(2)}×)`;
    for (const strokes of SIZES) {
      const t = await page.evaluate(([n, w]) => window.renderBench.measure(n, w, 7), [
        strokes,
        CANVAS_PX,
      ] as const);
      rows.push(
        `${String(strokes).padStart(6)} strokes: first paint ${ms(t.first)}, repaint ${ms(t.repaint)}, ` +
          `one more stroke ${t.append.toFixed(2)} ms (${(t.append / FRAME_MS).toFixed(3)}×), ` +
          `panning frame ${ms(t.pan)}\n` +
          `        repaint parts: background ${t.background.toFixed(1)} ms, outlines built ` +
          `${t.outline.toFixed(1)} ms, outlines filled ${t.fill.toFixed(1)} ms; ` +
          `plain polylines instead ${t.baseline.toFixed(1)} ms`,
      );
    }
    console.log(
      `2D board renderer, ${CANVAS_PX} px wide, software raster; ratios to the ` +
        `${FRAME_MS.toFixed(1)} ms frame:\n${rows.join('\n')}`,
    );
  } finally {
    await browser.close();
  }
});
