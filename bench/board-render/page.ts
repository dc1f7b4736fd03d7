// Frame times of the 2D board renderer on a crowded page, measured inside Chromium.

import { BOARD_W, newPage, ObjectType, type BObject } from '@veltra/classroom-kit/board';
import { drawObject, drawPage, readPalette } from '@veltra/classroom-kit/render';

/** A seeded generator, so every run draws the same page. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function strokeOf(r: () => number, i: number): BObject {
  const points: number[] = [];
  let x = r() * 1500;
  let y = r() * 850;
  for (let k = 0; k < 40; k += 1) {
    x += (r() - 0.5) * 12;
    y += (r() - 0.5) * 12;
    points.push(x, y);
  }
  const inks = ['black', 'blue', 'red', 'green'];
  return {
    id: `s${i}`,
    type: ObjectType.STROKE,
    groupId: '',
    zKey: `k${String(i).padStart(6, '0')}`,
    props: { points, color: inks[i % 4] ?? 'black', size: 2 + (i % 3) * 2 },
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

/**
 * Median ms of a full repaint and of drawing one more stroke on top, `w` canvas px wide; the
 * baseline is the same page with every pen stroke as a plain polyline (thumbnail drawing).
 */
function measure(
  strokes: number,
  w: number,
  rounds: number,
): { repaint: number; append: number; baseline: number } {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = Math.round((w * 9) / 16);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  const scale = w / BOARD_W;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  const r = random(strokes);
  const page = newPage();
  for (let i = 0; i < strokes; i += 1) {
    const o = strokeOf(r, i);
    page.objects.set(o.id, o);
  }
  const dc = { ctx, scale, palette: readPalette(), chalk: false };
  const repaint: number[] = [];
  const append: number[] = [];
  const baseline: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    // getImageData forces the drawing to finish inside the timed span.
    let t = performance.now();
    drawPage(dc, page, { background: 'oli' });
    ctx.getImageData(0, 0, 1, 1);
    repaint.push(performance.now() - t);
    t = performance.now();
    drawPage({ ...dc, thumb: true }, page, { background: 'oli' });
    ctx.getImageData(0, 0, 1, 1);
    baseline.push(performance.now() - t);
    const extra = strokeOf(r, strokes + round);
    t = performance.now();
    drawObject(dc, extra);
    ctx.getImageData(0, 0, 1, 1);
    append.push(performance.now() - t);
  }
  return { repaint: median(repaint), append: median(append), baseline: median(baseline) };
}

declare global {
  interface Window {
    renderBench: { measure: typeof measure };
  }
}
window.renderBench = { measure };
