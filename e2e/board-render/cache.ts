// The static layer while the view moves, in the browser: what the cached images compose to
// against a vector paint of the same view, and how often a board canvas walks the page's objects.

import {
  BOARD_W,
  newPage,
  ObjectType,
  type BObject,
  type PageState,
} from '@veltra/classroom-kit/board';
import type { DrawLayer } from '@veltra/classroom-kit/engine';
import {
  BoardCanvas,
  drawObject,
  drawPage,
  readPalette,
  StaticCache,
  viewTransform,
  type CanvasView,
  type FrameClock,
} from '@veltra/classroom-kit/render';

/** A page object map that counts how often its objects are walked (one walk per vector paint). */
class CountingMap extends Map<string, BObject> {
  walks = 0;
  override values(): MapIterator<BObject> {
    this.walks += 1;
    return super.values();
  }
}

function stroke(i: number, points: number[], color = 'blue'): BObject {
  return {
    id: `c${i}`,
    type: ObjectType.STROKE,
    groupId: '',
    zKey: `k${String(i).padStart(4, '0')}`,
    props: { points, color, size: 6 },
  };
}

/** A page of diagonal strokes over a four-line ruling, starting above `below`. */
function crowded(count: number, below = 800): PageState & { objects: CountingMap } {
  const page = newPage();
  const objects = new CountingMap();
  for (let i = 0; i < count; i += 1) {
    const x = (i * 97) % 1500;
    const y = (i * 53) % below;
    const o = stroke(i, [x, y, x + 60, y + 40, x + 120, y + 20]);
    objects.set(o.id, o);
  }
  page.background = 'oli';
  return Object.assign(page, { objects });
}

function canvasOf(w: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = Math.round((w * 9) / 16);
  return canvas;
}

function paintVector(canvas: HTMLCanvasElement, page: PageState, view: CanvasView): void {
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no 2d context');
  const scale = canvas.width / BOARD_W;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  viewTransform(ctx, view, scale);
  drawPage({ ctx, scale: scale * view.zoom, palette: readPalette(), chalk: false }, page);
}

const BLOCK = 8;

/** Mean colour of each BLOCK × BLOCK block: softer edges average out, misplaced lines do not. */
function blocks(c: HTMLCanvasElement): number[] {
  const data = c
    .getContext('2d', { willReadFrequently: true })
    ?.getImageData(0, 0, c.width, c.height).data;
  if (!data) throw new Error('no pixels');
  const out: number[] = [];
  for (let by = 0; by + BLOCK <= c.height; by += BLOCK) {
    for (let bx = 0; bx + BLOCK <= c.width; bx += BLOCK) {
      const sum = [0, 0, 0, 0];
      for (let y = by; y < by + BLOCK; y += 1) {
        for (let x = bx; x < bx + BLOCK; x += 1) {
          for (let ch = 0; ch < 4; ch += 1)
            sum[ch] = (sum[ch] ?? 0) + (data[(y * c.width + x) * 4 + ch] ?? 0);
        }
      }
      out.push(...sum.map((v) => v / (BLOCK * BLOCK)));
    }
  }
  return out;
}

/** Share of blocks whose mean colour differs by more than `tolerance` in some channel. */
function differing(a: HTMLCanvasElement, b: HTMLCanvasElement, tolerance = 24): number {
  const x = blocks(a);
  const y = blocks(b);
  let off = 0;
  for (let i = 0; i < x.length; i += 4) {
    for (let c = 0; c < 4; c += 1) {
      if (Math.abs((x[i + c] ?? 0) - (y[i + c] ?? 0)) > tolerance) {
        off += 1;
        break;
      }
    }
  }
  return off / (x.length / 4);
}

/**
 * The layer composed for `view` from a snapshot taken at `snapView` (plus the page image), and
 * how far it is from a sharp paint of `against` (normally the same view): the share of differing
 * blocks.
 */
function composeVsVector(snapView: CanvasView, view: CanvasView, against = view, w = 800): number {
  const page = crowded(300);
  const scale = w / BOARD_W;
  const cache = new StaticCache();
  const sharpThen = canvasOf(w);
  paintVector(sharpThen, page, snapView);
  cache.capture(sharpThen, snapView, scale);
  const composed = canvasOf(w);
  cache.compose(composed, view, scale, (ctx, v) =>
    drawPage({ ctx, scale: scale * v.zoom, palette: readPalette(), chalk: false }, page),
  );
  const sharpNow = canvasOf(w);
  paintVector(sharpNow, page, against);
  return differing(composed, sharpNow);
}

