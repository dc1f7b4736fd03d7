// Frame times of the 2D board renderer on a crowded page, measured inside Chromium.

import { BOARD_W, newPage, ObjectType, type BObject } from '@veltra/classroom-kit/board';
import {
  DEFAULT_RULES,
  drawBackground,
  drawObject,
  drawPage,
  penOutline,
  readPalette,
  StaticCache,
  strokeRadii,
} from '@veltra/classroom-kit/render';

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

/** What one round of the benchmark times, each a median in ms. */
export interface FrameTimes {
  /** The first paint of the page: every pen outline built and filled. */
  first: number;
  /** A full repaint later on: background and every stroke, outlines already built. */
  repaint: number;
  /** One more stroke drawn on top. */
  append: number;
  /** The same page with every stroke a plain polyline (thumbnail drawing). */
  baseline: number;
  /** The four-line background alone. */
  background: number;
  /** Pen outlines built (radii and paths) without rasterising them. */
  outline: number;
  /** The prebuilt outlines filled. */
  fill: number;
  /** A frame of a moving view: the static layer composed from the cached images. */
  pan: number;
}

/** Median ms of each part of a frame, on `strokes` strokes `w` canvas px wide. */
function measure(strokes: number, w: number, rounds: number): FrameTimes {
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
  const outlines = () =>
    [...page.objects.values()].map((o) =>
      penOutline(o.props.points, strokeRadii(o.props.points, o.props.size ?? 2), 0.5 / scale),
    );
  const paths = outlines();
  const cache = new StaticCache();
  let t0 = performance.now();
  drawPage(dc, page, { background: 'oli' });
  ctx.getImageData(0, 0, 1, 1);
  const first = performance.now() - t0;
  cache.capture(canvas, { x: 0, y: 0, zoom: 1 }, scale);
  const runs: Record<Exclude<keyof FrameTimes, 'first'>, number[]> = {
    repaint: [],
    append: [],
    baseline: [],
    background: [],
    outline: [],
    fill: [],
    pan: [],
  };
  // getImageData forces the drawing to finish inside the timed span.
  const time = (part: keyof typeof runs, run: () => void) => {
    t0 = performance.now();
    run();
    ctx.getImageData(0, 0, 1, 1);
    runs[part].push(performance.now() - t0);
  };
  for (let round = 0; round < rounds; round += 1) {
    time('repaint', () => drawPage(dc, page, { background: 'oli' }));
    time('baseline', () => drawPage({ ...dc, thumb: true }, page, { background: 'oli' }));
    time('background', () =>
      drawBackground(ctx, 'oli', { surface: '#FFFFFF', rules: DEFAULT_RULES, scale }),
    );
    time('outline', () => void outlines());
    time('fill', () => {
      ctx.fillStyle = '#1C1939';
      for (const path of paths) ctx.fill(path);
    });
    time('pan', () =>
      cache.compose(canvas, { x: 40 + round, y: 20, zoom: 1.2 }, scale, (c, v) =>
        drawPage({ ...dc, ctx: c, scale: scale * v.zoom }, page, { background: 'oli' }),
      ),
    );
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    const extra = strokeOf(r, strokes + round);
    time('append', () => drawObject(dc, extra));
  }
  const medians = Object.entries(runs).map(([part, values]) => [part, median(values)]);
  return { first, ...Object.fromEntries(medians) } as unknown as FrameTimes;
}

declare global {
  interface Window {
    renderBench: { measure: typeof measure };
  }
}
window.renderBench = { measure };