/** A stroke added while the view moves shows in the composed layer; its pixel there. */
function appendWhileMoving(): number[] {
  const w = 800;
  const scale = w / BOARD_W;
  const page = crowded(0);
  const cache = new StaticCache();
  const sharp = canvasOf(w);
  paintVector(sharp, page, { x: 0, y: 0, zoom: 1 });
  cache.capture(sharp, { x: 0, y: 0, zoom: 1 }, scale);
  const added = stroke(9_999, [700, 400, 900, 400], 'red');
  cache.apply((ctx, v) =>
    drawObject({ ctx, scale: scale * v.zoom, palette: readPalette(), chalk: false }, added),
  );
  const composed = canvasOf(w);
  const view = { x: 400, y: 200, zoom: 1.5 };
  cache.compose(composed, view, scale, () => undefined);
  // Board (800, 400) under the view: ((800 − 400) × 1.5 × 0.5, (400 − 200) × 1.5 × 0.5).
  const data = composed.getContext('2d')?.getImageData(300, 150, 1, 1).data;
  return [...(data ?? [])].slice(0, 3);
}

/**
 * A board canvas on a hand-driven frame clock: the page walks after each step of a pan, its rest,
 * a new stroke and a content change; whether the new stroke shows; and a highlight added during
 * the pan as composed then and as repainted at rest (painted once, it is no darker).
 */
function scheduling(): {
  walks: number[];
  restTimers: number;
  strokeShown: boolean;
  highlight: number[][];
} {
  const host = document.createElement('div');
  host.style.cssText = 'position:relative;width:800px;height:450px';
  document.body.append(host);
  // Strokes stay in the top part, so that the highlight below lies on plain paper.
  const page = crowded(200, 300);
  let emit: (layer: DrawLayer, o?: BObject) => void = () => undefined;
  const frames: (() => void)[] = [];
  const rests = new Map<number, () => void>();
  let next = 0;
  const clock: FrameClock = {
    request: (run) => frames.push(run),
    cancel: () => undefined,
    delay: (run) => {
      next += 1;
      rests.set(next, run);
      return next;
    },
    cancelDelay: (handle) => rests.delete(handle as number),
  };
  const canvas = new BoardCanvas(
    host,
    {
      getState: () => ({ viewPageId: 'p' }),
      page: () => page,
      ownStroke: () => null,
      liveStrokes: () => [],
      subscribeDraw: (cb) => {
        emit = cb;
        return () => undefined;
      },
    },
    clock,
  );
  const walks: number[] = [];
  const frame = () => {
    while (frames.length > 0) frames.shift()?.();
    walks.push(page.objects.walks);
  };
  // Board (800, y) under the view (150, 20) at 1.2 on an 800 px canvas: (390, (y − 20) × 0.6).
  const sample = (y: number) =>
    [
      ...(canvas.staticCanvas.getContext('2d')?.getImageData(390, (y - 20) * 0.6, 1, 1).data ?? []),
    ].slice(0, 3);
  const mark = (i: number, y: number) => {
    const marker: BObject = {
      ...stroke(i, [600, y, 1000, y], 'yellow'),
      type: ObjectType.HIGHLIGHT,
    };
    page.objects.set(marker.id, marker);
    emit('append', marker);
  };
  const highlight: number[][] = [];
  frame();
  for (const x of [50, 100, 150]) {
    canvas.setView({ x, y: 20, zoom: 1.2 });
    if (x === 150) mark(4_000, 504);
    frame();
  }
  highlight.push(sample(504));
  const restTimers = rests.size;
  for (const run of [...rests.values()]) run();
  // Added in the very frame that repaints at rest.
  mark(4_001, 539);
  frame();
  highlight.push(sample(504), sample(539));
  const added = stroke(5_000, [700, 400, 900, 400], 'red');
  page.objects.set(added.id, added);
  emit('append', added);
  frame();
  // Board (800, 400) under the view (150, 20) at 1.2 on an 800 px canvas: (390, 228).
  const px = canvas.staticCanvas.getContext('2d')?.getImageData(390, 228, 1, 1).data;
  emit('static');
  frame();
  canvas.dispose();
  host.remove();
  return {
    walks,
    restTimers,
    strokeShown: (px?.[0] ?? 0) > 150 && (px?.[2] ?? 255) < 120,
    highlight,
  };
}

/**
 * A stroke in progress grows in place between paints: the second paint must show its new tail,
 * not the outline kept from the first. The alpha at the tail after each paint.
 */
function growingStroke(): number[] {
  const c = canvasOf(800);
  const ctx = c.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no 2d context');
  const scale = c.width / BOARD_W;
  const dc = { ctx, scale, palette: readPalette(), chalk: false };
  const live = stroke(1, [100, 400, 300, 400, 500, 400]);
  const tail = () => {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    const alpha = ctx.getImageData(600, 200, 1, 1).data[3] ?? 0;
    ctx.clearRect(0, 0, c.width, c.height);
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    return alpha;
  };
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  drawObject(dc, live);
  const before = tail();
  live.props.points.push(900, 400, 1300, 400);
  drawObject(dc, live);
  return [before, tail()];
}

export const cacheLab = { composeVsVector, appendWhileMoving, scheduling, growingStroke };
